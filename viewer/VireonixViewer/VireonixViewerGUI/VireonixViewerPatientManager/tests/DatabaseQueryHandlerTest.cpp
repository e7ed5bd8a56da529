/*
 * Checks DatabaseQueryHandler from outside: a test seeds a database through the fixture, calls the
 * handler, then reads the tables back with plain SQL instead of trusting the handler's own
 * answers. Time formatting and the recording span need no database and run as plain tests, while
 * the rest runs once per backend. The fixture's SetUp() passes the audit database to
 * TransactionLogger before it opens the handler, and that audit database is shared by the whole
 * process. Output variables often start with a stale value, so that a call which forgets to write
 * them, or writes where it must not, is noticed.
 */
#include "QueryHandlerTestSupport.h"

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/StoredPassword.h>
#include <testsupport/LogCapture.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <map>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

// Takes text such as "2024-01-01 00:00:03.906250". Boost throws on text it cannot parse, so a typo
// in a case ends the test instead of comparing a wrong time.
pt::ptime at(const char* text) { return pt::time_from_string(text); }

// The fraction is cut, not rounded: .999999 becomes .999 and never carries into the next second.
// It is left out only when the time has no fraction at all, which is why .000001 still gives .000.
// An invalid time gives empty text.
TEST(QueryHandlerTimeText, IsTheDatabaseFormWithCutMilliseconds)
{
    const struct
    {
        pt::ptime time;
        const char* text;
    } cases[] = {
        {at("2024-03-05 07:15:09.123456"), "2024-03-05 07:15:09.123"},
        {at("2024-03-05 07:15:09.999999"), "2024-03-05 07:15:09.999"},
        {at("2024-03-05 07:15:09"), "2024-03-05 07:15:09"},
        {at("2024-03-05 07:15:09.000001"), "2024-03-05 07:15:09.000"},
        {at("1999-12-31 23:59:59.5"), "1999-12-31 23:59:59.500"},
        {pt::ptime(pt::not_a_date_time), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DatabaseQueryHandler::boostTimeToIsoText(c.time), QString::fromLatin1(c.text)) << c.text;
}

// Builds a file record without touching a database. A null start leaves the start time invalid.
// The rate is numerator/denominator in Hz, so the length in seconds is samples * denominator /
// numerator, as in 1000 * 1 / 256 = 3.90625.
s_fileInfo file(const char* start, int samples, int numerator, int denominator, int calculationState = 0)
{
    s_fileInfo f;
    f.startTime = start ? at(start) : pt::ptime(pt::not_a_date_time);
    f.numberOfSamples = samples;
    f.samplingRate = Rational::Rational<int>(numerator, denominator);
    f.calculationState = calculationState;
    return f;
}

// Files with calculation state 3 or 4 and files without a start time are left out of the span.
// When no file is left, both ends are not_a_date_time.
TEST(QueryHandlerRecordingSpan, CountsUsableFilesOnly)
{
    const pt::ptime none(pt::not_a_date_time);
    // In the case with different files, the second one starts earliest (12:00) but lasts only
    // about 10 s at 207.03125 Hz. The end comes from the third: 256 * 7200 samples at 256 Hz are
    // two hours, so 23:00 becomes 01:00 of the next day. At 3 Hz, 100 samples end at 33.333333 s,
    // cut to microseconds, and a rate of zero counts as no length, so end equals begin.
    const struct
    {
        const char* name;
        std::vector<s_fileInfo> files;
        pt::ptime begin;
        pt::ptime end;
    } cases[] = {
        {"empty", {}, none, none},
        {"one file of 1000 samples at 256 Hz", {file("2024-01-01 00:00:00", 1000, 256, 1)}, at("2024-01-01 00:00:00"),
         at("2024-01-01 00:00:03.906250")},
        {"errors never count",
         {file("2023-12-31 00:00:00", 256000, 256, 1, 3), file("2024-01-01 00:00:00", 256, 256, 1),
          file("2025-01-01 00:00:00", 256, 256, 1, 4)},
         at("2024-01-01 00:00:00"), at("2024-01-01 00:00:01")},
        {"all in error", {file("2024-01-01 00:00:00", 256, 256, 1, 3), file("2024-01-01 00:00:00", 256, 256, 1, 4)},
         none, none},
        {"earliest start and latest end of different files",
         {file("2024-01-02 00:00:00", 207, 207, 1), file("2024-01-01 12:00:00", 2070, 20703125, 100000),
          file("2024-01-01 23:00:00", 256 * 7200, 256, 1), file(nullptr, 256, 256, 1)},
         at("2024-01-01 12:00:00"), at("2024-01-02 01:00:00")},
        {"fractional rate", {file("2024-01-01 00:00:00", 100, 3, 1)}, at("2024-01-01 00:00:00"),
         at("2024-01-01 00:00:33.333333")},
        {"rate zero", {file("2024-01-01 00:00:00", 100, 0, 1)}, at("2024-01-01 00:00:00"), at("2024-01-01 00:00:00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison also works for the cases without a span, because Boost treats two
        // not_a_date_time values as equal, unlike floating-point NaN.
        EXPECT_EQ(DatabaseQueryHandler::getRecordingBeginTime(c.files), c.begin);
        EXPECT_EQ(DatabaseQueryHandler::getRecordingEndTime(c.files), c.end);
    }
}

// The process's audit trail lives in a database of its own that outlives every test.
WatchedDatabase& auditDatabase()
{
    // Created on the first call and held through a pointer that is never deleted, so no static
    // destructor closes the database while something in the process may still use it.
    static WatchedDatabase* db = [] {
        auto* d = new WatchedDatabase;
        QString error;
        // ADD_FAILURE is used because the ASSERT macros return void and would not compile in a
        // lambda that returns a value. The object is returned even when creation failed, and only
        // the test that made the first call gets this failure.
        if (!d->create(Backend::Firebird, error))
            ADD_FAILURE() << "audit database: " << error.toStdString();
        return d;
    }();
    return *db;
}

// The audit messages written for a patient key (decrypted).
QStringList auditMessages(int patientID)
{
    // Key and message are both stored encrypted, so the filtering happens here on decrypted text
    // rather than in a WHERE clause. Patients of different tests or backends can share a key in
    // this common table, so callers must also look for a label of their own.
    QStringList messages;
    QSqlQuery query(auditDatabase().connection().database);
    // A failed read comes back as a single message, so it appears in the output of a test that
    // prints the list.
    if (!query.exec(QStringLiteral("SELECT patientID, logMsg FROM vireonix_transactionLog")))
        return {QStringLiteral("audit read failed")};
    while (query.next())
        if (decryptStoredPassword(query.value(0).toString()) == QString::number(patientID))
            messages << decryptStoredPassword(query.value(1).toString());
    return messages;
}

// Parameterised by backend. The inherited db seeds and inspects the tables, while handler is the
// object under test and is opened anew for each test.
class QueryHandlerTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        WatcherDatabaseTest::SetUp();
        // A skip or a fatal failure in the base SetUp() returns only from that function. Without
        // this check the code below would go on with a database that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Must come before the handler does any work, so that the messages it causes land where
        // auditMessages() reads them.
        TransactionLogger::getInstance(auditDatabase().args());
        // Raising the counter here gives every handler of the fixture its own name
        // (QueryHandlerTest1, QueryHandlerTest2 and so on) and also feeds label().
        handler.setConnectionArgs(db.args(), QStringLiteral("QueryHandlerTest%1").arg(++handlers));
        ASSERT_TRUE(handler.init());
    }

    // Joins base, backend name and handler number, so a label made in the third test ends in 3.
    // That keeps labels apart in the audit table, which is not emptied between tests.
    QString label(const char* base) const
    {
        return QString::fromLatin1(base) + QLatin1Char('-') + QLatin1String(backendName(GetParam()))
               + QString::number(handlers);
    }
    // Reads any single integer, not only COUNT(*). NULL reads as 0, because QVariant::toInt()
    // gives 0 for a value it cannot convert.
    int count(const QString& sql) { return db.value(sql).toInt(); }
    QString text(const QString& sql) { return db.value(sql).toString(); }
    // Local time in whole seconds, the same form that expectRecent() parses.
    QString now() const { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
    // A time text of at most a few seconds ago.
    void expectRecent(const QString& stamp)
    {
        // The format has no fraction, so a stamp with milliseconds parses as invalid and fails the
        // next check.
        const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // ASSERT leaves only this helper. The calling test carries on, though it is marked as
        // failed.
        ASSERT_TRUE(t.isValid()) << stamp.toStdString();
        // The absolute difference tolerates a stamp slightly ahead as well as behind: 5 seconds
        // pass, 6 do not.
        EXPECT_LE(qAbs(t.secsTo(QDateTime::currentDateTime())), 5) << stamp.toStdString();
    }

    // Static because GoogleTest builds a new fixture object for every test. A plain member would
    // start again at 0 and repeat the names.
    static int handlers;
    DatabaseQueryHandler handler;
};

int QueryHandlerTest::handlers = 0;

TEST_P(QueryHandlerTest, InitOpensOnceAndRefusesAnotherLayout)
{
    // Changes the stored layout version behind the open handler's back, so that only a handler
    // opening afterwards can notice.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_dbVersion SET version = '2.1'")));
    EXPECT_TRUE(handler.init()); // already open: the layout is not looked at again

    LogCapture log;
    DatabaseQueryHandler other;
    other.setConnectionArgs(db.args(), QStringLiteral("QueryHandlerTestOther"));
    EXPECT_FALSE(other.init());
    EXPECT_TRUE(log.contains(QStringLiteral("DatabaseQueryHandler::init(): database create failed."), QtCriticalMsg))
        << log.joined().toStdString();
    // A query on a handler that did not open has to return false, log the reason and still empty
    // the caller's list. The stale entry proves the emptying.
    QList<QString> names{QStringLiteral("stale")};
    EXPECT_FALSE(other.selectAllTreatingPhysicians(names));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Query failed. Error: Database invalid."), QtCriticalMsg));
}

TEST_P(QueryHandlerTest, ReadsPatientsPhysiciansAndImplants)
{
    // Both lists start with an entry that is not in the database, so the empty results below show
    // that the handler clears a list before filling it.
    std::vector<s_patientPersonalData> patients{{7, "x", "y", "z"}};
    QList<QString> names{QStringLiteral("stale")};
    ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM vireonix_treatingPhysicians")));
    EXPECT_TRUE(handler.selectAllPatientPersonalData(patients));
    EXPECT_TRUE(handler.selectAllTreatingPhysicians(names));
    EXPECT_TRUE(patients.empty());
    EXPECT_TRUE(names.isEmpty());

    // The apostrophe in the name would break SQL text put together without quoting or binding. The
    // 15 is the connection state read back further down.
    const int p = db.addPatient(QStringLiteral("L1"), now(), QStringLiteral("Dr. O'Brien"), 15);
    const int q = db.addPatient(QStringLiteral("L2"), now(), QStringLiteral("Dr. Other"));
    // A patient row without implant row.
    const int bare = db.insert(QStringLiteral("vireonix_patients"), QStringLiteral("patientID"),
                               {"patientLabel", "firstName", "lastName", "treatingPhysicianID"},
                               {QStringLiteral("L3"), QStringLiteral("F"), QStringLiteral("L"), 1});
    // Makes sure the row exists. Otherwise the refusal below would only show that the patient is
    // missing, not that its implant row is.
    ASSERT_GT(bare, 0);

    // The comment starts as "keep" while the patient's own is empty, so the later check shows that
    // empty values are written too.
    QString label, lastName, firstName, birthDate, physician, implant, comment = QStringLiteral("keep"), seizures;
    int sex = -1;
    ImplantLocation location = IMPLANT_LOCATION_UNKNOWN;
    ImplantOrientation orientation = IMPLANT_ORIENTATION_0;
    ASSERT_TRUE(handler.selectPatientPersonalData(p, label, lastName, firstName, birthDate, sex, physician, implant,
                                                  location, orientation, comment, seizures));
    EXPECT_EQ(label, QStringLiteral("L1"));
    EXPECT_EQ(lastName, QStringLiteral("Last L1"));
    EXPECT_EQ(firstName, QStringLiteral("First L1"));
    EXPECT_EQ(birthDate, QStringLiteral("2001-02-03"));
    EXPECT_EQ(sex, 1);
    EXPECT_EQ(physician, QStringLiteral("Dr. O'Brien"));
    EXPECT_EQ(implant, QStringLiteral("T-L1"));
    EXPECT_EQ(location, IMPLANT_LOCATION_LEFT);
    EXPECT_EQ(orientation, IMPLANT_ORIENTATION_2);
    EXPECT_EQ(comment, QString(""));
    EXPECT_EQ(seizures, QStringLiteral("focal"));

    {
        LogCapture log;
        QString untouched = QStringLiteral("keep");
        // The patient row alone is not enough: without an implant row the read finds nothing, just
        // as for the unknown key 9999. Both return false, leave the output variables as they were
        // and log nothing, because a missing row is not a database error.
        EXPECT_FALSE(handler.selectPatientPersonalData(bare, untouched, lastName, firstName, birthDate, sex, physician,
                                                       implant, location, orientation, comment, seizures));
        EXPECT_FALSE(handler.selectPatientPersonalData(9999, untouched, lastName, firstName, birthDate, sex,
                                                       physician, implant, location, orientation, comment, seizures));
        EXPECT_EQ(untouched, QStringLiteral("keep"));
        EXPECT_EQ(lastName, QStringLiteral("Last L1"));
        EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
    }

    // For an unknown patient these three getters still return true, and each shows the gap in its
    // own way: the state becomes -1, the GUID becomes empty, and the implant id keeps its old
    // value. Callers cannot rely on the return value to learn whether the patient exists.
    int state = 0;
    QString guid = QStringLiteral("stale"), implantId = QStringLiteral("keep");
    EXPECT_TRUE(handler.selectConnectionState(p, state));
    EXPECT_EQ(state, 15);
    EXPECT_TRUE(handler.selectConnectionState(9999, state));
    EXPECT_EQ(state, -1);
    EXPECT_TRUE(handler.selectGUID(p, guid));
    EXPECT_EQ(guid, QStringLiteral("guid-L1"));
    EXPECT_TRUE(handler.selectGUID(9999, guid));
    EXPECT_EQ(guid, QString());
    EXPECT_TRUE(handler.getImplantId(9999, implantId, false));
    EXPECT_EQ(implantId, QStringLiteral("keep"));
    EXPECT_TRUE(handler.getImplantId(p, implantId, false));
    EXPECT_EQ(implantId, QStringLiteral("T-L1"));
    // The last argument picks which id is returned: false gives the implant's text id (T-L1), true
    // gives the key stored in the patient row.
    EXPECT_TRUE(handler.getImplantId(p, implantId, true));
    EXPECT_EQ(implantId, text(QStringLiteral("SELECT implantID FROM vireonix_patients WHERE patientID = %1").arg(p)));

    int physicianID = 0;
    // Finds the expected key through the patient row, so the name lookup under test is not used to
    // check itself.
    const int obrien =
        count(QStringLiteral("SELECT treatingPhysicianID FROM vireonix_treatingPhysicians WHERE treatingPhysicianID = "
                             "(SELECT treatingPhysicianID FROM vireonix_patients WHERE patientID = %1)")
                  .arg(p));
    EXPECT_TRUE(handler.selectTreatingPhysicianIDByName(QStringLiteral("Dr. O'Brien"), physicianID));
    EXPECT_EQ(physicianID, obrien);
    // Under LIKE the first two names would match Dr. O'Brien through the wildcards % and _. The
    // result of -1 shows that names are compared literally. A name that is not found still returns
    // true.
    for (const QString& other : {QStringLiteral("Dr. %"), QStringLiteral("Dr. O_Brien"), QStringLiteral("Nobody")}) {
        EXPECT_TRUE(handler.selectTreatingPhysicianIDByName(other, physicianID));
        EXPECT_EQ(physicianID, -1) << other.toStdString();
    }

    EXPECT_TRUE(handler.selectAllPatientPersonalData(patients));
    // The list includes the patient without an implant row, although selectPatientPersonalData()
    // refuses it.
    ASSERT_EQ(patients.size(), 3u);
    // Indexed by key because the test does not rely on the order of the returned rows.
    std::map<int, s_patientPersonalData> byID;
    for (const auto& row : patients)
        byID[row.patientID] = row;
    EXPECT_EQ(byID[q].patientLabel, QStringLiteral("L2"));
    EXPECT_EQ(byID[q].firstName, QStringLiteral("First L2"));
    EXPECT_EQ(byID[q].lastName, QStringLiteral("Last L2"));
    EXPECT_TRUE(handler.selectAllTreatingPhysicians(names));
    names.sort();
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("Dr. O'Brien"), QStringLiteral("Dr. Other")}));
}

// Host and port count only as a pair. With just one of them both outputs are emptied and a warning
// is logged, while having neither is a normal state without a warning.
TEST_P(QueryHandlerTest, HostSettingsNeedNameAndPort)
{
    using Rows = QList<QPair<QString, QString>>;
    // The lower-case key is not recognised, so that case behaves like "port only". With two host
    // rows the last one inserted wins.
    const struct
    {
        const char* name;
        Rows rows;
        QString host;
        QString port;
        bool warned;
    } cases[] = {
        {"both", {{"HaldenHostName", "https://h.example"}, {"HaldenHostPort", "8443"}}, "https://h.example", "8443",
         false},
        {"name only", {{"HaldenHostName", "https://h.example"}}, "", "", true},
        {"port only", {{"HaldenHostPort", "8443"}}, "", "", true},
        {"key in lower case", {{"haldenhostname", "https://h.example"}, {"HaldenHostPort", "8443"}}, "", "", true},
        {"a later row wins", {{"HaldenHostName", "https://a"}, {"HaldenHostPort", "1"}, {"HaldenHostName", "https://b"}},
         "https://b", "1", false},
        {"none", {}, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM vireonix_globalSettings")));
        // Inserted one by one in the listed order, which the case "a later row wins" depends on.
        for (const auto& row : c.rows)
            db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
                      {"settingKey", "settingValue"}, {row.first, row.second});
        // A new capture for each case, so a warning from an earlier case cannot satisfy or spoil
        // the check of this one.
        LogCapture log;
        QString host = QStringLiteral("stale"), port = QStringLiteral("stale");
        EXPECT_TRUE(handler.selectHaldenHostConfiguration(host, port));
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(log.contains(QStringLiteral("DatabaseQueryHandler::selectHaldenHostConfiguration - invalid stored "
                                              "Halden Host settings. Stored Halden host URL: "),
                               QtWarningMsg),
                  c.warned)
            << log.joined().toStdString();
    }
    QString user = QStringLiteral("stale");
    EXPECT_TRUE(handler.selectHaldenHostViewerUserName(user));
    EXPECT_EQ(user, QString());
    // The user name is handed out exactly as stored, still encrypted, so decrypting it is left to
    // the caller.
    const QString stored = encryptStoredPassword(QStringLiteral("viewer"));
    db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"), {"settingKey", "settingValue"},
              {QStringLiteral("ViewerUserName"), stored});
    EXPECT_TRUE(handler.selectHaldenHostViewerUserName(user));
    EXPECT_EQ(user, stored);
}

// One call has to write the patient, physician, implant and session rows plus an audit message.
// Apostrophes in the name, physician and comment check the quoting on the way.
TEST_P(QueryHandlerTest, InsertPatientWritesEveryRowAndTheAudit)
{
    const QString patLabel = label("Ins");
    // Taken before the first insert, so that the two patients with the same physician can be shown
    // to add one row, not two.
    const int physiciansBefore = count(QStringLiteral("SELECT COUNT(*) FROM vireonix_treatingPhysicians"));
    int id = 0;
    ASSERT_TRUE(handler.insertPatient(patLabel, QStringLiteral("O'Neil"), QStringLiteral("Ann"),
                                      QStringLiteral("1970-01-02"), 2, QStringLiteral("Dr. D'Arcy"),
                                      QStringLiteral("Focal Unknown"), IMPLANT_LOCATION_RIGHT, IMPLANT_ORIENTATION_3, 5,
                                      1, QStringLiteral("it's noted"), 0, id));
    ASSERT_GT(id, 0);
    QSqlQuery row(db.connection().database);
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT patientLabel, firstName, lastName, birthDate, sex, connectionState, "
                                        "patientErrorState, comment, isFinished, updateTimeStamp, seizureTypes, "
                                        "implantID, treatingPhysicianID FROM vireonix_patients WHERE patientID = %1")
                             .arg(id)));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), patLabel);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("O'Neil"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("1970-01-02"));
    EXPECT_EQ(row.value(4).toInt(), 2);
    EXPECT_EQ(row.value(5).toInt(), 5);
    EXPECT_EQ(row.value(6).toInt(), 1);
    EXPECT_EQ(row.value(7).toString(), QStringLiteral("it's noted"));
    EXPECT_EQ(row.value(8).toInt(), 0);
    // The pattern demands whole seconds, and expectRecent() then checks that the time is the
    // present one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(row.value(9).toString())
                    .hasMatch());
    expectRecent(row.value(9).toString());
    EXPECT_EQ(row.value(10).toString(), QStringLiteral("Focal Unknown"));
    const int implantID = row.value(11).toInt();
    const int physicianID = row.value(12).toInt();
    EXPECT_EQ(text(QStringLiteral("SELECT treatingPhysicianName FROM vireonix_treatingPhysicians WHERE "
                                  "treatingPhysicianID = %1")
                       .arg(physicianID)),
              QStringLiteral("Dr. D'Arcy"));
    // The link is kept on both sides: the patient row holds the implant key, and the implant row
    // holds the patient key. Location and orientation are stored as the numbers of their enum
    // values, here 2 and 3.
    EXPECT_EQ(count(QStringLiteral("SELECT patientID FROM vireonix_implants WHERE implantID = %1").arg(implantID)), id);
    EXPECT_EQ(count(QStringLiteral("SELECT implantLocation FROM vireonix_implants WHERE implantID = %1").arg(implantID)),
              2);
    EXPECT_EQ(
        count(QStringLiteral("SELECT implantOrientation FROM vireonix_implants WHERE implantID = %1").arg(implantID)), 3);
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT pluginName, patientIDString, referenceElectrode, pluginInfoVersionID "
                                        "FROM vireonix_SessionsWorkedUp WHERE patientID = %1")
                             .arg(id)));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("CorvaneVireonix"));
    EXPECT_EQ(row.value(1).toString(), QString::number(id));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("2.2.0"));
    // Exactly one session row may exist for a new patient.
    EXPECT_FALSE(row.next());
    // Releases the open result on the fixture's connection before the handler goes on working with
    // the same tables.
    row.finish();

    // The panels read the new patient through their joins.
    QString l, last, first, birth, physician, implant, comment, seizures;
    int sex = 0;
    ImplantLocation location = IMPLANT_LOCATION_UNKNOWN;
    ImplantOrientation orientation = IMPLANT_ORIENTATION_0;
    EXPECT_TRUE(handler.selectPatientPersonalData(id, l, last, first, birth, sex, physician, implant, location,
                                                  orientation, comment, seizures));

    // The second patient names the same physician, so the existing row must be reused and its key
    // stored again. Birth date and comment are null strings here, which the insert has to accept.
    int second = 0;
    ASSERT_TRUE(handler.insertPatient(label("Ins2"), QStringLiteral("B"), QStringLiteral("A"), QString(), 0,
                                      QStringLiteral("Dr. D'Arcy"), QString(), IMPLANT_LOCATION_UNKNOWN,
                                      IMPLANT_ORIENTATION_0, 5, 0, QString(), 0, second));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_treatingPhysicians")), physiciansBefore + 1);
    EXPECT_EQ(count(QStringLiteral("SELECT treatingPhysicianID FROM vireonix_patients WHERE patientID = %1").arg(second)),
              physicianID);

    // Searches all messages of this key, since the shared audit table may hold others under the
    // same number. The label makes the match belong to this run.
    bool found = false;
    for (const QString& message : auditMessages(id))
        found = found
                || message.contains(QStringLiteral("Adding patient: Name: Ann, Surname: O'Neil, Birthdate: 1970-01-02, "
                                                   "PatLabel: ")
                                    + patLabel);
    EXPECT_TRUE(found) << auditMessages(id).join(QLatin1Char('\n')).toStdString();
}

TEST_P(QueryHandlerTest, InsertPatientThatFailsLeavesNothing)
{
    const QString patLabel = label("Gone");
    QString error;
    // Makes the database itself refuse the implant row, so the insert fails midway with a real SQL
    // error.
    ASSERT_TRUE(addRefusingTrigger(db, QStringLiteral("vireonix_implants"), QStringLiteral("INSERT"), &error))
        << error.toStdString();
    const int patientsBefore = count(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients"));
    const int sessionsBefore = count(QStringLiteral("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp"));
    LogCapture log;
    int id = 0;
    EXPECT_FALSE(handler.insertPatient(patLabel, QStringLiteral("L"), QStringLiteral("F"), QString(), 0,
                                       QStringLiteral("Dr. Gone"), QString(), IMPLANT_LOCATION_LEFT,
                                       IMPLANT_ORIENTATION_1, 5, 0, QString(), 0, id));
    // The key is set to -1 on failure, so a caller cannot mistake the earlier value for a new
    // patient.
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Query failed. - DB Error: "), QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DatabaseQueryHandler::insertPatient - Function insertImplantInformation() "
                                            "returned with error."),
                             QtCriticalMsg));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")), patientsBefore);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp")), sessionsBefore);
    // A physician created for the failed patient must vanish as well, not just the patient's own
    // rows.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM vireonix_treatingPhysicians WHERE treatingPhysicianName = ?"),
                       {QStringLiteral("Dr. Gone")})
                  .toInt(),
              0);
    // The failed call reports no key, so the audit is searched under the one following the highest
    // stored key. Messages of other tests may exist there, so only the label is looked for.
    const int lastKey = count(QStringLiteral("SELECT MAX(patientID) FROM vireonix_patients"));
    for (const QString& message : auditMessages(lastKey + 1))
        EXPECT_FALSE(message.contains(patLabel));
    // The handler stays usable.
    EXPECT_TRUE(handler.updateConnectionState(1, REGISTERED));
}

// The rows start with times from the year 2000, which makes any refreshed stamp easy to tell from
// an untouched one.
TEST_P(QueryHandlerTest, UpdatesSetTheColumnAndTheTime)
{
    const int p = db.addPatient(QStringLiteral("U1"), QStringLiteral("2000-01-01 00:00:00"));
    const int seizure = db.addSession(p, QStringLiteral("VireonixPlugin"), "", "", QStringLiteral("2000-01-01 00:00:00"));
    const int viewer = db.addSession(p, QStringLiteral("CorvaneVireonix"), "", "", QStringLiteral("2000-01-01 00:00:00"));
    // The patient key is appended rather than filled in with arg(), so %1 stays free for the
    // column name in each later use.
    const QString patientColumn = QStringLiteral("SELECT %1 FROM vireonix_patients WHERE patientID = ") + QString::number(p);

    EXPECT_TRUE(handler.updateConnectionState(p, REGISTERED));
    // REGISTERED is stored as 10.
    EXPECT_EQ(count(patientColumn.arg(QStringLiteral("connectionState"))), 10);
    expectRecent(text(patientColumn.arg(QStringLiteral("updateTimeStamp"))));
    EXPECT_TRUE(handler.updateGUID(p, QStringLiteral("g'1")));
    EXPECT_EQ(text(patientColumn.arg(QStringLiteral("GUID"))), QStringLiteral("g'1"));
    EXPECT_TRUE(handler.updateImplantIDForPatient(p, 4711));
    EXPECT_EQ(count(patientColumn.arg(QStringLiteral("implantID"))), 4711);
    // An update that matches no row still counts as success. CONNECTED is stored as 30, so the
    // count of 0 shows that no other patient was changed.
    EXPECT_TRUE(handler.updateConnectionState(9999, CONNECTED));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients WHERE connectionState = 30")), 0);

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(handler.updatePatientUpdateTimeStamp(p, at("2024-03-05 07:15:09.123456")));
    // The call has to last at least one second. Code that calls it must expect that delay.
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_EQ(text(patientColumn.arg(QStringLiteral("updateTimeStamp"))), QStringLiteral("2024-03-05 07:15:09.123"));
    const QString lastResult = QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE "
                                              "sessionWorkUpID = %1");
    // The time given for the patient also goes to the viewer's session, cut to milliseconds, while
    // the seizure session keeps its own.
    EXPECT_EQ(text(lastResult.arg(viewer)), QStringLiteral("2024-03-05 07:15:09.123"));
    EXPECT_EQ(text(lastResult.arg(seizure)), QStringLiteral("2000-01-01 00:00:00"));
}

TEST_P(QueryHandlerTest, FileListsAndSleepStates)
{
    const int p = db.addPatient(QStringLiteral("F1"), now());
    const int q = db.addPatient(QStringLiteral("F2"), now());
    // Inserted before a.edf on purpose, so that the order of the first list cannot come from the
    // order of insertion.
    db.addFile(p, QStringLiteral("/c/b.edf"), "2024-01-01 00:00:00");
    db.addFile(p, QStringLiteral("/c/a.edf"), "2024-01-01 00:00:00");
    db.addFile(p, QStringLiteral("/c/error.edf"), "2024-01-01 00:00:00", "256/1", 10, 2, 3);
    db.addFile(p, QStringLiteral("/c/calc-error.edf"), "2024-01-01 00:00:00", "256/1", 10, 2, 4);
    db.addFile(p, QStringLiteral("/c/not-cached.edf"), "2024-01-01 00:00:00", "256/1", 10, 1, 0);
    db.addFile(q, QStringLiteral("/c/other.edf"), "2024-01-01 00:00:00");
    // Clears the flag on all files first, so that b.edf is the only manually imported one whatever
    // the rows were created with.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_fileassociations SET isManuallyImported = 0")));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_fileassociations SET isManuallyImported = 1 WHERE filepath = "
                                       "'/c/b.edf'")));
    QList<QString> paths{QStringLiteral("stale")};
    EXPECT_TRUE(handler.selectFilePaths(p, paths));
    // Compared without sorting, so the order by path is part of the result. The file in state 3
    // and the one not in the cache are missing, but the one in state 4 stays.
    EXPECT_EQ(paths, (QList<QString>{"/c/a.edf", "/c/b.edf", "/c/calc-error.edf"}));
    // The cache list follows another rule: it keeps the file in state 3 and drops b.edf because it
    // was imported manually. Its order is not checked, hence the sort.
    EXPECT_TRUE(handler.selectFilePathsForFileInCache(p, paths));
    paths.sort();
    EXPECT_EQ(paths, (QList<QString>{"/c/a.edf", "/c/calc-error.edf", "/c/error.edf"}));

    // Applies to all five files of the patient, including those in an error state and the one not
    // in the cache. The other patient's file stays at 0.
    EXPECT_TRUE(handler.resetSleepCalculationState(p, 5));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE calculationStateSleep = 5 AND "
                                   "patientID = %1")
                        .arg(p)),
              5);
    EXPECT_EQ(count(QStringLiteral("SELECT calculationStateSleep FROM vireonix_fileassociations WHERE patientID = %1")
                        .arg(q)),
              0);
}

// A patient counts as being analysed when either the seizure or the sleep session has a
// calculating value that is neither 0 nor NULL, so 7 counts too. A missing session counts as idle.
TEST_P(QueryHandlerTest, RunningAnalysisComesFromEitherSession)
{
    constexpr int none = -2;  // no session
    constexpr int null = -1;  // isCalculating NULL
    const struct
    {
        const char* name;
        int seizure;
        int sleep;
        bool running;
    } cases[] = {
        {"no sessions", none, none, false},
        {"both idle", 0, 0, false},
        {"both NULL", null, null, false},
        {"sleep calculating", 0, 1, true},
        {"seizure calculating, no sleep session", 1, none, true},
        {"NULL and calculating", null, 1, true},
        {"other number", 7, null, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int p = db.addPatient(QStringLiteral("R%1").arg(++n), now());
        // Every case also gets a viewer session. As "no sessions" expects false, that session must
        // not make the patient count as being analysed.
        db.addSession(p, QStringLiteral("CorvaneVireonix"), "", "", "", 1);
        const std::pair<const char*, int> sessions[] = {{"VireonixPlugin", c.seizure}, {"Somnograph", c.sleep}};
        for (const auto& [plugin, calculating] : sessions) {
            if (calculating == none)
                continue;
            const int s = db.addSession(p, QString::fromLatin1(plugin), "", "");
            // An empty QVariant is bound as SQL NULL, which is how the NULL cases get into the
            // column.
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_SessionsWorkedUp SET isCalculating = ? WHERE "
                                               "sessionWorkUpID = ?"),
                                {calculating == null ? QVariant() : QVariant(calculating), s}));
        }
        // Starts as the opposite of the expected value, so a call that leaves it alone fails.
        bool running = !c.running;
        EXPECT_TRUE(handler.selectIfPatientCurrentlyAnalysed(p, running));
        EXPECT_EQ(running, c.running);
    }
    EXPECT_FALSE(handler.checkIfPluginIsCurrentlyAnalysing(-1));
}

TEST_P(QueryHandlerTest, LastReviewTimeIsTheLatestReviewedMarker)
{
    const int p = db.addPatient(QStringLiteral("V1"), now());
    // A valid time to begin with, so the check below proves that the handler writes
    // not_a_date_time when there is nothing to report.
    pt::ptime last(pt::min_date_time);
    EXPECT_TRUE(handler.selectLastReviewTime(p, last));
    EXPECT_TRUE(last.is_not_a_date_time());

    const int s = db.addSession(p, QStringLiteral("VireonixPlugin"), "", "");
    const int other = db.addSession(p, QStringLiteral("CorvaneVireonix"), "", "");
    const auto marker = [&](int session, const QString& begin, int rating) {
        db.insert(QStringLiteral("vireonix_markers"), QStringLiteral("markerid"),
                  {"sessionWorkUpId", "markertypeid", "beginTime", "rating"}, {session, 1, begin, rating});
    };
    // The two latest markers of this session have ratings 0 and 4, which do not count as reviewed.
    // A marker without a begin time is skipped, and the one in the viewer session is ignored. That
    // leaves 1 January and 2 January 10:00:00.250, and the later one wins.
    marker(s, QStringLiteral("2024-01-05 00:00:00"), 0);
    marker(s, QStringLiteral("2024-01-06 00:00:00"), 4);
    marker(s, QStringLiteral("2024-01-02 10:00:00.250"), 2);
    marker(s, QStringLiteral("2024-01-01 00:00:00"), 1);
    marker(s, QStringLiteral(""), 3);
    marker(other, QStringLiteral("2024-02-01 00:00:00"), 2);
    EXPECT_TRUE(handler.selectLastReviewTime(p, last));
    EXPECT_EQ(last, at("2024-01-02 10:00:00.250"));

    // Unlike an empty time, text that cannot be parsed makes the whole call fail, even though
    // valid reviewed markers exist.
    marker(s, QStringLiteral("yesterday"), 3);
    LogCapture log;
    EXPECT_FALSE(handler.selectLastReviewTime(p, last));
    EXPECT_TRUE(log.contains(QStringLiteral("DatabaseQueryHandler::getLastReviewTime() - last review time could not "
                                            "successfully obtained."),
                             QtCriticalMsg));
}

// Works with two fully populated patients, so that deleting too much is noticed as well as
// deleting too little.
TEST_P(QueryHandlerTest, DeletePatientRemovesEveryRowOrNone)
{
    const int a = db.addPatient(QStringLiteral("D1"), now());
    const int b = db.addPatient(QStringLiteral("D2"), now());
    // Each session gets its own block of result keys, 100 apart (1000, 1100 and so on up to 1500),
    // so rows of different sessions do not collide.
    int key = 1000;
    QString error;
    for (const int patient : {a, b}) {
        for (const char* plugin : {"VireonixPlugin", "Somnograph", "CorvaneVireonix"}) {
            const int s = db.addSession(patient, QString::fromLatin1(plugin), "", "");
            ASSERT_TRUE(addSessionResults(db, s, key, 3, 2, error)) << error.toStdString();
            key += 100;
        }
        ASSERT_TRUE(addPatientRows(db, patient, QStringLiteral("p%1").arg(patient), error)) << error.toStdString();
    }
    std::map<QString, int> rowsOfB;
    for (const QString& table : patientTables()) {
        // Without this check an empty table would pass the later comparison without testing
        // anything.
        EXPECT_GT(patientRowCount(db, table, a), 0) << table.toStdString();
        rowsOfB[table] = patientRowCount(db, table, b);
    }
    const int physicians = count(QStringLiteral("SELECT COUNT(*) FROM vireonix_treatingPhysicians"));

    ASSERT_TRUE(handler.deletePatient(a));
    // Counts the whole table, not just one patient's rows: if the total equals what the second
    // patient had, the first one's rows are gone and none were left without an owner.
    for (const QString& table : patientTables())
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ") + table), rowsOfB[table]) << table.toStdString();
    // Physicians are shared between patients, so they stay when a patient goes.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_treatingPhysicians")), physicians);

    // A statement refused late (the patient row itself) takes back every delete before it.
    ASSERT_TRUE(addRefusingTrigger(db, QStringLiteral("vireonix_patients"), QStringLiteral("DELETE"), &error))
        << error.toStdString();
    LogCapture log;
    EXPECT_FALSE(handler.deletePatient(b));
    EXPECT_TRUE(log.contains(QStringLiteral("DatabaseQueryHandler::deletePatient - Function executeDeleteStatement() "
                                            "returned with error."),
                             QtCriticalMsg))
        << log.joined().toStdString();
    // The rows must match the counts taken before the first delete, which shows that the deletes
    // ran in one transaction and were rolled back.
    for (const QString& table : patientTables())
        EXPECT_EQ(patientRowCount(db, table, b), rowsOfB[table]) << table.toStdString();

    // An empty session goes with its eleven statements.
    const int empty = db.addSession(b, QStringLiteral("Other"), "", "");
    // The trigger is still in place but guards only the patient table, so deleting a session is
    // not affected by it.
    EXPECT_TRUE(handler.deleteSessionResult(empty));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = %1").arg(empty)),
              0);
}

// Deleting sleep results also clears the sleep stage on seizure markers, which needs the marker
// type's key. The second pass removes that type to show that the call still succeeds and skips
// just this part.
TEST_P(QueryHandlerTest, SleepResultsGoWithAndWithoutSeizureType)
{
    // Read once before the loop, because the second pass deletes the row it comes from and the key
    // is still needed there.
    const int seizureType =
        count(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = 'Seizure-Vireonix'"));
    ASSERT_GT(seizureType, 0);
    QString error;
    for (const bool withType : {true, false}) {
        SCOPED_TRACE(withType ? "with Seizure-Vireonix" : "without Seizure-Vireonix");
        if (!withType) {
            ASSERT_TRUE(db.exec(QStringLiteral("DELETE FROM vireonix_markerTypes WHERE markerTypeName = "
                                               "'Seizure-Vireonix'")));
        }
        const int p = db.addPatient(withType ? QStringLiteral("S1") : QStringLiteral("S2"), now());
        const int seizure =
            db.addSession(p, QStringLiteral("VireonixPlugin"), "", "", QStringLiteral("2000-01-01 00:00:00"));
        const int sleep = db.addSession(p, QStringLiteral("Somnograph"), "", "");
        const int viewer = db.addSession(p, QStringLiteral("CorvaneVireonix"), "", "", QStringLiteral("2000-01-01 00:00:00"));
        // Separate key ranges for the two passes, since the rows of the first patient are still in
        // the database during the second.
        const int base = withType ? 5000 : 6000;
        ASSERT_TRUE(addSessionResults(db, seizure, base, 4, 1, error)) << error.toStdString();
        ASSERT_TRUE(addSessionResults(db, sleep, base + 100, 2, 3, error)) << error.toStdString();
        // Gives every marker a stage, so a NULL found later can only have been written by the
        // handler.
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_markers SET sleepStageAlgorithm = 'N2'")));
        // Only the two lowest keys of the seizure session, 5000 and 5001 in the first pass, become
        // seizure markers. This is where the expected count of 2 comes from.
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_markers SET markertypeid = ? WHERE markerid < ?"),
                            {seizureType, base + 2}));

        EXPECT_TRUE(handler.deleteSleepResultsForPatient(p));
        std::map<int, QString> sessions;
        EXPECT_TRUE(handler.selectSessionWorkUpIDsForPatient(p, sessions));
        // The sleep session itself is removed along with its results, while the seizure and viewer
        // sessions remain.
        EXPECT_EQ(sessions, (std::map<int, QString>{{seizure, "VireonixPlugin"}, {viewer, "CorvaneVireonix"}}));
        for (const QString& table : {QStringLiteral("vireonix_sleepResults"), QStringLiteral("vireonix_nocturnalSleeps"),
                                     QStringLiteral("vireonix_markers")})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE sessionWorkUpID = %1")
                                .arg(sleep)),
                      0);
        const QString stages = QStringLiteral("SELECT COUNT(*) FROM vireonix_markers WHERE sessionWorkUpId = %1 AND "
                                              "sleepStageAlgorithm IS NULL")
                                   .arg(seizure);
        const QString lastResult =
            text(QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = %1")
                     .arg(seizure));
        // Clearing the stages changes the seizure results, so that session's result time moves to
        // the present. Without the marker type nothing is cleared and the old time stays.
        if (withType) {
            EXPECT_EQ(count(stages), 2);
            expectRecent(lastResult);
        } else {
            EXPECT_EQ(count(stages), 0);
            EXPECT_EQ(lastResult, QStringLiteral("2000-01-01 00:00:00"));
        }
        // The viewer's session keeps its time in both passes, as its own results did not change.
        EXPECT_EQ(text(QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = "
                                      "%1")
                           .arg(viewer)),
                  QStringLiteral("2000-01-01 00:00:00"));
    }
}

// Runs every TEST_P of the fixture once for each backend, so new tests there must use SQL that
// both understand.
INSTANTIATE_TEST_SUITE_P(Backends, QueryHandlerTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // The backend name becomes the suffix of the test name. GoogleTest
                             // requires it to be unique and made of letters, digits or underscores
                             // only.
                             return std::string(backendName(info.param));
                         });

} // namespace
