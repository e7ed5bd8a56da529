/*
 * Shows for one patient when recording began and ended, how much data there is, when it was last
 * reviewed and how much has come in since, next to an overview plot. The labels and the plot are
 * child widgets looked up by object name, so they must exist before init(), and init() must
 * succeed before refresh(). refresh() reads the patientID member: -1 clears the display, while
 * another value fills the labels from the patient's files and last review time and then reloads
 * the plot. File lists come from the patients watcher, review times from the database.
 */
#include <vireonixviewerpatientmanager/DataInformationWidget.h>

#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>

#include <QDebug>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

const char* const kFinishedIcon =
    ":file_/Resources/VireonixViewer/PatientManagement/dataOverViewIcons/dataanalyzed_finished.png";
const char* const kUnfinishedIcon =
    ":file_/Resources/VireonixViewer/PatientManagement/dataOverViewIcons/dataanalyzed_unfinished.png";

void critical(const char* text) { qCritical().noquote() << text; }

} // namespace

DataInformationWidget::DataInformationWidget(QWidget* parent) : QGroupBox(parent)
{
}

// Works by fixed positions in the compact ISO text: "20240305T143015.123456" is cut to 19
// characters, gains its separators and ends as "2024-03-05 14:30:15" once the fraction is dropped.
// The inserts must run from left to right, because each position counts the separators already
// added. Callers filter out not_a_date_time first, as its text does not have this layout.
QString DataInformationWidget::dateText(const boost::posix_time::ptime& time)
{
    QString text = QString::fromStdString(boost::posix_time::to_iso_string(time)).left(19);
    text.insert(4, QLatin1Char('-'));
    text.insert(7, QLatin1Char('-'));
    text.insert(13, QLatin1Char(':'));
    text.insert(16, QLatin1Char(':'));
    // The fraction may be set off by a comma or a point depending on the locale; after this step
    // one search for the point finds either.
    text.replace(QLatin1Char('T'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

// hours() is the total number of full hours, so minutes are dropped: 50 h 59 min gives "2 days 2
// hours", and 45 minutes give "0 hours". The day part is left out when it is zero.
QString DataInformationWidget::durationText(const boost::posix_time::time_duration& duration)
{
    const long long hours = duration.hours();
    const long long days = hours / 24;
    const long long rest = hours - 24 * days;
    QString text;
    if (days > 0)
        text = QString::number(days) + tr(" days ");
    return text + QString::number(rest) + tr(" hours");
}

// A null watcher is accepted: both derived watchers become null too, and the file list then stays
// empty. The widget lookup has to precede the connections and the plot setup, which use
// globalTimePlot without checking it.
bool DataInformationWidget::init(DBMarkersWatcher* watcher)
{
    markersWatcher = watcher;
    patientsWatcher = watcher ? watcher->dbPatientsWatcher : nullptr;
    sessionsWatcher = watcher ? watcher->dbSessionsWorkedUpWatcher : nullptr;
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("DataInformationWidget"));
    if (!databaseQueryHandler.init()) {
        critical("DataInformationWidget::init(): Function databaseQueryHandler.init() returned with error.");
        return false;
    }
    recordingCoverage = std::make_unique<RecordingCoverage>();
    if (!initializeWidgets()) {
        critical("DataInformationWidget::init(): Function initializeWidgets() returned with error.");
        return false;
    }
    if (!makeConnections()) {
        critical("DataInformationWidget::init() - Function makeConnections() returned with error.");
        return false;
    }
    globalTimePlot->isPatientDataOverview = true;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    globalTimePlot->setSizePolicy(policy);
    QFont axisFont = globalTimePlot->axisFont(QwtPlot::xBottom);
    axisFont.setPointSize(7);
    const int lineHeight = QFontMetrics(axisFont).height();
    // Minimum and maximum get the same value, which fixes the plot's height while its width stays
    // free. A line height of 18 gives 60 pixels, one of 24 gives 64, so larger fonts still fit.
    const int height = lineHeight > 20 ? lineHeight + 40 : 60;
    globalTimePlot->setMinimumSize(0, height);
    globalTimePlot->setMaximumSize(999999, height);
    globalTimePlot->setPatient(dbConnectionArgs, patientID);
    resetUI();
    return true;
}

// Matches by object name, so renaming one of these widgets in the form makes init() fail. Success
// guarantees that the six label pointers and the plot pointer are set, which resetUI() and
// fillDataInformation() rely on.
bool DataInformationWidget::initializeWidgets()
{
    startRecordingTimeLbl = findChild<QLabel*>(QStringLiteral("startRecordingTimeLbl"));
    endRecordingTimeLbl = findChild<QLabel*>(QStringLiteral("endRecordingTimeLbl"));
    availableAmountDataLbl = findChild<QLabel*>(QStringLiteral("availableAmountDataLbl"));
    newDataSinceReviewLbl = findChild<QLabel*>(QStringLiteral("newDataSinceReviewLbl"));
    dateOfLastReviewLbl = findChild<QLabel*>(QStringLiteral("dateOfLastReviewLbl"));
    dataAnalyzedLegendLbl = findChild<QLabel*>(QStringLiteral("dataAnalyzedLegendLbl"));
    if (!startRecordingTimeLbl || !endRecordingTimeLbl || !availableAmountDataLbl || !newDataSinceReviewLbl
        || !dateOfLastReviewLbl || !dataAnalyzedLegendLbl) {
        critical("DataInformationWidget::initializeWidgets() - findChild<QLabel*> for data information labels "
                 "returned false.");
        return false;
    }
    globalTimePlot = findChild<VireonixPlotGlobalTime*>(QStringLiteral("patientDataOverviewPlot"));
    if (!globalTimePlot) {
        critical("DataInformationWidget::initializeWidgets() - findChild<VireonixPlotGlobalTime*> for data "
                 "information plot returned false.");
        return false;
    }
    return true;
}

bool DataInformationWidget::makeConnections()
{
    if (!connect(globalTimePlot, SIGNAL(sig_sendProgressStatus(bool, bool)), this,
                 SLOT(slot_getAnalysisProgressStatus(bool, bool)))) {
        critical("DataInformationWidget::makeConnections() - not all signal/slot connections were successful.");
        return false;
    }
    return true;
}

// Brings labels and plot in line with the current patientID. The labels are filled first; if that
// fails, the plot keeps its former content.
bool DataInformationWidget::refresh()
{
    if (patientID == -1) {
        resetUI();
        return true;
    }
    if (!fillDataInformation()) {
        critical("DataInformationWidget::refresh() - Function fillDataInformation() returned with error.");
        return false;
    }
    globalTimePlot->setPatient(dbConnectionArgs, patientID);
    const std::vector<s_fileInfo> files = patientsWatcher ? patientsWatcher->getPatientFiles(patientID)
                                                          : std::vector<s_fileInfo>();
    // The range is copied into the plot ahead of init() and updateScaleDivX(), so both calls run
    // with the new patient's limits. Without usable files both times are not_a_date_time.
    recordingBegin = DatabaseQueryHandler::getRecordingBeginTime(files);
    recordingEnd = DatabaseQueryHandler::getRecordingEndTime(files);
    globalTimePlot->recordingBegin = recordingBegin;
    globalTimePlot->recordingEnd = recordingEnd;
    if (!globalTimePlot->init(markersWatcher, nullptr)) {
        critical("DataInformationWidget::refresh() - Function globalTimePlot->init() returned with error.");
        return false;
    }
    if (!globalTimePlot->updateScaleDivX()) {
        critical("DataInformationWidget::refresh() - Function globalTimePlot->updateScaleDivX() returned with error.");
        return false;
    }
    return true;
}

// Fills the five text labels. If the review query fails, the three recording labels already show
// the new patient while the two review labels still hold their old text.
bool DataInformationWidget::fillDataInformation()
{
    if (patientID == -1) {
        resetUI();
        return true;
    }
    const std::vector<s_fileInfo> files = patientsWatcher ? patientsWatcher->getPatientFiles(patientID)
                                                          : std::vector<s_fileInfo>();
    const boost::posix_time::ptime begin = DatabaseQueryHandler::getRecordingBeginTime(files);
    startRecordingTimeLbl->setText(begin.is_not_a_date_time() ? tr("No data available") : dateText(begin));
    const boost::posix_time::ptime end = DatabaseQueryHandler::getRecordingEndTime(files);
    endRecordingTimeLbl->setText(end.is_not_a_date_time() ? tr("No data available") : dateText(end));
    // The coverage object needs the files before it is asked for a duration; the review label
    // below uses the same list.
    recordingCoverage->setFiles(files);
    availableAmountDataLbl->setText(begin.is_not_a_date_time() || end.is_not_a_date_time()
                                        ? tr("No data available")
                                        : durationText(recordingCoverage->coveredDuration(begin, end)));
    // Stays not_a_date_time when there is no review, which is a normal result and not an error.
    boost::posix_time::ptime lastReview(boost::posix_time::not_a_date_time);
    if (!databaseQueryHandler.selectLastReviewTime(patientID, lastReview)) {
        critical("DataInformationWidget::fillDataInformation() - Function getLastReviewTime() returned with error.");
        return false;
    }
    // Chopping three characters removes the seconds: "2024-03-05 14:30:15" becomes "2024-03-05
    // 14:30".
    dateOfLastReviewLbl->setText(lastReview.is_not_a_date_time() ? tr("No last review available")
                                                                 : dateText(lastReview).chopped(3));
    newDataSinceReviewLbl->setText(lastReview.is_not_a_date_time() || end.is_not_a_date_time()
                                       ? tr("No last review available")
                                       : durationText(recordingCoverage->coveredDuration(lastReview, end)));
    return true;
}

// Puts every text label back to its no-data wording and empties the plot. A plot that cannot be
// reset is logged but does not stop the caller.
void DataInformationWidget::resetUI()
{
    startRecordingTimeLbl->setText(tr("No data available"));
    endRecordingTimeLbl->setText(tr("No data available"));
    availableAmountDataLbl->setText(tr("No data available"));
    dateOfLastReviewLbl->setText(tr("No last review available"));
    newDataSinceReviewLbl->setText(tr("No last review available"));
    if (!globalTimePlot->resetPlot())
        critical("DataInformationWidget::resetUI() - reset of global time plot failed.");
}

void DataInformationWidget::slot_getAnalysisProgressStatus(bool isFinished, bool)
{
    dataAnalyzedLegendLbl->setPixmap(QPixmap(QString::fromLatin1(isFinished ? kFinishedIcon : kUnfinishedIcon)));
}

// Detaches the plot from the two watchers; the plot's progress connection from makeConnections()
// stays in place. Without a sessions watcher the result is false even if the marker signal was
// released, and otherwise it reflects the sessions signal alone.
bool DataInformationWidget::disconnectDataOverview()
{
    if (markersWatcher)
        disconnect(markersWatcher, SIGNAL(sig_markerListChanged(int)), globalTimePlot, SLOT(slot_loadResults(int)));
    if (!sessionsWatcher)
        return false;
    return disconnect(sessionsWatcher, SIGNAL(sig_processedEndTimeChanged()), globalTimePlot,
                      SLOT(slot_updateProgressRange()));
}
