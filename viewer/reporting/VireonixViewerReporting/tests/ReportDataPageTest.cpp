// The report data page and its details host in the form's report page: refresh order, stop at
// the first failure, the caution label, clear-all and create-PDF with their boxes, the
// accessors, and the exemplar EEG images section.

#include "ReportFormFixture.h"

#include <vireonixviewerreporting/ExemplarSeizureWidget.h>
#include <vireonixviewerreporting/NocturnalSleepWidget.h>
#include <vireonixviewerreporting/ReportDataWidget.h>
#include <vireonixviewerreporting/ReportMarkersWidget.h>
#include <vireonixviewerreporting/ReportPrompts.h>
#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>
#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>
#include <vireonixviewerreporting/SleepStageWidget.h>

#include <QAbstractButton>
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include <testsupport/TempDataFolder.h>
#include <QMessageBox>
#include <QTimer>

#include <cmath>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolButton>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>
#include <qwt_symbol.h>

#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

using namespace vx::test;

namespace {

// Answers every box with a fixed button and records it.
class AnsweringPrompts : public ReportPrompts
{
public:
    // Starts as No, so a test that wants a box confirmed has to set Yes first. The value stays in
    // force for later boxes until it is changed.
    QMessageBox::StandardButton answer = QMessageBox::No;
    // One entry for each box in the order asked, as "title|text", so a test can compare both in a
    // single string.
    QStringList asked;
    // The offered buttons and the default button are ignored and `answer` is returned whatever the
    // box offers. A box that has just an OK button can thus get Yes or No back, so the calling
    // code must not depend on that value.
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << title + "|" + text;
        return answer;
    }
};

// Clicks the button with `text` of the next modal box once it is up; the box's text is kept.
void answerNextBox(const QString& buttonText, QString* boxText)
{
    // Call this before the click that opens the box: the click does not return while a modal box
    // is up, and the timer then fires inside the box's own event loop. The lambda holds a copy of
    // the pointer `boxText`, so the string it points to must live until the box is answered.
    QTimer::singleShot(50, [=] {
        // The cast gives null both when nothing modal is up and when the modal widget is no
        // message box. In either case another try is queued 50 ms later, without a limit, so a box
        // really has to open after the call.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(buttonText, boxText);
            return;
        }
        *boxText = box->windowTitle() + "|" + box->text();
        // Button texts can carry a mnemonic mark, as in "&Yes"; it is removed from a temporary
        // copy before comparing. If no text matches, nothing is clicked and the box stays open.
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == buttonText)
                QTest::mouseClick(b, Qt::LeftButton);
    });
}

// Fixture for the data page as it sits in the whole form. A test first writes its patient and
// markers to the database, then calls openPage(), then refreshes through the edit widget, which
// passes the periods on to the page by signal.
class ReportDataPageTest : public ReportFormTest
{
protected:
    // A patient over ten days with seizures, one of them not rated yet, and exemplar images.
    int patient()
    {
        const int p = tenDayPatient();
        // The markers hang on the session, not on the patient, so the session's ID is read back
        // and kept for the marker() and sleepRow() calls of the tests.
        session = db.value("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE patientID = ?", {p}).toInt();
        marker("User seizure marker", session, "2024-03-02 10:00:00", "2024-03-02 10:01:00");
        // The last argument is the rating, and 0 stands for not rated yet. This seizure of 8 March
        // lies in the current period: it brings up the caution but is left out of the seizure
        // counts. Its ID is kept so that a test can rate it later.
        unrated = marker("Seizure-Vireonix", session, "2024-03-08 10:00:00", "2024-03-08 10:01:00", 0);
        return p;
    }
    // `markers` is the number of markers in the database by then: two from patient() plus one for
    // each marker() call of the test. Three more calls make it 5. A patient made with
    // tenDayPatient() alone has 0.
    ReportDataWidget* openPage(int p, size_t markers)
    {
        startWatchers(p, markers);
        edit = ui.reportEditWidget;
        // EXPECT and not ASSERT, because this function returns a value and the ASSERT macros need
        // a void function. A failed init therefore marks the test as failed but does not end it
        // here.
        EXPECT_TRUE(edit->init(watchers->base.patients(), &openHandler()));
        ReportDataWidget* page = ui.reportDataWidget;
        EXPECT_TRUE(page->init(watchers->markers(), watchers->base.sleeps(), handler.get()));
        // This connection is what lets edit->refreshView() fill the page. Both widgets live in the
        // same thread, so the slot runs inside that call and the tests can check labels as soon as
        // it returns.
        QObject::connect(edit, &ReportEditWidget::sig_refreshView, page, &ReportDataWidget::slot_refreshView);
        // The page gets a pointer to the fixture's member, which outlives the test body. From here
        // on no real box opens unless a test passes nullptr instead.
        page->setPrompts(&prompts);
        return page;
    }

    ReportDataWidget* page() const { return ui.reportDataWidget; }

    // Both are set by patient(). Tests that call tenDayPatient() directly leave them at -1 and
    // must not use them.
    int session = -1, unrated = -1;
    ReportEditWidget* edit = nullptr;
    AnsweringPrompts prompts;
};

TEST_P(ReportDataPageTest, RefreshFillsThePageAndCautionsAboutUnratedSeizures)
{
    const int p = patient();
    // The marker of 5 March is inserted before that of 3 March, so insertion order and time order
    // differ. The exemplars below can then come out right just by sorting on the begin time.
    const int a = marker("Seizure-Vireonix", session, "2024-03-05 14:07:09.250", "2024-03-05 14:08:00", 2);
    // The comment holds markup on purpose: further down it has to appear as the literal
    // characters.
    const int b = marker("Seizure-Vireonix", session, "2024-03-03 08:00:00", "2024-03-03 08:01:00", 2, "", "<b>c</b>");
    const int c = marker("Seizure-Vireonix", session, "2024-03-09 08:00:00", "2024-03-09 08:01:00", 2);
    imageSeries(a, {{0, jpegOf(Qt::red)}, {1, jpegOf(Qt::blue)}});
    imageSeries(b, {{0, jpegOf(Qt::green)}});
    imageSeries(c, {{0, jpegOf(Qt::green)}});
    // The first marker alone gets a spectrogram, in an odd size of 60 by 30, so that the exemplar
    // with one can be told from those without.
    spectrogram(a, jpegOf(Qt::cyan, 60, 30));
    ReportDataWidget* page = openPage(p, 5);
    QSignalSpy errors(page, &ReportDataWidget::sig_sendGUIError);
    ASSERT_TRUE(edit->refreshView(p));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(page->getRefPeriodBegin(), D(3, 1));
    EXPECT_EQ(page->getCurPeriodEnd(), D(3, 11));
    QLabel* caution = label("noRatedMarkerCautionLbl");
    EXPECT_TRUE(caution->isVisible());
    EXPECT_TRUE(caution->text().contains("warning.png\" width=\"14\" height=\"14\"> The selected periods contain markers "
                                         "that have not been rated yet.</html>"));
    EXPECT_EQ(label("reportForPatientIdTitleLbl")->text(), "Report for patient ID A");
    // Three in the reference period: the user marker of 2 March and the seizures of 3 and 5 March.
    // The current period has one, of 9 March, as the unrated seizure of 8 March does not count.
    EXPECT_EQ(page->getReferenceSeizuresText(), "3");
    EXPECT_EQ(page->getCurrentSeizuresText(), "1");
    // Trend codes as the tests show them: 1 for a fall, here from three to one, 2 for a rise, 0
    // for no change and 3 where there is no trend to give.
    EXPECT_EQ(page->getSeizureTrend(0), 1);
    EXPECT_EQ(page->getUsageTrend(7), 3);
    EXPECT_EQ(page->getImplantLocationText(), "Left");
    EXPECT_EQ(ui.nocturnalSleepWidget->getCategories(), (QStringList{"Sleep", "WASO", "REM", "N1", "N2", "N3"}));
    EXPECT_EQ(ui.sleepStageWidget->getCategories(), ui.nocturnalSleepWidget->getCategories());

    // Exemplars: the reference period's two by begin time, then the current period's one.
    const auto& exemplars = ui.markerEEGsWidget->exemplars();
    // ASSERT, because the lines below index the list without a check of their own.
    ASSERT_EQ(exemplars.size(), 3u);
    auto text = [&](int i, const char* name) { return exemplars[i]->findChild<QLabel*>(name)->text(); };
    EXPECT_TRUE(text(0, "exemplarSeizureTitleLbl").contains("color:#2c5269;\">Activity 1 - Reference period"));
    EXPECT_TRUE(text(1, "exemplarSeizureTitleLbl").contains("Activity 2 - Reference period"));
    EXPECT_TRUE(text(2, "exemplarSeizureTitleLbl").contains("color:#00aaff;\">Activity 1 - Current period"));
    EXPECT_EQ(text(0, "commentLbl"), "<b>c</b>");
    // With automatic text format the label would take the tags as markup and show a bold c. Plain
    // text keeps what the user typed.
    EXPECT_EQ(exemplars[0]->findChild<QLabel*>("commentLbl")->textFormat(), Qt::PlainText);
    EXPECT_EQ(text(1, "markerPositionLbl"), "2024-03-05");
    EXPECT_EQ(text(1, "markerPositionDescLbl"), "Date: ");
    EXPECT_EQ(text(1, "yResolutionLbl"), "<b>7</b> uV/mm");
    EXPECT_EQ(text(1, "markerTypeLbl"), "Seizure-Vireonix");
    auto* grid = ui.markerEEGsWidget->findChild<QGridLayout*>("markerEEGsLayout");
    // The list's order alone does not show what the user sees, so each exemplar is also looked up
    // at its row in the grid.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(grid->itemAtPosition(row, 0)->widget(), exemplars[size_t(row)]);
    auto* images = exemplars[1]->findChild<QVBoxLayout*>("eegImagesLayout");
    ASSERT_EQ(images->count(), 3) << "two EEG images and the spectrogram";
    EXPECT_EQ(images->stretch(1), 1);
    // The size proves that the picture is shown unscaled. The exemplar without a spectrogram must
    // have a null pixmap and not one left over from another marker.
    EXPECT_EQ(exemplars[1]->findChild<QLabel*>("spectrogramImageLbl")->pixmap(Qt::ReturnByValue).size(), QSize(60, 30));
    EXPECT_TRUE(exemplars[0]->findChild<QLabel*>("spectrogramImageLbl")->pixmap(Qt::ReturnByValue).isNull());
    // A QPointer turns null when its object is deleted, which lets the test see that an exemplar
    // is really destroyed and not just taken out of the layout.
    QPointer<ExemplarSeizureWidget> old = exemplars[0];

    // Other periods: every exemplar is replaced; no unrated seizure, no caution.
    QTest::qWait(0);
    auto* curBegin = date("reportCurrentPeriodBeginDateEdit");
    // The date is picked in the field's own calendar popup, shown for the moment of the choice, so
    // the change takes the route of a user's click instead of a direct call on the page.
    QWidget* popup = curBegin->calendarWidget()->window();
    popup->show();
    curBegin->calendarWidget()->setSelectedDate(D(3, 9));
    popup->hide();
    EXPECT_TRUE(old.isNull());
    // The current period now starts on 9 March and its exemplar is of that very day, so the count
    // stays at three while the widgets are new ones.
    EXPECT_EQ(ui.markerEEGsWidget->exemplars().size(), 3u);
    // The rating is written before the session's time stamp, so whoever reacts to the new time
    // stamp already finds rating 2 in the marker's row.
    db.exec("UPDATE vireonix_markers SET rating = 2 WHERE markerid = ?", {unrated});
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?",
            {"2024-03-12 00:00:09", session});
    // The page reads markers from the watchers and not from the database, so a refresh before the
    // watchers hold the new rating would still show the caution. A list in which the marker is
    // missing counts as not ready and the wait goes on.
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& m : watchers->markers()->getMarkers())
            if (m.markerId == unrated)
                return m.rating == 2;
        return false;
    }));
    ASSERT_TRUE(edit->refreshView(p));
    EXPECT_FALSE(caution->isVisible());
}

TEST_P(ReportDataPageTest, BoxesOfClearAllAndCreatePdf)
{
    const int p = patient();
    ReportDataWidget* page = openPage(p, 2);
    ASSERT_TRUE(edit->refreshView(p));
    // The spies come after the first refresh, so they count just what the clicks below send.
    QSignalSpy clear(page, &ReportDataWidget::sig_clearReportEditWidget);
    QSignalSpy pdf(page, &ReportDataWidget::sig_createPDFReport);
    auto* clearButton = window.findChild<QToolButton*>("clearAllToolBtn");
    auto* pdfButton = window.findChild<QToolButton*>("createPDFToolBtn");

    prompts.answer = QMessageBox::No;
    // An answer of No has to end the action: no signal may leave the page, since the receiver
    // would reset the report's fields.
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_TRUE(clear.isEmpty());
    prompts.answer = QMessageBox::Yes;
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(clear.size(), 1);
    EXPECT_EQ(prompts.asked.last(), "Vireonix reporting|Are you sure to proceed? If yes, all fields in the report will be "
                                    "set back to their default values.");
    prompts.asked.clear();
    // The fake still answers Yes here. The warning only informs, so the report is requested
    // whatever comes back.
    QTest::mouseClick(pdfButton, Qt::LeftButton);
    EXPECT_EQ(prompts.asked, (QStringList{"Vireonix reporting|The selected periods contain markers that have not been "
                                          "rated yet."}));
    EXPECT_EQ(pdf.size(), 1) << "the warning does not stop the report";

    // Periods without unrated seizures: no box.
    auto* refBegin = date("reportRefPeriodBeginDateEdit");
    auto* curEnd = date("reportCurrentPeriodEndDateEdit");
    // The current period is cut to end on 7 March, one day before the unrated seizure, which
    // leaves that seizure outside both periods. The reference period's begin is set to 1 March,
    // the value it already has for this patient.
    for (auto [field, day] : {std::pair{curEnd, D(3, 7)}, std::pair{refBegin, D(3, 1)}}) {
        QWidget* popup = field->calendarWidget()->window();
        popup->show();
        field->calendarWidget()->setSelectedDate(day);
        popup->hide();
    }
    // Emptied again so that the check below sees boxes of this click alone. The PDF spy is not
    // cleared, which is why its count goes from one to two.
    prompts.asked.clear();
    QTest::mouseClick(pdfButton, Qt::LeftButton);
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(pdf.size(), 2);
}

TEST_P(ReportDataPageTest, RealBoxesAnsweredWithTheMouse)
{
    const int p = patient();
    ReportDataWidget* page = openPage(p, 2);
    page->setPrompts(nullptr); // the real boxes
    ASSERT_TRUE(edit->refreshView(p));
    QSignalSpy clear(page, &ReportDataWidget::sig_clearReportEditWidget);
    QSignalSpy pdf(page, &ReportDataWidget::sig_createPDFReport);
    QString shown;
    // Queued before the click, since the click blocks until the box is closed. When it returns,
    // the box has been answered and `shown` is filled, so no further wait is needed.
    answerNextBox("No", &shown);
    QTest::mouseClick(window.findChild<QToolButton*>("clearAllToolBtn"), Qt::LeftButton);
    EXPECT_TRUE(shown.startsWith("Vireonix reporting|Are you sure to proceed?"));
    EXPECT_TRUE(clear.isEmpty());
    answerNextBox("Yes", &shown);
    QTest::mouseClick(window.findChild<QToolButton*>("clearAllToolBtn"), Qt::LeftButton);
    EXPECT_EQ(clear.size(), 1);

    // Without this, the text of the earlier box would still be there if no box opened at all.
    shown.clear();
    answerNextBox("OK", &shown);
    QTest::mouseClick(window.findChild<QToolButton*>("createPDFToolBtn"), Qt::LeftButton);
    EXPECT_EQ(shown, "Vireonix reporting|The selected periods contain markers that have not been rated yet.");
    EXPECT_EQ(pdf.size(), 1);
}

TEST_P(ReportDataPageTest, AFailedBlockStopsTheRefreshAndKeepsTheLastDates)
{
    const int p = patient();
    ReportDataWidget* page = openPage(p, 2);
    // A good refresh comes first, so that there are dates and counts for the failed one to leave
    // alone.
    ASSERT_TRUE(edit->refreshView(p));
    QSignalSpy errors(page, &ReportDataWidget::sig_sendGUIError);
    const QString seizures = label("refSeizuresSumLbl")->text();
    LogCapture log;
    // A patient without a record: the patient block fails after the details host; the
    // statistics block and the stored dates stay as they were.
    page->slot_refreshView(p + 100, 1, D(1, 1), D(1, 2), D(1, 3), D(1, 4), true);
    // The patient block, the first to fail, ends the refresh with a single error. Going on to
    // later blocks could add more errors and mix two patients' data on one page.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(log.contains("ReportDataWidget::slot_refreshView(): Function reportPatientInfoWidget->refreshView() "
                             "returned with error.",
                             QtCriticalMsg));
    // Neither the count nor the period has moved: the begin is still 1 March and not 1 January
    // from the failed call. The dates are thus stored after the blocks have succeeded, not on
    // entry.
    EXPECT_EQ(label("refSeizuresSumLbl")->text(), seizures);
    EXPECT_EQ(page->getRefPeriodBegin(), D(3, 1));

    // A data model without watchers cannot load.
    ReportDataWidget bare(nullptr);
    // A widget made in code and not by the form has none of the child widgets that init() looks up
    // by type, so it fails with a message from each level instead of running on with null
    // pointers.
    EXPECT_FALSE(bare.init(nullptr, nullptr, handler.get()));
    EXPECT_TRUE(log.contains("ReportDataWidget::initializeWidgets(): findChild<OBJ> returned with NULL.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("ReportDataWidget::init(): Function initializeWidgets() returned with error.", QtCriticalMsg));
    ReportMarkersWidget markers(nullptr);
    // The same for the exemplar section, which needs the grid layout that the form gives it. The
    // data model passed in is a valid one, so the missing layout is the cause of the failure.
    EXPECT_FALSE(markers.init(page->dataModel()));
    EXPECT_TRUE(log.contains("ReportMarkersWidget::init() - findChild<QGridLayout*> returned with NULL.", QtCriticalMsg));
}

TEST_P(ReportDataPageTest, AModelThatCannotLoadIsAGuiError)
{
    const int p = patient();
    // openPage() does not fit here, as it hands the page a marker watcher. The watchers are still
    // started because their sleep part is passed to init().
    startWatchers(p, 2);
    ReportDataWidget* page = ui.reportDataWidget;
    // init() accepts a missing marker watcher, and the lack of it shows up at the first refresh.
    // That is why success is asserted here and the error is expected from the slot.
    ASSERT_TRUE(page->init(nullptr, watchers->base.sleeps(), &openHandler()));
    QSignalSpy errors(page, &ReportDataWidget::sig_sendGUIError);
    LogCapture log;
    page->slot_refreshView(p, 1, D(3, 1), D(3, 2), D(3, 3), D(3, 4), true);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(log.contains("ReportDataWidget::slot_refreshView(): Could not update the statistic data.", QtCriticalMsg));
    // No refresh has succeeded yet, so the dates are still the invalid ones the page was created
    // with.
    EXPECT_FALSE(page->getRefPeriodBegin().isValid());
}


} // namespace

namespace {

// Counts the pixels whose three channel differences add up to less than 12. For the target 80,
// 210, 220 the pixel 83, 206, 224 differs by 3 + 4 + 4 = 11 and counts. The smoothed edges of a
// shape mostly fall outside, so the result is a little below its true area.
int pixelsOf(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 12;
        }
    return n;
}

TEST_P(ReportDataPageTest, NocturnalSeizuresTableBarsAndPrintExport)
{
    const int p = patient();
    // The five numbers after the times are seconds awake after sleep onset, in REM, N1, N2 and N3,
    // as the table of the sleep section test bears out: 1800 gives 30 minutes of REM.
    sleepRow(session, "2024-03-02 01:00:00", "2024-03-02 06:00:00", 600, 1800, 600, 4200, 1800, 0);
    sleepRow(session, "2024-03-08 01:00:00", "2024-03-08 06:00:00", 600, 1800, 600, 4200, 1800, 0);
    marker("Seizure-Vireonix", session, "2024-03-02 02:00:00", "2024-03-02 02:00:30", 2, "N2");
    // Three seizures in N2, at 2, 3 and 4 o'clock, each 30 seconds long. The fourth, at 5 o'clock,
    // lies within the same night but in stage Wake, so it must not be counted as nocturnal.
    for (const char* t : {"2024-03-08 02:00:00", "2024-03-08 03:00:00", "2024-03-08 04:00:00"})
        marker("Seizure-Vireonix", session, t, QString(t).replace(":00:00", ":00:30"), 2, "N2");
    marker("Seizure-Vireonix", session, "2024-03-08 05:00:00", "2024-03-08 05:00:30", 2, "Wake");
    openPage(p, 7);
    // Sleep rows reach the watchers apart from the markers that openPage() was told to expect, so
    // the test waits for both nights before it refreshes.
    ASSERT_TRUE(waitUntil([&] { return watchers->base.sleeps()->getNocturnalSleeps(at("2024-03-01 00:00:00"),
                                                                                    at("2024-03-12 00:00:00"), false).size() == 2; }));
    ASSERT_TRUE(edit->refreshView(p));
    QTest::qWait(50);

    // The current period's total of 4 is three in N2 plus one in Wake, and the nocturnal count is
    // the three. The reference total is 1 although the user marker of 2 March lies in that period
    // too: it has no sleep stage.
    const std::pair<const char*, const char*> texts[] = {
        {"totalSeizuresRefLbl", "1"}, {"totalSeizuresCurLbl", "4"}, {"nocturnalSeizuresRefLbl", "1"},
        {"nocturnalSeizuresCurLbl", "3"}, {"wakeSeizuresCurLbl", "1"}, {"n2SeizuresCurLbl", "3"},
        {"n3SeizuresRefLbl", "0"}, {"refNocSeizuresSumLbl", "1"}, {"curNocSeizuresSumLbl", "3"}};
    for (const auto& [name, text] : texts)
        EXPECT_EQ(label(name)->text(), text) << name;
    NocturnalSleepWidget* section = ui.nocturnalSleepWidget;
    // Index 0 is "Sleep", which rises from 1 to 3, and index 5 is "N3", which is 0 in both
    // periods. An index outside the categories, above or below, is answered with 3 and reads no
    // memory past the list.
    EXPECT_EQ(section->getTrend(0), 2);
    EXPECT_EQ(section->getTrend(5), 0);
    EXPECT_EQ(section->getTrend(7), 3);
    EXPECT_EQ(section->getTrend(-1), 3);
    EXPECT_EQ(page()->getNocturnalSleepTrend(0), 2) << "through the data page";
    EXPECT_EQ(page()->getNocturnalSleepTrend(7), 3);
    // Compared as images, because QPixmap has no comparison of its own.
    EXPECT_EQ(label("arrowNocSeizuresSumLbl")->pixmap(Qt::ReturnByValue).toImage(),
              SeizureDataManager::getTrendPixmap(2).toImage());
    EXPECT_EQ(label("refLbl")->styleSheet(), "QLabel { color : #003b6d; font-weight: bold;}");
    EXPECT_GE(section->valueAxis()->max(), 3 + 1) << "the largest bar (3) and 5 % more, rounded up";
    {
        // Counts are whole: every tick of the count axis stands at a whole number.
        const QtCharts::QValueAxis* counts = section->valueAxis();
        // A tick count n makes n - 1 steps. An axis from 0 to 4 with five ticks has steps of 1,
        // while six ticks would give 0.8 and labels between whole counts.
        const double step = (counts->max() - counts->min()) / (counts->tickCount() - 1);
        EXPECT_EQ(step, std::round(step)) << counts->min() << ".." << counts->max() << " in " << counts->tickCount();
        EXPECT_EQ(counts->min(), 0);
    }

    // The bars drawn: the current period's (three and one) outweigh the reference period's one.
    const QImage screen = section->chartView()->grab().toImage();
    const int current = pixelsOf(screen, QColor(80, 210, 220)), reference = pixelsOf(screen, QColor(75, 118, 153));
    EXPECT_GT(reference, 0);
    EXPECT_GT(current, 3 * reference);
    EXPECT_GT(pixelsOf(screen, QColor(240, 240, 240)), screen.width() * screen.height() / 3);

    QTemporaryDir out;
    const QString file = out.filePath("NocturnalSleep.svg");
    // Only a width is given; the height has to follow from the chart's own proportions, which is
    // checked below against the view box.
    page()->exportNocturnalSleepPlotToSvg(file, 1000);
    QSvgRenderer svg(file);
    ASSERT_TRUE(svg.isValid());
    // The size travels in millimetres: a pixel of rounding either way. The view box is the
    // print chart's layout size.
    EXPECT_NEAR(svg.defaultSize().width(), 1000, 1);
    EXPECT_EQ(svg.viewBox().topLeft(), QPoint(0, 0));
    ASSERT_GT(svg.viewBox().width(), 0);
    EXPECT_NEAR(svg.defaultSize().height(), int(1000.0 * svg.viewBox().height() / svg.viewBox().width()), 1);
    QImage printed(svg.defaultSize(), QImage::Format_RGB32);
    // Black underneath shows whether the file brings its own background: a transparent one would
    // leave the picture black and fail the count of white pixels.
    printed.fill(Qt::black);
    QPainter painter(&printed);
    svg.render(&painter);
    painter.end();
    EXPECT_GT(pixelsOf(printed, Qt::white), printed.width() * printed.height() / 3) << "white background";
    EXPECT_GT(pixelsOf(printed, QColor(80, 210, 220)), 0);
    // The screen's grey plot background must be gone from the print. One percent is left for
    // smoothed lines and letters that happen to hit the same grey.
    EXPECT_LT(pixelsOf(printed, QColor(240, 240, 240)), printed.width() * printed.height() / 100);
    // The screen look is back.
    EXPECT_EQ(section->valueAxis()->labelsFont().pointSize(), 8);
    EXPECT_TRUE(section->valueAxis()->titleFont().bold());
    EXPECT_EQ(section->chartView()->chart()->plotAreaBackgroundBrush().color(), QColor(240, 240, 240));
    // isVisibleTo() asks whether the label would show along with its section, so the result does
    // not depend on the state of the window around it.
    EXPECT_TRUE(label("refTextNocturnalPlotLegendLbl")->isVisibleTo(section));
}

TEST_P(ReportDataPageTest, SleepSectionTableBoxPlotsAndPrintExport)
{
    const int p = patient();
    sleepRow(session, "2024-03-08 01:00:00", "2024-03-08 06:00:00", 600, 1800, 600, 4200, 1800, 0);
    sleepRow(session, "2024-03-09 01:00:00", "2024-03-09 08:00:00", 1200, 3600, 1200, 9000, 3600, 0);
    marker("Sleep-daytime", session, "2024-03-08 14:00:00", "2024-03-08 14:20:00", 0);
    marker("Sleep-daytime", session, "2024-03-09 14:00:00", "2024-03-09 14:20:00", 0);
    openPage(p, 4);
    ASSERT_TRUE(waitUntil([&] { return !watchers->base.sleeps()->getNocturnalSleeps(at("2024-03-01 00:00:00"),
                                                                                     at("2024-03-12 00:00:00"), false).empty(); }));
    ASSERT_TRUE(edit->refreshView(p));
    QTest::qWait(50);
    {
        // The box plots' key is drawn with its captions: ink in its caption rows, under and over
        // the box, not a scaled picture.
        const QImage key = label("sleepLegend1Label")->grab().toImage();
        // Saves the key as a picture when the variable is set, for looking at it by eye. The
        // test's result does not depend on it.
        if (qEnvironmentVariableIsSet("VX_REPORT_SCREENSHOT"))
            key.save(qEnvironmentVariable("VX_REPORT_SCREENSHOT") + ".key.png");
        // Built up from single pixels of the box's exact grey, so it ends as the box's bounding
        // rectangle. It divides the key into rows above and below.
        QRect drawn;
        int above = 0, below = 0;
        for (int y = 0; y < key.height(); ++y)
            for (int x = 0; x < key.width(); ++x)
                if (key.pixelColor(x, y) == QColor(200, 200, 200))
                    drawn |= QRect(x, y, 1, 1);
        ASSERT_FALSE(drawn.isEmpty()) << "no box in the key";
        // Dark pixels are counted from two rows beyond the box on, which keeps its outline out of
        // the count. Above, they belong to the median's caption, below to the percentiles'
        // captions.
        for (int y = 0; y < key.height(); ++y)
            for (int x = 0; x < key.width(); ++x)
                if (key.pixelColor(x, y).lightness() < 100) {
                    above += y < drawn.top() - 1;
                    below += y > drawn.bottom() + 1;
                }
        EXPECT_GT(above, 10) << "no median caption";
        EXPECT_GT(below, 30) << "no percentile captions";
    }
    // The nights have 140 and 290 minutes of sleep, median 215, so 3h 35m. Shares are not taken of
    // the 6 hours between start and end but of sleep plus time awake: 215 of 230 minutes is 93 %,
    // 110 minutes of N2 are 48 %. Naps on two of the current period's five days give 40 %.
    const std::pair<const char*, const char*> texts[] = {
        {"daysOfRecordingSleepRefLbl", "6"},
        {"daysOfRecordingSleepCurLbl", "5"},
        {"medianNocturnalSleepPeriodTimeCurLbl", "6h 0m (100%)"},
        {"medianNocturnalSleepTimeCurLbl", "3h 35m (93%)"},
        {"medianWakeAfterSleepCurLbl", "15m (7%)"},
        {"medianRemCurLbl", "45m (20%)"},
        {"medianN2CurLbl", "1h 50m (48%)"},
        {"medianRemRefLbl", "0m (0%)"},
        {"percentageDaysWNapsCurLbl", "40%"},
        {"percentageDaysWNapsRefLbl", "0%"},
        {"medianDurationNapsCurLbl", "20m"},
        {"curMedianNocSleepSumLbl", "3h 35m"},
        {"refMedianNocSleepSumLbl", "0m"},
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ(label(name)->text(), text) << name;
    SleepStageWidget* section = ui.sleepStageWidget;
    // Index 6 is still valid here, one past the six categories, and 7 is the first without a
    // trend. The nocturnal section's indexes must not be assumed to mean the same.
    EXPECT_EQ(section->getTrend(6), 2);
    EXPECT_EQ(section->getTrend(7), 3);
    EXPECT_EQ(page()->getSleepStageTrend(6), 2) << "through the data page";
    EXPECT_EQ(page()->getSleepStageTrend(9), 3);
    EXPECT_EQ(page()->getNapDaysPercentageTrend(), 2);
    EXPECT_EQ(page()->getMedianNapDurationTrend(), 2);
    EXPECT_EQ(section->getNapDaysPercentageTrend(), 2);
    EXPECT_EQ(section->getMedianNapDurationTrend(), 2);
    EXPECT_EQ(label("arrowMedianNocSleepSumLbl")->pixmap(Qt::ReturnByValue).toImage(),
              SeizureDataManager::getTrendPixmap(2).toImage());
    EXPECT_EQ(label("curPeriodSleepStageDescLbl")->styleSheet(), "QLabel { color : #05bfcd; font-weight: bold;}");
    ASSERT_NE(section->chartView(), nullptr);
    // Thirteen ticks make twelve steps. The same count is checked again after the export, which
    // shows that the print layout has not stayed on the screen's axis.
    EXPECT_EQ(section->valueAxis()->tickCount(), 13);
    // The boxes grow while the animation runs. A grab taken earlier could catch them nearly flat
    // and find too few pixels of their colour.
    QTest::qWait(1200); // the series animation
    const QImage screen = section->chartView()->grab().toImage();
    EXPECT_GT(pixelsOf(screen, QColor(80, 210, 220)), 50) << "the current period's boxes";

    QTemporaryDir out;
    const QString file = out.filePath("SleepStageDistribution.svg");
    page()->exportSleepStagePlotToSvg(file, 800);
    QSvgRenderer svg(file);
    ASSERT_TRUE(svg.isValid());
    EXPECT_NEAR(svg.defaultSize().width(), 800, 1);
    EXPECT_EQ(svg.viewBox().topLeft(), QPoint(0, 0));
    // The print look narrows the chart: the view box is the plot's size as rendered.
    ASSERT_GT(svg.viewBox().width(), 0);
    // The height gets more room than the width, as it comes from a ratio of two rounded numbers.
    EXPECT_NEAR(svg.defaultSize().height(), 800.0 * svg.viewBox().height() / svg.viewBox().width(), 3);
    QImage printed(svg.defaultSize(), QImage::Format_RGB32);
    printed.fill(Qt::black);
    QPainter painter(&printed);
    svg.render(&painter);
    painter.end();
    EXPECT_GT(pixelsOf(printed, Qt::white), printed.width() * printed.height() / 3);
    EXPECT_GT(pixelsOf(printed, QColor(80, 210, 220)), 0);
    EXPECT_EQ(section->valueAxis()->tickCount(), 13) << "the screen look is back";
    EXPECT_EQ(section->valueAxis()->labelsFont().pointSize(), 8);
    EXPECT_TRUE(label("sleepLegend3Label")->isVisibleTo(section->window()));
    EXPECT_EQ(label("sleepLegend3Label")->text(), "Reference period");
}

namespace {

// The texts of an SVG file's text elements with their font sizes in pixels of the file's size.
QMap<QString, double> svgTexts(const QString& file)
{
    // Keyed by the text, so a caption that occurs twice is held once, with the size of its last
    // occurrence. A file that cannot be opened gives an empty map, which makes the callers'
    // look-ups fail.
    QMap<QString, double> texts;
    QFile svg(file);
    if (!svg.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&svg);
    double scale = 1; // file pixels per view-box unit
    while (!xml.atEnd()) {
        // False means that an element has ended and not that the file has, so the loop goes on in
        // order to leave nested groups. atEnd() also turns true on a malformed file, which ends
        // the loop.
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("svg")) {
            const QStringList box = xml.attributes().value("viewBox").toString().split(' ', Qt::SkipEmptyParts);
            // The width is in millimetres and is turned back into pixels at 90 per inch: about
            // 146.8 mm are 520 pixels. With a view box 1040 units wide the scale is 0.5, and a
            // font size of 40 is printed 20 pixels high.
            const double width = xml.attributes().value("width").toString().remove("mm").toDouble() / 25.4 * 90;
            if (box.size() == 4 && box[2].toDouble() > 0)
                scale = width / box[2].toDouble();
        } else if (xml.name() == QLatin1String("text")) {
            // Read before the text, because readElementText() moves the reader on to the closing
            // tag, where the attributes are no longer at hand.
            const double size = xml.attributes().value("font-size").toDouble() * scale;
            texts.insert(xml.readElementText(QXmlStreamReader::IncludeChildElements), size);
        }
    }
    return texts;
}

// Draws the file at its own size over black, so any white in the result was painted by the file
// itself.
QImage rendered(const QString& file)
{
    QSvgRenderer svg(file);
    QImage image(svg.defaultSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

} // namespace

// The PDF's charts are laid out for their slot in the report: in a small window and in a large
// one alike, every label is printed whole at a readable size, the boxes stand tall right after
// the refresh (while the screen chart still animates) and the files are the same.
TEST_P(ReportDataPageTest, PrintedSleepChartsAreTheSameWholeAndReadableInAnyWindow)
{
    const int p = patient();
    // Each period gets two nights of different length. With a single night all the quartiles would
    // coincide and the boxes would have no height to measure.
    sleepRow(session, "2024-03-02 01:00:00", "2024-03-02 07:00:00", 900, 2400, 900, 6000, 2400, 0);
    sleepRow(session, "2024-03-03 01:00:00", "2024-03-03 09:00:00", 1800, 4200, 1200, 10800, 4200, 0);
    sleepRow(session, "2024-03-08 01:00:00", "2024-03-08 06:00:00", 600, 1800, 600, 4200, 1800, 0);
    sleepRow(session, "2024-03-09 01:00:00", "2024-03-09 08:00:00", 1200, 3600, 1200, 9000, 3600, 0);
    marker("Seizure-Vireonix", session, "2024-03-02 02:00:00", "2024-03-02 02:00:30", 2, "REM");
    marker("Seizure-Vireonix", session, "2024-03-08 02:00:00", "2024-03-08 02:00:30", 2, "N2");
    marker("Seizure-Vireonix", session, "2024-03-09 05:00:00", "2024-03-09 05:00:30", 2, "Wake");
    openPage(p, 5);
    ASSERT_TRUE(waitUntil([&] { return watchers->base.sleeps()->getNocturnalSleeps(at("2024-03-01 00:00:00"),
                                                                                    at("2024-03-12 00:00:00"), false).size() == 4; }));
    // The report's chart slots are about 520 pixels wide.
    const int slot = 520;
    QTemporaryDir out;
    QImage sleepFirst, nocturnalFirst;
    for (const QSize windowSize : {QSize(900, 600), QSize(2048, 1400)}) {
        SCOPED_TRACE(windowSize.width());
        window.resize(windowSize);
        QTest::qWait(20);
        ASSERT_TRUE(edit->refreshView(p));
        const QString sleepFile = out.filePath("SleepStageDistribution.svg");
        const QString nocturnalFile = out.filePath("NocturnalSleep.svg");
        // There is no wait between refresh and export, unlike in the screen test: the print chart
        // must not depend on how far the screen's animation has come.
        page()->exportSleepStagePlotToSvg(sleepFile, slot);
        page()->exportNocturnalSleepPlotToSvg(nocturnalFile, slot);
        if (windowSize.width() > 1000) {
            QFile::copy(sleepFile, picturePath("PrintedSleepStages.svg"));
            QFile::copy(nocturnalFile, picturePath("PrintedNocturnalSleep.svg"));
        }

        const std::pair<QString, QStringList> charts[] = {
            {sleepFile, {"Sleep", "WASO", "REM", "N1", "N2", "N3", "Duration", "0h", "12h"}},
            {nocturnalFile, {"Sleep", "WASO", "REM", "N1", "N2", "N3", "Nocturnal electrographic seizures"}},
        };
        for (const auto& [file, labels] : charts) {
            SCOPED_TRACE(file.toStdString());
            const QMap<QString, double> texts = svgTexts(file);
            const QStringList all = texts.keys();
            // A missing text is reported with all the texts that were found. Its size then reads
            // as 0, so the second check fails along with the first.
            for (const QString& text : labels) {
                EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << all.join('|').toStdString();
                // The report draws a file pixel at 80 % of a 150-dpi pixel: 15 of them are 5.8 points.
                EXPECT_GE(texts.value(text), 15.0) << text.toStdString();
            }
            // Looks for both three dots and the single ellipsis character, as either can be the
            // sign of a shortened label.
            for (const QString& text : all)
                EXPECT_FALSE(text.contains("...") || text.contains(QChar(0x2026))) << "cut short: " << text.toStdString();
        }
        const QImage sleep = rendered(sleepFile), nocturnal = rendered(nocturnalFile);
        EXPECT_EQ(sleep.width(), slot);
        // Twelve boxes of some height: a flat box has no fill.
        EXPECT_GT(pixelsOf(sleep, QColor(80, 210, 220)), 800) << "the current period's boxes";
        EXPECT_GT(pixelsOf(sleep, QColor(75, 118, 153)), 800) << "the reference period's boxes";
        EXPECT_GT(pixelsOf(nocturnal, QColor(80, 210, 220)), 100);
        // The legend's room below the boxes is white.
        const int band = 130;
        ASSERT_GT(sleep.height(), band);
        // The lowest 120 rows are checked, leaving ten rows below the edge of the band for an axis
        // label's last pixels. Each pixel has to be white: the legend is put there later, and
        // anything drawn would show through.
        EXPECT_EQ(pixelsOf(sleep.copy(0, sleep.height() - band + 10, sleep.width(), band - 10), Qt::white),
                  sleep.width() * (band - 10));
        // The same pictures: a text pixel's shade may differ, as the process's glyph cache has
        // changed between the two renderings; a moved or resized element changes far more.
        auto differing = [](const QImage& a, const QImage& b) {
            // Pictures of different size count as different in every pixel, so the limit below is
            // sure to be exceeded and no pixel is read outside the smaller one.
            if (a.size() != b.size())
                return a.width() * a.height();
            int n = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                    n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90;
                }
            return n;
        };
        // The small window's pictures are kept and the large window's are held against them. Half
        // a percent of the pixels may differ, about 1000 in a picture of 520 by 400.
        if (sleepFirst.isNull()) {
            sleepFirst = sleep;
            nocturnalFirst = nocturnal;
        } else {
            EXPECT_LT(differing(sleep, sleepFirst), sleep.width() * sleep.height() / 200)
                << "the window's size shapes the sleep chart";
            EXPECT_LT(differing(nocturnal, nocturnalFirst), nocturnal.width() * nocturnal.height() / 200)
                << "the window's size shapes the nocturnal chart";
        }
    }
    window.resize(1600, 1000);
}

// Category names longer than the layout has room for (a translation) widen the print chart,
// which then prints its fonts smaller, instead of being cut; a name that never fits is logged.
// A file that cannot be written is logged too.
TEST_P(ReportDataPageTest, PrintedSleepChartGrowsForLongLabels)
{
    const int p = patient();
    sleepRow(session, "2024-03-08 01:00:00", "2024-03-08 06:00:00", 600, 1800, 600, 4200, 1800, 0);
    openPage(p, 2);
    ASSERT_TRUE(waitUntil([&] { return !watchers->base.sleeps()->getNocturnalSleeps(at("2024-03-01 00:00:00"),
                                                                                     at("2024-03-12 00:00:00"), false).empty(); }));
    QTemporaryDir out;
    const QString file = out.filePath("SleepStageDistribution.svg");
    SleepStageWidget* section = ui.sleepStageWidget;
    const auto exported = [&](const QStringList& categories) {
        section->setCategories(categories);
        EXPECT_TRUE(edit->refreshView(p));
        // The old file is removed first, so the view box returned can only come from this export.
        // If nothing is written, the renderer has no valid file and the checks on the size fail.
        QFile::remove(file);
        page()->exportSleepStagePlotToSvg(file, 520);
        return QSvgRenderer(file).viewBox();
    };
    const QRect english = exported({"Sleep", "WASO", "REM", "N1", "N2", "N3"});
    const QStringList longNames = {"Schlafperiode", "Wachliegen", "Traumschlaf", "Leichtschlaf", "Mittelschlaf", "Tiefschlaf"};
    // Starts after the export with short names, so it holds the messages of the long names and of
    // the failures that follow.
    LogCapture log;
    const QRect wide = exported(longNames);
    const QStringList texts = svgTexts(file).keys();
    for (const QString& name : longNames)
        EXPECT_TRUE(texts.contains(name)) << name.toStdString() << " in " << texts.join('|').toStdString();
    // The file's width in pixels stays 520 while its view box grows by more than a fifth. That is
    // how the longer names find room: everything is drawn on a larger area and printed smaller.
    EXPECT_GT(wide.width(), english.width() * 6 / 5);
    EXPECT_NEAR(double(wide.height()) / wide.width(), double(english.height()) / english.width(), 0.01)
        << "the file keeps its proportions";
    EXPECT_FALSE(log.contains("cut short"));

    // A name of 300 letters is beyond what the chart grows for. The export still has to write its
    // file and leaves a warning, so a report is not lost over one label.
    exported({QString(300, 'S'), "WASO", "REM", "N1", "N2", "N3"});
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(log.contains("is printed cut short", QtWarningMsg)) << log.joined().toStdString();

    // The folder "missing" does not exist and opening a file for writing does not create folders,
    // so this is a path that surely fails.
    page()->exportSleepStagePlotToSvg(out.filePath("missing/SleepStageDistribution.svg"), 520);
    EXPECT_TRUE(log.contains("Cannot write the chart file", QtWarningMsg)) << log.joined().toStdString();
    section->setCategories({"Sleep", "WASO", "REM", "N1", "N2", "N3"});
}

TEST(SleepStageFormats, DurationsAndShares)
{
    EXPECT_EQ(SleepStageWidget::formatDuration(8 + 13 / 60.0), "8h 13m");
    EXPECT_EQ(SleepStageWidget::formatDuration(0.75), "45m");
    double code = 0;
    EXPECT_EQ(SleepStageWidget::formatDuration(1.9999, &code), "1h 60m");
    EXPECT_DOUBLE_EQ(code, 1.6);
    EXPECT_EQ(SleepStageWidget::formatDurationWithShare(8 + 13 / 60.0, 8 + 13 / 60.0, true), "8h 13m (100%)");
    // A quarter of an hour is 3.125 % of eight hours and is shown as 3 %.
    EXPECT_EQ(SleepStageWidget::formatDurationWithShare(0.25, 8.0, true), "15m (3%)");
    // A patient without any sleep has a total of 0. The share must then be 0 % and not the result
    // of a division by zero.
    EXPECT_EQ(SleepStageWidget::formatDurationWithShare(0, 0, true), "0m (0%)");
}

// The colour drawn at an angle (clockwise from 12 o'clock) and a fraction of the radius of a
// polar chart's plot area.
QColor polarPixel(QtCharts::QChartView* view, const QImage& image, double degrees, double fraction)
{
    const QRectF area = view->chart()->plotArea();
    // Sine gives x and minus cosine gives y, since y grows downwards on the screen: 0 degrees
    // points up and 90 degrees to the right.
    const double r = std::min(area.width(), area.height()) / 2 * fraction, a = degrees * M_PI / 180.0;
    const QPointF scenePoint = area.center() + QPointF(r * std::sin(a), -r * std::cos(a));
    // The point goes from the chart to the scene and then to the view. `image` must be a grab of
    // this same view at its present size, or the pixel read belongs to another place.
    const QPoint p = view->mapFromScene(view->chart()->mapToScene(scenePoint));
    return image.pixelColor(p);
}

// The bounding box of the pixels near a colour.
QRect colouredBox(const QImage& image, QColor colour, int tolerance = 60)
{
    // Starts empty and grows by each matching pixel. If none matches, it stays empty with width
    // and height 0, so a check for a minimum size fails as it should. The tolerance is much wider
    // than in pixelsOf() to take in blended colours.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST_P(ReportDataPageTest, PeriodicityWedgesLinesAndExports)
{
    const int p = patient();
    marker("Seizure-Vireonix", session, "2024-03-08 07:00:00", "2024-03-08 07:00:30", 2);
    marker("Seizure-Vireonix", session, "2024-03-08 07:30:00", "2024-03-08 07:30:30", 2);
    openPage(p, 4);
    ASSERT_TRUE(edit->refreshView(p));
    SeizurePeriodicityWidget* section = ui.seizurePeridiocityPlotsWidget;
    // Eight parts of three hours each; true asks for the current period. Both seizures, at 7:00
    // and 7:30, fall in the third part, 6 to 9 o'clock, hence 100 there. The reference period's
    // one at 10:00 falls in the fourth. The week below starts on Monday, so Friday is index 4.
    EXPECT_EQ(section->dailyShares(true), (QList<double>{0, 0, 100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(section->dailyShares(false), (QList<double>{0, 0, 0, 100, 0, 0, 0, 0}));
    EXPECT_EQ(section->weeklyShares(true), (QList<double>{0, 0, 0, 0, 100, 0, 0})) << "Friday";
    EXPECT_EQ(section->weeklyShares(false), (QList<double>{0, 0, 0, 0, 0, 100, 0})) << "Saturday";
    EXPECT_EQ(label("seizureNumberLabel")->text(), "Reference period total electrographic seizures (100%) = 1\n"
                                                   "Current period total electrographic seizures (100%) = 2");
    ASSERT_TRUE(edit->refreshView(p));
    // Two periods times eight parts are the sixteen wedges. The page has been refreshed twice by
    // now, so old series that were not removed would double the number; the same holds for the two
    // axes.
    EXPECT_EQ(section->dailyChartView()->chart()->series().size(), 18) << "two lines and sixteen wedges, once";
    EXPECT_EQ(section->dailyChartView()->chart()->axes().size(), 2);

    QTest::qWait(100);
    QtCharts::QChartView* daily = section->dailyChartView();
    const QImage image = daily->grab().toImage();
    // The angles are the middles of three parts: 90 to 135 degrees is 6 to 9 o'clock, 135 to 180
    // is 9 to 12 and 0 to 45 is midnight to 3, where there was no seizure.
    const QColor current = polarPixel(daily, image, 112.5, 0.6), reference = polarPixel(daily, image, 157.5, 0.6),
                 empty = polarPixel(daily, image, 22.5, 0.6);
    // The wedges are tested by the distance between channels and not for an exact colour, as the
    // shade drawn depends on what lies beneath it.
    EXPECT_GT(current.green() - current.red(), 80) << current.name().toStdString();
    EXPECT_GT(current.blue() - current.red(), 80) << current.name().toStdString();
    EXPECT_LT(reference.red(), 130) << reference.name().toStdString();
    EXPECT_GT(reference.blue() - reference.red(), 40) << reference.name().toStdString();
    EXPECT_GT(empty.red(), 200) << "no wedge between 0 and 45: " << empty.name().toStdString();
    // The legend's samples show the colours the charts draw: steel blue for the reference period,
    // cyan for the current one.
    {
        const struct
        {
            const char* sample;
            QColor colour;
        } samples[] = {{"refSampleLineLbl", QColor(75, 118, 153)},
                       {"curSampleLineLbl", QColor(80, 210, 220)},
                       {"refSampleBoxLbl", reference},
                       {"curSampleBoxLbl", current}};
        for (const auto& s : samples) {
            QLabel* sample = label(s.sample);
            ASSERT_TRUE(sample) << s.sample;
            // The middle of the sample is taken, away from its border. For the two boxes the
            // expected colours are the ones just read from the chart, so legend and chart cannot
            // drift apart unnoticed.
            const QImage picture = sample->grab().toImage();
            const QColor shown = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            const int distance = std::abs(shown.red() - s.colour.red()) + std::abs(shown.green() - s.colour.green()) +
                                 std::abs(shown.blue() - s.colour.blue());
            EXPECT_LE(distance, 40) << s.sample << ": " << shown.name().toStdString() << " beside the chart's "
                                    << s.colour.name().toStdString();
        }
    }
    // Both charts fill the section's height beside the legend, and follow the page when it grows.
    for (QtCharts::QChartView* view : {section->dailyChartView(), section->weeklyChartView()}) {
        const QRectF area = view->chart()->plotArea();
        EXPECT_GT(std::min(area.width(), area.height()), 0.5 * section->height())
            << area.width() << " x " << area.height() << " in a section of " << section->width() << " x "
            << section->height();
    }
    // A refresh while the page is hidden and not laid out does not keep the section at that size.
    const QSize laidOut = section->size();
    // Shrinking the hidden section imitates a page that has not been laid out yet. Once the window
    // is shown the layout has to bring the section back to its former size, which it could not do
    // if the refresh had fixed the small one.
    window.hide();
    section->resize(200, 100);
    ASSERT_TRUE(edit->refreshView(p));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    EXPECT_EQ(section->size(), laidOut) << "the section's size was frozen";

    // A picture of the filled data page for a developer's eye (VX_REPORT_SCREENSHOT=<file.png>).
    if (qEnvironmentVariableIsSet("VX_REPORT_SCREENSHOT")) {
        ui.reportDataWidget->resize(1400, 2600);
        QTest::qWait(300);
        ui.reportDataWidget->grab().save(qEnvironmentVariable("VX_REPORT_SCREENSHOT"));
    }
    QTemporaryDir out;
    // A side given as 0 is worked out from the other one. The height of 300 leads to a width of
    // about 312 and the width of 626 to a height of about 600, the same proportions both times.
    page()->exportPeriodicityDailyPlotToSvg(out.filePath("DailyPeriodicity.svg"), 0, 300);
    page()->exportPeriodicityWeeklyPlotToSvg(out.filePath("WeeklyPeriodicity.svg"), 626, 0);
    QSvgRenderer dailySvg(out.filePath("DailyPeriodicity.svg")), weeklySvg(out.filePath("WeeklyPeriodicity.svg"));
    ASSERT_TRUE(dailySvg.isValid() && weeklySvg.isValid());
    EXPECT_NEAR(dailySvg.defaultSize().width(), 312, 1);
    EXPECT_NEAR(dailySvg.defaultSize().height(), 300, 1);
    EXPECT_NEAR(weeklySvg.defaultSize().width(), 626, 1);
    EXPECT_NEAR(weeklySvg.defaultSize().height(), 600, 1);
    // The exported chart is laid out for the file: its wedge of 100 % reaches the circle's edge
    // at the file's size, whatever the screen's chart measures.
    for (QSvgRenderer* svg : {&dailySvg, &weeklySvg}) {
        QImage picture(svg->defaultSize(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        svg->render(&painter);
        painter.end();
        // The current wedges' colour over white.
        const QRect wedge = colouredBox(picture, QColor(80, 210, 220));
        // One period's wedge of 100 % spans the whole radius, up to about half the picture's
        // height. Asking for a quarter leaves room for labels and margins but fails if the plot is
        // drawn small in a corner.
        EXPECT_GT(std::max(wedge.width(), wedge.height()), picture.height() / 4)
            << "wedge " << wedge.width() << " x " << wedge.height() << " in " << picture.width() << " x "
            << picture.height();
    }
    EXPECT_EQ(daily->backgroundBrush().color(), QColor(240, 240, 240));
    // The four strings are filled by reference. The first is held against the label on the page,
    // so the report prints the same legend text as the screen shows.
    QString a, b, c, d;
    page()->getPeriodicityPlotLegendTexts(a, b, c, d);
    EXPECT_EQ(a, label("curSampleLineDescLbl")->text());
}

TEST_P(ReportDataPageTest, SeizuresOverTimeColumnsGapMarksAndExport)
{
    const int p = patient();
    marker("Seizure-Vireonix", session, "2024-03-06 12:00:00", "2024-03-06 12:00:30", 2); // in the gap
    // Exactly midnight is the edge case of the time axis: the mark belongs at the top of 9 March's
    // column and not at the bottom of the day before.
    marker("Seizure-Vireonix", session, "2024-03-09 00:00:00", "2024-03-09 00:00:30", 2);
    openPage(p, 4);
    // The time-of-day axis gives its unit, as the hours it counts.
    EXPECT_EQ(ui.seizuresOverTimeWidget->periodsPlot()->axisTitle(QwtPlot::yLeft).text(), "Time of day [h]");
    ASSERT_TRUE(edit->refreshView(p));
    // Reference 2024-03-01 to 03-05, current 03-08 to 03-10: days 5 and 6 are the gap.
    for (auto [name, day] : {std::pair{"reportRefPeriodEndDateEdit", D(3, 5)},
                             std::pair{"reportCurrentPeriodBeginDateEdit", D(3, 8)},
                             std::pair{"reportCurrentPeriodEndDateEdit", D(3, 10)}}) {
        QDateEdit* field = date(name);
        QWidget* popup = field->calendarWidget()->window();
        popup->show();
        field->calendarWidget()->setSelectedDate(day);
        popup->hide();
    }
    // The x values below are counted in days from 1 March, so they hold for these periods alone
    // and the test stops if the dates were not taken over.
    ASSERT_EQ(page()->getCurPeriodBegin(), D(3, 8));
    SeizuresOverTimeWidget* section = ui.seizuresOverTimeWidget;
    QwtPlot* periods = section->periodsPlot();
    QwtPlot* rate = section->ratePlot();
    EXPECT_EQ(periods->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10);
    EXPECT_EQ(rate->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10);
    QList<double> separatorX;
    // The gap runs from the end of 5 March, x = 5, to the begin of 8 March, x = 7, and each border
    // appears twice. The cast relies on the list holding plot markers and nothing else.
    for (QwtPlotItem* item : section->separatorItems())
        separatorX << static_cast<QwtPlotMarker*>(item)->xValue();
    EXPECT_EQ(separatorX, (QList<double>{7, 7, 5, 5}));

    // Marks: the reference seizure in black, the gap seizure grey, the one at 00:00 at the top.
    ASSERT_EQ(section->eventMarkers().size(), 3u);
    // Marks sit in the middle of their day's column, so 2 March is at 1.5. Halves are exact in
    // floating point, which is why they can serve as keys. The unrated seizure of 8 March has no
    // mark.
    std::map<double, QColor> colourAtX;
    for (QwtPlotItem* item : section->eventMarkers()) {
        auto* m = static_cast<QwtPlotMarker*>(item);
        colourAtX[m->xValue()] = m->symbol()->pen().color();
        if (m->xValue() == 8.5) {
            // The axis runs downwards through the day: y is 24 minus the hour, so midnight stands
            // at 24 and 10:00 at 14.
            EXPECT_DOUBLE_EQ(m->yValue(), 24);
        }
    }
    // A look-up of a mark that is missing adds an invalid colour, which is unequal to the expected
    // one, so this also checks that the mark exists.
    EXPECT_EQ(colourAtX[1.5], QColor(Qt::black));
    EXPECT_EQ(colourAtX[5.5], QColor(64, 64, 64));

    // Grabbed columns: recorded weekdays grey, the gap faded over them.
    QTest::qWait(50);
    periods->replot();
    const QImage canvas = periods->canvas()->grab().toImage();
    // Turns a day and an hour into a pixel of the grabbed canvas. It hides the fixture's at(),
    // which makes a time from a string, for the rest of this test.
    auto at = [&](double day, double hour) {
        return canvas.pixelColor(int(periods->transform(QwtPlot::xBottom, day)),
                                 int(periods->transform(QwtPlot::yLeft, 24 - hour)));
    };
    EXPECT_NEAR(at(3.5, 14).red(), 212, 6) << "Monday 03-04, recorded";
    EXPECT_GT(at(5.5, 14).red(), 232) << "gap day 03-06, shaded";
    EXPECT_NEAR(at(0.5, 5).red(), 255, 3) << "03-01 before the recording began: no data";
    const QImage rateCanvas = rate->canvas()->grab().toImage();
    const int gapX = int(rate->transform(QwtPlot::xBottom, 5.5)), refX = int(rate->transform(QwtPlot::xBottom, 3.5));
    const int midY = rateCanvas.height() / 2;
    // Compared with a normal day in the same picture and not with a fixed shade, at the middle
    // height of both columns.
    EXPECT_GT(rateCanvas.pixelColor(gapX, midY).red(), rateCanvas.pixelColor(refX, midY).red())
        << "the gap faded on the rate chart too";

    QTemporaryDir out;
    const QString file = out.filePath("SeizuresOverTime.svg");
    page()->exportSeizuresOverTimeToSvg(file, 1200, 500);
    QSvgRenderer svg(file);
    ASSERT_TRUE(svg.isValid());
    // The view box is the section's own size on the screen, while the file's size is the 1200 by
    // 500 asked for. The picture is therefore the section scaled to fit.
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, section->width(), section->height()));
    QImage printed(1200, 500, QImage::Format_RGB32);
    printed.fill(Qt::black);
    QPainter painter(&printed);
    svg.render(&painter);
    painter.end();
    EXPECT_GT(pixelsOf(printed, Qt::white), printed.width() * printed.height() / 4) << "the print look is white";
    int legendEntries = 0;
    // Counts the plot markers that are flagged for the legend. The flags and the grey background
    // have to be as before the export, since the same plot is drawn on the screen and in the file.
    for (QwtPlotItem* item : periods->itemList())
        legendEntries += item->testItemAttribute(QwtPlotItem::Legend) && item->rtti() == QwtPlotItem::Rtti_PlotMarker;
    EXPECT_EQ(legendEntries, 6) << "the legend is back after the export";
    EXPECT_EQ(periods->canvasBackground().color(), QColor(240, 240, 240));
}

} // namespace

namespace {
// Without this the parameterised tests would not run for any database. The last argument turns the
// backend into the test's name suffix, so it has to return letters, digits or underscores. The
// test after it is included as well, because the instances are made when the run starts and not at
// this line.
INSTANTIATE_TEST_SUITE_P(Backends, ReportDataPageTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });
} // namespace

TEST_P(ReportDataPageTest, SeizuresOverTimeOfAPatientWithoutMarkersDrawsAndExports)
{
    // This patient has a recording but no markers, so the plots have nothing to take a largest
    // value or a mark from. Drawing and exporting must still give a picture and a valid file.
    const int p = tenDayPatient();
    openPage(p, 0);
    ASSERT_TRUE(edit->refreshView(p));
    QwtPlot* periods = ui.seizuresOverTimeWidget->periodsPlot();
    periods->replot();
    EXPECT_FALSE(periods->canvas()->grab().toImage().isNull());
    QTemporaryDir out;
    const QString file = out.filePath("SeizuresOverTime.svg");
    page()->exportSeizuresOverTimeToSvg(file, 1200, 500);
    EXPECT_TRUE(QSvgRenderer(file).isValid());
}
