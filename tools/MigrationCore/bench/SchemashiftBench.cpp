// A migration's copy and move of one patient with many markers (the fixture's patient: every kind
// of row, 250 blocks per result table, `markers` markers in its plug-in session) from a layout-2.2
// database into an empty one, as the migration tool runs it, beside the databases' own dump and
// restore of the same source in the same run: mariadb-dump | mariadb into a new database on the
// same server; gbak's backup piped into its restore for a Firebird file. Prints seconds and the
// ratios, and per route the growth from the first marker count to each later one.
//   SchemashiftBench [--route=<part of a route's name>] [markers ...]   (default 5000 20000 100000)
#include "MigrationFixtures.h"

#include <databasetools/MigrationParameters.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <map>

#include <sys/resource.h>
#include <vector>

using namespace vx::test;

namespace {

struct Route {
    const char* name;
    MigrationBackend source;
    MigrationBackend target;
};

const Route kRoutes[] = {{"MariaDB -> MariaDB", MigrationBackend::MariaDb, MigrationBackend::MariaDb},
                         {"Firebird -> MariaDB", MigrationBackend::Firebird, MigrationBackend::MariaDb},
                         {"Firebird -> Firebird", MigrationBackend::Firebird, MigrationBackend::Firebird}};

struct Figures {
    double dump = -1;
    double copy = -1;
    double move = -1;
    double copyCpu = -1; // this process's CPU seconds during the copy and the move
    double moveCpu = -1;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<MigrationDatabase> filledSource(MigrationBackend backend, int markers, QString& error)
{
    auto db = std::make_unique<MigrationDatabase>(backend, QStringLiteral("2.2"));
    MigrationFixture fixture;
    if (!db->prepare(&error) || !populateMigrationFixture(*db, fixture, &error, 250, markers))
        return nullptr;
    // A move takes only patients whose sessions all arrive.
    error = db->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
    return error.isEmpty() ? std::move(db) : nullptr;
}

bool shell(const QString& script, const QProcessEnvironment& environment, QString& error)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), script});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

// The database's own dump piped into its restore, in seconds (negative on failure).
double dumpAndRestore(const MigrationDatabase& source, QString& error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QElapsedTimer clock;
    if (source.backend() == MigrationBackend::MariaDb) {
        MariaDbServer& server = MariaDbServer::shared();
        const QString copy = MariaDbServer::uniqueName(QStringLiteral("dump"));
        if (!server.createDatabase(copy, &error))
            return -1;
        environment.insert(QStringLiteral("MYSQL_PWD"), server.password());
        const QString login = QStringLiteral(" -h 127.0.0.1 -P %1 -u %2 ").arg(server.port()).arg(server.user());
        clock.start();
        if (!shell(QStringLiteral("mariadb-dump --single-transaction") + login + source.args().databaseName
                       + QStringLiteral(" | mariadb") + login + copy,
                   environment, error))
            return -1;
        return clock.elapsed() / 1000.0;
    }
    FirebirdTestDatabase copy(QStringLiteral("restored.FDB"));
    const QString file = source.args().host + source.args().databaseName;
    clock.start();
    if (!shell(QStringLiteral("gbak -b -g -user SYSDBA '") + file + QStringLiteral("' stdout | gbak -c -user SYSDBA stdin '")
                   + copy.filePath() + QLatin1Char('\''),
               environment, error))
        return -1;
    return clock.elapsed() / 1000.0;
}

double migrate(const MigrationDatabase& source, MigrationBackend targetBackend, bool move, QString& error, double& cpu)
{
    MigrationDatabase target(targetBackend, QString());
    if (!target.prepare(&error))
        return -1;
    MigrationParameters parameters;
    parameters.source = source.args();
    parameters.target = target.args();
    parameters.move = move;
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    if (!parameters.migrate(error, {}))
        return -1;
    cpu = cpuSeconds() - cpuBefore;
    return clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    TempDataFolder data;
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    QString only;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--route=")))
            only = argument.mid(8);
        else
            counts.push_back(argument.toInt());
    }
    if (counts.empty())
        counts = {5000, 20000, 100000};
    QString skip;
    const bool mariaDb = MariaDbServer::binariesAvailable(&skip);
    if (!mariaDb)
        std::printf("MariaDB routes skipped: %s\n", qPrintable(skip));

    std::map<const Route*, std::vector<Figures>> results;
    for (const Route& route : kRoutes) {
        if (!QString::fromLatin1(route.name).contains(only))
            continue;
        if (!mariaDb && (route.source == MigrationBackend::MariaDb || route.target == MigrationBackend::MariaDb))
            continue;
        for (int markers : counts) {
            Figures f;
            QString error;
            // A source of its own for each run (a move empties it).
            for (int run = 0; run < 2 && error.isEmpty(); ++run) {
                std::unique_ptr<MigrationDatabase> source = filledSource(route.source, markers, error);
                if (!source)
                    break;
                if (run == 0) {
                    f.dump = dumpAndRestore(*source, error);
                    if (error.isEmpty())
                        f.copy = migrate(*source, route.target, false, error, f.copyCpu);
                } else {
                    f.move = migrate(*source, route.target, true, error, f.moveCpu);
                }
            }
            if (!error.isEmpty())
                std::printf("%-21s %7d markers: failed: %s\n", route.name, markers, qPrintable(error));
            else
                std::printf("%-21s %7d markers: dump and restore %7.2f s, copy %7.2f s (%5.2fx; CPU %.2f s), move %7.2f s (%5.2fx; "
                            "CPU %.2f s)\n",
                            route.name, markers, f.dump, f.copy, f.copy / f.dump, f.copyCpu, f.move, f.move / f.dump, f.moveCpu);
            std::fflush(stdout);
            results[&route].push_back(f);
        }
    }
    for (const auto& [route, figures] : results)
        for (size_t i = 1; i < figures.size(); ++i)
            if (figures[0].copy > 0 && figures[i].copy > 0)
                std::printf("%-21s %d -> %d markers (%.1fx): copy %.2fx, move %.2fx the time\n", route->name, counts[0],
                            counts[i], double(counts[i]) / counts[0], figures[i].copy / figures[0].copy,
                            figures[i].move / figures[0].move);
    return 0;
}
