/*
 * Runs TransactionLogger against throwaway Firebird and MariaDB databases and checks what lands in
 * vireonix_transactionLog. The fixture creates a Firebird database for each test and names
 * TransactionLogTestHub as the creation program. A test writes through the logger, reads the rows
 * back over a separate connection and deciphers them. Tests that need the tables beforehand create
 * them through openReader; in the others the first entry has to bring the hub into play, and the
 * hub's record file tells the two cases apart.
 */
#include "TransactionLogLayout.h"

#include <transactionlogger/TransactionLogger.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>

#include <gtest/gtest.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;

namespace {

// One table row as it is stored: the id and the time stamp are plain, the other three columns
// still hold cipher text.
struct Row
{
    int id = 0;
    QString patientID, logTimeStamp, logWindowsUser, logMsg;
};

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // The old value must be read before qputenv replaces it; the initialisers run in member order
    // and the constructor body last. Only the pointer to the name is kept, so the name has to
    // outlive the object, as a string literal does.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
        // m_wasSet decides whether to restore or to remove.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

class TransactionLoggerTest : public ::testing::Test
{
protected:
    // The hub runs as a program of its own, so the path of its record file reaches it through the
    // environment. A failed ASSERT here makes googletest skip the test body, while TearDown still
    // runs.
    void SetUp() override
    {
        vx::test::ensureFirebirdEnvironment();
        DatabaseConn::setCreationProgramName(QStringLiteral("TransactionLogTestHub"));
        qputenv("VX_TLOG_HUB_RECORD", QFile::encodeName(folder.filePath(QStringLiteral("hub.txt"))));
        ASSERT_TRUE(db.create());
    }
    // The program name and the variable belong to the whole process, so they are put back here, or
    // a later test would inherit them.
    void TearDown() override
    {
        qunsetenv("VX_TLOG_HUB_RECORD");
        DatabaseConn::setCreationProgramName(QStringLiteral("VireonixHub"));
    }

    // The hub writes hub.txt as its first action, so the file's presence proves a start, not a
    // successful creation.
    bool hubRan() const { return QFile::exists(folder.filePath(QStringLiteral("hub.txt"))); }

    // Opens a second connection on the test database (creating the layout when asked).
    void openReader(DatabaseConn& reader, bool createLayout = false,
                    const QString& name = QStringLiteral("TransactionLogReader"), const DBConnectionArgs* args = nullptr)
    {
        // A failed ASSERT leaves only this helper, and the calling test goes on. ASSERT also needs
        // a function that returns void, so the reader is handed in by reference.
        ASSERT_TRUE(reader.openDatabase(args ? *args : db.args(), name, false)) << reader.lastErrorText().toStdString();
        if (createLayout) {
            QString error;
            ASSERT_TRUE(createTransactionLogLayout(reader, error)) << error.toStdString();
        }
    }

    // Runs a statement, data definition included, and returns the error text. Callers compare it
    // with an empty QString, which stands for success.
    QString exec(DatabaseConn& conn, const QString& sql)
    {
        QSqlQuery query(conn.database);
        QString error;
        conn.executeSelectQuery(sql, query, error);
        return error;
    }

    // Reads the whole table over a new connection on each call, so it shows what the logger has
    // committed rather than what its own connection sees. Without arguments it reads the fixture's
    // Firebird database. The order by generated key is the order of insertion, which lets tests
    // match rows by index.
    QList<Row> rows(const DBConnectionArgs* args = nullptr)
    {
        DatabaseConn reader;
        openReader(reader, false, QStringLiteral("TransactionLogReader"), args);
        QSqlQuery query(reader.database);
        QString error;
        QList<Row> out;
        if (!reader.executeSelectQuery(QStringLiteral("SELECT transactionLogID, patientID, logTimeStamp, logWindowsUser, "
                                                      "logMsg FROM vireonix_transactionLog ORDER BY transactionLogID"),
                                       query, error)) {
            // ASSERT cannot be used in a function that returns a value. The added failure keeps
            // the empty list from passing as an empty table.
            ADD_FAILURE() << error.toStdString();
            return out;
        }
        while (query.next())
            out.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                        query.value(3).toString(), query.value(4).toString()});
        return out;
    }

    vx::test::TempDataFolder folder;
    FirebirdTestDatabase db;
};

// An empty key selects the default key of decryptStoredPassword. Text that is not JSON, such as
// the result of a wrong key, ends as an empty object, so the field comparisons in the tests fail
// instead of crashing.
QJsonObject decodeRecord(const QString& logMsg, const QByteArray& key = QByteArray())
{
    const QString text = key.isEmpty() ? decryptStoredPassword(logMsg) : decryptStoredPassword(logMsg, key);
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Starts from a database without tables: one log call has to run the creation program, open the
// connection and still write its own entry.
TEST_F(TransactionLoggerTest, FirstEntryCreatesLayoutThenWritesEncipheredRow)
{
    ScopedEnv user("USER", "alice");
    TransactionLogger logger(db.args());
    LogCapture log;
    logger.log(7, QStringLiteral("Opening patient: patientID: 7, SessionWorkUp: 3"));
    EXPECT_TRUE(hubRan()) << "the layout is created through the creation program";
    EXPECT_TRUE(logger.isOpen);
    EXPECT_EQ(logger.connectionName, QStringLiteral("TransactionLogger"));
    EXPECT_FALSE(log.contains(QStringLiteral("TransactionLogger::log"), QtWarningMsg)) << log.joined().toStdString();

    const QList<Row> written = rows();
    // ASSERT rather than EXPECT, because first() must not be called on an empty list.
    ASSERT_EQ(written.size(), 1);
    const Row& row = written.first();
    EXPECT_EQ(row.id, 1);
    EXPECT_EQ(decryptStoredPassword(row.patientID), QStringLiteral("7"));
    EXPECT_EQ(decryptStoredPassword(row.logWindowsUser), QStringLiteral("alice"));
    // The time has a T separator and exactly three digits of milliseconds; the closing anchor
    // rules out a zone suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(row.logTimeStamp)
                    .hasMatch())
        << row.logTimeStamp.toStdString();
    for (const QString& column : {row.patientID, row.logWindowsUser, row.logMsg}) {
        // Cipher text is stored as Base64 of whole 16-byte blocks. A plain value would fail here:
        // "alice" has 5 characters of 6 bits, 30 bits in all, and decodes to 3 bytes.
        const QByteArray cipher = QByteArray::fromBase64(column.toLatin1());
        EXPECT_TRUE(!cipher.isEmpty() && cipher.size() % 16 == 0) << column.toStdString();
    }
    // Compared as text and not as an object, so the key order HN, Msg, VS and the compact form
    // without spaces are checked too.
    const QString json = decryptStoredPassword(row.logMsg);
    EXPECT_EQ(json, QStringLiteral("{\"HN\":\"") + QSysInfo::machineHostName()
                        + QStringLiteral("\",\"Msg\":\"Opening patient: patientID: 7, SessionWorkUp: 3\",\"VS\":\"2.2.0\"}"));
}

// Creates the tables first, then sends awkward values through one logger and expects each back
// unchanged.
TEST_F(TransactionLoggerTest, MessagesAndIdsRoundTripAsBoundValues)
{
    {
        DatabaseConn reader;
        openReader(reader, true);
    }
    struct Case
    {
        int patientID;
        QString message;
    };
    // Covers a negative id with a null message, the largest 32-bit id, quotes with SQL text, and
    // characters outside Latin-1 with a backslash and a line break, which JSON has to escape.
    const Case cases[] = {
        {-1, QString()},
        {42, QStringLiteral("Delete patient: PatientID: 42")},
        {2147483647, QStringLiteral("O'Brien \"x\"'); DROP TABLE vireonix_transactionLog; --")},
        {3, QStringLiteral("Müller, Zoë – 患者 \\ \n line two")},
    };
    TransactionLogger logger(db.args());
    for (const Case& c : cases)
        logger.log(c.patientID, c.message);
    EXPECT_FALSE(hubRan()) << "a current layout needs no creation";

    const QList<Row> written = rows();
    ASSERT_EQ(written.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The keys run 1 to 4 without a gap, so each call made exactly one insert, in call order.
        EXPECT_EQ(written.at(i).id, i + 1);
        EXPECT_EQ(decryptStoredPassword(written.at(i).patientID), QString::number(cases[i].patientID));
        const QJsonObject record = decodeRecord(written.at(i).logMsg);
        EXPECT_EQ(record.keys(), (QStringList{QStringLiteral("HN"), QStringLiteral("Msg"), QStringLiteral("VS")}));
        // A null QString must be written as an empty JSON string. The next check alone would miss
        // a JSON null, since toString() gives an empty text for that as well.
        EXPECT_TRUE(record.value(QStringLiteral("Msg")).isString());
        EXPECT_EQ(record.value(QStringLiteral("Msg")).toString(), cases[i].message);
        // Compares cipher text with cipher text: the same user gives the same stored value in all
        // rows of one logger.
        EXPECT_EQ(written.at(i).logWindowsUser, written.first().logWindowsUser);
    }
}

// USER wins over USERNAME, an empty USER counts as missing, and one logger keeps the name it found
// first.
TEST_F(TransactionLoggerTest, WindowsUserComesFromUserThenUsernameAndIsKept)
{
    {
        DatabaseConn reader;
        openReader(reader, true);
    }
    {
        ScopedEnv user("USER", "alice");
        ScopedEnv username("USERNAME", "bob");
        TransactionLogger logger(db.args());
        logger.log(1, QStringLiteral("first"));
        // The change comes after the first entry, so the second row must still say alice.
        // ScopedEnv saved the earlier value at its start and restores that one, not carol.
        qputenv("USER", "carol");
        logger.log(1, QStringLiteral("second"));
    }
    {
        // Set but empty, which is a different case from unset; a new logger is needed because the
        // first one keeps its name.
        ScopedEnv user("USER", "");
        ScopedEnv username("USERNAME", "bob");
        TransactionLogger logger(db.args());
        logger.log(1, QStringLiteral("third"));
    }
    const QList<Row> written = rows();
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(decryptStoredPassword(written.at(0).logWindowsUser), QStringLiteral("alice"));
    EXPECT_EQ(decryptStoredPassword(written.at(1).logWindowsUser), QStringLiteral("alice"));
    EXPECT_EQ(decryptStoredPassword(written.at(2).logWindowsUser), QStringLiteral("bob"));
}

TEST_F(TransactionLoggerTest, KeySettingReplacesTheStoredPasswordKey)
{
    // 64 hex digits make the 32 bytes of the key.
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    {
        auto settings = openCommonSettings();
        // The setting holds the key as hex text; transactionLogKey() has to return the raw bytes.
        settings->setValue(QString::fromLatin1(kTransactionLogKeySetting), QString::fromLatin1(key.toHex()));
    }
    EXPECT_EQ(TransactionLogger::transactionLogKey(), key);
    {
        DatabaseConn reader;
        openReader(reader, true);
    }
    TransactionLogger logger(db.args());
    logger.log(5, QStringLiteral("Settings changed"));
    const QList<Row> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(decryptStoredPassword(written.first().patientID, key), QStringLiteral("5"));
    EXPECT_EQ(decodeRecord(written.first().logMsg, key).value(QStringLiteral("Msg")).toString(),
              QStringLiteral("Settings changed"));
    // Reading with the default key must not give the id, which proves that the configured key was
    // used for writing and not merely accepted for reading.
    EXPECT_NE(decryptStoredPassword(written.first().patientID), QStringLiteral("5"));

    {
        auto settings = openCommonSettings();
        settings->remove(QString::fromLatin1(kTransactionLogKeySetting));
    }
    // With the setting removed, the key falls back to the stored-password key at the next call, so
    // it is not remembered from before.
    EXPECT_EQ(TransactionLogger::transactionLogKey(), storedPasswordKey());
}

// Replaces the program name that SetUp chose, so the tables cannot be created and the first entry
// has nowhere to go.
TEST_F(TransactionLoggerTest, FailedCreationLosesEntryAndNextCallRetries)
{
    DatabaseConn::setCreationProgramName(QStringLiteral("NoSuchCreationProgram"));
    TransactionLogger logger(db.args());
    {
        LogCapture log;
        logger.log(1, QStringLiteral("lost"));
        EXPECT_TRUE(log.contains(QStringLiteral("TransactionLogger::log: database create failed."), QtCriticalMsg))
            << log.joined().toStdString();
        // The logger stays closed after the failure, and the next call on the same object goes
        // through creation and opening again.
        EXPECT_FALSE(logger.isOpen);
    }
    DatabaseConn::setCreationProgramName(QStringLiteral("TransactionLogTestHub"));
    logger.log(2, QStringLiteral("kept"));
    // One row only: the lost entry is not held back and written later.
    const QList<Row> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(decryptStoredPassword(written.first().patientID), QStringLiteral("2"));
}

// The tables exist here, so it is the opening that fails, not the creation.
TEST_F(TransactionLoggerTest, OpenFailureIsLoggedAndNextCallRetries)
{
    {
        DatabaseConn reader;
        openReader(reader, true);
    }
    TransactionLogger logger(db.args());
    {
        // Another connector holds the logger's connection name.
        DatabaseConn squatter;
        // Qt identifies connections by name within a process, so the logger cannot open its own
        // while this one is in use.
        ASSERT_TRUE(squatter.openDatabase(db.args(), QStringLiteral("TransactionLogger"), false));
        LogCapture log;
        logger.log(1, QStringLiteral("lost"));
        EXPECT_TRUE(log.contains(QStringLiteral("TransactionLogger::log: corvane database cannot be opened."),
                                 QtCriticalMsg))
            << log.joined().toStdString();
        EXPECT_FALSE(logger.isOpen);
    }
    // The squatter has left its scope and the name is free again, so the same logger object can
    // open now.
    logger.log(2, QStringLiteral("kept"));
    EXPECT_TRUE(logger.isOpen);
    ASSERT_EQ(rows().size(), 1);
}

// The database itself refuses the insert, which takes the logger past opening and into its error
// path for the query.
TEST_F(TransactionLoggerTest, FailedInsertRollsBackAndLeavesNoTrace)
{
    DatabaseConn admin;
    openReader(admin, true, QStringLiteral("TransactionLogAdmin"));
    ASSERT_EQ(exec(admin, QStringLiteral("CREATE EXCEPTION vx_refused 'entry refused'")), QString());
    // The trigger fires after the insert, when the row already exists inside the transaction, so
    // the row has to be undone and not just left unwritten. Firebird folds unquoted names to upper
    // case, so this is the table created as vireonix_transactionLog.
    ASSERT_EQ(exec(admin, QStringLiteral("CREATE TRIGGER vx_refuse FOR VIREONIX_TRANSACTIONLOG ACTIVE AFTER INSERT "
                                         "POSITION 10 AS BEGIN EXCEPTION vx_refused; END")),
              QString());

    TransactionLogger logger(db.args());
    {
        LogCapture log;
        logger.log(1, QStringLiteral("refused"));
        EXPECT_TRUE(log.contains(QStringLiteral("TransactionLogger::log: Could not execute insert query. Error message: "),
                                 QtCriticalMsg))
            << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("entry refused"), QtCriticalMsg)) << log.joined().toStdString();
    }
    // rows() uses another connection, so this shows that nothing of the refused entry was
    // committed.
    EXPECT_TRUE(rows().isEmpty());

    // With the trigger gone, the same logger must write again without being reopened by the test:
    // the failed insert may not leave its connection stuck in a broken transaction.
    ASSERT_EQ(exec(admin, QStringLiteral("DROP TRIGGER vx_refuse")), QString());
    LogCapture log;
    logger.log(2, QStringLiteral("accepted"));
    EXPECT_FALSE(log.contains(QStringLiteral("TransactionLogger::log"), QtWarningMsg)) << log.joined().toStdString();
    const QList<Row> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(decryptStoredPassword(written.first().patientID), QStringLiteral("2"));
}

// Repeats the creation, refusal and recovery steps on a MySQL-type server, where the hub gets its
// longer argument list.
TEST_F(TransactionLoggerTest, MySqlFirstEntryCreatesLayoutAndFailedInsertLeavesNothing)
{
    // The shared server is stopped by a static destructor that uses Qt's connection registry:
    // make the registry exist first so that it is destroyed after the server.
    QSqlDatabase::contains(QString());
    VX_REQUIRE_MARIADB(server);
    const QString name = vx::test::MariaDbServer::uniqueName(QStringLiteral("tlog"));
    ASSERT_TRUE(server.createDatabase(name));
    const DBConnectionArgs args = server.args(name);

    TransactionLogger logger(args);
    // Must be set before the first entry, because that is when the logger opens its connection.
    // The Firebird tests leave the driver as it is.
    logger.databaseDriver = QStringLiteral("QMYSQL");
    logger.log(11, QStringLiteral("Adding patient: Name: A, Surname: B, Birthdate: 2000-01-01, PatLabel: L"));
    EXPECT_TRUE(hubRan());
    ASSERT_EQ(rows(&args).size(), 1);

    DatabaseConn admin;
    openReader(admin, false, QStringLiteral("TransactionLogAdmin"), &args);
    // SQLSTATE 45000 is the general state for errors raised by a user, so the insert fails as it
    // does with the Firebird exception.
    ASSERT_EQ(exec(admin, QStringLiteral("CREATE TRIGGER vx_refuse AFTER INSERT ON vireonix_transactionLog FOR EACH ROW "
                                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'entry refused'")),
              QString());
    {
        LogCapture log;
        logger.log(12, QStringLiteral("refused"));
        EXPECT_TRUE(log.contains(QStringLiteral("TransactionLogger::log: Could not execute insert query. Error message: "),
                                 QtCriticalMsg))
            << log.joined().toStdString();
    }
    ASSERT_EQ(exec(admin, QStringLiteral("DROP TRIGGER vx_refuse")), QString());
    logger.log(13, QStringLiteral("accepted"));
    const QList<Row> written = rows(&args);
    // Entry 12 is absent. The keys are not compared, since a refused insert may use up an
    // AUTO_INCREMENT value.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(decryptStoredPassword(written.at(0).patientID), QStringLiteral("11"));
    EXPECT_EQ(decryptStoredPassword(written.at(1).patientID), QStringLiteral("13"));
    EXPECT_EQ(decodeRecord(written.at(0).logMsg).value(QStringLiteral("Msg")).toString(),
              QStringLiteral("Adding patient: Name: A, Surname: B, Birthdate: 2000-01-01, PatLabel: L"));
}

// Expects an instance that nothing else in the process has bound yet, because the first real
// arguments stay in force. The second call passes empty arguments and must get the same object,
// still bound to db.
TEST_F(TransactionLoggerTest, GetInstanceKeepsTheFirstArguments)
{
    TransactionLogger* first = TransactionLogger::getInstance(db.args());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TransactionLogger::getInstance(DBConnectionArgs()), first);
    EXPECT_EQ(first->connectionArgs, db.args());
    // Getting the instance opens nothing; the connection waits for the first entry.
    EXPECT_FALSE(first->isOpen);
}

// A caller that does not know the database (empty arguments) comes first, as the first-start
// dialog does: it binds nothing, and the database that the program opens then gets every row.
// useDatabase moves the log to another database.
TEST_F(TransactionLoggerTest, EmptyArgumentsNeverBindAndUseDatabaseMovesTheLog)
{
    TransactionLogger* logger = TransactionLogger::getInstance(DBConnectionArgs());
    {
        LogCapture log;
        logger->log(1, QStringLiteral("nowhere"));
        EXPECT_TRUE(log.contains(QStringLiteral("TransactionLogger::log: no database is configured; the entry is lost."),
                                 QtCriticalMsg))
            << log.joined().toStdString();
        EXPECT_FALSE(logger->isOpen);
    }
    // Same object as before, bound only now, since the empty arguments of the first call left it
    // free.
    EXPECT_EQ(TransactionLogger::getInstance(db.args()), logger);
    EXPECT_EQ(logger->connectionArgs, db.args());
    logger->log(2, QStringLiteral("first"));

    FirebirdTestDatabase other;
    ASSERT_TRUE(other.create());
    const DBConnectionArgs otherArgs = other.args();
    // A plain call with other arguments keeps the bound database.
    TransactionLogger::getInstance(otherArgs)->log(3, QStringLiteral("still first"));
    EXPECT_EQ(TransactionLogger::useDatabase(otherArgs), logger);
    logger->log(4, QStringLiteral("second"));
    // Empty arguments do not unbind: entry 5 must follow entry 4 into the second database.
    TransactionLogger::useDatabase(DBConnectionArgs())->log(5, QStringLiteral("second again"));

    // Gives the deciphered patient ids in order of insertion; a null pointer reads the fixture's
    // database.
    auto patients = [&](const DBConnectionArgs* args) {
        QStringList ids;
        for (const Row& row : rows(args))
            ids << decryptStoredPassword(row.patientID);
        return ids;
    };
    // Entry 1 is in neither list, and entry 3 stayed in the first database although its call named
    // the other one.
    EXPECT_EQ(patients(nullptr), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(patients(&otherArgs), (QStringList{QStringLiteral("4"), QStringLiteral("5")}));
}

} // namespace
