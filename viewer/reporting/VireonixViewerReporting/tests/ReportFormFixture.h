/*
 * Builds the form of Ui::VireonixWindow on a plain QMainWindow and lets tests drive the report
 * widgets against database rows. A test adds a patient, then openEdit starts the watchers and
 * initialises the edit widget on them. What the form has stored is read back as texts through row
 * and periods.
 */
#pragma once

// The report page of the main window's form on a bare QMainWindow, over the real watchers.

#include "ReportingTestSupport.h"

#include <vireonixviewerreporting/ReportEditWidget.h>
#include <vireonixviewerreporting/ReportPatientInfoWidget.h>
#include <vireonixviewerreporting/ReportStatisticsWidget.h>
#include <vireonixviewerreporting/ReportTextEdit.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include "ui_VireonixWindow.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LogCapture.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>


// The main window's pictures (the implant icons).
inline void initMainWindowResources()
{
    // The macro declares an external function, so it must expand outside any namespace; hence this
    // helper stands before vx::test.
    Q_INIT_RESOURCE(VireonixViewerMainUI);
}

namespace vx::test {

inline QDate D(int month, int day)
{
    return QDate(2024, month, day);
}

// The protected paste path of the text field.
class PasteProbe : public ReportTextEdit
{
public:
    using ReportTextEdit::insertFromMimeData;
};

class ReportFormTest : public ReportingDatabaseTest
{
protected:
    void SetUp() override
    {
        ReportingDatabaseTest::SetUp();
        // A skip or failed assertion in the base SetUp only returns from that function, so it is
        // checked again here.
        if (IsSkipped() || HasFailure())
            return;
        initMainWindowResources();
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings));
        ui.setupUi(&window);
        window.resize(1600, 1000);
        window.show();
        ui.reportingWidget->show();
        ui.reportEditWidget->show();
    }
    void TearDown() override
    {
        // The window is a member and is destroyed only after TearDown, so the form still exists
        // while the base class tears down.
        window.hide();
        ReportingDatabaseTest::TearDown();
    }
    QDateEdit* date(const char* name) { return window.findChild<QDateEdit*>(name); }
    QLabel* label(const char* name) { return window.findChild<QLabel*>(name); }
    // The stored row of the patient, its nine texts.
    QStringList row(int reportID)
    {
        QStringList out;
        // The four period columns must stay first, because periods takes the first four entries.
        for (const char* column : {"referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd",
                                   "reportedBy", "indicationForTesting", "summaryOfFinding", "diagnosticSignificance",
                                   "clinicalComments"})
            out << db.value(QString("SELECT %1 FROM vireonix_Reports WHERE reportID = ?").arg(column), {reportID})
                       .toString();
        return out;
    }
    QStringList periods(int reportID) { return row(reportID).mid(0, 4); }
    // A patient recorded from 2024-03-01 10:00 to 2024-03-11 10:00.
    int tenDayPatient(const QString& label = "A")
    {
        const int p = db.addPatient(label, "2026-01-01 00:00:00");
        // 10 * 86400 seconds end on 11 March at 10:00, so the recording touches eleven calendar
        // dates.
        db.addFile(p, folder.filePath(label + ".edf"), "2024-03-01 10:00:00", "1/1", 10 * 86400);
        db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-12 00:00:00", "2024-03-12 00:00:00");
        return p;
    }
    ReportEditWidget* openEdit(int patientID, bool withFiles = true)
    {
        // Must come first: the init below takes its patients from the watchers started here.
        startWatchers(patientID, 0, withFiles);
        ReportEditWidget* edit = ui.reportEditWidget;
        EXPECT_TRUE(edit->init(watchers->base.patients(), &openHandler()));
        return edit;
    }
    // Removes the newest emission from the spy, so a second call gives the one before it.
    static QList<QVariant> refreshArgs(QSignalSpy& spy) { return spy.isEmpty() ? QList<QVariant>() : spy.takeLast(); }
    // A pick in the shown calendar popup of a date field.
    static void pick(QDateEdit* edit, QDate day)
    {
        // Needs a field with its calendar popup enabled, otherwise there is no calendar to ask for
        // its window.
        QWidget* popup = edit->calendarWidget()->window();
        popup->show();
        edit->calendarWidget()->setSelectedDate(day);
        popup->hide();
    }

    QMainWindow window;
    // Holds plain pointers to widgets that the window owns.
    Ui::VireonixWindow ui;
};

} // namespace vx::test
