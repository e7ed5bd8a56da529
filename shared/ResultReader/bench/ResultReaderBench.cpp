// On a table of 100,000 markers of one patient: the markers watcher's full reload in rows per
// second beside the same query read plainly, and the time from a committed change to
// sig_markerListChanged (median and worst) beside the reload alone; then the aEEG (7 days at
// 1 value per second) and hypnogram (7 days at one value per 30 s) loads of the result reader
// in values per second beside the plain select of their records. Embedded Firebird, and MariaDB
// when its server programs are installed.
//
//   ResultReaderBench [changes, default 10]
#include "MarkersTestSupport.h"

#include <testsupport/LatencyFigures.h>
#include <resultreader/ResultReader.h>

#include <dbwatcher/WatcherSupport.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Must stay a multiple of 10,000, because the rows are inserted in full chunks of that size and
// the wait for the first load compares for equality. At 6 s per marker, 100,000 rows span 600,000
// s, just inside the 604,800 s of the seven-day session.
constexpr int MarkerRows = 100000;

// The watcher's select, read row by row into values.
double plainMarkerQueryMs(DatabaseConn& conn, int session, int& rows)
{
    // The clock covers prepare, execution and fetching, since the reload it is compared with has
    // to do its query work too.
    QElapsedTimer t;
    t.start();
    QSqlQuery query(conn.database);
    // Forward-only spares Qt from caching rows for backward steps, which would add cost and memory
    // to the plain figure.
    query.setForwardOnly(true);
    // The left join keeps markers that have no ACNS record, with nulls in the p columns. The sort
    // uses the first 23 characters of the time text, which is its length down to milliseconds, as
    // in "2026-01-01 00:00:00.000".
    query.prepare(QStringLiteral(
        "SELECT m.markerid, m.markerTypeId, m.montageId, m.sessionWorkUpId, m.beginTime, m.endTime, m.comment, "
        "m.visible, m.deleted, m.isFromFile, m.rating, p.markerID, p.beginTime, p.endTime, p.ACNSMT2, "
        "m.sleepStageAlgorithm, m.sleepStageUser FROM vireonix_markers AS m LEFT JOIN vireonix_ACNSMarkers AS p ON "
        "m.markerid = p.textmarkerID WHERE m.deleted = 0 AND m.visible = 1 AND (m.sessionWorkUpId = ?) ORDER BY "
        "left(m.beginTime, 23) ASC"));
    query.addBindValue(session);
    query.exec();
    rows = 0;
    while (query.next()) {
        // 17 is the number of selected columns and has to change with the select. Reading each
        // value, though it is dropped, puts the cost of fetching it into the measured time.
        for (int c = 0; c < 17; ++c)
            (void)query.value(c);
        ++rows;
    }
    return t.nsecsElapsed() / 1e6;
}

// Times the bare read of a session's series records, as a lower mark for the trend loads: the
// blobs are fetched as bytes and not turned into numbers.
double plainBlobQueryMs(DatabaseConn& conn, const QString& table, int session)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery query(conn.database);
    query.setForwardOnly(true);
    // A table name cannot be bound as a parameter, so it is joined into the text; the session id
    // is bound.
    query.prepare(QStringLiteral("SELECT sessionWorkUpID, timeIdx, result FROM ") + table
                  + QStringLiteral(" WHERE sessionWorkUpID = ? ORDER BY timeIdx ASC"));
    query.addBindValue(session);
    query.exec();
    qint64 bytes = 0;
    while (query.next())
        bytes += query.value(2).toByteArray().size();
    return t.nsecsElapsed() / 1e6;
}

// Stores a synthetic series in two steps: first the metadata that describes it, then the values,
// cut into blobs of spr values each. False means that one of the two writes failed; the error text
// stays in this function, so the caller can report only the failure itself.
bool storeSeries(WatchedDatabase& db, int session, const QString& table, const QString& kind, double rate, int spr,
                 qint64 values, const QString& type)
{
    TimeSeriesDatabaseInterface writer;
    writer.configure(&db.connection(), table, session, kind, true);
    QString error;
    if (!writer.addMetaData(pt::time_from_string("2026-01-01 00:00:00"), kind, rate, 1, 0, 0, spr, type, 0, 1, kind,
                            error))
        return false;
    // Bytes per value. It must agree with the type named in the metadata, because the blob length
    // is computed from it.
    const int width = type == QLatin1String("unsigned short") ? 2 : 1;
    QList<QList<QVariant>> rows;
    // Records are numbered from 1, and the loop runs while a record still has values to hold. For
    // 20,160 values at 100 per record that gives 202 records.
    for (qint64 k = 1; (k - 1) * spr < values; ++k) {
        // The last record may be short: record 202 of that series starts after 20,100 values and
        // holds the remaining 60.
        const qint64 count = std::min<qint64>(spr, values - (k - 1) * spr);
        QByteArray blob(static_cast<int>(count * width), '\0');
        for (qint64 i = 0; i < count * width; ++i)
            blob[static_cast<int>(i)] = static_cast<char>(i % 5);
        rows.append(QList<QVariant>{session, k, blob});
    }
    return db.connection().executeInsertBatch(table, {"sessionWorkUpID", "timeIdx", "result"}, rows, error);
}

// Runs the whole measurement on one backend: fill the database, start the watchers, time the
// reloads, time the committed changes, then time the trend loads. The order matters, as each stage
// uses what the former one set up. A failed stage prints its reason and ends this backend only;
// main still goes on to the next.
void run(Backend backend, int changes)
{
    std::printf("%s\n", backendName(backend));
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    // A skip text, when there is one, is printed in place of the error.
    if (!db.create(backend, error, &skip)) {
        std::printf("  skipped: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return;
    }
    writeFile(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), "[UserSettings]\nTypeFilters=All types\n");
    const int patient = db.addPatient(QStringLiteral("Bench"), QStringLiteral("2026-01-01 00:00:00"));
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 00:00:00"),
                                      QStringLiteral("2026-01-08 00:00:00"), QStringLiteral("2026-01-08 00:00:00"));
    // The hypnogram needs a session of its own, because the reader finds a trend's session by
    // plug-in name: "Somnograph" for the hypnogram, "VireonixPlugin" for the aEEG.
    const int somno = db.addSession(patient, QStringLiteral("Somnograph"), QStringLiteral("2026-01-01 00:00:00"),
                                    QStringLiteral("2026-01-08 00:00:00"));
    const int type = db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                              {QStringLiteral("Seizure-Vireonix")})
                         .toInt();
    const pt::ptime start = pt::time_from_string("2026-01-01 00:00:00");
    for (int chunk = 0; chunk < MarkerRows; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < chunk + 10000; ++i) {
            // Markers start every 6 s and last 5 s, so they never overlap. The last one begins
            // 599,994 s after the start.
            const pt::ptime begin = start + pt::seconds(i * 6);
            rows.append(QList<QVariant>{type, 0, session, toTimeStampText(begin), toTimeStampText(begin + pt::seconds(5)),
                                        QStringLiteral("bench"), 1, 0, 0, 0, QStringLiteral("2026-01-01 00:00:00"),
                                        QStringLiteral(""), QStringLiteral("")});
        }
        // The values in each row follow this column order. Visible 1 and deleted 0 are what the
        // plain query filters on, so it finds the inserted rows.
        if (!db.connection().executeInsertBatch(
                QStringLiteral("vireonix_markers"),
                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
                 "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                rows, error)) {
            std::printf("  marker rows failed: %s\n", error.toLocal8Bit().constData());
            return;
        }
    }

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    // The load runs in the watcher's thread, so the count is polled until all the rows are there,
    // for at most two minutes.
    if (!waitUntil([&] { return w->getMarkers().size() == static_cast<size_t>(MarkerRows); }, 120000)) {
        std::printf("  the watcher did not load the markers\n");
        return;
    }
    // A pause before timing, so that what is left of the first load does not count towards the
    // first reload.
    settle(1500);

    // Full reloads (forced, in the watcher's thread) beside the plain query.
    std::vector<double> reloads, plain;
    int rows = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // The blocking call returns only after the slot has run in the watcher's thread, so the
        // time covers the complete reload. It would deadlock if the watcher lived in this thread.
        QMetaObject::invokeMethod(w, "slot_resetValues", Qt::BlockingQueuedConnection);
        reloads.push_back(t.nsecsElapsed() / 1e6);
        plain.push_back(plainMarkerQueryMs(db.connection(), session, rows));
    }
    const vx::test::LatencyFigures reload = vx::test::latencyFigures(reloads), query = vx::test::latencyFigures(plain);
    // Rates come from the medians: a median of 500 ms for 100,000 rows prints as 200,000 rows/s.
    std::printf("  markers reload (%d rows): %.0f rows/s (median %.1f ms); plain query: %.0f rows/s (median %.1f ms, "
                "%d rows)\n",
                MarkerRows, MarkerRows / (reload.p50 / 1000), reload.p50, rows / (query.p50 / 1000),
                query.p50, rows);

    // Committed change (comment and last-result stamp) to sig_markerListChanged.
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        // The pause cycles through 0, 137, 274 and so on up to 822 ms, so that the changes do not
        // all meet periodic work at the same point.
        settle(137 * (i % 7));
        // Counted before the change is written; a count taken after the commit could already
        // include the awaited signal, and the wait would then run into its timeout.
        const int before = mrec.count(QStringLiteral("list"));
        // One transaction makes the new comment and the new result stamp visible to other
        // connections at the same moment.
        db.connection().database.transaction();
        db.exec(QStringLiteral("UPDATE vireonix_markers SET comment = ? WHERE markerid = (SELECT MIN(markerid) FROM "
                               "vireonix_markers)"),
                {QStringLiteral("change %1").arg(i)});
        // The seconds are padded to two digits, so change 7 writes 00:00:07. They repeat after 60
        // changes, but two successive changes always differ.
        db.exec(QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?"),
                {QStringLiteral("2026-02-01 00:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')), session});
        db.connection().database.commit();
        // Started after the commit, so the figure is the delay of the notification and not the
        // cost of writing.
        QElapsedTimer t;
        t.start();
        if (!waitUntil([&] { return mrec.count(QStringLiteral("list")) > before; }, 30000)) {
            std::printf("  no signal within 30 s\n");
            return;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    const vx::test::LatencyFigures change = vx::test::latencyFigures(ms);
    std::printf("  committed change to sig_markerListChanged over %d changes: median %.1f ms, worst %.1f ms "
                "(reload alone: median %.1f ms, worst %.1f ms)\n",
                changes, change.p50, change.worst, reload.p50, reload.worst);

    // Trend loads: 7 days of aEEG at 1 Hz and of hypnogram at 1/30 Hz.
    constexpr qint64 aeegValues = 7LL * 86400;
    // One value per 30 s makes 2,880 a day and 20,160 for the week.
    constexpr qint64 sleepValues = 7LL * 2880;
    if (!storeSeries(db, session, QStringLiteral("vireonix_aEEGResults"), QStringLiteral("aeeg"), 1.0, 3000, aeegValues,
                     QStringLiteral("unsigned short"))
        || !storeSeries(db, somno, QStringLiteral("vireonix_sleepResults"), QStringLiteral("sleep"), 1.0 / 30, 100,
                        sleepValues, QStringLiteral("int8"))) {
        std::printf("  series could not be stored\n");
        return;
    }
    ResultReader reader;
    // Connection arguments must be in place before init, which opens the connection with them.
    // Neither sharing option is set, so the reader opens a connection of its own.
    reader.dbConnectionArgs = db.args();
    reader.patientID = patient;
    reader.referenceBegin = start;
    reader.referenceEnd = start + pt::hours(7 * 24);
    if (!reader.init(w, watchers.base.sleeps())) {
        std::printf("  the reader did not start\n");
        return;
    }
    // The session id in each tuple serves the plain select alone; the reader looks up the session
    // by itself.
    for (const auto& [name, typeCode, table, sid] :
         {std::make_tuple("aEEG", int(ResultReader::AEEG), QStringLiteral("vireonix_aEEGResults"), session),
          std::make_tuple("hypnogram", int(ResultReader::Hypnogram), QStringLiteral("vireonix_sleepResults"), somno)}) {
        std::vector<double> loads, selects;
        qint64 count = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            reader.loadResultsForSelection(typeCode, start, reader.referenceEnd, false);
            loads.push_back(t.nsecsElapsed() / 1e6);
            // Taken from the reader after the load, so the rate is based on the values it really
            // returned.
            count = typeCode == ResultReader::AEEG ? reader.aEEGCount : reader.hypnogramCount;
            selects.push_back(plainBlobQueryMs(db.connection(), table, sid));
        }
        const vx::test::LatencyFigures load = vx::test::latencyFigures(loads), select = vx::test::latencyFigures(selects);
        std::printf("  %s load (%lld values): %.0f values/s (median %.1f ms); plain select of its records: %.1f ms\n",
                    name, static_cast<long long>(count), count / (load.p50 / 1000), load.p50,
                    select.p50);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so at least one change is
    // measured and the latency list is not empty.
    const int changes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    // Lives until main returns and so outlasts both runs, each of which makes a folder of its own
    // as well.
    TempDataFolder processFolder;
    run(Backend::Firebird, changes);
    run(Backend::MariaDB, changes);
    return 0;
}
