// Sleep-staging quality over generated days: `SleepQualityBench [days] [seed] [--nap]
// [--model <file>]` writes
// that many 24-hour implant recordings with staged nights (seeds seed, seed + 1, ...; every second
// day with a nap, or every day with --nap), stages them with the network in Resources and prints
// each day's figures and those of all days together (--model: another network file, e.g. an
// earlier one, for comparison).
#include <sleepquality/SleepQuality.h>

#include "DeepSleepCalculateData.h"

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <thread>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool everyNap = args.removeAll(QStringLiteral("--nap")) > 0;
  QString model = DeepSleepCalculateData::modelPath();
  const int modelAt = args.indexOf(QStringLiteral("--model"));
  if (modelAt >= 0 && modelAt + 1 < args.size()) {
    model = args[modelAt + 1];
    args.erase(args.begin() + modelAt, args.begin() + modelAt + 2);
  }
  const int days = args.size() > 0 ? std::max(1, args[0].toInt()) : 5;
  const quint64 seed = args.size() > 1 ? args[1].toULongLong() : 900001;
  vx::test::TempDataFolder data;
  QTemporaryDir folder;
  QTextStream out(stdout);
  if (!data.isValid() || !folder.isValid()) {
    out << "SleepQualityBench: no temporary folder\n";
    return 1;
  }
  // The days are written side by side; each writer is a thread of its own.
  const QByteArray key = Sealport::configuredKey();
  std::vector<QString> errors(static_cast<size_t>(days));
  std::atomic<int> next{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < std::min(days, 4); ++w)
    writers.emplace_back([&]() {
      for (int d = next++; d < days; d = next++) {
        vx::fixture::FixtureOptions options;
        options.key = key;
        options.kinds = QStringList{QStringLiteral("implant")};
        options.implantHours = 24.0;
        options.seed = seed + quint64(d);
        options.stagedNights = true;
        options.nap = everyNap || d % 2 == 1;
        QStringList written;
        vx::fixture::generateFixtures(folder.filePath(QString::number(d)), options, written, errors[size_t(d)]);
      }
    });
  for (std::thread& w : writers)
    w.join();
  vx::sleepquality::Figures all;
  for (int d = 0; d < days; ++d) {
    if (!errors[size_t(d)].isEmpty()) {
      out << "SleepQualityBench: day " << d << " not written: " << errors[size_t(d)] << "\n";
      return 1;
    }
    const QDir implant(folder.filePath(QString::number(d) + QStringLiteral("/implant")));
    vx::sleepquality::Figures day;
    QString error;
    if (!vx::sleepquality::measure(implant.filePath(QStringLiteral("implant_long.edf")), implant.filePath(QStringLiteral("truth.json")),
                                   model, day, &error)) {
      out << "SleepQualityBench: day " << d << ": " << error << "\n";
      return 1;
    }
    out << "== day " << d << " (seed " << seed + quint64(d) << ")\n";
    vx::sleepquality::print(day, out);
    all.add(day);
  }
  out << "== all " << days << " days (seeds " << seed << " to " << seed + quint64(days) - 1 << ")\n";
  vx::sleepquality::print(all, out);
  return 0;
}
