// The main window opens a patient's report from the patient page's "Open Report": a patient with
// more than two calendar days of recordings lands on the report page with its figures; one with
// two days gets the information and stays on the patient page.

#include "WatcherTestSupport.h"

#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanager/PatientsTableModel.h>
#include <vireonixviewerreporting/ReportWidget.h>
#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChartView>

#include <memory>
#include <optional>

using vx::test::waitUntil;

namespace {

// Gives each test its own data folder, Firebird database and main window. A test first adds
// patients with patient(), then brings the window up with start(), and then drives it through real
// key and mouse events with openReport(). The window finds the database through the common
// settings, so SetUp must have written them before start() runs.
class WindowReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto settings = openCommonSettings();
        writeCommonConfigDefaults(*settings);
        registerCrossThreadTypes();
        // The hook captures this fixture, so TearDown has to clear it again; otherwise a later end
        // of the window would call into a destroyed object.
        VireonixWindow::setProcessEnd([this](int code) { endCode = code; });
        QString error;
        ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
        const QFileInfo file(db.firebirdFile());
        settings->setValue("DatabaseConfig/storageMode", "singleuser");
        settings->setValue("DatabaseConfig/DatabaseDriver", "QIBASE");
        // The database file is stored in two parts, the folder with a trailing slash and the bare
        // file name, so both settings must change together.
        settings->setValue("DatabaseConfig/DatabaseLocation", file.absolutePath() + "/");
        settings->setValue("DatabaseConfig/DatabaseName", file.fileName());
        // Writes the settings out now, so that another settings object opened on the same store
        // sees them.
        settings->sync();
    }
    void TearDown() override
    {
        // The window goes first, while the database, the data folder and the hook that records its
        // end code still exist.
        window.reset();
        VireonixWindow::setProcessEnd({});
    }
    // A patient recorded for `hours` from 2024-03-01 10:00, with one rated seizure on 2024-03-02.
    int patient(const QString& label, int hours)
    {
        const int p = db.addPatient(label, "2026-01-01 00:00:00");
        // The last argument grows by 256 for each second of recording: 240 hours give 240 * 3600 *
        // 256 = 221,184,000. The product is an int, so hours must stay at or below 2330.
        db.addFile(p, data.filePath(label + ".edf"), "2024-03-01 10:00:00", "256/1", hours * 3600 * 256);
        const int session = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-12 00:00:00",
                                          "2024-03-12 00:00:00");
        // The marker type is looked up by name, so the test does not depend on the number the
        // database gave it.
        const int type = db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?",
                                  {QString("Seizure-Vireonix")})
                             .toInt();
        // The values are matched to the columns by position, so a new column needs its value at
        // the same place in the second list.
        db.insert("vireonix_markers", "markerid",
                  {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                   "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                  {type, 3, session, QString("2024-03-02 10:00:00"), QString("2024-03-02 10:01:00"), QString(""), 1,
                   0, 0, 2, QString("2026-01-01 00:00:00"), QString(""), QString("")});
        return p;
    }
    // Returns false if init fails or the patient page is not visible within 30 seconds. The
    // connection arguments are left at their defaults.
    bool start()
    {
        window = std::make_unique<VireonixWindow>(data.dataFolder() + "/Velk", nullptr);
        if (!window->init(DBConnectionArgs()))
            return false;
        window->resize(1600, 1000);
        window->show();
        return waitUntil([&] { return window->patientManagerWidget->isVisible(); }, 30000);
    }
    // Finds the patient through the search field, selects its row and clicks "Open Report".
    void openReport(const QString& label)
    {
        // The assertions below leave this helper but not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        PatientManagerWidget* manager = window->patientManagerWidget;
        QLineEdit* search = manager->searchLineEdit;
        search->clear();
        QTest::keyClicks(search, label);
        QTest::keyClick(search, Qt::Key_Return);
        PatientsTableView* table = manager->patientsTableView;
        // Waits until the search has narrowed the table to one row, so the label must match one
        // patient alone. Row 0 is then the row to click.
        ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() == 1; }, 10000));
        const QModelIndex cell = table->model()->index(0, PatientsTableModel::COL_LABEL);
        ASSERT_EQ(cell.data().toString(), label);
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates, so the click is sent there and not to the table.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        auto* panel = manager->findChild<PatientInformationWidget*>("patientInformationWidget");
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(waitUntil([&] { return panel->generateReportBtn->isVisible(); }, 10000));
        QTest::mouseClick(panel->generateReportBtn, Qt::LeftButton);
    }
    // A missing label yields a readable placeholder, so a comparison fails with the label's name
    // instead of crashing on a null pointer.
    QString text(const char* name) const
    {
        auto* label = window->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("(no label %1)").arg(name);
    }

    // Members are destroyed in reverse order, so the folder outlives the database and the database
    // outlives the window.
    vx::test::TempDataFolder data;
    vx::test::WatchedDatabase db;
    std::unique_ptr<VireonixWindow> window;
    // Stays empty as long as the window has not asked for the process to end; the test checks this
    // last.
    std::optional<int> endCode;
};

} // namespace

TEST_F(WindowReportTest, OpenReportOfAPatientWithMoreThanTwoDaysShowsItsReport)
{
    patient("Short", 48);
    const int p = patient("Long", 240);
    ASSERT_TRUE(start());
    // Capturing starts after the window is up, so messages from its start do not count in the
    // checks below.
    vx::test::LogCapture log;

    // The rule's information (logged: the tests run without failure boxes).
    ASSERT_NO_FATAL_FAILURE(openReport("Short"));
    EXPECT_TRUE(log.contains("To open or modify a report you need at least two days of recorded data to be available."));
    EXPECT_TRUE(window->patientManagerWidget->isVisible());
    EXPECT_FALSE(window->reportingWidget->isVisible());

    ASSERT_NO_FATAL_FAILURE(openReport("Long"));
    ASSERT_TRUE(waitUntil([&] { return window->reportingWidget->isVisible(); }, 30000)) << log.joined().toStdString();
    EXPECT_FALSE(window->patientManagerWidget->isVisible());
    EXPECT_EQ(window->openPatientManagementViewBtn->text(), "Return to database");
    // The report row's default periods and the page's figures of this patient.
    EXPECT_EQ(window->findChild<QDateEdit*>("reportRefPeriodBeginDateEdit")->date(), QDate(2024, 3, 1));
    EXPECT_EQ(window->findChild<QDateEdit*>("reportCurrentPeriodEndDateEdit")->date(), QDate(2024, 3, 11));
    EXPECT_TRUE(text("reportForPatientIdTitleLbl").contains("Long")) << text("reportForPatientIdTitleLbl").toStdString();
    // 240 hours from 1 March 10:00 end on 11 March 10:00 and touch 11 calendar days. They split
    // into 6 reference days and 5 current days, and the seizure of 2 March falls into the
    // reference period, hence 1 and 0 below.
    EXPECT_EQ(text("refDaysTotalSumLbl"), "6");
    EXPECT_EQ(text("curDaysTotalSumLbl"), "5");
    EXPECT_EQ(text("refSeizuresSumLbl"), "1");
    EXPECT_EQ(text("curSeizuresSumLbl"), "0");
    // Opening the report has stored one row for this patient.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_Reports WHERE patientID = ?", {p}).toInt(), 1);

    // Both periodicity charts share the section's width.
    auto* periodicity = window->findChild<SeizurePeriodicityWidget*>("seizurePeridiocityPlotsWidget");
    ASSERT_NE(periodicity, nullptr);
    QCoreApplication::processEvents(); // pending layout requests
    const int daily = periodicity->dailyChartView()->width(), weekly = periodicity->weeklyChartView()->width();
    // The tolerance is a tenth of the daily chart's width: at 500 pixels the weekly chart may be
    // 450 to 550 wide.
    EXPECT_NEAR(weekly, daily, daily / 10) << daily << " " << weekly;
    // The variable's value is the path of the image file; without the variable nothing is written.
    if (qEnvironmentVariableIsSet("VX_REPORT_SCREENSHOT"))
        window->grab().save(qEnvironmentVariable("VX_REPORT_SCREENSHOT"));

    EXPECT_FALSE(log.contains("Report", QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_FALSE(endCode.has_value());
}
