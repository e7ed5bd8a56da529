// For each polling watcher: the time from a committed change to the watcher's signal (median
// and worst over a series of changes) beside the time of the watcher's query alone; and the
// rows per second of a patients watcher's full reload (1,000 patients with 3 files each)
// beside the same queries run plainly through the connector. Embedded Firebird, and MariaDB
// when its server programs are installed.
//
//   DBWatcherBench [changes per watcher, default 15]
#include "../tests/WatcherTestSupport.h"

#include <testsupport/LatencyFigures.h>
#include <dbwatcher/WatcherSupport.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vx::test;

namespace {

// Notes when a watcher's signal reaches the main thread. The connections are queued, so the slots
// run from the event loop of the thread that owns the stopwatch: the time includes the delivery of
// the event, and the fields need no lock.
class Stopwatch : public QObject
{
    Q_OBJECT

public:
    QElapsedTimer clock;
    // Counts signals since the start; a waiter remembers the count and waits for it to grow.
    int arrivals = 0;
    // Reading of clock at the latest arrival, to be compared only with other readings of the same
    // clock.
    qint64 lastNs = 0;

public slots:
    void arrived()
    {
        ++arrivals;
        lastNs = clock.nsecsElapsed();
    }
    // The string-based connect needs a slot whose arguments match the signal's, so each signature
    // has its own slot; the id sets are not looked at.
    void arrivedTable(QSet<int>, QSet<int>, QSet<int>) { arrived(); }
    void arrivedFiles(QSet<int>, QSet<int>) { arrived(); }
};

// Commits `change(i)` and waits for the next arrival on the stopwatch.
vx::test::LatencyFigures latency(WatchedDatabase& db, Stopwatch& watch, int changes, const std::function<QString(int)>& change)
{
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        // Waits of 0, 137, 274 up to 822 ms, then from 0 again, spread the changes over the 1000
        // ms period. A fixed wait could hit the same phase each time and give a median of that
        // phase only.
        settle(137 * (i % 7)); // changes at different points of the poll period
        // Read before the change is made, so a signal handled at any moment after it counts as the
        // arrival.
        const int before = watch.arrivals;
        if (!db.exec(change(i))) {
            std::printf("  change failed\n");
            return vx::test::LatencyFigures();
        }
        // Taken when exec has returned, which keeps the time of the statement itself out of the
        // figure.
        const qint64 committed = watch.clock.nsecsElapsed();
        if (!waitUntil([&] { return watch.arrivals > before; }, 10000)) {
            std::printf("  no signal within 10 s\n");
            // One lost signal gives up the whole series: the times gathered so far are dropped and
            // default figures returned.
            return vx::test::LatencyFigures();
        }
        ms.push_back((watch.lastNs - committed) / 1e6);
    }
    return vx::test::latencyFigures(ms);
}

vx::test::LatencyFigures queryAlone(DatabaseConn& conn, const QString& select, const QList<QVariant>& values, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // A fresh model for each run, so no rows of the run before are left in it.
        QSqlQueryModel model;
        QString error;
        conn.executePreparedSelectQueryIntoModel(select, values, model, error);
        // QSqlQueryModel loads rows in portions when the driver cannot tell the size of a result;
        // without this loop a long result would be timed for its first portion only.
        while (model.canFetchMore())
            model.fetchMore();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return vx::test::latencyFigures(ms);
}

void run(Backend backend, int changes)
{
    std::printf("%s\n", backendName(backend));
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    if (!db.create(backend, error, &skip)) {
        // A backend that is not available gives its reason in skip; a real failure leaves that
        // empty and is told by error.
        std::printf("  skipped: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return;
    }
    constexpr int patients = 1000;
    constexpr int filesEach = 3;
    // One transaction spans all 4,000 inserts (1,000 patients, 3,000 files), which spares a commit
    // for each row.
    db.connection().database.transaction();
    for (int p = 0; p < patients; ++p) {
        const int id = db.addPatient(QStringLiteral("B%1").arg(p), QStringLiteral("2026-01-01 10:00:00"));
        for (int f = 0; f < filesEach; ++f)
            db.addFile(id, QStringLiteral("/bench/%1/%2.edf").arg(p).arg(f),
                       QStringLiteral("2026-01-0%1 22:00:00").arg(f + 1));
    }
    db.connection().database.commit();
    // The ids are given by the database, so the first patient is looked up rather than assumed to
    // be 1.
    const int patient = db.value(QStringLiteral("SELECT MIN(patientID) FROM vireonix_patients")).toInt();
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 00:00:00"),
                                      QStringLiteral("2026-01-01 10:00:00"), QStringLiteral("2026-01-01 10:00:00"));

    // Declared before the watchers that refer to it, so it is destroyed after them.
    Recorder rec;
    WatcherSet watchers(rec);
    Stopwatch reload, types, sessions, table;
    // A QElapsedTimer gives no meaningful reading before its start, and the slots read it as soon
    // as a signal comes.
    for (Stopwatch* s : {&reload, &types, &sessions, &table})
        s->clock.start();
    // The file lists and the patient table have separate signals from the same watcher, hence two
    // stopwatches: this one times the full load, the one named table the later changes.
    QObject::connect(watchers.patients(), SIGNAL(sig_patientFilesChanged(QSet<int>, QSet<int>)), &reload,
                     SLOT(arrivedFiles(QSet<int>, QSet<int>)), Qt::QueuedConnection);
    QObject::connect(watchers.markerTypes(), SIGNAL(sig_markerTypesChanged()), &types, SLOT(arrived()),
                     Qt::QueuedConnection);
    QObject::connect(watchers.sessions(), SIGNAL(sig_lastResultTimeChanged()), &sessions, SLOT(arrived()),
                     Qt::QueuedConnection);
    QObject::connect(watchers.patients(), SIGNAL(sig_patientTableChanged(QSet<int>, QSet<int>, QSet<int>)), &table,
                     SLOT(arrivedTable(QSet<int>, QSet<int>, QSet<int>)), Qt::QueuedConnection);

    // Full reload: the first opening loads every patient and every file list.
    const qint64 start = reload.clock.nsecsElapsed();
    emit watchers.patients()->sig_connectToDatabase(db.args());
    waitUntil([&] { return reload.arrivals > 0; }, 120000);
    const double reloadSeconds = (reload.lastNs - start) / 1e9;
    // 1,000 patient rows and 3,000 file rows, 4,000 in all; both rates below divide this number by
    // their seconds.
    const int rows = patients + patients * filesEach;
    // The plain side runs one query for the patients and one more for each of them, 1,001 in all,
    // under a single timer.
    QElapsedTimer plain;
    plain.start();
    {
        QSqlQuery query(db.connection().database);
        db.connection().executeSelectQuery(
            QStringLiteral("SELECT p.patientID, p.connectionState, p.GUID, p.patientLabel, p.firstName, p.lastName, "
                           "p.birthDate, p.sex, t.treatingPhysicianName, i.implantIDHalden, i.implantLocation, "
                           "i.implantOrientation, p.comment, p.updateTimeStamp, p.seizureTypes FROM vireonix_patients "
                           "AS p JOIN vireonix_implants AS i ON p.implantID = i.implantID JOIN "
                           "vireonix_treatingPhysicians AS t ON t.treatingPhysicianID = p.treatingPhysicianID"),
            query, error);
        // The ids are collected first, so the queries for the files start after the patient result
        // has been read to its end.
        QList<int> ids;
        while (query.next())
            ids << query.value(0).toInt();
        // One run for each patient; the figures returned are ignored, as the outer timer measures
        // the sum.
        for (int id : ids)
            queryAlone(db.connection(),
                       QStringLiteral("SELECT filepath, startTime, modality, numberOfSamples, samplingRate, "
                                      "channelLabels, referenceLabels, channelTypes, calculationState, "
                                      "calculationStateSleep FROM vireonix_fileassociations WHERE patientID = ? AND "
                                      "cacheState = ? ORDER BY filepath ASC"),
                       {id, 2}, 1);
    }
    const double plainSeconds = plain.nsecsElapsed() / 1e9;
    std::printf("  patients full reload from the connect request, opening included (%d patients, %d files): %.0f rows/s (%.2f s); plain queries: %.0f rows/s "
                "(%.2f s)\n",
                patients, patients * filesEach, rows / reloadSeconds, reloadSeconds, rows / plainSeconds, plainSeconds);

    // These two watchers connect only now, so their queries do not compete with the full load
    // timed above.
    emit watchers.markerTypes()->sig_connectToDatabase(db.args());
    emit watchers.sessions()->sig_connectToDatabase(db.args());
    emit watchers.sessions()->sig_setPatientID(patient);
    waitUntil([&] { return types.arrivals > 0 && sessions.arrivals > 0; });
    // Longer than one poll period of 1000 ms, so signals still due from connecting arrive here and
    // are not taken for the answer to the first change.
    settle(1200);

    auto print = [](const char* name, const vx::test::LatencyFigures& signal, const vx::test::LatencyFigures& query) {
        std::printf("  %-13s change to signal: median %7.1f ms, worst %7.1f ms; its query alone: median %6.2f ms, "
                    "worst %6.2f ms\n",
                    name, signal.p50, signal.worst, query.p50, query.worst);
    };
    // The colour runs from '1,0,0' to '200,0,0' and starts over, so each update writes a value
    // other than the one before; an update that changes nothing would give the watcher nothing to
    // report.
    const vx::test::LatencyFigures typesSignal = latency(db, types, changes, [](int i) {
        return QStringLiteral("UPDATE vireonix_markerTypes SET color = '%1,0,0' WHERE markerTypeName = 'Seizure-Vireonix'")
            .arg(i % 200 + 1);
    });
    print("marker types", typesSignal,
          queryAlone(db.connection(), QStringLiteral("SELECT * FROM vireonix_markerTypes"), {}, changes));
    // Change 7 writes 10:00:07. After 59 the seconds return to 00, which still differs from the
    // value before, and the session starts on the day before, so change 0 differs as well.
    const vx::test::LatencyFigures sessionsSignal = latency(db, sessions, changes, [session](int i) {
        return QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-01-02 10:00:%1' WHERE "
                              "sessionWorkUpID = %2")
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg(session);
    });
    print("sessions", sessionsSignal,
          queryAlone(db.connection(),
                     QStringLiteral("SELECT sessionWorkUpID, pluginName, processedBegin, processedEnd, isCalculating, "
                                    "stillAliveTimeStamp, lastResultTimeStamp, referenceElectrode FROM "
                                    "vireonix_SessionsWorkedUp WHERE patientID = ?"),
                     {patient}, changes));
    // The time stamp has to move along with the comment: the query timed beside it reads only
    // patientID and updateTimeStamp, where a new comment alone would not show.
    const vx::test::LatencyFigures patientsSignal = latency(db, table, changes, [patient](int i) {
        return QStringLiteral("UPDATE vireonix_patients SET comment = 'c%1', updateTimeStamp = '2026-01-02 10:00:%2' "
                              "WHERE patientID = %3")
            .arg(i)
            .arg(i % 60, 2, 10, QLatin1Char('0'))
            .arg(patient);
    });
    print("patients", patientsSignal,
          queryAlone(db.connection(), QStringLiteral("SELECT patientID, updateTimeStamp FROM vireonix_patients"), {},
                     changes));
    std::printf("  (the watchers poll every 1000 ms: a change waits half a period on average)\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to 1, so "abc" gives one change and no
    // argument gives 15.
    const int changes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    // Lives through both runs, around the folder that each run creates for itself.
    TempDataFolder processFolder;
    run(Backend::Firebird, changes);
    run(Backend::MariaDB, changes);
    return 0;
}

#include "DBWatcherBench.moc"
