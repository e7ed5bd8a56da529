/*
 * Runs a marker store against a Firebird and a MariaDB backend and checks what ends up in the
 * vireonix_markers table. Writes mostly go through a callback handed to transact, which returns
 * false and fills an error text to make the write fail. Results are then read back with plain
 * SELECT statements instead of through the store, so the checks stand apart from the code they
 * test. The database comes from the base class, and the tests that count rows rely on the table
 * being empty when they begin. Within a test the order matters, because later steps work on the
 * rows and keys that earlier ones left.
 */
#include "../../DBWatcher/tests/WatcherTestSupport.h"

#include <markerstore/MarkerStore.h>

#include <databaseconnector/FirebirdStatements.h>

#include <QSqlQuery>

#include <limits>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

class MarkerStoreTest : public WatcherDatabaseTest
{
protected:
    // The tests rely on these fixed values: removeSession(7) and the span of session 7 address
    // rows made here. Rating, channel info and sleep stage are left at the defaults of MarkerRow.
    MarkerRow row(const QString& comment = QStringLiteral("")) const
    {
        MarkerRow r;
        r.markerTypeId = 1;
        r.montageId = 3;
        r.sessionWorkUpId = 7;
        r.beginTime = QStringLiteral("2026-01-02 01:00:00");
        r.endTime = QStringLiteral("2026-01-02 01:01:00");
        r.comment = comment;
        r.creationTimeStamp = QStringLiteral("2026-01-02 02:00:00");
        return r;
    }
    // A column name cannot be bound as a parameter, so it is pasted into the statement and must be
    // a plain name from the test itself; the key is bound. The tests read an invalid QVariant as
    // "no such row" and a null one as a stored NULL.
    QVariant column(const char* name, int id)
    {
        return db.value(QStringLiteral("SELECT %1 FROM vireonix_markers WHERE markerid = ?").arg(QLatin1String(name)),
                        {id});
    }
};

} // namespace

TEST_P(MarkerStoreTest, RowsAreStoredAsGivenAndChangedByTheirStatements)
{
    MarkerStore store(db.connection());
    int first = -1, second = -1;
    QString error;
    // Both inserts share one transaction. The && skips the second insert once the first has
    // failed, so the error text of the first is kept.
    ASSERT_TRUE(store.transact(
        [&](QString& e) { return store.insert(row("it's fine"), first, e) && store.insert(row(), second, e); }, error))
        << error.toStdString();
    EXPECT_EQ(column("comment", first).toString(), "it's fine");
    // row() gives no rating, so Created is what a marker gets when nothing else is asked for.
    EXPECT_EQ(column("rating", first).toInt(), int(Created));
    // Columns without a value are expected as NULL here, before the edit below clears the channel
    // info.
    EXPECT_TRUE(column("channelInfo", first).isNull());
    EXPECT_TRUE(column("sleepStageUser", first).isNull());

    MarkerEdit edit;
    edit.markerTypeId = 1;
    edit.beginTime = QStringLiteral("2026-01-02 01:00:01");
    edit.endTime = QStringLiteral("2026-01-02 01:01:00");
    edit.comment = QStringLiteral("doesn't 'matter'");
    edit.rating = Uncertain;
    edit.clearChannelInfo = true;
    ASSERT_TRUE(store.transact([&](QString& e) { return store.update(first, edit, e); }, error)) << error.toStdString();
    EXPECT_EQ(column("comment", first).toString(), "doesn't 'matter'");
    EXPECT_EQ(column("rating", first).toInt(), int(Uncertain));
    EXPECT_EQ(column("channelInfo", first).toString(), "");

    // Two real keys and 600 that match no row make 602, more than the store handles in one go.
    // Keys without a row do not make the call fail.
    std::vector<int> ids{first, second};
    for (int i = 0; i < 600; ++i)
        ids.push_back(100000 + i);
    QList<int> progress;
    ASSERT_TRUE(store.transact([&](QString& e) { return store.setRating(Approved, ids, e, [&](int n) { progress << n; }); },
                               error));
    // The callback receives a running total of the keys handled, not of the rows changed: 500
    // after the first batch, then 500 + 102 = 602.
    EXPECT_EQ(progress, (QList<int>{500, 602}));
    EXPECT_EQ(column("rating", second).toInt(), int(Approved));

    // The selection time adds up and stops at the largest single-precision value.
    ASSERT_TRUE(store.transact([&](QString& e) { return store.addSelectionTime(first, 1.5f, e); }, error));
    // 1.5, 2.5 and their sum 4.0 are exact in binary, so rounding cannot blur whether the second
    // call added to the first or replaced it.
    ASSERT_TRUE(store.transact([&](QString& e) { return store.addSelectionTime(first, 2.5f, e); }, error));
    EXPECT_FLOAT_EQ(column("selectionTimeDuration", first).toFloat(), 4.0f);
    ASSERT_TRUE(store.setColumn(second, QStringLiteral("selectionTimeDuration"),
                                double(std::numeric_limits<float>::max()), error));
    // The largest float is about 3.40282347e38. Cut to six digits it reads 3.40282e38, short by
    // about 3.5e32, which the tolerance of 1e33 below allows for.
    ASSERT_TRUE(store.transact([&](QString& e) { return store.addSelectionTime(second, 10.0f, e); }, error));
    // MariaDB hands a FLOAT out with six digits.
    EXPECT_NEAR(column("selectionTimeDuration", second).toDouble(), std::numeric_limits<float>::max(), 1e33);

    // The name would end up in the text of the statement, where this one would set a second
    // column. It has to be refused as a whole, and the message quotes it unchanged.
    EXPECT_FALSE(store.setColumn(first, QStringLiteral("rating = 0, comment"), 1, error));
    EXPECT_EQ(error, "rating = 0, comment is no column of a marker row.");

    ASSERT_TRUE(store.transact([&](QString& e) { return store.remove({first}, e); }, error));
    EXPECT_FALSE(column("markerid", first).isValid());
    EXPECT_TRUE(column("markerid", second).isValid());
}

// A span addresses the rows of its session with that begin and end, no others.
TEST_P(MarkerStoreTest, ASpanChangesAndRemovesOnlyItsSessionsRowsOfThatSpan)
{
    MarkerStore store(db.connection());
    // Each of the two other rows differs from the span in one point, the end time here and the
    // session below. A condition that left out either of them would also hit that row.
    MarkerRow other = row();
    other.endTime = QStringLiteral("2026-01-02 01:02:00");
    MarkerRow elsewhere = row();
    elsewhere.sessionWorkUpId = 8;
    int spanned = -1, later = -1, foreign = -1;
    QString error;
    ASSERT_TRUE(store.transact(
        [&](QString& e) {
            return store.insert(row(), spanned, e) && store.insert(other, later, e) && store.insert(elsewhere, foreign, e);
        },
        error))
        << error.toStdString();
    const MarkerSpan span{7, row().beginTime, row().endTime};
    ASSERT_TRUE(store.transact(
        [&](QString& e) {
            // The second call still finds the row after its type has changed, because a span
            // consists of session, begin and end only.
            return store.setSpanColumn(span, QStringLiteral("markertypeid"), 2, e)
                   && store.setSpanColumn(span, QStringLiteral("comment"), QStringLiteral("it's day"), e);
        },
        error))
        << error.toStdString();
    for (int id : {spanned, later, foreign}) {
        EXPECT_EQ(column("markertypeid", id).toInt(), id == spanned ? 2 : 1) << id;
        EXPECT_EQ(column("comment", id).toString(), id == spanned ? "it's day" : "") << id;
    }
    EXPECT_FALSE(store.setSpanColumn(span, QStringLiteral("comment = '', rating"), 1, error));
    EXPECT_EQ(error, "comment = '', rating is no column of a marker row.");

    ASSERT_TRUE(store.transact([&](QString& e) { return store.removeSpan(span, e); }, error)) << error.toStdString();
    EXPECT_FALSE(column("markerid", spanned).isValid());
    EXPECT_TRUE(column("markerid", later).isValid());
    EXPECT_TRUE(column("markerid", foreign).isValid());
}

TEST_P(MarkerStoreTest, AWriteThatMeetsAnotherClientsWriteIsRetriedAndKeepsBoth)
{
    MarkerStore store(db.connection());
    int id = -1;
    QString error;
    // The row has to be committed before the other client starts, or that client's connection
    // would not see it and its UPDATE would match nothing.
    ASSERT_TRUE(store.insert(row(), id, error)) << error.toStdString();
    ConcurrentWriter other;
    ASSERT_TRUE(other.start(db.args(), QStringLiteral("UPDATE vireonix_markers SET comment = ? WHERE markerid = ?"),
                            {QStringLiteral("theirs"), id}, 300, error))
        << error.toStdString();
    int tries = 0;
    // The callback may run several times, so it has to be repeatable: setting a fixed rating gives
    // the same result on each try, and only the counter shows how often it ran.
    EXPECT_TRUE(store.transact(
        [&](QString& e) {
            ++tries;
            return store.setRating(Rejected, {id}, e);
        },
        error))
        << error.toStdString();
    ASSERT_TRUE(other.finish(error)) << error.toStdString();
    // The two clients write different columns of one row. Both values survive only if the store's
    // statement sets the rating alone and does not write back an older comment.
    EXPECT_EQ(column("rating", id).toInt(), int(Rejected));
    EXPECT_EQ(column("comment", id).toString(), "theirs");
    // Only Firebird has to show a second try. On MariaDB the update can wait for the other
    // client's row lock and then succeed at once.
    if (GetParam() == Backend::Firebird) {
        EXPECT_GE(tries, 2) << "the snapshot began before the other commit: the first try conflicts";
    }
}

TEST_P(MarkerStoreTest, ARefusedWriteIsRolledBackWholeAndSaysWhy)
{
    MarkerStore store(db.connection());
    int id = -1;
    QString error;
    int tries = 0;
    // The insert succeeds before the callback reports failure, so the count of 0 below proves that
    // a row already written is taken back.
    EXPECT_FALSE(store.transact(
        [&](QString& e) {
            ++tries;
            if (!store.insert(row(), id, e))
                return false;
            e = QStringLiteral("the second row is wrong.");
            return false;
        },
        error));
    EXPECT_EQ(error, "the second row is wrong.");
    EXPECT_EQ(tries, 1) << "only a conflict is tried again";
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);

    // A conflict that never ends is given up after the last try, in words.
    tries = 0;
    // No statement runs here: the error text alone makes the store treat the failure as a
    // conflict. The last argument limits the tries to 3, the number the message repeats.
    EXPECT_FALSE(store.transact(
        [&](QString& e) {
            ++tries;
            e = QStringLiteral("deadlock\nupdate conflicts with concurrent update");
            return false;
        },
        error, 3));
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(error.startsWith("another program kept changing the same markers (3 tries): ")) << error.toStdString();
}

// A commit the database refuses (Firebird: a commit trigger; MariaDB: the connection ends before
// it) fails the write, which is rolled back and not tried again, and says so.
TEST_P(MarkerStoreTest, ARefusedCommitFailsTheWriteAndSaysSo)
{
    if (GetParam() == Backend::Firebird) {
        // The exception comes first because the trigger names it. The trigger runs at every commit
        // but objects only while a row with the comment 'refused' exists, so the commits of this
        // setup pass.
        ASSERT_TRUE(db.exec("CREATE EXCEPTION vx_refused 'commit refused'"));
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_refuse ACTIVE ON TRANSACTION COMMIT AS BEGIN IF (EXISTS (SELECT 1 "
                            "FROM vireonix_markers WHERE comment = 'refused')) THEN EXCEPTION vx_refused; END"));
    }
    MarkerStore store(db.connection());
    QString error;
    int tries = 0;
    EXPECT_FALSE(store.transact(
        [&](QString& e) {
            ++tries;
            int id = -1;
            if (!store.insert(row("refused"), id, e))
                return false;
            if (GetParam() == Backend::MariaDB) {
                // The id must be asked for on the store's own connection, since that is the one to
                // be ended.
                QSqlQuery own(db.connection().database);
                if (!own.exec("SELECT CONNECTION_ID()") || !own.next())
                    return false;
                // A second connection issues the KILL and is closed again before the store reaches
                // its commit.
                DatabaseConn other;
                if (!other.openDatabase(db.args(), QStringLiteral("vx_killer"), true))
                    return false;
                QSqlQuery kill(other.database);
                kill.exec(QStringLiteral("KILL %1").arg(own.value(0).toLongLong()));
                other.closeDatabase();
            }
            // Reporting success leaves the commit as the only step that can fail.
            return true;
        },
        error));
    EXPECT_EQ(tries, 1);
    EXPECT_TRUE(error.startsWith("the commit was refused: ")) << error.toStdString();
    if (GetParam() == Backend::Firebird) {
        // The refused row is rolled back by now, so the commit of this statement does not set off
        // the trigger itself.
        ASSERT_TRUE(db.exec("DROP TRIGGER vx_refuse"));
    }
    // On MariaDB the server discards the open transaction of an ended connection, so no row
    // remains there either.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
}

// A migration's rows arrive as they were: NULL stays NULL, a rating code is not mapped, the
// selection time is kept; a column that is none of a marker row stores nothing.
TEST_P(MarkerStoreTest, CopiedRowsKeepEveryValueAsGiven)
{
    MarkerStore store(db.connection());
    // The values of each row below follow this order. The session column is spelled with different
    // case here and in the check further down; unquoted SQL names ignore case, so both mean the
    // same column.
    const QList<QString> copied{"markertypeid", "sessionWorkUpID", "beginTime",          "endTime",
                                "comment",      "rating",          "selectionTimeDuration", "sleepStageUser"};
    const QList<QList<QVariant>> rows{
        {1, 7, row().beginTime, row().endTime, QVariant(QVariant::String), 9, 2.5, QStringLiteral("REM")},
        {2, 8, row().beginTime, row().endTime, QStringLiteral("it's copied"), int(Locked), 0.0, QStringLiteral("")}};
    QList<int> keys;
    QString error;
    ASSERT_TRUE(store.transact([&](QString& e) { return store.copyRows(copied, rows, &keys, e); }, error))
        << error.toStdString();
    // The keys come back in the order of the rows: keys[0] belongs to the row with the null
    // comment, keys[1] to the copied text.
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(column("comment", keys[0]).isNull());
    EXPECT_EQ(column("rating", keys[0]).toInt(), 9);
    EXPECT_FLOAT_EQ(column("selectionTimeDuration", keys[0]).toFloat(), 2.5f);
    EXPECT_EQ(column("sleepStageUser", keys[0]).toString(), "REM");
    EXPECT_EQ(column("comment", keys[1]).toString(), "it's copied");
    EXPECT_EQ(column("rating", keys[1]).toInt(), int(Locked));
    EXPECT_EQ(column("sessionWorkUpId", keys[1]).toInt(), 8);

    // One unknown name refuses the whole call although the first column is valid; the count of 2
    // afterwards shows that nothing was added.
    EXPECT_FALSE(store.copyRows({"markertypeid", "rating = 0, comment"}, {{1, 1}}, nullptr, error));
    EXPECT_EQ(error, "rating = 0, comment is no column of a marker row.");
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 2);
}

// A writer that keeps its statements prepared across transactions (Firebird) writes through
// them in their transaction; elsewhere the store writes through the connection.
TEST_P(MarkerStoreTest, KeptStatementsCarryTheWritesAndTheTransaction)
{
    // Declared before the store that gets its address, so it is destroyed after the store.
    FirebirdStatements kept;
    MarkerStore store(db.connection(), &kept);
    QList<int> keys;
    QString error;
    ASSERT_TRUE(store.begin(error)) << error.toStdString();
    EXPECT_EQ(kept.inTransaction(), GetParam() == Backend::Firebird);
    ASSERT_TRUE(store.insertRows({row("it's kept"), row()}, &keys, error)) << error.toStdString();
    ASSERT_EQ(keys.size(), 2);
    // The row is not committed yet, so only a statement in the same transaction can find it. Had
    // this write taken another path, the rating checked below would still be the old one.
    ASSERT_TRUE(store.setRating(Approved, {keys[0]}, error)) << error.toStdString();
    ASSERT_TRUE(store.commit(error)) << error.toStdString();
    EXPECT_EQ(column("comment", keys[0]).toString(), "it's kept");
    EXPECT_EQ(column("rating", keys[0]).toInt(), int(Approved));

    // The same kept statements serve a second and a third transaction after the first commit.
    ASSERT_TRUE(store.begin(error)) << error.toStdString();
    ASSERT_TRUE(store.removeSession(7, error)) << error.toStdString();
    store.rollback();
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 2) << "the rollback keeps both";
    ASSERT_TRUE(store.transact([&](QString& e) { return store.removeSession(7, e); }, error)) << error.toStdString();
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    // Released by hand while the test body still runs, before the teardown of the fixture.
    kept.release();
}

// Runs every test above once per backend and puts the backend's name into the test name in place
// of a bare index.
INSTANTIATE_TEST_SUITE_P(Backends, MarkerStoreTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
