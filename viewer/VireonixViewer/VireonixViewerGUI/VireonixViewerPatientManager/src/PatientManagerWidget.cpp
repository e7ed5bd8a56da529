#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include <vireonixviewerpatientmanager/CreatePatientDialog.h>
#include <vireonixviewerpatientmanager/PatientDetailsWidget.h>
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>

#include <QAction>
#include <QDebug>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

namespace {

void critical(const char* text) { qCritical().noquote() << text; }

const QString kHiddenColumnsKey = QStringLiteral("UserSettings/PatientColumnsHidden");

QString viewerSettingsFile() { return userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")); }

} // namespace

PatientManagerWidget::PatientManagerWidget(QWidget* parent) : QFrame(parent)
{
}

bool PatientManagerWidget::init(DBMarkersWatcher* markersWatcher)
{
    patientsWatcher = markersWatcher ? markersWatcher->dbPatientsWatcher : nullptr;
    sessionsWatcher = markersWatcher ? markersWatcher->dbSessionsWorkedUpWatcher : nullptr;
    clearSearchBtn = findChild<QPushButton*>(QStringLiteral("clearSearchBtn"));
    searchLineEdit = findChild<QLineEdit*>(QStringLiteral("searchLineEdit"));
    selectColumns = findChild<QToolButton*>(QStringLiteral("selectColumns"));
    createPatientBtn = findChild<QToolButton*>(QStringLiteral("createPatientBtn"));
    if (!clearSearchBtn || !searchLineEdit || !selectColumns || !createPatientBtn) {
        critical("PatientManagerWidget::init() - findChild for ui elements returned NULL");
        return false;
    }
    if (!initSelectColumnsWidget()) {
        critical("PatientManagerWidget::init() - Function call initSelectColumnsWidget returned with error.");
        return false;
    }
    patientsTableView = findChild<PatientsTableView*>(QStringLiteral("patientsTableView"));
    if (!patientsTableView) {
        critical("PatientManagerWidget::init() - findChild<PatientsTableView*>(\"patientsTableView\") returned NULL");
        return false;
    }
    patientsTableView->dbConnectionArgs = dbConnectionArgs;
    if (!patientsTableView->init(patientsWatcher)) {
        critical("PatientManagerWidget::init() - Function call patientsTableView->init() returned with error.");
        return false;
    }
    patientDetailsWidget = findChild<PatientDetailsWidget*>(QStringLiteral("patientDetailsWidget"));
    if (!patientDetailsWidget) {
        critical("PatientManagerWidget::init() - findChild<PatientDetailsWidget*>(\"patientDetailsWidget\") returned "
                 "NULL");
        return false;
    }
    patientDetailsWidget->dbConnectionArgs = dbConnectionArgs;
    bool ok = true;
    ok &= bool(connect(patientsTableView, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(patientsTableView, SIGNAL(sig_showPatientDetails(int)), this, SLOT(slot_showPatientDetails(int))));
    ok &= bool(connect(patientsTableView, SIGNAL(sig_openPatient(int)), this, SLOT(slot_openPatient(int))));
    ok &= bool(connect(this, SIGNAL(sig_isHaldenAvailable(bool)), patientsTableView, SLOT(slot_isHaldenAvailable(bool))));
    ok &= bool(connect(patientDetailsWidget, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(patientDetailsWidget, SIGNAL(sig_refreshPatientsOverview()), patientsTableView,
                       SLOT(slot_refreshPatientsOverview())));
    ok &= bool(connect(patientDetailsWidget, SIGNAL(sig_openPatient(int)), this, SLOT(slot_openPatient(int))));
    ok &= bool(connect(patientDetailsWidget, SIGNAL(sig_openReportView(int)), this, SIGNAL(sig_openReportView(int))));
    ok &= bool(connect(clearSearchBtn, SIGNAL(released()), this, SLOT(slot_clearSearchBtnReleased())));
    ok &= bool(connect(searchLineEdit, SIGNAL(editingFinished()), this, SLOT(slot_searchLineEditFinished())));
    ok &= bool(connect(searchLineEdit, SIGNAL(textEdited(QString)), this, SLOT(slot_searchLineEditTextEdited(QString))));
    ok &= bool(connect(createPatientBtn, SIGNAL(released()), this, SLOT(slot_createPatientBtnReleased())));
    if (!ok) {
        critical("PatientManagerWidget::init() -> not all connects are sucessful. ");
        return false;
    }
    if (!patientDetailsWidget->init(markersWatcher)) {
        critical("PatientManagerWidget::init() - Function call patientDetailsWidget->init() returned with error.");
        return false;
    }
    if (!readHaldenHostConfiguration(hostAddress)) {
        critical("PatientManagerWidget::init() - Function call readHaldenHostConfiguration() returned with error.");
        return false;
    }
    QTimer::singleShot(10, this, SLOT(slot_finalizeInit()));
    return true;
}

bool PatientManagerWidget::initSelectColumnsWidget()
{
    columnMenu = new QMenu(this);
    const QStringList texts{tr("Patient ID"), tr("Last name"), tr("First name"), tr("Birth date"),
                            tr("Physician"),  tr("Connection"), tr("Open")};
    columnActions.clear();
    for (const QString& text : texts) {
        auto* action = new QAction(text, this);
        action->setCheckable(true);
        action->setChecked(true);
        columnActions << action;
        columnMenu->addAction(action);
    }
    QSettings settings(viewerSettingsFile(), QSettings::IniFormat);
    for (const QString& part : settings.value(kHiddenColumnsKey).toString().split(QLatin1Char(','))) {
        bool isNumber = false;
        const int column = part.toInt(&isNumber);
        if (isNumber && column >= 1 && column <= 7)
            columnActions[column - 1]->setChecked(false);
    }
    selectColumns->setMenu(columnMenu);
    bool ok = true;
    for (QAction* action : columnActions)
        ok &= bool(connect(action, SIGNAL(toggled(bool)), this, SLOT(slot_updateColumnVisibilityOfPatientsTable(bool))));
    if (!ok) {
        critical("PatientManagerWidget::initSelectColumnsWidget() - not all signal/slot connections successful.");
        return false;
    }
    return true;
}

void PatientManagerWidget::slot_updateColumnVisibilityOfPatientsTable(bool)
{
    QStringList hidden;
    for (int i = 0; i < columnActions.size(); ++i)
        if (!columnActions.at(i)->isChecked())
            hidden << QString::number(i + 1);
    {
        QSettings settings(viewerSettingsFile(), QSettings::IniFormat);
        settings.setValue(kHiddenColumnsKey, hidden.join(QLatin1Char(',')));
        settings.sync();
    }
    patientsTableView->updateColumnVisibility();
}

bool PatientManagerWidget::readHaldenHostConfiguration(QString& address)
{
    address.clear();
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientManagerWidgetOpen"));
    if (!handler.init()) {
        critical("PatientManagerWidget::readHaldenHostConfiguration(): Function databaseQueryHandler.init() returned "
                 "with error.");
        return false;
    }
    QString host, port;
    if (!handler.selectHaldenHostConfiguration(host, port)) {
        critical("PatientManagerWidget::readHaldenHostConfiguration(): Function "
                 "databaseQueryHandler.selectHaldenHostConfiguration() returned with error.");
        return false;
    }
    if (!host.isEmpty() && !port.isEmpty()) {
        address = host + QStringLiteral(":") + port;
        if (patientDetailsWidget && patientDetailsWidget->patientInformationWidget)
            patientDetailsWidget->patientInformationWidget->setCalculationServerConfigured(true);
    }
    return true;
}

void PatientManagerWidget::setHostAvailable(bool available)
{
    hostAvailable = available;
    if (patientDetailsWidget)
        patientDetailsWidget->setHostAvailable(available);
    emit sig_isHaldenAvailable(available);
}

void PatientManagerWidget::slot_clearSearchBtnReleased()
{
    searchLineEdit->clear();
    patientsTableView->applySearchText(searchLineEdit->text());
}

void PatientManagerWidget::slot_searchLineEditTextEdited(QString text)
{
    patientsTableView->applySearchText(text);
}

void PatientManagerWidget::slot_searchLineEditFinished()
{
    patientsTableView->applySearchText(searchLineEdit->text());
}

void PatientManagerWidget::slot_showPatientDetails(int patientID)
{
    currentPatientID = patientID;
    patientDetailsWidget->setVisible(patientID != -1);
    patientDetailsWidget->patientID = patientID;
    if (!patientDetailsWidget->refresh()) {
        critical("PatientManagerWidget::slot_showPatientDetails() - Function patientDetailsWidget->refresh() returned "
                 "with error.");
        emit sig_sendGUIError();
    }
}

void PatientManagerWidget::slot_finalizeInit()
{
    slot_showPatientDetails(-1);
}

void PatientManagerWidget::slot_openPatient(int patientID)
{
    if (!patientsWatcher)
        return;
    const QStringList files = patientsWatcher->getPatientFilePaths(patientID);
    const s_sessionWorkedUpInfo session =
        sessionsWatcher ? sessionsWatcher->getSessionInfoByPluginName(QStringLiteral("CorvaneVireonix"))
                        : s_sessionWorkedUpInfo();
    const s_patientGUIData patient = patientsWatcher->getPatient(patientID);
    const QString appendix = !patient.firstName.isEmpty() && !patient.lastName.isEmpty()
                                 ? QStringLiteral("__PATN__") + patient.firstName + QStringLiteral(" ")
                                       + patient.lastName
                                 : QStringLiteral("__PATID__") + patient.patientLabel;
    emit sig_openFilesFromPatient(files, patientID, session.sessionWorkUpID, session.referenceElectrode, appendix);
}

void PatientManagerWidget::slot_createPatientBtnReleased()
{
    CreatePatientDialog dialog(nullptr);
    dialog.dbConnectionArgs = dbConnectionArgs;
    bool ok = true;
    ok &= bool(connect(&dialog, SIGNAL(sig_sendGUIError()), this, SIGNAL(sig_sendGUIError())));
    ok &= bool(connect(&dialog, SIGNAL(sig_selectNewPatient(int)), patientsTableView, SLOT(slot_selectNewPatient(int))));
    if (!ok) {
        critical("PatientManagerWidget::slot_createPatientBtnReleased() - Not all signal/slot connections successful.");
        emit sig_sendGUIError();
        return;
    }
    if (!dialog.init()) {
        critical("PatientManagerWidget::slot_createPatientBtnReleased() - Function createPatientDialog.init() returned "
                 "with error.");
        emit sig_sendGUIError();
        return;
    }
    dialog.setModal(true);
    dialog.exec();
}

void PatientManagerWidget::handlePatientsChanged(QSet<int>, QSet<int> updated, QSet<int> removed)
{
    if (currentPatientID != -1 && removed.contains(currentPatientID)) {
        slot_showPatientDetails(-1);
        patientsTableView->selectionModel()->clearCurrentIndex();
        patientsTableView->clearSelection();
    } else if (currentPatientID != -1 && updated.contains(currentPatientID)) {
        slot_showPatientDetails(currentPatientID);
    }
    patientsTableView->slot_refreshPatientsOverview();
}

bool PatientManagerWidget::disconnectDataOverview()
{
    return patientDetailsWidget && patientDetailsWidget->disconnectDataOverview();
}
