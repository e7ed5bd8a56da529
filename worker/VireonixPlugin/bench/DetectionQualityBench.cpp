// Detection quality of the designed networks on generated recordings built apart from their
// design: days of drawn seizures of five forms, artefacts and nights, each scored against the
// generator's truth. Every section prints its own figures.
//
// Usage: DetectionQualityBench [days] [seed]   (default 5 days from seed 9001)

#include "SeizureQuality.h"

#include "DeepSleepCalculateData.h"

#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <sleepquality/SleepQuality.h>

#include <QDir>
#include <QTextStream>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The processor's modules log every cycle at debug level: only failures are shown.
void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Sleep staging on the same seeds' days: staged nights (every second day with a nap) among the
// drawn seizures and artefacts, staged by Somnograph's network from Resources.
bool sleepSection(int days, quint64 firstSeed, QString& error)
{
    std::printf("== sleep ==\n");
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    QTextStream out(stdout);
    vx::sleepquality::Figures all;
    for (int d = 0; d < days; ++d) {
        vx::fixture::FixtureOptions options;
        options.key = Sealport::configuredKey();
        options.kinds = QStringList{QStringLiteral("implant")};
        options.implantHours = 24.0;
        options.seed = firstSeed + quint64(d);
        options.stagedNights = true;
        options.nap = d % 2 == 1;
        options.implantSeizureForms = QStringLiteral("all");
        options.implantArtefacts = QStringLiteral("all");
        QStringList written;
        const QString dayFolder = folder.filePath(QString::number(d));
        if (!vx::fixture::generateFixtures(dayFolder, options, written, error))
            return false;
        const QDir implant(dayFolder + QStringLiteral("/implant"));
        vx::sleepquality::Figures day;
        if (!vx::sleepquality::measure(implant.filePath(QStringLiteral("implant_long.edf")),
                                       implant.filePath(QStringLiteral("truth.json")),
                                       DeepSleepCalculateData::modelPath(), day, &error))
            return false;
        all.add(day);
        QDir(dayFolder).removeRecursively();
    }
    out << "all " << days << " days (seeds " << firstSeed << " to " << firstSeed + quint64(days) - 1
        << "), with staged nights, drawn seizures and artefacts:\n";
    vx::sleepquality::print(all, out);
    out.flush();
    return true;
}

struct Section
{
    const char* name;
    std::function<bool(int days, quint64 seed, QString& error)> run;
};

} // namespace

int main(int argc, char** argv)
{
    // A data folder of its own: the settings' defaults, no log of the user's.
    QTemporaryDir data;
    qputenv("VIREONIX_DATA_DIR", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool ok1 = true, ok2 = true;
    const int days = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt(&ok1) : 5;
    const quint64 seed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toULongLong(&ok2) : 9001;
    if (!ok1 || !ok2 || days < 1 || days > 365 || argc > 3) {
        std::fprintf(stderr, "usage: DetectionQualityBench [days 1-365] [seed]\n");
        return 2;
    }
    const std::vector<Section> sections = {
        {"seizures", [](int d, quint64 s, QString& e) { return vx::seizurequality::report(d, s, e); }},
        {"sleep", sleepSection},
    };
    int failed = 0;
    for (const Section& section : sections) {
        QString error;
        if (!section.run(days, seed, error)) {
            std::fprintf(stderr, "the %s section failed: %s\n", section.name, qPrintable(error));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
