/*
 * Checks how the marker types watcher joins the rows of the marker type table with the viewer's
 * settings file, and that it publishes only when the joined result differs. One long test changes
 * the two sources in turn, with the count of markerTypes events as its running state: each stage
 * starts from the count the stage before has left. It runs once per database backend.
 */
#include "WatcherTestSupport.h"

#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

class MarkerTypesWatcherTest : public WatcherDatabaseTest
{
protected:
    void writeViewerFile(const QByteArray& text)
    {
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), text));
    }
    int typeEvents() const { return rec.count("markerTypes"); }

    Recorder rec;
};

} // namespace

TEST_P(MarkerTypesWatcherTest, MergesTheTableWithTheViewerFileAndPublishesOnlyChanges)
{
    WatcherSet watchers(rec);
    DBMarkerTypesWatcher* w = watchers.markerTypes();
    watchers.connectAll(db.args());
    ASSERT_TRUE(waitUntil([&] { return typeEvents() == 1; }));
    MarkerTypeMap types = w->getMarkerTypes();
    ASSERT_EQ(types.count("Seizure-Vireonix"), 1u);
    // Before this test writes the viewer file the name carries an asterisk; it is expected to go
    // once the file names the type, as checked further down.
    EXPECT_EQ(types["Seizure-Vireonix"].name, "Seizure-Vireonix*");
    EXPECT_GT(types["Seizure-Vireonix"].markerTypeId, 0);
    EXPECT_EQ(types.count("Sleep-nocturnal"), 1u);
    settle(2200);
    EXPECT_EQ(typeEvents(), 1); // unchanged polls stay silent

    db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
              {"FourParts", 1, "10,20,30,40", "allChannels"});
    db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
              {"Seizure-tonic", 0, "1,x,3", ""});
    // The two rows are committed one after the other: a poll between them publishes twice.
    ASSERT_TRUE(waitUntil([&] {
        // The wait looks at the map and not at the event count, since the count cannot tell which
        // of the two rows a poll has seen.
        const MarkerTypeMap t = w->getMarkerTypes();
        return t.count("FourParts") == 1 && t.count("Seizure-tonic") == 1;
    }));
    settle(1500);
    // Taken from the run, because one or two publications are both right here; the later stages
    // count on from it.
    const int afterInserts = typeEvents();
    EXPECT_GE(afterInserts, 2);
    EXPECT_LE(afterInserts, 3);
    types = w->getMarkerTypes();
    // Four parts are no colour and give black, while in 1,x,3 only the unreadable part becomes 0.
    EXPECT_EQ(types["FourParts"].color, QColor(0, 0, 0));
    EXPECT_TRUE(types["FourParts"].isDefaultUndefined);
    EXPECT_EQ(types["Seizure-tonic"].color, QColor(1, 0, 3));

    writeViewerFile("[MarkerTypes]\n"
                    "PluginMarkerTypes\\Seizure-Vireonix\\Color=200,0,0\n"
                    "PluginMarkerTypes\\Seizure-Vireonix\\SelectionType=allChannels\n"
                    "UserMarkerTypes\\user%20seizure%20MARKER\\Color=0,0,255\n"
                    "UserMarkerTypes\\FourParts\\Color=1,2,3\n"
                    "XLTEK\\Spike\\Color=5,6,7\n"
                    "ZOther\\Spike\\Color=8,9,10\n"
                    "XML\\external%20xml\\Color=1,1,1\n");
    ASSERT_TRUE(waitUntil([&] { return typeEvents() == afterInserts + 1; }));
    // The pause gives later polls the chance to publish the unchanged file again, which they must
    // not do.
    settle(1500);
    EXPECT_EQ(typeEvents(), afterInserts + 1);
    types = w->getMarkerTypes();
    const s_markerType vireonix = types["Seizure-Vireonix"];
    EXPECT_EQ(vireonix.name, "Seizure-Vireonix");
    EXPECT_GT(vireonix.markerTypeId, 0);
    EXPECT_EQ(vireonix.color, QColor(200, 0, 0));
    EXPECT_EQ(vireonix.selectionType, "allChannels");
    EXPECT_TRUE(types["user seizure MARKER"].isDefaultUndefined);
    // A user type that only the file knows has the id -1, a type of a file format 0, and a row of
    // the table its positive id.
    EXPECT_EQ(types["user seizure MARKER"].markerTypeId, -1);
    EXPECT_FALSE(types["FourParts"].isDefaultUndefined); // the file's rule wins
    EXPECT_TRUE(types["FourParts"].selectionType.isEmpty());
    const s_markerType spike = types["Spike"];
    EXPECT_FALSE(spike.isFileFormatType); // the later category is not a file format
    EXPECT_EQ(spike.fileFormat, "XLTEK");
    EXPECT_EQ(spike.color, QColor(8, 9, 10));
    EXPECT_EQ(types["external xml"].markerTypeId, 0);
    EXPECT_TRUE(types["external xml"].isFileFormatType);
    EXPECT_EQ(types["external xml"].fileFormat, "XML");

    // In the three filter arguments, as used here, 1 asks for a property, 0 for its absence, and
    // -1 leaves it open.
    const MarkerTypeMap plugins = w->getMarkerTypesFiltered(1, -1, -1);
    EXPECT_EQ(plugins.count("Seizure-tonic"), 1u); // built in, not in the file
    EXPECT_EQ(plugins.count("Seizure-Vireonix"), 1u);
    EXPECT_EQ(plugins.count("FourParts"), 0u);
    const MarkerTypeMap notPlugins = w->getMarkerTypesFiltered(0, -1, -1);
    EXPECT_EQ(notPlugins.count("Seizure-tonic"), 0u);
    EXPECT_EQ(notPlugins.count("FourParts"), 1u);
    EXPECT_EQ(w->getMarkerTypesFiltered(-1, 1, -1).size(), 1u); // "external xml"
    EXPECT_EQ(w->getMarkerTypesFiltered(-1, -1, 1).count("FourParts"), 1u);

    // A reopening publishes once more.
    emit w->sig_disconnectFromDatabase();
    emit w->sig_connectToDatabase(db.args());
    ASSERT_TRUE(waitUntil([&] { return typeEvents() == afterInserts + 2; }));
    EXPECT_EQ(rec.count("dbError"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, MarkerTypesWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
