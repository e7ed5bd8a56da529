/*
 * Ties the options group box to its consent area and its button for system reports. init() looks
 * up the child widgets by object name, reads the patient's GUID, the host address and the user
 * name from the database and hands them to the ConsentAreaWidget before initialising it. The owner
 * therefore has to set dbConnectionArgs and patientID first, and call refresh() after init() has
 * succeeded. refresh() passes on the GUID of the current patient, while the button opens a dialog
 * that is created on first use and then kept.
 */
#include <vireonixviewerpatientmanager/AdditionalOptionsWidget.h>

#include <vireonixviewerpatientmanager/ConsentAreaWidget.h>
#include <vireonixviewerpatientmanager/SystemReportDateSelectionDialog.h>

#include <commonconfig/StoredPassword.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <platform/FailureBox.h>

#include <QDebug>
#include <QToolButton>
#include <QUrl>

namespace {

// noquote() stops QDebug from putting quotes around the string and escaping characters in it.
void critical(const QString& text) { qCritical().noquote() << text; }

} // namespace

AdditionalOptionsWidget::AdditionalOptionsWidget(QWidget* parent) : QGroupBox(parent)
{
}

// Defaulted here, where SystemReportDateSelectionDialog is a complete type, so that the owning
// pointer can delete the dialog even if the header just forward-declares it.
AdditionalOptionsWidget::~AdditionalOptionsWidget() = default;

// Stops at the first step that fails, logs it and returns false; the steps before it are not
// undone. The watcher is stored without a check, since refresh() copes with a null one.
bool AdditionalOptionsWidget::init(DBPatientsWatcher* watcher)
{
    patientsWatcher = watcher;
    consentAreaWidget = findChild<ConsentAreaWidget*>(QStringLiteral("consentAreaWidget"));
    if (!consentAreaWidget) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): findChild<ConsentAreaWidget*> returned NULL."));
        return false;
    }
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("AdditionalOptionsWidget"));
    if (!databaseQueryHandler.init()) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): Function databaseQueryHandler.init() returned with "
                                "error."));
        return false;
    }
    QString guid;
    if (!databaseQueryHandler.selectGUID(patientID, guid)) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): Function databaseQueryHandler.selectGUID() returned "
                                "with error."));
        return false;
    }
    QString hostName, port;
    if (!databaseQueryHandler.selectHaldenHostConfiguration(hostName, port)) {
        critical(QStringLiteral("AdditionalOptionsWidget::init() : Function "
                                "databaseQueryHandler.selectHaldenHostConfiguration() returned with error."));
        return false;
    }
    QString url;
    // A missing host name or port is not an error: url stays empty and initialisation goes on.
    // With "myhost" and "8080" the result is "myhost:8080", and a combination that QUrl rejects
    // ends init().
    if (!hostName.isEmpty() && !port.isEmpty()) {
        url = hostName + QStringLiteral(":") + port;
        if (!QUrl(url, QUrl::TolerantMode).isValid()) {
            critical(QStringLiteral("AdditionalOptionsWidget::init(): halden url retrieved from database seems not to "
                                    "be valid. Url retrieved from corvane database: ")
                     + url);
            return false;
        }
    }
    // The address and the user name have to be set before consentAreaWidget->init(), which copies
    // both into its host client.
    consentAreaWidget->setHostURL(url);
    QString storedUserName;
    if (!databaseQueryHandler.selectHaldenHostViewerUserName(storedUserName)) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): Function "
                                "databaseQueryHandler.selectHaldenHostViewerUserName() returned with error."));
        return false;
    }
    consentAreaWidget->setUserName(decryptStoredPassword(storedUserName));
    consentAreaWidget->setPatientGUID(guid);
    if (!consentAreaWidget->init()) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): Function consentAreaWidget->nit() returned with "
                                "error."));
        return false;
    }
    if (!initializeWidgets()) {
        critical(QStringLiteral("AdditionalOptionsWidget::init(): Function initializeWidgets() returned with error."));
        return false;
    }
    if (!makeConnections()) {
        critical(QStringLiteral("AdditionalOptionsWidget::init() - Function makeConnections() returned with error."));
        return false;
    }
    return true;
}

bool AdditionalOptionsWidget::initializeWidgets()
{
    sendSystemLogBtn = findChild<QToolButton*>(QStringLiteral("sendSystemLogBtn"));
    if (!sendSystemLogBtn) {
        critical(QStringLiteral("AdditionalOptionsWidget::initializeWidgets() - findChild<QToolButton*> for sending "
                                "system log button returned false."));
        return false;
    }
    return true;
}

bool AdditionalOptionsWidget::makeConnections()
{
    // String-based connections are matched at run time, so a wrong signature shows up just as a
    // false result here, not as a build error.
    if (!connect(sendSystemLogBtn, SIGNAL(released()), this, SLOT(slot_sendSystemLogBtnReleased()))) {
        critical(QStringLiteral("AdditionalOptionsWidget::makeConnections() - not all signal/slot connections were "
                                "successful."));
        return false;
    }
    return true;
}

bool AdditionalOptionsWidget::refresh()
{
    // An ID of -1 means that no patient is selected, which counts as success and leaves the
    // consent area untouched.
    if (patientID == -1)
        return true;
    // The GUID is looked up again because patientID may have changed since init(). Without a
    // watcher it becomes empty, and ConsentAreaWidget::refresh() then sends no request.
    consentAreaWidget->setPatientGUID(patientsWatcher ? patientsWatcher->getPatientGUID(patientID) : QString());
    if (!consentAreaWidget->refresh()) {
        critical(QStringLiteral("AdditionalOptionsWidget::refresh(): Function consentAreaWidget->refresh() returned "
                                "with error."));
        return false;
    }
    return true;
}

void AdditionalOptionsWidget::setHostAvailable(bool available)
{
    // Both pointers are tested because the widgets are looked up in init(), which can fail before
    // it has found them.
    if (consentAreaWidget)
        consentAreaWidget->setHostAvailable(available);
    if (sendSystemLogBtn)
        sendSystemLogBtn->setEnabled(available);
}

void AdditionalOptionsWidget::setSendSystemLogVisible(bool visible)
{
    if (sendSystemLogBtn)
        sendSystemLogBtn->setVisible(visible);
}

void AdditionalOptionsWidget::slot_sendSystemLogBtnReleased()
{
    if (!systemReportDialog) {
        // The dialog has no parent, so the smart pointer is its sole owner. It moves into the
        // member after init() has succeeded; a failed one is destroyed on return, and the next
        // press tries again with a new dialog.
        auto dialog = std::make_unique<SystemReportDateSelectionDialog>(nullptr);
        if (!dialog->init(dbConnectionArgs)) {
            critical(QStringLiteral("AdditionalOptionsWidget::slot_sendSystemLogBtnReleased() - initialization "
                                    "fails."));
            vx::showFailureBox(vx::FailureLevel::Critical, tr("Error"),
                               tr("An internal error occured when trying to initialize system elements."), this);
            return;
        }
        systemReportDialog = std::move(dialog);
    }
    // The dialog is reused between presses, so it needs the current patient each time before
    // exec() blocks until it is closed.
    systemReportDialog->setPatientID(patientID);
    systemReportDialog->exec();
}
