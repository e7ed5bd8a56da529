/*
 * Drives the data side of a patient report: it passes the chosen patient and periods to three
 * child views and hands their texts, trends and plots on to whoever builds the PDF. init() must
 * succeed first, since it creates the seizure data manager, finds the child widgets and connects
 * them. After that, slot_refreshView() updates the shared manager and then the children one after
 * the other, stopping with sig_sendGUIError at the first failure. The two buttons only ask or warn
 * through the prompts object and then emit signals; the clearing and the PDF itself are left to
 * the receivers.
 */
#include <vireonixviewerreporting/ReportDataWidget.h>

#include <vireonixviewerreporting/ReportDetailsWidget.h>
#include <vireonixviewerreporting/ReportPatientInfoWidget.h>
#include <vireonixviewerreporting/ReportPrompts.h>
#include <vireonixviewerreporting/ReportStatisticsWidget.h>
#include <vireonixviewerreportingcore/ReportingResources.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <dbwatcher/DBMarkersWatcher.h>

#include <QDebug>
#include <QLabel>
#include <QToolButton>

namespace {

void critical(const char* text)
{
    qCritical().noquote() << text;
}

} // namespace

// The prompts start out as the message boxes, so the button slots have something to ask through
// even if setPrompts() is not called. The child widgets are not looked up here but in init().
ReportDataWidget::ReportDataWidget(QWidget* parent) : QWidget(parent), prompts(&ReportPrompts::messageBoxes())
{
    initReportingResources();
}

ReportDataWidget::~ReportDataWidget()
{
    // The widget owns the manager, while the details and statistics widgets hold only the plain
    // pointer given to them in initializeWidgets(). Child widgets are destroyed after this body,
    // in the base class, so their destructors must not use that pointer.
    delete seizureDataManager;
}

// Null brings back the message boxes, so `prompts` can be used without a check. The object is not
// deleted here and has to live as long as the buttons can be pressed.
void ReportDataWidget::setPrompts(ReportPrompts* p)
{
    prompts = p ? p : &ReportPrompts::messageBoxes();
}

// Creates the manager before initializeWidgets(), because that step hands it to the child widgets,
// and connects last, because makeConnections() uses the pointers found there. False means that
// setup stopped at the failing step, with the reason logged.
bool ReportDataWidget::init(DBMarkersWatcher* dbMarkersWatcher, DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher,
                            ReportDatabaseQueryHandler* queryHandler)
{
    // Without a markers watcher the patients watcher is null too, and slot_refreshView() passes
    // that null on to the patient info widget.
    dbPatientsWatcher = dbMarkersWatcher ? dbMarkersWatcher->getPatientsWatcher() : nullptr;
    databaseQueryHandler = queryHandler;
    delete seizureDataManager;
    seizureDataManager = new SeizureDataManager(dbMarkersWatcher, dbNocturnalSleepsWatcher, databaseQueryHandler);
    if (!initializeWidgets()) {
        critical("ReportDataWidget::init(): Function initializeWidgets() returned with error.");
        return false;
    }
    if (!makeConnections()) {
        critical("ReportDataWidget::init(): Function makeConnections() returned with error.");
        return false;
    }
    return true;
}

// Looks the children up by object name and type, so they must already exist below this widget
// under exactly these names when init() runs. Renaming one in the form makes findChild() return
// null, and init() fails.
bool ReportDataWidget::initializeWidgets()
{
    clearAllToolBtn = findChild<QToolButton*>(QStringLiteral("clearAllToolBtn"));
    createPDFToolBtn = findChild<QToolButton*>(QStringLiteral("createPDFToolBtn"));
    reportDetailsWidget = findChild<ReportDetailsWidget*>(QStringLiteral("reportDetailsWidget"));
    reportPatientInfoWidget = findChild<ReportPatientInfoWidget*>(QStringLiteral("reportPatientInfoWidget"));
    reportStatisticsWidget = findChild<ReportStatisticsWidget*>(QStringLiteral("reportStatisticsWidget"));
    noRatedMarkerCautionLbl = findChild<QLabel*>(QStringLiteral("noRatedMarkerCautionLbl"));
    // One check covers all six pointers, because the code below and makeConnections() use them
    // without checking again.
    if (!clearAllToolBtn || !createPDFToolBtn || !reportDetailsWidget || !reportPatientInfoWidget
        || !reportStatisticsWidget || !noRatedMarkerCautionLbl) {
        critical("ReportDataWidget::initializeWidgets(): findChild<OBJ> returned with NULL.");
        return false;
    }
    // The details and statistics widgets get the same manager, so one update in slot_refreshView()
    // serves both. The first init() that fails ends the sequence, and the children after it stay
    // uninitialized.
    if (!reportDetailsWidget->init(seizureDataManager)) {
        critical("ReportDataWidget::initializeWidgets(): Function reportDetailsWidget->init() returned with error.");
        return false;
    }
    if (!reportPatientInfoWidget->init(databaseQueryHandler)) {
        critical("ReportDataWidget::initializeWidgets(): Function reportPatientInfoWidget->init() returned with error.");
        return false;
    }
    if (!reportStatisticsWidget->init(seizureDataManager)) {
        critical("ReportDataWidget::initializeWidgets(): Function reportStatisticsWidget->init() returned with error.");
        return false;
    }
    return true;
}

bool ReportDataWidget::makeConnections()
{
    // A failed connect() returns a connection that converts to false, which is how a missing
    // signal or slot reaches init().
    bool ok = bool(connect(reportDetailsWidget, &ReportDetailsWidget::sig_sendGUIError, this,
                           &ReportDataWidget::sig_sendGUIError));
    // `&& ok` stands after the connect() call on purpose of order: with `ok && connect(...)` an
    // earlier failure would skip the remaining connections.
    ok = bool(connect(reportPatientInfoWidget, &ReportPatientInfoWidget::sig_sendGUIError, this,
                      &ReportDataWidget::sig_sendGUIError)) && ok;
    ok = bool(connect(createPDFToolBtn, &QToolButton::released, this, &ReportDataWidget::slot_createPDFToolBtnReleased))
         && ok;
    ok = bool(connect(clearAllToolBtn, &QToolButton::released, this, &ReportDataWidget::slot_clearAllToolBtnReleased))
         && ok;
    return ok;
}

// The order matters: the manager is updated first, since the check for unrated markers and the
// child views work on its data. A failure emits sig_sendGUIError and returns at once, so children
// refreshed before it already show the new selection while later ones still show the old.
void ReportDataWidget::slot_refreshView(int patientID, int reportID, QDate refBegin, QDate refEnd, QDate curBegin,
                                        QDate curEnd, bool forceRefresh)
{
    // The null test comes first, so a refresh that arrives before init() has created the manager
    // ends as a reported error.
    if (!seizureDataManager || !seizureDataManager->updateStatisticsData(patientID, forceRefresh)) {
        critical("ReportDataWidget::slot_refreshView(): Could not update the statistic data.");
        emit sig_sendGUIError();
        return;
    }
    // Kept in a member because slot_createPDFToolBtnReleased() asks for it later. It follows the
    // newest selection even if one of the child refreshes below fails.
    hasUnratedMarkers = seizureDataManager->hasUnratedSeizures(refBegin, refEnd, curBegin, curEnd);
    if (hasUnratedMarkers) {
        // The text holds an image tag, which the label draws only as rich text; the picture comes
        // from the Qt resources.
        noRatedMarkerCautionLbl->setTextFormat(Qt::RichText);
        noRatedMarkerCautionLbl->setText(
            QStringLiteral("<html><img src=\":/file_/Resources/VireonixViewer/Reporting/warning.png\" width=\"14\" "
                           "height=\"14\"> ")
            + tr("The selected periods contain markers that have not been rated yet.") + QStringLiteral("</html>"));
        noRatedMarkerCautionLbl->show();
    } else {
        noRatedMarkerCautionLbl->hide();
    }
    if (!reportDetailsWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDataWidget::slot_refreshView(): Function reportDetailsWidget->refreshView() returned with error.");
        emit sig_sendGUIError();
        return;
    }
    if (!reportPatientInfoWidget->refreshView(dbPatientsWatcher, patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDataWidget::slot_refreshView(): Function reportPatientInfoWidget->refreshView() returned with "
                 "error.");
        emit sig_sendGUIError();
        return;
    }
    if (!reportStatisticsWidget->refreshView(patientID, reportID, refBegin, refEnd, curBegin, curEnd)) {
        critical("ReportDataWidget::slot_refreshView(): Function reportStatisticsWidget->refreshView() returned with "
                 "error.");
        emit sig_sendGUIError();
        return;
    }
    // Reached only when the three children have refreshed. If the statistics widget fails, for
    // example, these members keep the periods of the last complete refresh.
    refPeriodBegin = refBegin;
    refPeriodEnd = refEnd;
    curPeriodBegin = curBegin;
    curPeriodEnd = curEnd;
}

// "No" is the default button, so pressing Enter by accident clears nothing. Any answer other than
// "Yes" ends the slot without a signal.
void ReportDataWidget::slot_clearAllToolBtnReleased()
{
    const auto answer = prompts->warning(this, tr("Vireonix reporting"),
                                         tr("Are you sure to proceed? If yes, all fields in the report will be set back "
                                            "to their default values."),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        emit sig_clearReportEditWidget();
}

// The warning informs but does not block: it offers only "Ok", its answer is ignored, and the PDF
// signal follows in either case.
void ReportDataWidget::slot_createPDFToolBtnReleased()
{
    if (hasUnratedMarkers)
        prompts->warning(this, tr("Vireonix reporting"), tr("The selected periods contain markers that have not been rated yet."),
                         QMessageBox::Ok, QMessageBox::Ok);
    emit sig_createPDFReport();
}

// This getter and those below read what the child widgets hold at the moment, so they reflect the
// last refresh. A null child gives an empty text instead of a crash.
QString ReportDataWidget::getAgeAtStudyTimeText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getAgeAtStudyTimeText() : QString(); }
QString ReportDataWidget::getDateOfBirthText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getDateOfBirthText() : QString(); }
QString ReportDataWidget::getImplantIDText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getImplantIDText() : QString(); }
QString ReportDataWidget::getImplantLocationText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getImplantLocationText() : QString(); }
QString ReportDataWidget::getImplantPicturePath() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getImplantPicturePath() : QString(); }
QString ReportDataWidget::getSexText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getSexText() : QString(); }
QString ReportDataWidget::getTreatingPhysicianText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getTreatingPhysicianText() : QString(); }
QString ReportDataWidget::getSeizureTypeText() const { return reportPatientInfoWidget ? reportPatientInfoWidget->getSeizureTypeText() : QString(); }
QString ReportDataWidget::getReferenceSeizuresText() const { return reportStatisticsWidget ? reportStatisticsWidget->getReferenceSeizuresText() : QString(); }
QString ReportDataWidget::getCurrentSeizuresText() const { return reportStatisticsWidget ? reportStatisticsWidget->getCurrentSeizuresText() : QString(); }
// Without the statistics widget the result is 3, the same fallback that the other trend getters
// here use; keep them alike, since callers cannot tell it from a value the child returned.
int ReportDataWidget::getUsageTrend(int row) const { return reportStatisticsWidget ? reportStatisticsWidget->getUsageTrend(row) : 3; }
int ReportDataWidget::getSeizureTrend(int row) const { return reportStatisticsWidget ? reportStatisticsWidget->getSeizureTrend(row) : 3; }

// Uses the details widget without a null fallback, so this and the other export methods may be
// called only after a successful init().
void ReportDataWidget::exportPeriodicityDailyPlotToSvg(const QString& filePath, int width, int height)
{
    reportDetailsWidget->exportPeriodicityDailyPlotToSvg(filePath, width, height);
}

void ReportDataWidget::exportPeriodicityWeeklyPlotToSvg(const QString& filePath, int width, int height)
{
    reportDetailsWidget->exportPeriodicityWeeklyPlotToSvg(filePath, width, height);
}

// The four texts come back through the reference parameters, in the order current line, reference
// line, current box, reference box. They are of one type, so swapped arguments would compile
// unnoticed.
void ReportDataWidget::getPeriodicityPlotLegendTexts(QString& curSampleLine, QString& refSampleLine,
                                                     QString& curSampleBox, QString& refSampleBox) const
{
    reportDetailsWidget->getPeriodicityPlotLegendTexts(curSampleLine, refSampleLine, curSampleBox, refSampleBox);
}

void ReportDataWidget::exportSeizuresOverTimeToSvg(const QString& filePath, int width, int height)
{
    reportDetailsWidget->exportSeizuresOverTimeToSvg(filePath, width, height);
}

// Takes no height, unlike the periodicity and seizure exports: only the width is passed on.
void ReportDataWidget::exportNocturnalSleepPlotToSvg(const QString& filePath, int width)
{
    reportDetailsWidget->exportNocturnalSleepPlotToSvg(filePath, width);
}

int ReportDataWidget::getNocturnalSleepTrend(int row) const
{
    return reportDetailsWidget ? reportDetailsWidget->getNocturnalSleepTrend(row) : 3;
}

void ReportDataWidget::exportSleepStagePlotToSvg(const QString& filePath, int width)
{
    reportDetailsWidget->exportSleepStagePlotToSvg(filePath, width);
}

int ReportDataWidget::getSleepStageTrend(int row) const
{
    return reportDetailsWidget ? reportDetailsWidget->getSleepStageTrend(row) : 3;
}

int ReportDataWidget::getNapDaysPercentageTrend() const
{
    return reportDetailsWidget ? reportDetailsWidget->getNapDaysPercentageTrend() : 3;
}

int ReportDataWidget::getMedianNapDurationTrend() const
{
    return reportDetailsWidget ? reportDetailsWidget->getMedianNapDurationTrend() : 3;
}
