/*
 * Runs the 2.2 reader and writer, and in places the 2.1 reader, against Firebird and MariaDB
 * databases and checks deletion, look-ups, refusals, failing statements and a full read and write.
 * Each parameterised test starts with populate, which prepares a database for the current backend
 * and fills it with known rows whose ids land in fixture. The reader turns such rows into patient
 * structures, and the writer uses those structures to delete rows or to write them into a second,
 * freshly prepared database. A failed read or write leaves its reason in errorText, which the
 * tests compare. The last test stands apart: it runs on Firebird alone and compares a restored
 * backup with its source.
 */
#include "MigrationTestSupport.h"

#include <migrationcore/DatabaseReader_2_2.h>
#include <migrationcore/DatabaseWriter_2_2.h>

#include <databasetools/FirebirdBackupToolBase.h>

#include <QRegularExpression>
#include <QSqlQuery>

using namespace vx::test;

namespace vx::test {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// MigrationBackend; elsewhere a failure message would show a number or raw bytes. Whatever is not
// Firebird prints as MariaDB, so a third backend would need a branch of its own here and in
// backendName.
void PrintTo(MigrationBackend backend, std::ostream* out)
{
    *out << (backend == MigrationBackend::Firebird ? "Firebird" : "MariaDB");
}

} // namespace vx::test

namespace {

// Supplies the suffix of the test names. GoogleTest accepts only letters, digits and underscores
// there and wants a different suffix for each parameter, so the two texts must stay plain and
// distinct.
std::string backendName(const ::testing::TestParamInfo<MigrationBackend>& info)
{
    return info.param == MigrationBackend::Firebird ? "Firebird" : "MariaDb";
}

// Collects progress texts.
struct Progress {
    QStringList texts;
    // The returned callback captures this, so the Progress object has to stay alive and in place
    // for as long as a reader or writer may call it. Texts are appended in call order, which lets
    // the tests compare whole lists.
    MigrationProgress function()
    {
        return [this](const QString& text) { texts << text; };
    }
};

} // namespace

// GoogleTest builds a new instance for each test and backend, so db and fixture start out unset
// every time and populate has to run before either is used.
class MigrationOperations : public ::testing::TestWithParam<MigrationBackend>
{
protected:
    std::unique_ptr<MigrationDatabase> db;
    MigrationFixture fixture;

    // Returns void because the ASSERT macros need that. The two counts set the volume: blocks is
    // the number of aEEG blocks and of sleep blocks, markers the number in the plug-in's session,
    // as the reading test confirms with 250 each. Counts of 100 and more matter where progress
    // texts are checked; the other tests get by with a handful.
    void populate(const QString& layout, int blocks = 250, int markers = 120)
    {
        VX_PREPARE_MIGRATION_DATABASE(db, GetParam(), layout);
        QString error;
        ASSERT_TRUE(populateMigrationFixture(*db, fixture, &error, blocks, markers)) << error.toStdString();
    }
};

// Removing one patient leaves no row of it, of any of its sessions (every plug-in, the sleep
// results too, images of markers whatever their type), and every other row as it was.
TEST_P(MigrationOperations, RemovingAPatientLeavesNoRowOfItAndEveryOtherRow)
{
    populate(QStringLiteral("2.2"), 3, 4);
    // A marker of an unknown type with images in the viewer's session, and one in the other
    // plug-in's session.
    const int unknown = db->insert(QStringLiteral("vireonix_markers"),
                                   {QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"), QStringLiteral("beginTime")},
                                   {99999, fixture.viewerSession, QStringLiteral("2026-03-14 22:00:00")},
                                   QStringLiteral("markerid"));
    // The image row is tied to its marker alone and names neither session nor patient, so a delete
    // can reach it only through the marker. The count on this marker id further down checks that.
    db->insert(QStringLiteral("vireonix_spectrogramImages"), {QStringLiteral("markerID"), QStringLiteral("image")},
               {unknown, QByteArray("picture")});
    db->insert(QStringLiteral("vireonix_markers"),
               {QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"), QStringLiteral("beginTime")},
               {1, fixture.otherSession, QStringLiteral("2026-03-14 22:30:00")}, QStringLiteral("markerid"));

    // Tables that lose rows stand beside tables that must stay as they are, so that one loop can
    // check both what is gone and what is kept.
    const QStringList tables{"vireonix_patients",      "vireonix_implants",          "vireonix_fileassociations",
                             "vireonix_Reports",       "vireonix_systemreportfiles", "vireonix_SessionsWorkedUp",
                             "vireonix_markers",       "vireonix_EEGImageInfos",     "vireonix_EEGImages",
                             "vireonix_spectrogramImages", "vireonix_ACNSMarkers",   "vireonix_aEEGResults",
                             "vireonix_Freqtrend",     "vireonix_sleepResults",      "vireonix_nocturnalSleeps",
                             "vireonix_timeSeriesMetaData", "vireonix_treatingPhysicians", "vireonix_transactionLog"};
    // The snapshot has to be taken after the extra inserts and before the delete: the expected
    // rows are worked out from it, not written down by hand.
    std::map<QString, QStringList> before;
    for (const QString& table : tables)
        before[table] = canonicalRows(db->connection(), table);

    // Reader and writer share one connection, so the writer deletes in the same database that the
    // reader has just described.
    DatabaseReader_2_2 reader(&db->connection());
    DatabaseWriter_2_2 writer(&db->connection());
    s_Vireonix_PatientInfo_2_0 info;
    // Only the key is set by hand. readPatientInfo fills in the session ids and file association
    // ids, and deletePatientData is handed that structure, so the read has to come first.
    info.patientID = fixture.fullPatient;
    ASSERT_EQ(reader.readPatientInfo(info), 0) << reader.errorText.toStdString();
    ASSERT_EQ(info.resultInfos.size(), 1u);
    // The map is keyed by plug-in name, and the fixture gives this patient one session for each of
    // four plug-ins. If one were missing here, the delete below would be tested on too little.
    EXPECT_EQ(info.resultInfos[0]->sessionIDsByPluginName.size(), 4u);
    EXPECT_EQ(info.fileAssocIDs.size(), 3u);
    ASSERT_EQ(writer.deletePatientData(info), 0) << writer.errorText.toStdString();

    for (const QString& table : tables) {
        // Filtering the snapshot gives the rows that should survive. A row is dropped if its text
        // holds the patient's id text, PX-1, or the marker type 99999, which canonicalRows shows
        // as "unresolved:99999" since no such type exists. The order is kept, because the lists
        // are compared element by element.
        QStringList expected;
        for (const QString& row : before[table])
            if (!row.contains(QLatin1String("PX-1")) && !row.contains(QLatin1String("unresolved:99999")))
                expected << row;
        // Rows that only hung from a removed row (markers of an unknown type) went with it.
        const QStringList after = canonicalRows(db->connection(), table);
        EXPECT_EQ(after, expected) << table.toStdString();
        // Looks for references whose target row is gone. "markerid=unresolved:7" matches, while
        // "markerid=unresolved:0" and "markerid=unresolved:-1" do not, because the first character
        // after the colon has to be 1 to 9; ids of 0 or below thus do not count as broken links.
        static const QRegularExpression orphan(QStringLiteral("(markerid|sessionworkupid|patientid|eegimageinfoid)=unresolved:[1-9]"));
        for (const QString& row : after)
            EXPECT_FALSE(row.contains(orphan)) << table.toStdString() << ": " << row.left(300).toStdString();
    }
    // Counts by the raw key, so this check does not depend on how canonicalRows resolves ids into
    // text.
    for (const char* table : {"vireonix_SessionsWorkedUp"})
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE patientID = ?").arg(QLatin1String(table)),
                             {fixture.fullPatient})
                      .toInt(),
                  0);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_spectrogramImages WHERE markerID = ?"), {unknown})
                  .toInt(),
              0);
    // The treating physician and the transaction log stay.
    EXPECT_EQ(before["vireonix_treatingPhysicians"], canonicalRows(db->connection(), "vireonix_treatingPhysicians"));

    // A patient without sessions is removed as well.
    s_Vireonix_PatientInfo_2_0 bare;
    // This patient takes the other path through the delete, in which there are no session ids to
    // work from.
    bare.patientID = fixture.patientWithoutSessions;
    ASSERT_EQ(reader.readPatientInfo(bare), 0) << reader.errorText.toStdString();
    // Having no sessions is no error for readPatientInfo: it returns 0 and leaves the list empty,
    // whereas readResultInfo on its own answers -1 when it finds nothing.
    EXPECT_TRUE(bare.resultInfos.empty());
    ASSERT_EQ(writer.deletePatientData(bare), 0);
    // Both patients are gone and one is left, which shows that the second delete took just its own
    // row as well.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")).toInt(), 1);
}

// Look-ups by name compare with "=": "%" and "_" in a name take no other row.
TEST_P(MigrationOperations, NamesAreLookedUpExactly)
{
    populate(QStringLiteral("2.2"), 2, 2);
    DatabaseWriter_2_2 writer(&db->connection());
    // With LIKE, the search for "Dr. Ada%" below would hit this row; with "=" it is found only
    // under its full name.
    const int lookalikePhysician = db->insert(QStringLiteral("vireonix_treatingPhysicians"),
                                              {QStringLiteral("treatingPhysicianName")}, {QStringLiteral("Dr. AdaXLind")},
                                              QStringLiteral("treatingPhysicianID"));
    // Starts at 0 so that the -1 below proves that the look-up has set it. A name that is not
    // found is no failure: the call returns true and reports the miss through the id.
    int id = 0;
    ASSERT_TRUE(writer.findTreatingPhysicianID(QStringLiteral("Dr. Ada%"), id));
    EXPECT_EQ(id, -1);
    ASSERT_TRUE(writer.findTreatingPhysicianID(QStringLiteral("Dr. AdaXLind"), id));
    EXPECT_EQ(id, lookalikePhysician);

    // Sessions are selected by their patient's id text with "=".
    DatabaseReader_2_2 reader(&db->connection());
    s_Vireonix_ResultInfo_2_0 wildcard;
    // Under LIKE a lone "%" would match the sessions of every patient, so the expected outcome is
    // the same as for an id text that does not exist.
    wildcard.patientIDString = QStringLiteral("%");
    EXPECT_EQ(reader.readResultInfo(wildcard), -1);
    EXPECT_EQ(reader.errorText, QStringLiteral("Result info not found."));
    s_Vireonix_Result_2_2 wildResult;
    wildResult.patientIDString = QStringLiteral("%");
    EXPECT_EQ(reader.readSessionsWorkedUp(wildResult, MigrationProgress()), -1);
    EXPECT_TRUE(wildResult.sessions.empty());
    // Unlike the two reads above, this one treats no match as success: it returns 0 and leaves the
    // map empty.
    std::map<QString, int> montages;
    ASSERT_EQ(reader.readMontagesOfPatientMarkers(QStringLiteral("%"), montages), 0);
    EXPECT_TRUE(montages.empty());

    // The marker type: the name without its asterisks, never a LIKE match.
    db->exec(QStringLiteral("DELETE FROM vireonix_markerTypes WHERE markerTypeName = 'Fixture_Spike'"));
    // Inserted before the exact type so that both exist when the look-ups run. As a LIKE pattern
    // "Fixture_Spike" fits both names, since "_" stands for one character, here the A; only "="
    // tells them apart.
    const int lookalikeType = db->insert(QStringLiteral("vireonix_markerTypes"), {QStringLiteral("markerTypeName")},
                                         {QStringLiteral("FixtureASpike")}, QStringLiteral("markertypeid"));
    const int exactType = db->insert(QStringLiteral("vireonix_markerTypes"), {QStringLiteral("markerTypeName")},
                                     {QStringLiteral("Fixture_Spike")}, QStringLiteral("markertypeid"));
    // The asterisk is cut off before the comparison, so "Fixture_Spike*" finds the row stored as
    // "Fixture_Spike". A name without a row gives -1, as "Fixture%" shows below.
    EXPECT_EQ(writer.findMarkerTypeID(QStringLiteral("Fixture_Spike*")), exactType);
    EXPECT_NE(writer.findMarkerTypeID(QStringLiteral("FixtureASpike")), exactType);
    EXPECT_EQ(writer.findMarkerTypeID(QStringLiteral("FixtureASpike")), lookalikeType);
    EXPECT_EQ(writer.findMarkerTypeID(QStringLiteral("Fixture%")), -1);

    // A global setting whose key the target holds only as a LIKE match is written.
    s_Vireonix_globalInformation_2_0 global;
    // The target already holds "FixtureKey", which the pattern "Fixture_ey" would match with "_"
    // standing for K. A LIKE test for existing keys would therefore skip the first setting, though
    // it is missing.
    for (const char* key : {"Fixture_ey", "FixtureKey"}) {
        auto setting = std::make_unique<s_Vireonix_globalSetting_2_0>();
        setting->settingKey = QLatin1String(key);
        setting->settingValue = QStringLiteral("from the source");
        // The list owns the setting from here on; the local pointer is empty after the move.
        global.globalSettings.push_back(std::move(setting));
    }
    ASSERT_EQ(writer.writeGlobalSettings(global), 0) << writer.errorText.toStdString();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey = 'Fixture_ey'"))
                  .toString(),
              QStringLiteral("from the source"));
    // A key that the target already has keeps the target's value, so writing global settings adds
    // rows but does not overwrite this one.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey = 'FixtureKey'"))
                  .toString(),
              QStringLiteral("fixture value"));
}

// The readers' and writers' refusals and their texts.
TEST_P(MigrationOperations, RefusalsGiveTheirTexts)
{
    populate(QStringLiteral("2.2"), 2, 2);
    DatabaseReader_2_1 reader21(&db->connection());
    DatabaseReader_2_2 reader22(&db->connection());
    DatabaseWriter_2_2 writer(&db->connection());

    s_Vireonix_Patient_2_0 old;
    // The id belongs to an existing patient, so the refusal can only come from the type of the
    // structure. The GUID that stays empty shows that the reader checks the type before it fills
    // anything in.
    old.patientID = fixture.fullPatient;
    EXPECT_EQ(reader21.readPatient(old), -1);
    EXPECT_EQ(reader21.errorText, QStringLiteral("The patient structure is not version 2.1 or higher."));
    EXPECT_TRUE(old.GUID.isEmpty());

    // A null pointer gets the same refusal and text as a structure of too old a layout.
    EXPECT_EQ(writer.writePatient(nullptr), -1);
    EXPECT_EQ(writer.errorText,
              QStringLiteral("Can't write the patient because the patient structure is not version 2.0 or higher."));

    // Sleep results need a session of layout 2.2 to read and of 2.1 to write.
    s_Vireonix_Result_2_1 result21;
    // Taken from the 2.1 reader, so the session has the layout of that reader: too old for the 2.2
    // reader's sleep results, but new enough for the writer.
    result21.sessions[QStringLiteral("Somnograph")] = reader21.createSessionsWorkedUp();
    s_Vireonix_SessionsWorkedUp_2_0& session21 = *result21.sessions[QStringLiteral("Somnograph")];
    session21.pluginName = QStringLiteral("Somnograph");
    // The id of a session that does have sleep rows, so that the refusal below cannot be mistaken
    // for an empty result.
    session21.sessionWorkUpID = fixture.sleepSession;
    EXPECT_EQ(reader22.readSleepResultBlocks(session21, result21, MigrationProgress()), -1);
    EXPECT_EQ(reader22.errorText, QStringLiteral("Can't read the sleep results because the sessionsWorkedUp structure "
                                                 "is not version 2.2 or higher."));
    // The writer accepts the 2.1 session and returns 0, but the session carries no sleep data.
    // Comparing the row count before and after shows that nothing was added.
    const int sleepRows = db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_sleepResults")).toInt();
    EXPECT_EQ(writer.writeSleepResultBlocks(session21, result21, MigrationProgress()), 0);
    EXPECT_EQ(writer.writeNocturnalSleeps(session21, result21, MigrationProgress()), 0);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_sleepResults")).toInt(), sleepRows);
    s_Vireonix_Result_2_0 result20;
    // Built directly as the base type, one layout lower than before, which is where the writer
    // starts to refuse.
    result20.sessions[QStringLiteral("Somnograph")] = std::make_unique<s_Vireonix_SessionsWorkedUp_2_0>();
    result20.sessions[QStringLiteral("Somnograph")]->pluginName = QStringLiteral("Somnograph");
    EXPECT_EQ(writer.writeSleepResultBlocks(*result20.sessions[QStringLiteral("Somnograph")], result20, MigrationProgress()), -1);
    EXPECT_EQ(writer.errorText, QStringLiteral("Can't write the sleep results because sessionsWorkedUp structure is not "
                                               "version 2.1 or higher."));

    // Missing records among a patient's rows stop after the rows before them.
    s_Vireonix_Patient_2_2 patient;
    patient.patientID = fixture.fullPatient;
    // The path is used nowhere else, so the count below sees this row alone. The writer goes
    // through the list in order: it stores the first record, then meets the null one and returns
    // -1 without taking the first back.
    patient.fileAssociations.push_back(std::make_unique<s_Vireonix_fileassociation_2_0>());
    patient.fileAssociations.back()->filepath = QStringLiteral("/data/null-case/first.edf");
    patient.fileAssociations.push_back(nullptr);
    EXPECT_EQ(writer.writeFileAssociations(patient, MigrationProgress()), -1);
    EXPECT_EQ(writer.errorText, QStringLiteral("Can't write the file association because a file association structure is "
                                               "not version 2.0 or higher."));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE filepath = ?"),
                         {QStringLiteral("/data/null-case/first.edf")})
                  .toInt(),
              1);
    s_Vireonix_Result_2_2 result22;
    auto session = std::make_unique<s_Vireonix_SessionsWorkedUp_2_2>();
    session->pluginName = QStringLiteral("VireonixPlugin");
    session->markers[1] = nullptr;
    session->timeSeriesMetaData.push_back(nullptr);
    // The reference is taken before the pointer moves into the map. Moving a unique_ptr does not
    // move the object, so held stays valid for as long as result22 keeps the session.
    s_Vireonix_SessionsWorkedUp_2_0& held = *session;
    result22.sessions[QStringLiteral("VireonixPlugin")] = std::move(session);
    s_PatientIdMaps maps;
    EXPECT_EQ(writer.writeMarkers(held, result22, maps, MigrationProgress()), -1);
    EXPECT_EQ(writer.errorText,
              QStringLiteral("Can't write the marker because a marker structure is not version 2.0 or higher."));
    EXPECT_EQ(writer.writeTimeSeriesMetaData(held, result22), -1);
    EXPECT_EQ(writer.errorText, QStringLiteral("Can't write the time series meta data because a time series meta data "
                                               "structure is not version 2.0 or higher."));

    // Missing rows the readers need.
    struct Case {
        // Wraps each reader call, whatever its arguments, as a function that returns the status,
        // so that one loop can run them all.
        std::function<int()> run;
        const char* text;
    };
    // The lambdas below capture these objects by reference, so they have to live until the loop
    // has run. The id 999999 stands for a row that does not exist.
    s_Vireonix_montage_2_0 montage;
    s_Vireonix_markerType_2_0 type;
    s_Vireonix_PatientInfo_2_0 info;
    info.patientID = 999999;
    s_Vireonix_ResultInfo_2_0 resultInfo;
    resultInfo.patientIDString = QStringLiteral("999999");
    // The two montages each stop readMontage one step later: "bare" has its own row but no signal
    // types, "typed" has a signal type but no chain that belongs to it.
    const int bareMontage = db->insert(QStringLiteral("vireonix_montages"), {QStringLiteral("montageName")},
                                       {QStringLiteral("bare")}, QStringLiteral("montageID"));
    const int typedMontage = db->insert(QStringLiteral("vireonix_montages"), {QStringLiteral("montageName")},
                                        {QStringLiteral("typed")}, QStringLiteral("montageID"));
    db->insert(QStringLiteral("vireonix_signalTypes"), {QStringLiteral("montageID"), QStringLiteral("signalType")},
               {typedMontage, QStringLiteral("EEG")});
    // A chain whose signal type is not the montage's is not read.
    db->insert(QStringLiteral("vireonix_montageChains"), {QStringLiteral("montageID"), QStringLiteral("montageChainSignalType")},
               {typedMontage, 999999});
    const Case cases[] = {
        {[&] { return reader22.readMontage(999999, montage); }, "Montage entry not found."},
        {[&] { return reader22.readMontage(bareMontage, montage); }, "No signal types found."},
        {[&] { return reader22.readMontage(typedMontage, montage); }, "No montage chains found for montage."},
        {[&] { return reader22.readMarkerType(999999, type); }, "Marker type not found."},
        {[&] { return reader22.readPatientInfo(info); }, "Patient info not found."},
        {[&] { return reader22.readResultInfo(resultInfo); }, "Result info not found."},
    };
    for (const Case& c : cases) {
        // The reader is shared by all cases, so its text is cleared first; otherwise the message
        // of an earlier case could pass for the current one.
        reader22.errorText.clear();
        EXPECT_EQ(c.run(), -1) << c.text;
        EXPECT_EQ(reader22.errorText, QLatin1String(c.text));
    }
}

// A failing statement gives the Part's texts with the driver's; what was written before stays.
TEST_P(MigrationOperations, FailingStatementsCarryTheDriversText)
{
    populate(QStringLiteral("2.2"), 5, 5);
    DatabaseReader_2_2 reader(&db->connection());
    s_Vireonix_Patient_2_2 patient;
    patient.patientID = fixture.fullPatient;
    ASSERT_EQ(reader.readFullPatient(patient, MigrationProgress()), 0) << reader.errorText.toStdString();

    // A second database for the same backend, prepared but not populated, so the rows counted in
    // it come from this write alone.
    MigrationDatabase target(GetParam(), QStringLiteral("2.2"));
    QString error;
    ASSERT_TRUE(target.prepare(&error)) << error.toStdString();
    // Makes inserts fail on a condition of the new row. With 5 blocks the writer stores timeIdx 0,
    // 1 and 2, fails at 3 and does not go on to 4, hence the count of 3 below. An empty text means
    // that the condition was set up.
    ASSERT_EQ(target.failInserts(QStringLiteral("vireonix_aEEGResults"), QStringLiteral("NEW.timeIdx = 3")), QString());
    DatabaseWriter_2_2 writer(&target.connection());
    s_PatientMigrationPlan plan;
    // Maps -1, the id of a marker without a montage, to itself, so that such markers find an
    // entry.
    plan.idMaps->montageIdMap = {{-1, -1}};
    EXPECT_EQ(writer.writePatientData(patient, plan, MigrationProgress()), -1);
    // Only the beginning is compared, because the text that follows comes from the driver and
    // differs between backends.
    EXPECT_TRUE(writer.errorText.startsWith(QStringLiteral("Insert query failed.\nError: "))) << writer.errorText.toStdString();
    EXPECT_EQ(target.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_aEEGResults")).toInt(), 3); // timeIdx 0 to 2 stay

    // A dead connection: the select text with the driver's.
    target.connection().closeDatabase();
    DatabaseReader_2_2 deadReader(&target.connection());
    // Filled beforehand with a 7 to show that a failing read empties the list and leaves no old
    // ids in it for the caller to work with.
    std::vector<int> ids{7};
    EXPECT_FALSE(deadReader.readPatientIDs(ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(deadReader.errorText.startsWith(QStringLiteral("Select query failed.\nError: ")))
        << deadReader.errorText.toStdString();
}

// Reading keeps what the database holds: records of the reader's layout, blocks ascending,
// defaults for missing optional rows, NULL numbers as 0, markers of unknown types left out;
// progress every hundred rows, counts in hundreds.
TEST_P(MigrationOperations, ReadingAndProgress)
{
    populate(QStringLiteral("2.2"), 250, 250);
    db->exec(QStringLiteral("UPDATE vireonix_markers SET rating = NULL WHERE sessionWorkUpId = %1").arg(fixture.viewerSession));
    // Adds a 251st marker to the plug-in's session, but of a type that does not exist. The
    // expected 250 below shows that it is left out without making the read fail.
    db->insert(QStringLiteral("vireonix_markers"), {QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId")},
               {99999, fixture.pluginSession}, QStringLiteral("markerid"));
    DatabaseReader_2_2 reader(&db->connection());
    s_Vireonix_Patient_2_2 patient;
    patient.patientID = fixture.fullPatient;
    Progress read;
    ASSERT_EQ(reader.readFullPatient(patient, read.function()), 0) << reader.errorText.toStdString();
    // A text comes after each full hundred, so 250 blocks give 100 and 200, and the remaining 50
    // give none.
    EXPECT_EQ(read.texts.filter(QStringLiteral("Read AEEG blocks ")),
              (QStringList{"Read AEEG blocks 100 ...", "Read AEEG blocks 200 ..."}));
    EXPECT_EQ(read.texts.filter(QStringLiteral("Read sleep blocks ")).size(), 2);
    EXPECT_EQ(read.texts.filter(QStringLiteral("Read markers ")),
              (QStringList{"Read markers 100 ...", "Read markers 200 ..."})); // the viewer's session reports none

    ASSERT_EQ(patient.result->sessions.size(), 4u);
    auto& plugin = *patient.result->sessions.at(QStringLiteral("VireonixPlugin"));
    // The map holds its sessions by a pointer to the 2.0 base, so a cast is the way to see that
    // the reader has created the 2.2 type.
    EXPECT_NE(dynamic_cast<s_Vireonix_SessionsWorkedUp_2_2*>(&plugin), nullptr);
    EXPECT_EQ(plugin.markers.size(), 250u); // the unknown type's marker is not read
    ASSERT_EQ(plugin.aeegBlocks.size(), 250u);
    // Each position has to equal its timeIdx, which covers the ascending order as well as gaps and
    // duplicates.
    for (size_t i = 0; i < plugin.aeegBlocks.size(); ++i)
        ASSERT_EQ(plugin.aeegBlocks[i]->timeIdx, int(i));
    const auto& first = *plugin.markers.begin()->second;
    EXPECT_NE(dynamic_cast<const s_Vireonix_markers_2_2*>(&first), nullptr);
    EXPECT_EQ(first.montageName, QString()); // montage -1
    EXPECT_EQ(first.images->eegImages.size(), 2u);
    EXPECT_FALSE(first.images->spectrogramImage.isEmpty());
    // The sixth marker in key order has no image rows. It still has an images object, whose ids
    // keep the default of -1, so the pointer can be used without a null check.
    const auto& noImages = *std::next(plugin.markers.begin(), 5)->second;
    EXPECT_EQ(noImages.images->eegImageInfoID, -1);
    EXPECT_EQ(noImages.images->markerID, -1);
    // These are the markers of the viewer's session, whose ratings were set to NULL at the start
    // of the test.
    for (const auto& marker : patient.result->sessions.at(QStringLiteral("CorvaneVireonix"))->markers)
        EXPECT_EQ(marker.second->rating, 0);
    auto* sleep = dynamic_cast<s_Vireonix_SessionsWorkedUp_2_2*>(patient.result->sessions.at(QStringLiteral("Somnograph")).get());
    ASSERT_NE(sleep, nullptr);
    EXPECT_EQ(sleep->sleepResultBlocks.size(), 250u);
    EXPECT_EQ(sleep->nocturnalSleeps.size(), 2u);
    EXPECT_TRUE(patient.result->sessions.at(QStringLiteral("OtherPlugin"))->markers.empty());
    EXPECT_EQ(patient.implant->startTimeOfFileLastReceived, QStringLiteral("2026-03-14 21:00:00"));
    EXPECT_EQ(patient.lastName, QStringLiteral("O'Neill"));

    // A patient without report or sessions keeps the defaults.
    s_Vireonix_Patient_2_2 bare;
    bare.patientID = fixture.patientWithoutSessions;
    // As part of a full read, a patient without sessions is fine and gives 0, while the same
    // session read called on its own returns -1.
    ASSERT_EQ(reader.readFullPatient(bare, MigrationProgress()), 0);
    EXPECT_EQ(bare.report->patientID, -1);
    EXPECT_TRUE(bare.result->sessions.empty());
    EXPECT_EQ(reader.readSessionsWorkedUp(*bare.result, MigrationProgress()), -1); // alone it still fails

    // Counts in hundreds: 250 blocks -> 2; the steps of the patient.
    EXPECT_EQ(reader.countAEEGBlocks(fixture.pluginSession), 2);
    // The count is divided by a hundred and cut off, so a session with fewer than 100 markers
    // gives 0 and adds no steps.
    EXPECT_EQ(reader.countMarkers(fixture.viewerSession), 0);
    // The expression comes to 2 * 6 + 4 = 16 steps.
    EXPECT_EQ(reader.countPatientProgressSteps(fixture.fullPatient), 2 * (0 + 2 + 2 + 2) + 2 * 2);

    // Writing reports after positions 0, 100, 200 (blocks) and after 100, 200 markers.
    MigrationDatabase target(GetParam(), QStringLiteral("2.2"));
    QString error;
    ASSERT_TRUE(target.prepare(&error)) << error.toStdString();
    DatabaseWriter_2_2 writer(&target.connection());
    s_PatientMigrationPlan plan;
    plan.idMaps->montageIdMap = {{-1, -1}};
    // A collector of its own keeps the writer's texts apart from those gathered while reading.
    Progress written;
    ASSERT_EQ(writer.writePatientData(patient, plan, written.function()), 0) << writer.errorText.toStdString();
    EXPECT_EQ(written.texts.filter(QStringLiteral("Written AEEG blocks ")),
              (QStringList{"Written AEEG blocks 0 ...", "Written AEEG blocks 100 ...", "Written AEEG blocks 200 ..."}));
    EXPECT_EQ(written.texts.filter(QStringLiteral("Written markers ")),
              (QStringList{"Written markers 100 ...", "Written markers 200 ..."}));
    // Marker types missing from the id map are written as 0, the ACNS rows on the new keys.
    EXPECT_EQ(target.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers WHERE markertypeid <> 0")).toInt(), 0);
    // The join finds an ACNS row only if its marker id and its session id both lead to the same
    // marker row in the target. A row that still carried keys from the source would normally drop
    // out, and the count would fall short of 25.
    EXPECT_EQ(target.scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_ACNSMarkers a INNER JOIN vireonix_markers m "
                                           "ON m.markerid = a.textmarkerID AND m.sessionWorkUpId = a.sessionWorkUpID"))
                  .toInt(),
              25);
}

// Runs every MigrationOperations test once for each backend, under names such as
// Backends/MigrationOperations.ReadingAndProgress/Firebird.
INSTANTIATE_TEST_SUITE_P(Backends, MigrationOperations,
                         ::testing::Values(MigrationBackend::Firebird, MigrationBackend::MariaDb), backendName);

// A populated database backed up and restored through the current engine's gbak comes back
// with every row.
TEST(MigrationFirebirdTools, BackupAndRestoreKeepEveryRow)
{
    std::unique_ptr<MigrationDatabase> db;
    VX_PREPARE_MIGRATION_DATABASE(db, MigrationBackend::Firebird, QStringLiteral("2.2"));
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*db, fixture, &error, 20, 20)) << error.toStdString();
    // For Firebird, host holds the folder with its closing slash and databaseName the file, so
    // joining them gives the full path. The copies are placed in the same folder.
    const QString path = db->args().host + db->args().databaseName;
    // Closed before the backup so that the test's own connection no longer holds the file. The
    // object itself stays alive, as its args are still needed.
    db->connection().closeDatabase();
    const QString backup = db->args().host + QStringLiteral("copy.FBK");
    const QString restored = db->args().host + QStringLiteral("restored.FDB");
    ASSERT_TRUE(FirebirdBackupToolBase::backupDatabase(path, backup, nullptr, QString()));
    ASSERT_TRUE(restoreDatabaseWithCurrentTool(backup, restored, nullptr));

    // The same access data with another file name, so both databases are opened in the same way.
    DBConnectionArgs restoredArgs = db->args();
    restoredArgs.databaseName = QStringLiteral("restored.FDB");
    DatabaseConn original;
    DatabaseConn copy;
    // Both connections are open at the same time, so each gets a name of its own.
    ASSERT_TRUE(original.openDatabase(db->args(), QStringLiteral("BackupOriginal"), true)) << original.lastErrorText().toStdString();
    ASSERT_TRUE(copy.openDatabase(restoredArgs, QStringLiteral("BackupRestored"), true)) << copy.lastErrorText().toStdString();
    const QString differences = compareTables(original, copy);
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();
    // A comparison of two empty databases would also find no differences, so the number is checked
    // as well. It is 25 and not 20 because the count passed to the fixture covers the plug-in's
    // session, while other sessions hold markers too.
    EXPECT_EQ(canonicalRows(copy, QStringLiteral("vireonix_markers")).size(), 25);
}
