// Markers per second of the detector program on embedded Firebird: mode "seizure" (10,000
// seizure markers over a 24-hour hypnogram) and mode "sleep" (a week of hypnogram), each beside
// the same writes as bound statements in one transaction through DatabaseConn. Then the CPU of
// one start as the seizure worker makes it for every stored marker (one marker, a 24-hour
// hypnogram; the logs of earlier starts kept, as in a worker's run), of one that ends after the
// attachment and its first selects (a patient not in the database), of the detached log check that
// each successful start starts, and of one start that finds no database configured (as in
// VireonixPluginBench), each the median of 20 starts; the seizure start also beside a month of
// logs in the log folder. The baseline of the starts: the engine's floor on the same database
// (NoctiscanEngineFloor: the client library alone attaches, prepares and runs the detector's
// first select and detaches) and the start's statements alone (NoctiscanPlainDetector: the
// same statements through the client library), started in turn with the seizure start (40 of
// each), and their shares of it; then the floor's steps (libraries loaded, attach, transaction start, prepare, execute,
// commit, detach), each the median of 20 starts.
#include "NoctiscanRig.h"

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <platform/Folders.h>
#include <commonconfig/CommonConfig.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace vx::test;

namespace {

const QString kBegin = QStringLiteral("2024-03-01 12:00:00");

QString at(int seconds)
{
    return QDateTime::fromString(kBegin, "yyyy-MM-dd HH:mm:ss").addSecs(seconds).toString("yyyy-MM-dd HH:mm:ss") + ".000";
}

// Nights of N2 from 22:00 to 06:00, a REM stretch, wake by day.
std::vector<int> week(int days)
{
    std::vector<int> s(size_t(days) * 2880, 0);
    for (int d = 0; d < days; ++d)
        for (int e = 1200; e < 2160; ++e)
            s[size_t(d * 2880 + e)] = (e % 200) < 30 ? 4 : 2;
    return s;
}

void report(const char* what, int markers, double seconds, double baselineSeconds)
{
    std::printf("%-44s %8d markers  %10.1f markers/s   bound statements in one transaction: %10.1f markers/s\n", what, markers,
                markers / seconds, markers / baselineSeconds);
}

double seconds(const timeval& t)
{
    return double(t.tv_sec) + t.tv_usec / 1e6;
}

// One start of `program` beside the detector, waited for: its CPU (ms) and page faults; false
// (the reason printed) when it fails.
struct StartCost
{
    double user = 0;
    double system = 0;
    long faults = 0;
};

bool startOnce(const char* what, const QString& program, const QStringList& arguments, int expectedExit, StartCost& cost)
{
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program);
    p.setArguments(arguments);
    p.start();
    if (!p.waitForFinished(60000) || p.exitCode() != expectedExit) {
        std::fprintf(stderr, "%s: %s ended with %d\n%s", what, qPrintable(program), p.exitCode(), p.readAllStandardError().constData());
        return false;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    cost.user = (seconds(after.ru_utime) - seconds(before.ru_utime)) * 1000;
    cost.system = (seconds(after.ru_stime) - seconds(before.ru_stime)) * 1000;
    cost.faults = after.ru_minflt - before.ru_minflt;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Starts
{
    const char* what;
    QString program;
    QStringList arguments;
    int expectedExit;
    std::vector<StartCost> costs;
};

// `runs` rounds of one start of each in turn (so that a change of the machine's load meets all
// alike); prints each one's median CPU per start beside its mean and returns the medians, empty
// when a start fails.
std::vector<double> reportStarts(std::vector<Starts> starts, int runs)
{
    QElapsedTimer t;
    std::vector<double> wall(starts.size(), 0);
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < starts.size(); ++k) {
            StartCost cost;
            t.start();
            if (!startOnce(starts[k].what, starts[k].program, starts[k].arguments, starts[k].expectedExit, cost))
                return {};
            wall[k] += t.nsecsElapsed() / 1e6;
            starts[k].costs.push_back(cost);
        }
    }
    std::vector<double> medians;
    for (size_t k = 0; k < starts.size(); ++k) {
        std::vector<double> total, user, system;
        double sum = 0;
        long faults = 0;
        for (const StartCost& c : starts[k].costs) {
            total.push_back(c.user + c.system);
            user.push_back(c.user);
            system.push_back(c.system);
            sum += c.user + c.system;
            faults += c.faults;
        }
        medians.push_back(median(total));
        std::printf("%-44s %6.1f ms CPU per start, median of %d (user %.1f, system %.1f; mean %.1f), %.1f ms wall, %ld page faults\n",
                    starts[k].what, medians.back(), runs, median(user), median(system), sum / runs, wall[k] / runs, faults / runs);
    }
    return medians;
}

// The floor's own figures of each step (its "steps" output), the median CPU and page faults of
// `runs` starts; false when a start fails.
bool reportFloorSteps(const QString& file, int runs)
{
    QStringList names;
    std::vector<std::vector<double>> cpu, faults;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/NoctiscanEngineFloor"), {file, QStringLiteral("steps")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "the floor's steps: it ended with %d\n%s", p.exitCode(), p.readAllStandardError().constData());
            return false;
        }
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int k = 0; k < lines.size(); ++k) {
            // "<step> user <ms> system <ms> faults <n>"
            const QStringList f = lines[k].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() != 7)
                continue;
            if (names.size() <= k) {
                names << f[0];
                cpu.emplace_back();
                faults.emplace_back();
            }
            cpu[size_t(k)].push_back(f[2].toDouble() + f[4].toDouble());
            faults[size_t(k)].push_back(f[6].toDouble());
        }
    }
    std::printf("the baseline's steps, median of %d:", runs);
    for (int k = 0; k < names.size(); ++k)
        std::printf(" %s %.1f ms (%.0f faults)%s", qPrintable(names[k]), median(cpu[size_t(k)]), median(faults[size_t(k)]),
                    k + 1 < names.size() ? "," : "\n");
    return true;
}

double reportStarts(const char* what, const QStringList& arguments, int expectedExit, int runs)
{
    const std::vector<double> medians = reportStarts({{what, QStringLiteral("Noctiscan"), arguments, expectedExit, {}}}, runs);
    return medians.empty() ? -1 : medians.front();
}

// Mean CPU of the detached log-check copy that every successful run starts (its fixed wait
// included, for a log that is gone by then): `runs` copies at once, all waited for.
bool reportChecks(const char* what, const QString& log, int runs)
{
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    std::vector<std::unique_ptr<QProcess>> checks;
    for (int i = 0; i < runs; ++i) {
        checks.push_back(std::make_unique<QProcess>());
        checks.back()->start(QCoreApplication::applicationDirPath() + QStringLiteral("/Noctiscan"), {log});
    }
    for (auto& p : checks) {
        if (!p->waitForFinished(60000) || p->exitCode() != 0) {
            std::fprintf(stderr, "%s: the log check ended with %d\n", what, p->exitCode());
            return false;
        }
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const double user = (seconds(after.ru_utime) - seconds(before.ru_utime)) * 1000 / runs;
    const double system = (seconds(after.ru_stime) - seconds(before.ru_stime)) * 1000 / runs;
    std::printf("%-44s %6.1f ms CPU per start (user %.1f, system %.1f), %ld page faults\n", what, user + system, user, system,
                (after.ru_minflt - before.ru_minflt) / runs);
    return true;
}

// An embedded database with the detector's settings and one patient whose hypnogram covers
// `days` days from kBegin; false (the reason printed) when the database cannot be made.
bool prepareDays(StoreDatabase& db, std::optional<NoctiscanRig>& rig, int days)
{
    QString error;
    if (!db.prepare(&error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    rig.emplace(db);
    rig->writeConfig(&error);
    rig->addPatient(kBegin, at(days * 86400));
    rig->writeHypnogram(kBegin, week(days));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TempDataFolder data;
    QCoreApplication app(argc, argv);
    QString error;
    // "starts": only the starts.
    const bool onlyStarts = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("starts");

    if (!onlyStarts) {
        StoreDatabase db(Backend::Firebird);
        std::optional<NoctiscanRig> found;
        if (!prepareDays(db, found, 1))
            return 1;
        NoctiscanRig& rig = *found;
        const int count = 10000;
        QList<int> ids;
        for (int i = 0; i < count; ++i)
            ids << rig.addSeizureMarker(at(300 + i * 8), at(300 + i * 8 + 5));
        QElapsedTimer t;
        t.start();
        const DetectorRun r = NoctiscanRig::run({"5", "2024-03-01T12:00:00", "2024-03-02T12:00:00", "seizure"}, 600000);
        const double seconds = t.nsecsElapsed() / 1e9;
        if (r.exitCode != 0) {
            std::fprintf(stderr, "seizure run failed:\n%s\n", qPrintable(r.log.right(3000)));
            return 1;
        }
        DatabaseConn& c = db.verifier();
        t.restart();
        c.database.transaction();
        for (int i = 0; i < count; ++i)
            c.executeUpdateQuery("vireonix_markers", {"sleepStageAlgorithm"}, {QStringLiteral("N2")},
                                 QStringLiteral("WHERE markerid = ") + QString::number(ids[i]), error);
        c.database.commit();
        report("mode seizure, 24-hour hypnogram", count, seconds, t.nsecsElapsed() / 1e9);
    }
    if (!onlyStarts) {
        StoreDatabase db(Backend::Firebird);
        std::optional<NoctiscanRig> found;
        if (!prepareDays(db, found, 7))
            return 1;
        NoctiscanRig& rig = *found;
        QElapsedTimer t;
        t.start();
        const DetectorRun r = NoctiscanRig::run({"5", "2024-03-01T12:00:00", "2024-03-08T12:00:00", "sleep"}, 600000);
        const double seconds = t.nsecsElapsed() / 1e9;
        if (r.exitCode != 0) {
            std::fprintf(stderr, "sleep run failed:\n%s\n", qPrintable(r.log.right(3000)));
            return 1;
        }
        const QStringList markers = rig.sleepMarkers();
        const QStringList bouts = rig.bouts();
        DatabaseConn& c = db.verifier();
        t.restart();
        c.database.transaction();
        int key = -1;
        for (const QString& m : markers)
            c.executeInsertQuery("vireonix_markers",
                                 false, QString(),
                                 {"markertypeid", "montageID", "sessionWorkUpID", "beginTime", "endTime", "comment", "visible", "deleted",
                                  "rating", "creationTimeStamp", "sleepStageAlgorithm"},
                                 {1, -1, rig.sleepSession() + 1000, m.section('|', 1, 1), m.section('|', 2, 2), "", 1, 0, 4,
                                  "2024-01-01 00:00:00", m.section('|', 4, 4)},
                                 key, error);
        for (const QString& b : bouts)
            c.executeInsertQuery("vireonix_nocturnalSleeps", false, QString(),
                                 {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                                 {rig.sleepSession() + 1000, b.section('|', 0, 0), b.section('|', 1, 1), 0, 0, 0, 0, 0, 0}, key, error);
        c.database.commit();
        report("mode sleep, a week of hypnogram", markers.size(), seconds, t.nsecsElapsed() / 1e9);
        std::printf("(the program's figures include its start, the hypnogram load and the detection; %d bouts)\n", int(bouts.size()));
    }
    {
        StoreDatabase db(Backend::Firebird);
        std::optional<NoctiscanRig> found;
        if (!prepareDays(db, found, 1))
            return 1;
        NoctiscanRig& rig = *found;
        rig.addSeizureMarker(at(3600), at(3640));
        QDir(vx::machineDataFolder() + QStringLiteral("/Velk/Log")).removeRecursively();
        const QStringList arguments = {QString::number(NoctiscanRig::kPatient), at(3600), at(3640), QStringLiteral("seizure")};
        const DBConnectionArgs args = db.args();
        const QString file = args.host + QLatin1Char('/') + args.databaseName;
        const std::vector<double> medians =
            reportStarts({{"start, mode seizure, one marker", QStringLiteral("Noctiscan"), arguments, 0, {}},
                          {"baseline: attach, one select, detach (C API)", QStringLiteral("NoctiscanEngineFloor"), {file}, 0, {}},
                          {"the start's statements alone (C API)", QStringLiteral("NoctiscanPlainDetector"),
                           {file, QString::number(NoctiscanRig::kPatient), at(3600), at(3640)}, 0, {}}},
                         40);
        if (medians.empty())
            return 1;
        std::printf("(the baseline is %.0f%% of the seizure start; the rest, %.1f ms, is the detector's own)\n",
                    100 * medians[1] / medians[0], medians[0] - medians[1]);
        // The same statements with the same values in the same transactions, through the client
        // library alone: the engine's share of the start's own work.
        std::printf("(the statements alone are %.2f times the baseline and %.0f%% of the seizure start: %.1f ms above them is the "
                    "detector's program; they stay within 20 ms while the baseline is within %.1f ms)\n",
                    medians[2] / medians[1], 100 * medians[2] / medians[0], medians[0] - medians[2], 20 * medians[1] / medians[2]);
        if (!reportFloorSteps(file, 20))
            return 1;
        // The log folder as a month of the system's runs leaves it (some 100 logs a day of the
        // other programs, and a failed run's log of the detector's now and then): a start lists it
        // for its own old logs once a day, and the starts above have done that today. Then the
        // folder as before.
        {
            const QString logs = vx::machineDataFolder() + QStringLiteral("/Velk/Log/");
            QDir().mkpath(logs);
            QStringList made;
            const QDateTime first = QDateTime::currentDateTime().addDays(-29);
            for (int i = 0; i < 3000; ++i) {
                const QString stamp = first.addSecs(i * 864).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
                const QString program = i % 100 == 0 ? QStringLiteral("Noctiscan_seizure") : QStringLiteral("VireonixPlugin");
                made << logs + program + QStringLiteral("_2.2.0_build_67b6223_") + stamp + QStringLiteral(".log");
                QFile file(made.back());
                if (!file.open(QIODevice::WriteOnly) || file.write("entries\n") < 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(made.back()));
                    return 1;
                }
            }
            if (reportStarts("start, mode seizure, 3000 logs in the folder", arguments, 0, 20) < 0)
                return 1;
            for (const QString& file : made)
                QFile::remove(file);
        }
        // Ends after the attachment, the schema check and the patient select: the engine's share.
        const QStringList unknown = {QString::number(NoctiscanRig::kPatient + 1), at(3600), at(3640), QStringLiteral("seizure")};
        if (reportStarts("start for a patient not in the database", unknown, 255, 20) < 0)
            return 1;
        // Each successful run has started a log check that waits 3 s: they end before the data
        // folder goes.
        QThread::sleep(4);
        if (!reportChecks("the log check each of them starts", vx::machineDataFolder() + QStringLiteral("/Velk/Log/Noctiscan_gone.log"), 20))
            return 1;
        QFile::remove(commonConfigFilePath());
        if (reportStarts("start without a configured database", arguments, 255, 20) < 0)
            return 1;
    }
    return 0;
}
