/*
 * Checks the period rule on hand-made hypnograms and the whole measurement on a generated
 * recording. The second test generates one recording with its truth, measures it with the real
 * network, then alters copies of the truth to provoke each refusal. Its agreement limits are lower
 * bounds, so they leave the network some room, while the epoch counts must match exactly.
 */
#include <sleepquality/SleepQuality.h>

#include "DeepSleepCalculateData.h"

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::sleepquality;

namespace {

// Spells out a hypnogram by run lengths: {{0, 2}, {3, 1}} becomes 0, 0, 3.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> parts) // (stage, epochs)
{
  std::vector<int> out;
  for (const auto& [stage, epochs] : parts)
    out.insert(out.end(), size_t(epochs), stage);
  return out;
}

} // namespace

// The sleep-marker detector's onset and offset rule on hypnograms of known shape.
TEST(SleepQuality, SleepPeriodsFollowTheDetectorsWindows)
{
  using Periods = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::vector<int> stages;
    Periods expected;
  };
  // 14 asleep of 20 (then 26 more of the next 60 make 40 of 80); 13 of 20 is no onset.
  std::vector<int> onset14 = runs({{0, 10}, {2, 14}, {0, 6}, {2, 26}, {0, 100}});
  std::vector<int> onset13 = runs({{0, 10}, {2, 13}, {0, 7}, {2, 60}, {0, 100}});
  // In the 14-of-20 case the change at 24 is no offset, as just 14 of the next 40 epochs are
  // awake; the period ends at 56. With 13 of 20 the onset moves on to the next change, at 30.
  const Case cases[] = {
      {"empty", {}, {}},
      {"awake all along", runs({{0, 300}}), {}},
      {"one night", runs({{0, 50}, {1, 5}, {2, 200}, {0, 150}}), {{50, 255}}},
      {"asleep from the first epoch to the end", runs({{3, 90}}), {{0, 90}}},
      {"a short awakening does not end the night", runs({{0, 10}, {2, 100}, {0, 20}, {4, 100}, {0, 130}}), {{10, 230}}},
      {"14 of 20", onset14, {{10, 56}}},
      {"13 of 20", onset13, {{30, 90}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sleepPeriods(c.stages), c.expected) << c.name;
}

// A recording with a staged nap against its truth: every epoch compared, the nap's epochs in the
// confusion matrix, its edges found; a truth without staged nights or with an unknown stage, and
// a missing recording, fail with their reasons.
TEST(SleepQuality, MeasuresAStagedRecordingAndRefusesWhatItCannotCompare)
{
  vx::test::TempDataFolder data;
  vx::fixture::FixtureOptions options;
  options.key = Sealport::configuredKey();
  options.kinds = QStringList{QStringLiteral("implant")};
  options.implantHours = 4.0; // from 20:00: one staged hour of sleep from 23:00
  options.stagedNights = true;
  QStringList written;
  QString error;
  const QString folder = data.root() + QStringLiteral("/rec");
  ASSERT_TRUE(vx::fixture::generateFixtures(folder, options, written, error)) << error.toStdString();
  QFile truthFile(folder + QStringLiteral("/implant/truth.json"));
  ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
  const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
  truthFile.close();
  const QString edf = folder + QStringLiteral("/implant/implant_long.edf");
  const QString model = DeepSleepCalculateData::modelPath();

  Figures figures;
  EXPECT_TRUE(measure(edf, truthFile.fileName(), model, figures, &error)) << error.toStdString();
  // 4 h are 14400 s, or 480 epochs of 30 s.
  EXPECT_EQ(figures.epochs, 480);
  long inSleep = 0, agree = 0;
  for (size_t r = 0; r < 5; ++r)
    for (size_t c = 0; c < 5; ++c) {
      inSleep += figures.confusion[r][c];
      agree += r == c ? figures.confusion[r][c] : 0;
    }
  // The one hour of sleep holds 120 epochs; the limit of 96 below is 80 % of them.
  EXPECT_EQ(inSleep, 120);
  EXPECT_GE(agree, 96);
  EXPECT_GE(figures.wakeSleepAgree, 470);
  // Has to stop the test on failure, because the next lines read edges[0].
  ASSERT_EQ(figures.edges.size(), 1u);
  EXPECT_TRUE(figures.edges[0].found);
  // 60 s are two epochs.
  EXPECT_LE(std::abs(figures.edges[0].onsetError), 60.0);
  EXPECT_LE(std::abs(figures.edges[0].offsetError), 60.0);
  QString text;
  QTextStream out(&text);
  // Runs the measurement again into a Figures of its own, so the counts above are not doubled.
  ASSERT_TRUE(report(edf, truthFile.fileName(), model, out, &error));
  for (const char* line : {"five-stage agreement within sleep periods:", "REM recall:", "wake/sleep agreement:", "night edges:"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();

  // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value, which a lambda returning a name
  // cannot do. The file is closed on return, so its content is written out before measure reads
  // it.
  auto rewrite = [&](const QJsonObject& root, const QString& name) {
    QFile f(data.root() + QLatin1Char('/') + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
    return f.fileName();
  };
  QJsonObject plain = truth;
  plain.remove(QStringLiteral("sleepStages"));
  QJsonObject unknown = truth;
  QJsonArray files = unknown.value(QStringLiteral("sleepStages")).toArray();
  // Qt's JSON values are copies, so the changed stages must be put back level by level: into the
  // entry, the list and then the root.
  QJsonObject first = files[0].toObject();
  QJsonArray stages = first.value(QStringLiteral("stages")).toArray();
  stages[3] = 7;
  first[QStringLiteral("stages")] = stages;
  files[0] = first;
  unknown[QStringLiteral("sleepStages")] = files;
  struct Case {
    QString edf;
    QString truth;
    const char* message;
  };
  // The missing recording is refused by the truth, which is read first and has no entry under that
  // name; the recording itself is never opened.
  const Case failures[] = {
      {edf, rewrite(plain, QStringLiteral("plain.json")), "holds no staged nights"},
      {edf, rewrite(unknown, QStringLiteral("unknown.json")), "holds the unknown stage 7"},
      {edf + QStringLiteral(".missing"), truthFile.fileName(), "stages no epoch of implant_long.edf.missing"},
      {edf, data.root() + QStringLiteral("/none.json"), "cannot read"},
  };
  for (const Case& c : failures) {
    Figures f;
    QString text;
    EXPECT_FALSE(measure(c.edf, c.truth, model, f, &text)) << c.message;
    EXPECT_TRUE(text.contains(QLatin1String(c.message))) << text.toStdString();
  }
}
