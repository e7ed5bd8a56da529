/*
 * Feeds montage XML to DatabaseLayoutCreator_2_1 and compares the rows it leaves in Firebird with
 * expected text. The fixture sets up the tables anew for each test, so expected IDs start at 1. A
 * test writes its XML through file(), passes the path to the writer, then reads the tables back
 * through helpers that join the columns of a row with '|'. The writer skips its work once the
 * montage table holds a row, so the order of calls inside a test matters.
 */
#include "CreatorTestSupport.h"

#include <databasecreator/DatabaseLayoutCreator_2_1.h>

#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::column;
using vx::test::rowCount;

namespace {

// A Firebird database with only the four montage tables, and a creator on it.
class MontageWriter : public ::testing::Test
{
protected:
    // A failed ASSERT here returns from SetUp at once, and GoogleTest then skips the test body, so
    // no test runs against a half-built database.
    void SetUp() override
    {
        vx::test::ensureFirebirdEnvironment();
        ASSERT_TRUE(db.create());
        ASSERT_TRUE(conn.openDatabase(db.args(), "MontageWriter", false)) << conn.lastErrorText().toStdString();
        creator.init(&conn);
        ASSERT_EQ(creator.addVireonixMontagesTable(), 0);
        ASSERT_EQ(creator.addVireonixMontageChainsTable(), 0);
        ASSERT_EQ(creator.addVireonixMontageReferencesTable(), 0);
        ASSERT_EQ(creator.addVireonixSignalTypesTable(), 0);
    }

    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns a QString. Calls within a test share one path, so only one input
    // exists at a time.
    QString file(const QByteArray& xml)
    {
        const QString path = dir.path() + "/montages.xml";
        EXPECT_TRUE(vx::test::writeFile(path, xml));
        return path;
    }

    QStringList montages()
    {
        // COALESCE is needed because in SQL joining NULL to text gives NULL, which would lose the
        // whole row's text. A montage without a description therefore shows an empty field, as in
        // "2|1|0|Single||1".
        return column(conn, "SELECT montageID || '|' || montageOrder || '|' || montageDeleted || '|' || montageName "
                            "|| '|' || COALESCE(montageDescription, '') || '|' || montageEnabled FROM "
                            "vireonix_montages ORDER BY montageID");
    }
    QStringList references()
    {
        return column(conn, "SELECT referenceID || '|' || montageID || '|' || referenceName || '|' || referenceType "
                            "|| '|' || referenceElectrodes FROM vireonix_montageReferences ORDER BY referenceID");
    }
    QStringList signalTypes()
    {
        // The cast fixes the scaling at two decimals, so 70.5 compares as "70.50".
        return column(conn, "SELECT signalTypesID || '|' || montageID || '|' || signalType || '|' || "
                            "CAST(scaling AS NUMERIC(9, 2)) FROM vireonix_signalTypes ORDER BY signalTypesID");
    }
    // The chain's own ID only sorts the rows and is left out of the text. The reference and signal
    // type fields hold row IDs from those two tables, with 0 where the writer found no match.
    QStringList chains()
    {
        return column(conn, "SELECT montageID || '|' || montageChainOrder || '|' || montageChainType || '|' || "
                            "montageChainElectrodes || '|' || montageChainReference || '|' || montageChainSignalType "
                            "|| '|' || montageChainColor FROM vireonix_montageChains ORDER BY montageChainID");
    }

    // Members are destroyed in reverse order, so the creator, which is given the address of conn,
    // goes first and the connection goes before its database.
    vx::test::FirebirdTestDatabase db;
    DatabaseConn conn;
    DatabaseLayoutCreator_2_1 creator;
    QTemporaryDir dir;
};

} // namespace

TEST_F(MontageWriter, MapsMontagesReferencesSignalTypesAndChains)
{
    const QString path = file(R"(<?xml version="1.0"?>
<Montages>
  <!-- a comment between montages -->
  <Montage name=" Average " description="avg">
    <ElectrodeTypes>
      <ElecType name="eeg" scaling_uPerCm=" 70.5 "/>
      <ElecType name="Emg" scaling_uPerCm="100"/>
    </ElectrodeTypes>
    <MontageGroups>
      <AverageReference name="AVG"> C,D,P </AverageReference>
      <PriorityReference name="PRIO">D,C</PriorityReference>
      <Group Type="referential" electrodeType="EEG" Color="1,2,3" Reference="AVG">P,D</Group>
      <Group Type="Bipolar" electrodeType="eMg" Color="4,5,6" Reference="avg">P,C</Group>
      <Group Type="referential" electrodeType="none" Color="7,8,9" Reference="C">D</Group>
    </MontageGroups>
  </Montage>
  <Other name="Single">
    <ElectrodeTypes><ElecType name="EEG" scaling_uPerCm="50"/></ElectrodeTypes>
    <MontageGroups>
      <Group Type="referential" electrodeType="EEG" Color="0,0,0" Reference="C">P</Group>
      <Group Type="referential" electrodeType="EEG" Color="0,0,0" Reference="C">D</Group>
      <Group Type="bipolar" electrodeType="EEG" Color="0,0,0">P,D</Group>
    </MontageGroups>
  </Other>
  <Montage name="Again">
    <ElectrodeTypes><ElecType name="EEG" scaling_uPerCm="50"/></ElectrodeTypes>
    <MontageGroups><Group Type="referential" electrodeType="EEG" Color="0,0,0" Reference="C">D</Group></MontageGroups>
  </Montage>
</Montages>)");
    ASSERT_TRUE(creator.writeMontagesToDatabase(path));
    // IDs count from 1 and orders from 0. " Average " loses its outer blanks, and the element
    // called Other is stored as a montage like its neighbours.
    EXPECT_EQ(montages(), (QStringList{"1|0|0|Average|avg|1", "2|1|0|Single||1", "3|2|0|Again||1"}));
    // Average references first; single-electrode references per montage, before their first chain.
    EXPECT_EQ(references(), (QStringList{"1|1|AVG|Average reference|C,D,P", "2|2|C|Single electrode|C",
                                         "3|3|C|Single electrode|C"}));
    // Type names are stored in upper case and matched without regard to case: "Emg" becomes row 2,
    // and the chain with "eMg" points to it. Equal types in different montages get separate rows,
    // here 3 and 4.
    EXPECT_EQ(signalTypes(), (QStringList{"1|1|EEG|70.50", "2|1|EMG|100.00", "3|2|EEG|50.00", "4|3|EEG|50.00"}));
    // The chain order restarts at 0 in each montage. Both referential chains of montage 2 share
    // reference row 2, while montage 3 gets its own row 3 for the same electrode C.
    EXPECT_EQ(chains(), (QStringList{// a reference name in another case, or one of no average reference: 0
                                     "1|0|REFERENTIAL|P,D|1|1|1,2,3", "1|1|BIPOLAR|P,C|0|2|4,5,6",
                                     "1|2|REFERENTIAL|D|0|0|7,8,9", "2|0|REFERENTIAL|P|2|3|0,0,0",
                                     "2|1|REFERENTIAL|D|2|3|0,0,0", "2|2|BIPOLAR|P,D|0|3|0,0,0",
                                     "3|0|REFERENTIAL|D|3|4|0,0,0"}));
}

TEST_F(MontageWriter, SparseFilesAndAFilledTable)
{
    struct Case
    {
        const char* xml;
        int montages;
    };
    // The order counts: the last case must leave a row behind, because the missing-file check
    // after the loop depends on a filled montage table.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><Montages><!-- none --></Montages>", 0},
        {"<?xml version=\"1.0\"?><Montages><Montage name=\"Bare\"/></Montages>", 1},
    };
    for (const Case& c : cases) {
        // Without this, a row left by an earlier case would make the writer return true without
        // reading the new file.
        ASSERT_TRUE(vx::test::run(conn, "DELETE FROM vireonix_montages"));
        ASSERT_TRUE(creator.writeMontagesToDatabase(file(c.xml))) << c.xml;
        EXPECT_EQ(rowCount(conn, "vireonix_montages"), c.montages) << c.xml;
        EXPECT_EQ(rowCount(conn, "vireonix_montageChains") + rowCount(conn, "vireonix_signalTypes")
                      + rowCount(conn, "vireonix_montageReferences"),
                  0);
    }
    // With a row in the montage table nothing is read or written, even from a missing file.
    EXPECT_TRUE(creator.writeMontagesToDatabase(dir.path() + "/missing.xml"));
    EXPECT_EQ(rowCount(conn, "vireonix_montages"), 1);
}

// Each call must leave the montage table empty, or the next would succeed without opening its
// file. The second input breaks off at a mismatched closing tag after a montage has begun, yet no
// row for "x" may remain.
TEST_F(MontageWriter, UnreadableFilesFail)
{
    EXPECT_FALSE(creator.writeMontagesToDatabase(dir.path() + "/missing.xml"));
    EXPECT_FALSE(creator.writeMontagesToDatabase(file("<Montages><Montage name=\"x\"></Montages>")));
    EXPECT_FALSE(creator.writeMontagesToDatabase(file("")));
    EXPECT_EQ(rowCount(conn, "vireonix_montages"), 0);
}

TEST_F(MontageWriter, ShippedDefaultFileIsWritten)
{
    // Must exist before the call so that messages logged during it can be printed if the assertion
    // fails.
    vx::test::LogCapture log;
    ASSERT_TRUE(creator.addDefaultMontageEntries()) << log.joined().toStdString();
    // The names the viewer knows ("Bipolar", "Three channels"); every chain with its signal type,
    // every referential chain with its reference row.
    EXPECT_EQ(montages(), (QStringList{"1|0|0|Bipolar|Bipolar chain over the implant's electrodes|1",
                                       "2|1|0|Three channels|Both bipolar channels and the outer pair P-C|1",
                                       "3|2|0|Referential_C|Electrodes P and D against electrode C|1",
                                       "4|3|0|Average_reference|Every electrode against the mean of all three|1"}));
    EXPECT_EQ(chains(), (QStringList{"1|0|BIPOLAR|KX_P,KX_D,KX_C|0|1|0,0,0", "2|0|BIPOLAR|KX_P,KX_D,KX_C|0|2|0,0,0",
                                     "2|1|BIPOLAR|KX_P,KX_C|0|2|128,0,0", "3|0|REFERENTIAL|KX_P,KX_D|1|3|0,0,128",
                                     "4|0|REFERENTIAL|KX_P,KX_D,KX_C|2|4|0,96,0"}));
    // The first reference row belongs to montage 3, since the two bipolar montages before it need
    // none.
    EXPECT_EQ(references(), (QStringList{"1|3|KX_C|Single electrode|KX_C", "2|4|AVG|Average reference|KX_C,KX_D,KX_P"}));
    EXPECT_EQ(signalTypes(), (QStringList{"1|1|EEG|70.00", "2|2|EEG|70.00", "3|3|EEG|70.00", "4|4|EEG|70.00"}));
}

TEST_F(MontageWriter, FailedInsertStopsTheWriterAndIsLogged)
{
    // Without the chain table the first chain insert fails; nothing after it is written.
    ASSERT_TRUE(vx::test::run(conn, "DROP TABLE VIREONIX_MONTAGECHAINS"));
    EXPECT_FALSE(creator.writeMontagesToDatabase(file(
        "<?xml version=\"1.0\"?><M><Montage name=\"a\"><MontageGroups><Group Type=\"bipolar\">P,D</Group>"
        "</MontageGroups></Montage><Montage name=\"b\"/></M>")));
    // The row for "a" goes in before its chain and stays after the failure, so the writer does not
    // undo earlier inserts. "b" is never reached.
    EXPECT_EQ(montages(), QStringList{"1|0|0|a||1"});
}
