/*
 * Shows whether a patient has consented to sending data and annotations to Halden, and lets the
 * user withdraw both. init() needs the host URL and user name to be set, finds the widgets and
 * connects the host client; refresh() then requests the states for the current GUID. Replies
 * arrive in slots, which choose the picture and decide whether the withdraw button appears. A
 * withdrawal is a chain of two requests, tracked by two pending flags, that ends with a fresh
 * query of the states.
 */
#include <vireonixviewerpatientmanager/ConsentAreaWidget.h>

#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <httperrorsender/HTTPErrorSender.h>
#include <platform/FailureBox.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDebug>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

const QString kInstance = QStringLiteral("Vireonix Viewer");
const QString kReportType = QStringLiteral("patientConsentState");

} // namespace

const char* const ConsentAreaWidget::kUnknownPixmap = ":file_/Resources/VireonixViewer/PatientManagement/unkown.png";
const char* const ConsentAreaWidget::kGivenPixmap = ":file_/Resources/VireonixViewer/PatientManagement/valid.png";
const char* const ConsentAreaWidget::kRefusedPixmap = ":file_/Resources/VireonixViewer/PatientManagement/invalid.png";

ConsentAreaWidget::ConsentAreaWidget(QWidget* parent) : QWidget(parent), haldenHostClient(nullptr)
{
    initPatientManagerResources();
}

// Nothing is created here: the label and the button must already exist as children with exactly
// these object names, or init() fails.
bool ConsentAreaWidget::initializeWidgets()
{
    stateLabel = findChild<QLabel*>(QStringLiteral("routDataToClinicConsentLbl"));
    withdrawButton = findChild<QPushButton*>(QStringLiteral("withdrawRouteDataConsentBtn"));
    if (!stateLabel || !withdrawButton) {
        qCritical().noquote() << "ConsentAreaWidget::initializeWidgets() - findChild<QPushButton*> for consent state "
                                 "buttons false.";
        return false;
    }
    return true;
}

bool ConsentAreaWidget::init()
{
    if (!initializeWidgets()) {
        qCritical().noquote() << "ConsentAreaWidget::init(): Function initializeWidgets() returned with error.";
        return false;
    }
    // The client receives its settings at this point, so setHostURL() and setUserName() have to be
    // called before init().
    haldenHostClient.setHostURL(hostURL);
    haldenHostClient.setUserName(userName);
    if (!haldenHostClient.init()) {
        qCritical().noquote() << "ConsentAreaWidget::init(): Function haldenHostClient.init() returned with error.";
        return false;
    }
    if (!makeConnections()) {
        qCritical().noquote() << "ConsentAreaWidget::init() - Function makeConnections() returned with error.";
        return false;
    }
    // Comes after initializeWidgets() because it uses the pointers found there.
    setConsentStateUnknown();
    return true;
}

bool ConsentAreaWidget::makeConnections()
{
    bool ok = true;
    ok &= bool(connect(withdrawButton, SIGNAL(released()), this, SLOT(slot_withdrawRouteDataConsentBtnReleased())));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendError(RequestTypes, QString)), this,
                       SLOT(slot_requestError(RequestTypes, QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequest(RequestTypes)), this,
                       SLOT(slot_requestSent(RequestTypes))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessConsentStates(s_Consents)), this,
                       SLOT(slot_sendRequestSuccessConsentStates(s_Consents))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessRevokeConsent()), this,
                       SLOT(slot_sendRequestSuccessRevokeConsent())));
    if (!ok) {
        qCritical().noquote() << "ConsentAreaWidget::makeConnections() - not all signal/slot connections were "
                                 "successful.";
        return false;
    }
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
    // Without a sender just the error reports are lost, so this is a warning and init() still
    // succeeds. The widget's own connections above are required.
    if (!sender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning().noquote() << "ConsentAreaWidget - unable to connect signal sig_sendHTTPError.";
    return true;
}

void ConsentAreaWidget::setConsentStateUnknown()
{
    stateLabel->setPixmap(QPixmap(QString::fromLatin1(kUnknownPixmap)));
    withdrawButton->hide();
}

// The result is true even though the reply is still outstanding; a request that fails is handled
// in slot_requestError(). With an empty GUID there is nobody to ask about, so no request is sent.
bool ConsentAreaWidget::refresh()
{
    if (!patientGUID.isEmpty()) {
        // Clears the previous result first, so that an earlier patient's consent and withdraw
        // button are not on view while the reply is awaited.
        setConsentStateUnknown();
        haldenHostClient.requestConsentStates(patientGUID);
    }
    return true;
}

void ConsentAreaWidget::slot_sendRequestSuccessConsentStates(s_Consents consentStates)
{
    const int data = consentStates.sendDataToHalden;
    const int annotations = consentStates.sendAnnotationsToHalden;
    // Zero is tested first, so one unknown value outweighs the other: 2 and 0 show as unknown.
    // Values of 1 and 1 show as given, and any other pair, such as 1 and 2, as refused.
    if (data == 0 || annotations == 0) {
        stateLabel->setPixmap(QPixmap(QString::fromLatin1(kUnknownPixmap)));
    } else if (data == 1 && annotations == 1) {
        stateLabel->setPixmap(QPixmap(QString::fromLatin1(kGivenPixmap)));
        // There is something to withdraw when both consents are given. The other branches need not
        // hide the button, as setConsentStateUnknown() did so before the request.
        withdrawButton->show();
    } else {
        stateLabel->setPixmap(QPixmap(QString::fromLatin1(kRefusedPixmap)));
    }
}

void ConsentAreaWidget::slot_withdrawRouteDataConsentBtnReleased()
{
    if (!vx::askYesNo(tr("Withdraw consent"),
                      tr("Proceeding removes the consent for retrieving data for Halden medical to process data "
                         "\n\nAre you sure you want to proceed?"),
                      false, this))
        return;
    // The success signal for a revocation does not say which consent it belongs to, so this flag
    // marks the reply as the one for the data consent. It is set before the request so that it is
    // in place whenever the reply arrives.
    revokeSendDataPending = true;
    haldenHostClient.requestRevokeConsent(patientGUID, QStringLiteral("SendDataToHalden"));
}

// Runs once for each of the two revocations. The first reply moves the mark from data to
// annotations and sends the second request; the second reply ends the chain. A reply with neither
// flag set is ignored.
void ConsentAreaWidget::slot_sendRequestSuccessRevokeConsent()
{
    if (revokeSendDataPending) {
        revokeSendDataPending = false;
        revokeSendAnnotationsPending = true;
        haldenHostClient.requestRevokeConsent(patientGUID, QStringLiteral("SendAnnotationsToHalden"));
    } else if (revokeSendAnnotationsPending) {
        revokeSendAnnotationsPending = false;
        if (!patientGUID.isEmpty()) {
            setConsentStateUnknown();
            // The new states are requested from the host instead of being assumed, so the picture
            // shows what it has actually stored.
            haldenHostClient.requestConsentStates(patientGUID);
        }
        TransactionLogger::getInstance(DBConnectionArgs())
            ->log(-1, QStringLiteral("Consent withdrawn by Halden for patientGUID: %1, with ").arg(patientGUID));
    }
}

void ConsentAreaWidget::slot_requestError(RequestTypes request, QString errorMessage)
{
    switch (request) {
    case NONE:
        emit sig_sendHTTPError(kReportType, QStringLiteral("HTTP error for unknown request type"),
                               QStringLiteral("We got an error within the patient register and pairing process. "
                                              "Following error message was retrieved: ")
                                   + errorMessage,
                               kInstance);
        break;
    case REQUEST_CONSENTSTATE:
        emit sig_sendHTTPError(kReportType, QStringLiteral("HTTP error for consent state request"),
                               QStringLiteral("We got an error when trying to retrieve the current consent states for "
                                              "registered patient. Following error message was retrieved: ")
                                   + errorMessage,
                               kInstance);
        break;
    case REQUEST_REVOKECONSENT:
        // A failure breaks off the chain, and clearing both flags lets the next attempt start
        // afresh. If the data consent was revoked but the annotations request failed, pressing the
        // button again begins with the data consent once more.
        revokeSendDataPending = false;
        revokeSendAnnotationsPending = false;
        emit sig_sendHTTPError(kReportType, QStringLiteral("HTTP error for consent revoke request"),
                               QStringLiteral("We got an error when trying to revoke the consent for registered "
                                              "patient. Following error message was retrieved: ")
                                   + errorMessage,
                               kInstance);
        break;
    default:
        break;
    }
    // The failed request is no longer pending: its name comes from its type alone.
    qCritical().noquote() << "ConsentAreaWidget::slot_requestError - Request error of request of type "
                                 + HaldenHostClient::requestTypeName(request) + " retrieved.";
}

void ConsentAreaWidget::slot_requestSent(RequestTypes request)
{
    qInfo().noquote() << "Request to Halden host of type " + haldenHostClient.requestTypeToString(request)
                             + " was sent.";
}
