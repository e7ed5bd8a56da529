/*
 * Runs the report page and turns its content into a PDF. init gives the edit and data widgets,
 * looked up by object name, one shared ReportDatabaseQueryHandler and connects their signals;
 * dbConnectionArgs must be filled in before that, because the handler takes it there. refreshView
 * then shows a patient. A request from the data widget reaches slot_createPDFReport, which loads a
 * fresh SeizureDataManager, passes its images to the PDF creator, asks for a path, writes the
 * file, logs it and offers to open it. Dialogs go through ReportPagePrompts, so setPrompts can
 * replace them.
 */
#include <vireonixviewerreporting/ReportWidget.h>

#include <vireonixviewerreporting/ReportDataWidget.h>
#include <vireonixviewerreporting/ReportEditWidget.h>
#include <vireonixviewerreporting/ReportPDFCreator.h>
#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtDebug>

#include <new>

namespace {

// Default prompts, backed by real modal dialogs. They are used as long as no other
// ReportPagePrompts has been set on the widget.
class DialogPrompts : public ReportPagePrompts
{
public:
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        return ReportPrompts::messageBoxes().warning(parent, title, text, buttons, defaultButton);
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& startPath,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, startPath, filter);
    }
    QMessageBox::StandardButton question(const QString& title, const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, nullptr);
        // The labels come from ReportWidget's own translations, so they follow the viewer's
        // language even if Qt's standard button texts do not.
        box.setButtonText(QMessageBox::Yes, ReportWidget::tr("Yes"));
        box.setButtonText(QMessageBox::No, ReportWidget::tr("No"));
        return QMessageBox::StandardButton(box.exec());
    }
};

// A file can be written into the folder (a probe file is created and removed at once).
bool folderTakesFiles(const QString& folder)
{
    // QTemporaryFile replaces the run of X with a unique part, so the probe does not touch a file
    // that is already there.
    QTemporaryFile probe(folder + QStringLiteral("/.vireonix-report-XXXXXX"));
    return probe.open();
}

} // namespace

ReportPagePrompts& ReportPagePrompts::dialogs()
{
    // One instance serves all pages and lives until the program ends, so the returned reference
    // stays valid. It holds no state.
    static DialogPrompts prompts;
    return prompts;
}

ReportWidget::ReportWidget(QWidget* parent) : QFrame(parent)
{
    pdfCreator = new ReportPDFCreator();
}

ReportWidget::~ReportWidget()
{
    // The child widgets were given this handler but are destroyed later, in the QWidget
    // destructor. Their own destructors must therefore not use it. Without a successful allocation
    // the pointer is null and delete does nothing.
    delete databaseQueryHandler;
    delete pdfCreator;
}

// The pointer is stored but not owned, so the object must outlive its use here. Null brings back
// the default dialogs for this widget. A data widget not yet found gets the prompts later, in
// initializeWidgets.
void ReportWidget::setPrompts(ReportPagePrompts* p)
{
    prompts = p;
    if (reportDataWidget)
        reportDataWidget->setPrompts(p);
}

// The order matters: the watchers are stored first and the query handler is created next, because
// initializeWidgets hands all of them to the child widgets.
bool ReportWidget::init(DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* nocturnalSleepsWatcher)
{
    dbMarkersWatcher = markersWatcher;
    dbPatientsWatcher = markersWatcher ? markersWatcher->getPatientsWatcher() : nullptr;
    dbNocturnalSleepsWatcher = nocturnalSleepsWatcher;
    if (!initializeDatabaseQueryHandler()) {
        qCritical() << "ReportWidget::init(): Function initializeDatabaseQueryHandler() returned with error.";
        return false;
    }
    if (!initializeWidgets()) {
        qCritical() << "ReportWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    return true;
}

bool ReportWidget::initializeDatabaseQueryHandler()
{
    if (databaseQueryHandler)
        return true;
    // The nothrow form returns null when memory runs out, which the check below needs; plain new
    // would throw past it.
    databaseQueryHandler = new (std::nothrow) ReportDatabaseQueryHandler();
    if (!databaseQueryHandler) {
        qCritical() << "ReportWidget::initializeDatabaseQueryHandler(): Unable to allocate object "
                       "'ReportDatabaseQueryHandler'.";
        return false;
    }
    databaseQueryHandler->setConnectionArgs(dbConnectionArgs, QStringLiteral("ReportPatient"));
    if (!databaseQueryHandler->init()) {
        qCritical() << "ReportWidget::initializeDatabaseQueryHandler(): Function databaseQueryHandler.init() returned "
                       "with error.";
        return false;
    }
    return true;
}

bool ReportWidget::initializeWidgets()
{
    // The lookup goes by object name through all descendants. Renaming one of these widgets in the
    // form makes its pointer null and init fail.
    reportEditWidget = findChild<ReportEditWidget*>(QStringLiteral("reportEditWidget"));
    reportDataWidget = findChild<ReportDataWidget*>(QStringLiteral("reportDataWidget"));
    reportRefPeriodBeginDateEdit = findChild<QDateEdit*>(QStringLiteral("reportRefPeriodBeginDateEdit"));
    reportRefPeriodEndDateEdit = findChild<QDateEdit*>(QStringLiteral("reportRefPeriodEndDateEdit"));
    reportCurrentPeriodBeginDateEdit = findChild<QDateEdit*>(QStringLiteral("reportCurrentPeriodBeginDateEdit"));
    reportCurrentPeriodEndDateEdit = findChild<QDateEdit*>(QStringLiteral("reportCurrentPeriodEndDateEdit"));
    if (!reportEditWidget || !reportDataWidget || !reportRefPeriodBeginDateEdit || !reportRefPeriodEndDateEdit ||
        !reportCurrentPeriodBeginDateEdit || !reportCurrentPeriodEndDateEdit) {
        qCritical() << "ReportWidget::initializeWidgets(): findChild<OBJ> returned with NULL.";
        return false;
    }
    // Covers a setPrompts call made before the data widget was found. It comes ahead of the data
    // widget's init, so prompts raised there already use the right object.
    if (prompts)
        reportDataWidget->setPrompts(prompts);
    if (!reportEditWidget->init(dbPatientsWatcher, databaseQueryHandler)) {
        qCritical() << "ReportWidget::initializeWidgets(): Function reportEditWidget->init() returned with error.";
        return false;
    }
    if (!reportDataWidget->init(dbMarkersWatcher, dbNocturnalSleepsWatcher, databaseQueryHandler)) {
        qCritical() << "ReportWidget::initializeWidgets(): Function reportDataWidget->init() returned with error.";
        return false;
    }
    if (!makeConnections()) {
        qCritical() << "ReportWidget::initializeWidgets(): Function makeConnections() returned with error.";
        return false;
    }
    return true;
}

// Child errors are passed on as this widget's own signal, and a refresh of the edit widget drives
// the data widget. The clear and PDF requests from the data widget end in the two slots below.
bool ReportWidget::makeConnections()
{
    bool ok = true;
    // &= does not short-circuit, so the remaining connects still run after one has failed, and the
    // result tells whether all of them worked.
    ok &= bool(connect(reportEditWidget, &ReportEditWidget::sig_sendGUIError, this, &ReportWidget::sig_sendGUIError));
    ok &= bool(connect(reportDataWidget, &ReportDataWidget::sig_sendGUIError, this, &ReportWidget::sig_sendGUIError));
    ok &= bool(connect(reportEditWidget, &ReportEditWidget::sig_refreshView, reportDataWidget,
                       &ReportDataWidget::slot_refreshView));
    ok &= bool(connect(reportDataWidget, &ReportDataWidget::sig_clearReportEditWidget, this,
                       &ReportWidget::slot_clearReportEditWidget));
    ok &= bool(connect(reportDataWidget, &ReportDataWidget::sig_createPDFReport, this,
                       &ReportWidget::slot_createPDFReport));
    return ok;
}

// The ID is stored even if the refresh fails. Just the edit widget is called here; the data widget
// follows through the sig_refreshView connection.
void ReportWidget::refreshView(int id)
{
    patientID = id;
    if (!reportEditWidget || !reportEditWidget->refreshView(patientID)) {
        qCritical() << "ReportWidget::refreshView - Function reportEditWidget->refreshView() returned with error.";
        emit sig_sendGUIError();
    }
}

// Reacts to changes of the shown patient by reloading the page or asking for an abort. Newly added
// patients do not matter here, so that set has no name.
void ReportWidget::handlePatientsChanged(QSet<int>, QSet<int> updated, QSet<int> removed)
{
    // A hidden page skips the change altogether and is not reloaded by it later.
    if (!isVisible())
        return;
    if (updated.contains(patientID))
        refreshView(patientID);
    if (removed.contains(patientID))
        emit sig_abort(tr("The report generation was aborted because the current patient was deleted by another user"));
}

void ReportWidget::slot_clearReportEditWidget()
{
    if (reportEditWidget)
        reportEditWidget->clearReport();
}

// Collects data, asks for the target and writes the report. A failed database read leads to a
// warning and goes on; a cancelled or unusable path ends the run without a file or a log entry.
void ReportWidget::slot_createPDFReport()
{
    ReportPagePrompts& ask = prompts ? *prompts : ReportPagePrompts::dialogs();
    SeizureDataManager model(dbMarkersWatcher, dbNocturnalSleepsWatcher, databaseQueryHandler);
    pdfCreator->setReportEditWidget(reportEditWidget);
    pdfCreator->setReportDataWidget(reportDataWidget);
    QString patientLabel;
    // This must run before the getters below, which return what it loaded. The && chain stops at
    // the first failure, so patientLabel stays empty if the statistics cannot be read.
    const bool read = model.updateStatisticsData(patientID, true) && databaseQueryHandler &&
                      databaseQueryHandler->selectPatientLabel(patientID, patientLabel);
    if (!read) {
        // A failed read goes on with what the page holds; the viewer stays open.
        qCritical() << "ReportWidget::slot_createPDFReport - Could not read the database";
        ask.warning(this, tr("Vireonix Viewer"),
                    tr("Could not read data from the database, some information in the report may be missing."),
                    QMessageBox::Ok, QMessageBox::NoButton);
    }
    std::vector<s_ReportEEGImageSeries> refSeries, curSeries;
    if (reportRefPeriodBeginDateEdit) {
        model.getEEGImageSeries(reportRefPeriodBeginDateEdit->date(), reportRefPeriodEndDateEdit->date(), refSeries);
        model.getEEGImageSeries(reportCurrentPeriodBeginDateEdit->date(), reportCurrentPeriodEndDateEdit->date(),
                                curSeries);
    }
    pdfCreator->setEEGImageSeries(refSeries, curSeries);
    pdfCreator->setSpectrogramImages(model.getSpectrogramImages());

    // The dialog comes after the read because the label is the fallback for the suggested file
    // name.
    const QString fileName = selectPDFFilePath(patientLabel);
    if (fileName.isEmpty())
        return;
    pdfCreator->setPatientLabel(patientLabel);
    if (pdfCreator->generateReport(fileName)) {
        // Audited once the report is written: a cancelled choice or a failed run wrote none.
        if (TransactionLogger* logger = TransactionLogger::getInstance(dbConnectionArgs))
            logger->log(patientID, QStringLiteral("PDF report generated by patientID: %1").arg(patientID));
        if (ask.question(tr("Vireonix Viewer"), tr("Open the generated PDF document?")) == QMessageBox::Yes) {
            // A name typed without a suffix is opened with .pdf added, so "report" becomes
            // "report.pdf".
            QString written = fileName;
            if (QFileInfo(fileName).suffix().isEmpty())
                written += QStringLiteral(".pdf");
            const QUrl url = QUrl::fromLocalFile(written);
            if (!QDesktopServices::openUrl(url))
                qWarning() << "ReportWidget::slot_createPDFReport - Not open the file: " + url.toString();
        }
    } else {
        ask.warning(this, tr("Vireonix Viewer"),
                    tr("The PDF report generation returned with an error, some information in the report may be "
                       "missing."),
                    QMessageBox::Ok, QMessageBox::NoButton);
    }
}

// Suggests a name, lets the user change it and checks the folder. An empty result means either a
// cancelled dialog or a folder that takes no file; in the second case the user has already been
// warned.
QString ReportWidget::selectPDFFilePath(const QString& patientLabel)
{
    ReportPagePrompts& ask = prompts ? *prompts : ReportPagePrompts::dialogs();
    const QString prefix = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + "_";
    QString firstName, lastName;
    if (reportEditWidget)
        reportEditWidget->getPatientName(firstName, lastName);
    // Characters that Windows forbids in file names, plus white space. A label "A 12/7" becomes
    // "A127" after the date prefix.
    static const QRegularExpression removed(QStringLiteral("[<>:\\\\\"|?*/ \\n\\r\\t]"));
    QString name;
    // Both names are needed; if one is missing, the patient label takes their place.
    if (!firstName.isEmpty() && !lastName.isEmpty())
        name = prefix + QString(firstName).remove(removed) + "_" + QString(lastName).remove(removed) + ".pdf";
    else
        name = prefix + QString(patientLabel).remove(removed) + ".pdf";
    // Empty until a path has been accepted, in which case the first documents folder is used, or
    // the home folder if there is none.
    QString folder = lastPDFFolder;
    if (folder.isEmpty()) {
        const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
        folder = documents.isEmpty() ? QDir::homePath() : documents.first();
    }
    const QString fileName = ask.saveFileName(this, tr("Save report data..."), folder + "/" + name,
                                              tr("PDF files (*.pdf)"));
    if (fileName.isEmpty())
        return QString();
    // The chosen file stays until the new one replaces it; the folder must take a new file.
    if (!folderTakesFiles(QFileInfo(fileName).absolutePath())) {
        ask.warning(this, tr("Vireonix Viewer"),
                    tr("Cannot write into the file. Please close the existing document in your PDF viewer."),
                    QMessageBox::Ok, QMessageBox::NoButton);
        return QString();
    }
    // Remembered after the folder check has passed, so the next suggestion starts in a folder that
    // took a file.
    lastPDFFolder = QFileInfo(fileName).absolutePath();
    return fileName;
}
