// The markers watcher at 100,000 markers of one patient (2,000 with patterns, texts in every
// comment): the time from a change committed by another connection (a rating, a comment, a new
// marker, a deleted marker, each with the session's new last-result time as a writer stamps it)
// to the watcher's published list holding it (median, worst), beside the watcher's query alone
// run plainly through the connector (every row and column read), and on MariaDB the block
// checksums a reload compares. Embedded Firebird, and MariaDB when its server programs are
// installed.
//
//   MarkersWatcherBench [changes, default 12] [firebird|mariadb]
#include "../tests/MarkersTestSupport.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vx::test;

namespace {

constexpr int MarkerRows = 100000;
// Spread evenly: 100,000 / 2,000 puts a pattern on every 50th marker.
constexpr int PatternRows = 2000;

// Returns the milliseconds for preparing, running and reading the whole query, or -1 when no value
// was read.
double plainQueryMs(WatchedDatabase& db, int session)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db.connection().database);
    // Forward-only results need not be kept for going back, which matters at 100,000 rows; it has
    // to be set before the query runs.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT m.markerid, m.markerTypeId, m.montageId, m.sessionWorkUpId, m.beginTime, m.endTime, m.comment, "
        "m.visible, m.deleted, m.isFromFile, m.rating, p.markerID, p.beginTime, p.endTime, p.ACNSMT2, "
        "m.sleepStageAlgorithm, m.sleepStageUser FROM vireonix_markers AS m LEFT JOIN vireonix_ACNSMarkers AS p ON "
        "m.markerid = p.textmarkerID WHERE m.deleted = 0 AND m.visible = 1 AND (m.sessionWorkUpId = ?)"));
    q.addBindValue(session);
    q.exec();
    // Counting the values that are not null makes the loop touch all 17 columns of each row.
    // Markers without a pattern have null in the four columns of the joined table.
    long n = 0;
    while (q.next())
        for (int c = 0; c < 17; ++c)
            n += q.value(c).isNull() ? 0 : 1;
    return n > 0 ? t.nsecsElapsed() / 1e6 : -1.0;
}

// MariaDB: the statement whose block checksums tell a reload which blocks of ids to read again.
double blockSumsMs(WatchedDatabase& db, int session)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db.connection().database);
    q.setForwardOnly(true);
    // The condition brings its own closing parenthesis, so the statement it goes into has to open
    // one; keep the two in step.
    q.prepare(DBMarkersWatcher::blockSumsQuery(QStringLiteral("m.sessionWorkUpId = ?)")));
    q.addBindValue(session);
    q.exec();
    long n = 0;
    // -1 stands for "no block seen yet"; after the loop the two hold the lowest and highest block
    // number.
    qint64 first = -1, last = -1;
    while (q.next()) {
        n += q.value(1).toLongLong();
        const qint64 block = q.value(0).toLongLong();
        first = first < 0 ? block : std::min(first, block);
        last = std::max(last, block);
    }
    QSqlQuery p(db.connection().database);
    p.setForwardOnly(true);
    p.prepare(DBMarkersWatcher::patternSumsQuery());
    // Block b covers the ids b * 512 to b * 512 + 511. For blocks 3 to 5 the range bound here is
    // 1536 to 3071, so the patterns are limited by marker id and not by session.
    p.addBindValue(first * 512);
    p.addBindValue(last * 512 + 511);
    p.exec();
    while (p.next())
        n += p.value(1).toLongLong();
    // The numbers added up from both statements have to exceed MarkerRows, otherwise -1 marks the
    // time as unusable.
    return n > MarkerRows ? t.nsecsElapsed() / 1e6 : -1.0;
}

void run(Backend backend, int changes)
{
    std::printf("%s\n", backendName(backend));
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    if (!db.create(backend, error, &skip)) {
        std::printf("  skipped: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return;
    }
    // Written before the watchers exist, so the settings are in place from their start.
    writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings);
    const int patient = db.addPatient(QStringLiteral("Bench"), QStringLiteral("2026-01-01 00:00:00"));
    // Seven days hold all markers: 100,000 at 6 s each take 600,000 s of the 604,800 s.
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 00:00:00"),
                                      QStringLiteral("2026-01-08 00:00:00"), QStringLiteral("2026-01-08 00:00:00"));
    const int type = db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                              {QStringLiteral("Seizure-Vireonix")})
                         .toInt();
    // The order has to match the values of row() below, since names and values are paired by
    // position.
    const QStringList fields{"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                             "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                             "sleepStageUser"};
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Marker i begins 6 * i seconds after the start and lasts 5, so markers do not overlap: row 10
    // runs from 00:01:00 to 00:01:05 with "comment 10" and rating 30 % 5 = 0.
    auto row = [&](int i) {
        const QDateTime b = start.addSecs(qint64(i) * 6);
        return QList<QVariant>{type, 0, session, b.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               b.addSecs(5).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               QStringLiteral("comment %1").arg(i % 97), 1, 0, 0, (i * 3) % 5,
                               QStringLiteral("2026-01-01 00:00:00"), QStringLiteral("N2"), QString()};
    };
    // Batches of 10,000 keep the list of values in memory small; MarkerRows has to stay a multiple
    // of that, or the last batch would write too many rows.
    for (int chunk = 0; chunk < MarkerRows; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < chunk + 10000; ++i)
            rows.append(row(i));
        if (!db.connection().executeInsertBatch(QStringLiteral("vireonix_markers"), fields, rows, error)) {
            std::printf("  marker rows failed: %s\n", error.toLocal8Bit().constData());
            return;
        }
    }
    std::vector<int> ids;
    {
        // The database gives the ids, so they are read back; in ascending order ids[i] stands for
        // row(i), on which the pattern times below rely.
        QSqlQuery q(db.connection().database);
        q.exec(QStringLiteral("SELECT markerid FROM vireonix_markers ORDER BY markerid"));
        while (q.next())
            ids.push_back(q.value(0).toInt());
    }
    QList<QList<QVariant>> patterns;
    for (int k = 0; k < PatternRows; ++k) {
        // Pattern 3 belongs to marker 150 and gets that marker's times as seconds, 900 to 905.
        const int i = k * (MarkerRows / PatternRows);
        patterns.append(QList<QVariant>{session, ids[static_cast<size_t>(i)], i * 6.0, i * 6.0 + 5, k % 4});
    }
    if (!db.connection().executeInsertBatch(QStringLiteral("vireonix_ACNSMarkers"),
                                            {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                                            patterns, error)) {
        std::printf("  pattern rows failed: %s\n", error.toLocal8Bit().constData());
        return;
    }

    // Both recorders are declared before the watcher set that uses them and so outlive it.
    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    QElapsedTimer loading;
    loading.start();
    // Waits for the full list and not for the first signal, so a partly filled list does not end
    // the loading time; the limit is 300 s.
    if (!waitUntil([&] { return w->getMarkers().size() == static_cast<size_t>(MarkerRows); }, 300000)) {
        std::printf("  the watcher did not load the markers\n");
        return;
    }
    std::printf("  %d markers loaded in %.1f s\n", MarkerRows, loading.elapsed() / 1000.0);
    // More than two poll periods, so that work left from loading does not fall into the first
    // change.
    settle(2500);

    // Looks a marker up in a copy of the published list. The copy is static so that the returned
    // pointer stays valid after the return, but only until the next call replaces it. Copying and
    // searching 100,000 markers is part of each measured time.
    auto find = [&](int id) -> const s_MarkerResult* {
        static MarkerVector copy;
        copy = w->getMarkers();
        for (const s_MarkerResult& m : copy)
            if (m.markerId == id)
                return &m;
        return nullptr;
    };
    // Seconds after midnight for the session's last-result time; it grows with each change, so no
    // two changes write the same time.
    int stamp = 0;
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        settle(137 * (i % 7)); // changes at different points of the sessions watcher's poll
        // 7919 shares no factor with 100,000, so the index does not repeat within 100,000 changes
        // and a deleted marker is not picked again. Change 1 takes index 7919, change 13 takes
        // 102,947 - 100,000 = 2947.
        const int id = ids[static_cast<size_t>((i * 7919) % MarkerRows)];
        QStringList statements;
        std::function<bool()> arrived;
        switch (i % 4) {
        case 0:
            // Ratings start at 0 to 4, so 10 + i cannot be there already and the condition holds
            // only once the change has arrived.
            statements << QStringLiteral("UPDATE vireonix_markers SET rating = %1 WHERE markerid = %2").arg(10 + i).arg(id);
            arrived = [&, id, i] {
                const s_MarkerResult* m = find(id);
                return m && m->rating == 10 + i;
            };
            break;
        case 1:
            statements << QStringLiteral("UPDATE vireonix_markers SET comment = 'edited %1' WHERE markerid = %2").arg(i).arg(id);
            arrived = [&, id, i] {
                const s_MarkerResult* m = find(id);
                return m && m->comment == QStringLiteral("edited %1").arg(i);
            };
            break;
        case 2: {
            // Continues the series behind the last marker, so the new one begins after all those
            // loaded.
            const QList<QVariant> values = row(MarkerRows + i);
            QStringList texts;
            // Strings are put in quotes and numbers left bare; none of the texts made by row()
            // contains a quote that would need escaping.
            for (const QVariant& v : values)
                texts << (v.type() == QVariant::String ? QStringLiteral("'%1'").arg(v.toString()) : v.toString());
            statements << QStringLiteral("INSERT INTO vireonix_markers (%1) VALUES (%2)")
                              .arg(fields.join(QLatin1Char(',')), texts.join(QLatin1Char(',')));
            // Every insert follows a delete of the cycle before: the list grows to one above the start.
            arrived = [&] { return w->getMarkers().size() == static_cast<size_t>(MarkerRows + 1); };
            break;
        }
        default:
            statements << QStringLiteral("DELETE FROM vireonix_markers WHERE markerid = %1").arg(id);
            // The marker counts as deleted when the published list no longer has its id.
            arrived = [&, id] { return find(id) == nullptr; };
            break;
        }
        // Goes after the marker statement, so whoever sees the new time finds the marker change
        // already made. Stamp 75 becomes 00:01:15.
        statements << QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = '2026-02-01 00:%1:%2' "
                                     "WHERE sessionWorkUpID = %3")
                          .arg(stamp / 60, 2, 10, QLatin1Char('0'))
                          .arg(stamp % 60, 2, 10, QLatin1Char('0'))
                          .arg(session);
        ++stamp;
        // Started before the statements, so the figure includes their execution and commit as well
        // as the way to the published list.
        QElapsedTimer t;
        t.start();
        for (const QString& s : statements)
            if (!db.exec(s)) {
                std::printf("  change failed: %s\n", s.toLocal8Bit().constData());
                return;
            }
        if (!waitUntil(arrived, 60000)) {
            std::printf("  change %d did not arrive within 60 s\n", i);
            return;
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    // Three runs each, after the changes are done, so these heavy reads do not slow the watcher
    // while it is measured.
    std::vector<double> plain;
    for (int i = 0; i < 3; ++i)
        plain.push_back(plainQueryMs(db, session));
    std::vector<double> sums;
    // For other backends sums stays empty, and the line about checksums is left out below.
    if (backend == Backend::MariaDB)
        for (int i = 0; i < 3; ++i)
            sums.push_back(blockSumsMs(db, session));
    const LatencyFigures c = latencyFigures(ms), p = latencyFigures(plain);
    std::printf("  change to the published list: median %7.1f ms, worst %7.1f ms (%d changes: rating, comment, "
                "insert, delete)\n",
                c.p50, c.worst, changes);
    std::printf("  the watcher's query alone, read plainly: median %7.1f ms\n", p.p50);
    if (!sums.empty())
        std::printf("  the block checksums a reload compares, alone: median %7.1f ms\n", latencyFigures(sums).p50);
    // The verdict looks at the worst change, not the median: a single one above 1500 ms prints
    // "missed".
    std::printf("  (the sessions watcher polls every 1000 ms: a change waits half a period on average); goal: worst "
                "within 1500 ms: %s\n",
                c.worst <= 1500 ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering makes each progress line appear at once when the output goes to a pipe or
    // file; it has to be set before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // At least 4, so that each kind of change (i % 4) occurs once; the default of 12 gives three
    // of each. Text that is no number becomes 0 and then 4.
    const int changes = argc > 1 ? std::max(4, QString::fromLocal8Bit(argv[1]).toInt()) : 12;
    TempDataFolder processFolder;
    // Without a second argument both backends run. The comparison is exact and in lower case, so
    // any other word runs neither.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("firebird"))
        run(Backend::Firebird, changes);
    if (only.isEmpty() || only == QLatin1String("mariadb"))
        run(Backend::MariaDB, changes);
    return 0;
}
