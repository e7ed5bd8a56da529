// Imported button presses as the viewer's markers watcher shows them.

#include <vireonixpatientimporter/VireonixPatientImporter.h>

#include "MarkersTestSupport.h"
#include "MessageBoxAnswerer.h"
#include "MountFixture.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/Fixtures.h>
#include <testsupport/WaitFor.h>

#include <QDir>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own for the
// instantiation below.
class ImporterMarkersWatcherTest : public WatcherDatabaseTest
{
};

TEST_P(ImporterMarkersWatcherTest, ImportedPressesShowAsLockedMarkersOfTheirTypes)
{
    MountFixture mounts;
    vx::MountTable::setSystemTableForTests(&mounts.table());
    // A failed ASSERT returns early, so the global mount table is reset by a destructor. It is
    // declared after mounts and therefore runs before the table it points to is gone.
    struct Reset {
        ~Reset() { vx::MountTable::setSystemTableForTests(nullptr); }
    } reset;
    // All ratings and types are switched on so that no filter setting hides a marker.
    ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
                          "[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Approved=true\n"
                          "RatingFilters\\Rejected=true\nRatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\n"
                          "TypeFilters=All types\n"));
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    const int implant = db.insert("vireonix_implants", "implantID",
                                  {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                                  {p, QString("IMP-1"), 1, 1});
    // The two rows refer to each other, and the implant's ID is known only after its insert, so
    // the patient is updated last.
    ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET implantID = ? WHERE patientID = ?", {implant, p}));
    db.addSession(p, "CorvaneVireonix", "", "", "2026-01-01 00:00:00");

    // The importer refuses local drives unless the database is Firebird, so MariaDB needs the
    // folder on the share.
    const QString dir = mounts.path(GetParam() == Backend::MariaDB ? "share/in" : "disk/in");
    QDir().mkpath(dir);
    vx::fixture::EdfSpec spec = vx::fixture::rampSpec(vx::fixture::EdfKind::EdfPlusC, 2, 256, 10);
    // The first part has to equal the implantIDHalden inserted above, or the file would not belong
    // to this patient.
    spec.patient = "IMP-1 X X Fixture";
    spec.signalList[0].label = "EEG KX_P-KX_C";
    spec.signalList[1].label = "EEG KX_D-KX_C";
    // Three annotations, but only two are button presses. The mixed case of the second shows that
    // case does not matter, and "other" must not become a marker.
    spec.annotations = {{2.0, -1.0, "BUTTON PRESSED"}, {5.5, -1.0, "Button Double Pressed"}, {6.0, -1.0, "other"}};
    QString error;
    ASSERT_TRUE(vx::fixture::writeFileBytes(dir + "/a.edf", vx::fixture::buildEdf(spec, error), error));

    QWidget parent;
    VireonixPatientImporter importer(&parent);
    ASSERT_TRUE(importer.init(db.args()));
    {
        MessageBoxAnswerer boxes;
        // Answers the folder dialog that the slot opens.
        boxes.fileAnswers = QStringList{dir};
        importer.slot_openPatientImporter(p);
        ASSERT_EQ(importer.lastInsertedFilesCount(), 1) << boxes.describeAll();
    }

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    ASSERT_TRUE(waitUntil([&] { return watchers.base.patients()->hasPatientFiles(p); }));
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 2u; })) << w->getMarkers().size();
    const MarkerVector markers = w->getMarkers();
    QStringList names;
    for (const s_MarkerResult& m : markers) {
        names << m.markerTypeName;
        EXPECT_EQ(m.rating, 4);
        EXPECT_TRUE(m.isFromFile);
    }
    // Sorted so that the comparison does not depend on the order in which the watcher delivers the
    // markers.
    names.sort();
    EXPECT_EQ(names.join(","), "Patient-reported event,Status check");
}

// Runs the test once per backend, with the backend's name as readable suffix.
INSTANTIATE_TEST_SUITE_P(Backends, ImporterMarkersWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const auto& info) { return info.param == Backend::Firebird ? "Firebird" : "MariaDB"; });

} // namespace
