// Rows per second of the result store's write paths on an embedded Firebird file and on a
// private MariaDB server, each beside the database's own figure measured in the same run:
//   PatternFlush  one flush of 1000 pattern markers (a marker row and an ACNS row each, one
//                 transaction)            beside BulkMarkerRows (one prepared statement, one
//                 transaction, the same rows) and PreparePerRow (the same, prepared per row);
//                 on MariaDB also beside MultiRowInserts (the same rows as inserts of 250 value
//                 lists each, one transaction: the server's fastest form of them)
//   TrendBlocks   one background-frequency block per call (block row and lastRecordIndex, a
//                 transaction each)       beside Commits (one single-row transaction each)
//   SeizureFlush  seizure markers, a transaction each and a detector run (stand-in program)
#include "../tests/StoreTestSupport.h"

#include <resultstore/VireonixResultDBManager.h>

#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>

namespace pt = boost::posix_time;
using vx::test::Backend;
using vx::test::StoreDatabase;

namespace {

// Common time base: the session begins here and the pattern and seizure markers are placed at
// offsets from it.
const pt::ptime B(boost::gregorian::date(2024, 3, 1), pt::hours(10));
// Must stay a multiple of the 250 rows per statement in multiRowInserts: 1000 gives exactly 4 full
// statements, while another size would write more rows than the reported figures count.
constexpr int FlushSize = 1000;

// One backend's database with a store connected to it, shared by all benchmarks of that backend.
// The database is declared first, so that member destruction also removes the store before the
// database it uses.
struct Target
{
    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<VireonixResultDBManager> store;
    QString error;
    bool ready = false;
};

// Sets a backend up on first use and hands out the same object afterwards. Set-up runs before the
// caller's timed loop, so it does not enter any figure.
Target& target(Backend backend)
{
    static Target targets[2];
    static bool prepared[2] = {false, false};
    const int i = backend == Backend::Firebird ? 0 : 1;
    Target& t = targets[i];
    if (!prepared[i]) {
        // Set before the work starts, so a failed set-up is remembered: later benchmarks get the
        // same target with ready still false and its error text, instead of trying again.
        prepared[i] = true;
        if (backend == Backend::MariaDb && !vx::test::MariaDbServer::binariesAvailable(&t.error))
            return t;
        t.db = std::make_unique<StoreDatabase>(backend);
        if (!t.db->prepare(&t.error))
            return t;
        t.store = std::make_unique<VireonixResultDBManager>();
        // Connected before the initialisation call so that its errors are caught as well. The
        // lambda may hold a reference to t because the targets are static and outlive the store.
        // Later errors overwrite the text, which the benchmarks then show as the reason for a
        // skip.
        QObject::connect(t.store.get(), &VireonixResultDBManager::sig_sendError,
                         [&t](const QString& e) { t.error = e; });
        t.store->slot_initDatabaseAndPatient(QStringLiteral("Vireonix"), QStringLiteral("12"), t.db->args(), B,
                                             pt::ptime(pt::not_a_date_time), 1, 2, 0.5);
        // Initialisation returns nothing, so success is read from two signs: no error was emitted
        // and the store holds a session key above 0.
        t.ready = t.error.isEmpty() && t.store->sessionWorkUpID > 0;
    }
    return t;
}

// Marks the benchmark as skipped when the set-up failed. SkipWithError does not leave the calling
// function, so the caller has to return on false.
bool skipUnlessReady(benchmark::State& state, const Target& t)
{
    if (!t.ready)
        state.SkipWithError(("set-up failed: " + t.error).toStdString().c_str());
    return t.ready;
}

void patternFlush(benchmark::State& state, Backend backend)
{
    Target& t = target(backend);
    if (!skipUnlessReady(state, t))
        return;
    // Runs on across iterations, so each flush in a run gets new ids and later times: the second
    // one starts with id 1000, at B plus 100 seconds.
    int id = 0;
    for (auto _ : state) {
        // Filling the buffer is kept out of the measurement; only the flush itself is timed.
        state.PauseTiming();
        for (int i = 0; i < FlushSize; ++i, ++id) {
            s_VigilarMarker m;
            m.id = id;
            // The long long factor keeps the product from overflowing an int once id passes about
            // 21 million.
            m.beginTime = B + pt::milliseconds(100LL * id);
            m.endTime = m.beginTime + pt::seconds(5);
            m.patternTerm = QStringLiteral("RTA");
            m.markerTypeName = QStringLiteral("Pattern-Rhythmic-Theta");
            t.store->pendingPatternMarkers[id] = m;
        }
        state.ResumeTiming();
        t.store->writePatternMarkerBuffer();
        // The flush returns no result, so an emptied buffer is the sign of success. Entries still
        // waiting end the benchmark, as the next iteration would otherwise flush more than
        // FlushSize markers.
        if (!t.store->pendingPatternMarkers.empty()) {
            state.SkipWithError(t.error.toStdString().c_str());
            return;
        }
    }
    // Items are markers, rows are twice as many because each marker brings an ACNS row: 10
    // iterations give 10000 items and 20000 rows. The factor has to match in all benchmarks that
    // are compared by rows/s.
    state.SetItemsProcessed(state.iterations() * FlushSize);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * FlushSize * 2,
                                                  benchmark::Counter::kIsRate);
}

// The same rows with one prepared statement per row (as a connector that prepares each insert),
// to tell the statement preparation apart from the rest of a flush.
void bulkMarkerRows(benchmark::State& state, Backend backend, bool preparePerRow)
{
    Target& t = target(backend);
    if (!skipUnlessReady(state, t))
        return;
    QSqlDatabase& database = t.db->verifier().database;
    int n = 0;
    for (auto _ : state) {
        database.transaction();
        const QString markerInsert = QStringLiteral(
            "INSERT INTO vireonix_markers (markertypeid, beginTime, endTime, comment, sessionWorkUpId, visible, "
            "deleted, montageid, creationtimeStamp, rating) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const QString acnsInsert = QStringLiteral("INSERT INTO vireonix_ACNSMarkers (sessionWorkUpID, textmarkerID, "
                                                  "beginTime, endTime, ACNSMT2) VALUES (?, ?, ?, ?, ?)");
        // Both statements are prepared inside the timed loop, once per iteration, so the plain
        // variant pays for two preparations per 1000 markers.
        QSqlQuery marker(database);
        marker.prepare(markerInsert);
        QSqlQuery acns(database);
        acns.prepare(acnsInsert);
        for (int i = 0; i < FlushSize; ++i, ++n) {
            // Assigning a new query drops the prepared statement, which forces a real preparation
            // for each row: 2000 more per iteration than in the plain variant.
            if (preparePerRow) {
                marker = QSqlQuery(database);
                marker.prepare(markerInsert);
                acns = QSqlQuery(database);
                acns.prepare(acnsInsert);
            }
            const QVariantList values{7, QStringLiteral("2024-03-01 10:00:00.000"),
                                      QStringLiteral("2024-03-01 10:00:05.000"), QString(QLatin1String("")), 99, 1, 0,
                                      -1, QStringLiteral("2024-03-01 10:00:00"), 0};
            for (int v = 0; v < values.size(); ++v)
                marker.bindValue(v, values[v]);
            // Only the ACNS rows differ from each other, by the running number n; the marker
            // values are the same in every row.
            const QVariantList acnsValues{99, n, 1.5, 2.5, 0};
            for (int v = 0; v < acnsValues.size(); ++v)
                acns.bindValue(v, acnsValues[v]);
            if (!marker.exec() || !acns.exec()) {
                state.SkipWithError("bulk insert failed");
                // The connection is shared with the other benchmarks of this backend, so the
                // transaction must not stay open after the early return.
                database.rollback();
                return;
            }
        }
        // The commit belongs to the measured time, as it does in a flush that runs in one
        // transaction.
        database.commit();
    }
    state.SetItemsProcessed(state.iterations() * FlushSize);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * FlushSize * 2,
                                                  benchmark::Counter::kIsRate);
}

// The same rows as multi-row inserts of 250 value lists, the ACNS rows behind their markers'.
void multiRowInserts(benchmark::State& state)
{
    Target& t = target(Backend::MariaDb);
    if (!skipUnlessReady(state, t))
        return;
    QSqlDatabase& database = t.db->verifier().database;
    constexpr int PerStatement = 250;
    // Builds the insert text with one group of placeholders per row, for example "(?, ?, ?, ?, ?),
    // (?, ?, ..." for 5 values. With 250 rows that makes 2500 placeholders for the markers and
    // 1250 for the ACNS rows.
    const auto statement = [](const QString& head, int values) {
        QStringList marks, rows;
        for (int i = 0; i < values; ++i)
            marks << QStringLiteral("?");
        for (int i = 0; i < PerStatement; ++i)
            rows << QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        return head + rows.join(QStringLiteral(", "));
    };
    // Prepared ahead of the timed loop, unlike in bulkMarkerRows, so this figure contains
    // executions and commits but no preparation.
    QSqlQuery marker(database);
    marker.prepare(statement(QStringLiteral("INSERT INTO vireonix_markers (markertypeid, beginTime, endTime, comment, "
                                            "sessionWorkUpId, visible, deleted, montageid, creationtimeStamp, rating) "
                                            "VALUES "),
                             10));
    QSqlQuery acns(database);
    acns.prepare(statement(QStringLiteral("INSERT INTO vireonix_ACNSMarkers (sessionWorkUpID, textmarkerID, beginTime, "
                                          "endTime, ACNSMT2) VALUES "),
                           5));
    int n = 0;
    for (auto _ : state) {
        database.transaction();
        // All four marker statements run before the first ACNS statement, inside the same
        // transaction.
        for (QSqlQuery* query : {&marker, &acns})
            for (int first = 0; first < FlushSize; first += PerStatement) {
                // Placeholders are numbered through the whole statement, not per row: for the
                // markers, value 2 of row 3 has position 32. The count therefore restarts for each
                // statement only.
                int position = 0;
                // n advances during the marker pass too, so the first iteration's ACNS rows get
                // 1000 to 1999. The numbers need to differ, not to start at 0.
                for (int i = 0; i < PerStatement; ++i, ++n) {
                    const QVariantList values =
                        query == &marker
                            ? QVariantList{7, QStringLiteral("2024-03-01 10:00:00.000"),
                                           QStringLiteral("2024-03-01 10:00:05.000"), QString(QLatin1String("")), 99,
                                           1, 0, -1, QStringLiteral("2024-03-01 10:00:00"), 0}
                            : QVariantList{99, n, 1.5, 2.5, 0};
                    for (const QVariant& value : values)
                        query->bindValue(position++, value);
                }
                if (!query->exec()) {
                    state.SkipWithError("multi-row insert failed");
                    database.rollback();
                    return;
                }
            }
        database.commit();
    }
    state.SetItemsProcessed(state.iterations() * FlushSize);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * FlushSize * 2,
                                                  benchmark::Counter::kIsRate);
}

void trendBlocks(benchmark::State& state, Backend backend)
{
    Target& t = target(backend);
    if (!skipUnlessReady(state, t))
        return;
    vigilarBGEEGMap epochs;
    // 200 epochs of 20 bytes make 4000 bytes, exactly one background block. Each call thus
    // completes one block and leaves no bytes waiting for the next; another count would break the
    // check on the block index below.
    for (int i = 0; i < 200; ++i) {
        s_BGEEGMarker m;
        m.bandShares[0] = 40;
        m.bandShares[1] = 60;
        epochs[i] = m;
    }
    for (auto _ : state) {
        const qint64 before = t.store->bgBlockIndex;
        t.store->slot_sendBGEEGMarkerToInsert(epochs);
        // The slot returns nothing, so the block index tells whether one block was stored.
        if (t.store->bgBlockIndex != before + 1) {
            state.SkipWithError(t.error.toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void commits(benchmark::State& state, Backend backend)
{
    Target& t = target(backend);
    if (!skipUnlessReady(state, t))
        return;
    QSqlDatabase& database = t.db->verifier().database;
    int n = 0;
    for (auto _ : state) {
        // The transaction holds a single row, so the cost of the commit dominates instead of being
        // spread over many rows.
        database.transaction();
        QSqlQuery query(database);
        query.prepare(QStringLiteral("INSERT INTO vireonix_Freqtrend (sessionWorkUpID, timeIdx, result) VALUES (?, ?, ?)"));
        query.addBindValue(99);
        query.addBindValue(++n);
        // As many bytes as one background block, to keep the row comparable with those of
        // trendBlocks.
        query.addBindValue(QByteArray(4000, 3));
        if (!query.exec() || !database.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void seizureFlush(benchmark::State& state, Backend backend)
{
    Target& t = target(backend);
    if (!skipUnlessReady(state, t))
        return;
    int id = 0;
    for (auto _ : state) {
        s_SeizureMarker m;
        // Starts at 1 and moves each marker on by one second. With a length of 30 seconds,
        // neighbouring markers overlap.
        m.id = ++id;
        m.beginTime = B + pt::seconds(id);
        m.endTime = m.beginTime + pt::seconds(30);
        m.markerTypeName = QStringLiteral("Seizure-Vireonix");
        t.store->pendingSeizureMarkers[id] = m;
        // The buffer holds one marker per call, so each iteration pays for its own transaction and
        // detector start.
        t.store->writeSeizureMarkerBuffer();
    }
    state.SetItemsProcessed(state.iterations());
}

// The registration macro takes functions with the state as their only parameter, so these wrappers
// fix the backend and the variant. Their names are what the report shows and what a benchmark
// filter matches.
void BM_PatternFlush_Firebird(benchmark::State& s) { patternFlush(s, Backend::Firebird); }
void BM_BulkMarkerRows_Firebird(benchmark::State& s) { bulkMarkerRows(s, Backend::Firebird, false); }
void BM_PreparePerRow_Firebird(benchmark::State& s) { bulkMarkerRows(s, Backend::Firebird, true); }
void BM_TrendBlocks_Firebird(benchmark::State& s) { trendBlocks(s, Backend::Firebird); }
void BM_Commits_Firebird(benchmark::State& s) { commits(s, Backend::Firebird); }
void BM_SeizureFlush_Firebird(benchmark::State& s) { seizureFlush(s, Backend::Firebird); }
void BM_PatternFlush_MariaDb(benchmark::State& s) { patternFlush(s, Backend::MariaDb); }
void BM_BulkMarkerRows_MariaDb(benchmark::State& s) { bulkMarkerRows(s, Backend::MariaDb, false); }
void BM_PreparePerRow_MariaDb(benchmark::State& s) { bulkMarkerRows(s, Backend::MariaDb, true); }
void BM_MultiRowInserts_MariaDb(benchmark::State& s) { multiRowInserts(s); }
void BM_TrendBlocks_MariaDb(benchmark::State& s) { trendBlocks(s, Backend::MariaDb); }
void BM_Commits_MariaDb(benchmark::State& s) { commits(s, Backend::MariaDb); }
void BM_SeizureFlush_MariaDb(benchmark::State& s) { seizureFlush(s, Backend::MariaDb); }

} // namespace

// Wall-clock time is used because work done by a server or a started program does not appear in
// this process's CPU time. The library may call a function several times to reach the 2 seconds,
// and the rows of earlier calls stay in the tables.
BENCHMARK(BM_PatternFlush_Firebird)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BulkMarkerRows_Firebird)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PreparePerRow_Firebird)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TrendBlocks_Firebird)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Commits_Firebird)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SeizureFlush_Firebird)->MinTime(2.0)->UseRealTime();
// Where the MariaDB binaries are not available, each of these is reported as skipped with the
// set-up error and the Firebird figures remain.
BENCHMARK(BM_PatternFlush_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BulkMarkerRows_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PreparePerRow_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MultiRowInserts_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TrendBlocks_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Commits_MariaDb)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SeizureFlush_MariaDb)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
    // Created first and therefore destroyed last, after the application object and after the
    // databases released below.
    vx::test::TempDataFolder data;
    QCoreApplication app(argc, argv);
    // Has to be set before the benchmarks run, since storing a seizure marker starts the program
    // of this name.
    VireonixResultDBManager::setNoctiscanProgramName(QStringLiteral("FakeNoctiscan"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The targets are static and would otherwise live until after main, when the application
    // object and the data folder are already gone. The store goes first because it is connected to
    // the database; resetting a pointer that a failed set-up left empty does nothing.
    for (Backend backend : {Backend::Firebird, Backend::MariaDb}) {
        target(backend).store.reset();
        target(backend).db.reset();
    }
    return 0;
}
