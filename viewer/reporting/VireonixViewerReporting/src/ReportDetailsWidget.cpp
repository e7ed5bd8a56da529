/*
 * Drives five child widgets of a report as one unit. init() looks them up by object name, hands
 * each the same data manager and relays one error signal; refreshView() then passes one patient,
 * one report and the two periods to them in turn. The remaining methods forward export, legend and
 * trend requests to the child that holds the content. The children must already exist below this
 * widget when init() runs, and init() must have returned true before any other call, because the
 * child pointers are used there without a check.
 */
#include <vireonixviewerreporting/ReportDetailsWidget.h>

#include <vireonixviewerreporting/NocturnalSleepWidget.h>
#include <vireonixviewerreporting/ReportMarkersWidget.h>
#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>
#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>
#include <vireonixviewerreporting/SleepStageWidget.h>

#include <QDebug>
#include <QStringList>

namespace {

void critical(const char* text)
{
    qCritical().noquote() << text;
}

} // namespace

// Only hands the parent on. The child lookup waits for init(), since the children have to be in
// the widget tree by then.
ReportDetailsWidget::ReportDetailsWidget(QWidget* parent) : QWidget(parent)
{
}

// The order matters: initializeWidgets() passes the stored manager on to the children, and
// makeConnections() needs the pointers that initializeWidgets() found. A false return can leave
// some children initialised and others not, so the widget must not be used after it.
bool ReportDetailsWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    if (!initializeWidgets()) {
        critical("ReportDetailsWidget::init(): Function initializeWidgets() returned with error.");
        return false;
    }
    if (!makeConnections()) {
        critical("ReportDetailsWidget::init(): Function makeConnections() returned with error.");
        return false;
    }
    return true;
}

bool ReportDetailsWidget::initializeWidgets()
{
    // findChild() searches the whole tree below this widget and matches the object name exactly,
    // including its unusual spelling. A renamed child, or one of another class, gives a null
    // pointer here and makes init() fail.
    seizurePeridiocityPlotsWidget = findChild<SeizurePeriodicityWidget*>(QStringLiteral("seizurePeridiocityPlotsWidget"));
    seizuresOverTimeWidget = findChild<SeizuresOverTimeWidget*>(QStringLiteral("seizuresOverTimeWidget"));
    markerEEGsWidget = findChild<ReportMarkersWidget*>(QStringLiteral("markerEEGsWidget"));
    nocturnalSleepWidget = findChild<NocturnalSleepWidget*>(QStringLiteral("nocturnalSleepWidget"));
    sleepStageWidget = findChild<SleepStageWidget*>(QStringLiteral("sleepStageWidget"));
    // All five pointers are checked before the first child is initialised, so a missing child
    // stops the setup before any of them has been touched.
    if (!seizurePeridiocityPlotsWidget || !seizuresOverTimeWidget || !markerEEGsWidget || !nocturnalSleepWidget
        || !sleepStageWidget) {
        critical("ReportDetailsWidget::initializeWidgets(): findChild<OBJ> returned with NULL.");
        return false;
    }
    if (!seizurePeridiocityPlotsWidget->init(seizureDataManager)) {
        critical("ReportDetailsWidget::initializeWidgets(): Function seizurePeridiocityPlotsWidget->init() returned with "
                 "error.");
        return false;
    }
    if (!seizuresOverTimeWidget->init(seizureDataManager)) {
        critical("ReportDetailsWidget::initializeWidgets(): Function seizureRateOverTimeWidget->init() returned with "
                 "error.");
        return false;
    }
    if (!markerEEGsWidget->init(seizureDataManager)) {
        critical("ReportDetailsWidget::initializeWidgets(): Function markerEEGsWidget->init() returned with error.");
        return false;
    }
    // Both sleep widgets get the same six labels in the same order, each before its own init().
    // The labels are translated once, at this moment.
    const QStringList categories = {tr("Sleep"), tr("WASO"), tr("REM"), tr("N1"), tr("N2"), tr("N3")};
    nocturnalSleepWidget->setCategories(categories);
    if (!nocturnalSleepWidget->init(seizureDataManager)) {
        critical("ReportDetailsWidget::initializeWidgets(): Function nocturnalSleepWidget->init() returned with error.");
        return false;
    }
    sleepStageWidget->setCategories(categories);
    if (!sleepStageWidget->init(seizureDataManager)) {
        critical("ReportDetailsWidget::initializeWidgets(): Function sleepStageWidget->init() returned with error.");
        return false;
    }
    return true;
}

bool ReportDetailsWidget::makeConnections()
{
    // Joins signal to signal, so an error reported by the markers widget leaves this widget as its
    // own sig_sendGUIError without a slot in between. The returned connection handle converts to
    // false if the connection could not be made.
    return bool(connect(markerEEGsWidget, &ReportMarkersWidget::sig_sendGUIError, this,
                        &ReportDetailsWidget::sig_sendGUIError));
}

// Refreshes the children one after the other and stops at the first failure. If the third one
// fails, the first two already show the new periods while the last two have not been called, so
// after a false return the children can show different states.
bool ReportDetailsWidget::refreshView(int patientID, int reportID, QDate refBegin, QDate refEnd, QDate curBegin,
                                      QDate curEnd)
{
    if (!seizurePeridiocityPlotsWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDetailsWidget::refreshView(): Function seizurePeridiocityPlotsWidget->refreshView() returned "
                 "with error.");
        return false;
    }
    if (!seizuresOverTimeWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDetailsWidget::refreshView(): Function seizuresOverTimeWidget->refreshView() returned with "
                 "error.");
        return false;
    }
    if (!markerEEGsWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDetailsWidget::refreshView(): Function markerEEGsWidget->refreshView() returned with error.");
        return false;
    }
    if (!nocturnalSleepWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDetailsWidget::refreshView(): Function nocturnalSleepWidget->refreshView() returned with error.");
        return false;
    }
    if (!sleepStageWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDetailsWidget::refreshView(): Function sleepStageWidget->refreshView() returned with error.");
        return false;
    }
    return true;
}

// The path and size go to the periodicity widget unchanged. There is no return value, so a caller
// learns nothing here about whether the file was written.
void ReportDetailsWidget::exportPeriodicityDailyPlotToSvg(const QString& filePath, int width, int height)
{
    seizurePeridiocityPlotsWidget->exportDailyPlotToSvg(filePath, width, height);
}

void ReportDetailsWidget::exportPeriodicityWeeklyPlotToSvg(const QString& filePath, int width, int height)
{
    seizurePeridiocityPlotsWidget->exportWeeklyPlotToSvg(filePath, width, height);
}

// The four strings are output parameters filled by the periodicity widget: line and box texts,
// each for the current and the reference sample.
void ReportDetailsWidget::getPeriodicityPlotLegendTexts(QString& curSampleLine, QString& refSampleLine,
                                                        QString& curSampleBox, QString& refSampleBox) const
{
    seizurePeridiocityPlotsWidget->getPlotLegendTexts(curSampleLine, refSampleLine, curSampleBox, refSampleBox);
}

void ReportDetailsWidget::exportSeizuresOverTimeToSvg(const QString& filePath, int width, int height)
{
    seizuresOverTimeWidget->exportToSvg(filePath, width, height);
}

// Takes a width only, unlike the periodicity and seizures-over-time exports, which are also given
// a height.
void ReportDetailsWidget::exportNocturnalSleepPlotToSvg(const QString& filePath, int width)
{
    nocturnalSleepWidget->exportPlotToSvg(filePath, width);
}

// The row is passed through without a range check, so the caller has to keep to rows that the
// nocturnal sleep widget knows.
int ReportDetailsWidget::getNocturnalSleepTrend(int row) const
{
    return nocturnalSleepWidget->getTrend(row);
}

void ReportDetailsWidget::exportSleepStagePlotToSvg(const QString& filePath, int width)
{
    sleepStageWidget->exportPlotToSvg(filePath, width);
}

int ReportDetailsWidget::getSleepStageTrend(int row) const
{
    return sleepStageWidget->getTrend(row);
}

// The nap trends come from the sleep stage widget too, but each is a single value and therefore
// needs no row.
int ReportDetailsWidget::getNapDaysPercentageTrend() const
{
    return sleepStageWidget->getNapDaysPercentageTrend();
}

int ReportDetailsWidget::getMedianNapDurationTrend() const
{
    return sleepStageWidget->getMedianNapDurationTrend();
}
