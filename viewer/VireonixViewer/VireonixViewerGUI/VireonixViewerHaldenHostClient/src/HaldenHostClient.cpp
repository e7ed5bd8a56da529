/*
 * Sends requests to a Halden host over HTTPS and turns each asynchronous reply into a typed Qt
 * signal. The request methods go through issue(), which lists the type in requestsInProgress,
 * builds the request and tags the reply with its type, so replies may come back in any order.
 * slot_requestFinished() reads that tag and passes the reply to handleFailure() or
 * handleSuccess(), which take the type off the list and emit the outcome. lastErrorMessage is
 * shared by these handlers and slot_sslErrors(), so that a repeating provision status poll does
 * not report one failure again and again. init() has to run first; without a network manager
 * issue() answers with an error signal.
 */
#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>

#include <httperrorsender/HostTls.h>

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>

// issue() puts this before every route. The host URL is joined to it as plain text, so the slash
// between the two comes from here: /patient/add is requested as host URL +
// /haldenhost/api/v1/patient/add.
const char* const HaldenHostClient::kApiRoot = "/haldenhost/api/v1";

namespace {

// The type of the request that a reply answers, and whether its TLS failure was reported.
const char* const kTypeProperty = "vxHaldenRequestType";
// Set by slot_sslErrors() and read there and in handleFailure(). It lives on the reply, so it goes
// away with the reply and cannot affect a later request.
const char* const kTlsReportedProperty = "vxHaldenTlsReported";

// Text of the error signal when issue() gives up before anything is sent. The tests compare it in
// full.
const char* const kSetUpFailure = "Unable to set up request for Halden host.";

// function is the bare parser name: "parseConsentType" gives "HaldenHostClient::parseConsentType()
// - Error on parsing JSON result: " followed by Qt's description of the error.
QString jsonError(const char* function, const QJsonParseError& error)
{
    return QStringLiteral("HaldenHostClient::") + QLatin1String(function)
           + QStringLiteral("() - Error on parsing JSON result: ") + error.errorString();
}

// A reply body's JSON document (Qt's parser bounds the nesting depth itself).
bool parseJson(const QByteArray& data, QJsonDocument& document, QJsonParseError& error)
{
    // The verdict comes from the error code, not from whether the document holds anything: [] and
    // {} are valid JSON and pass here, so the callers have to check sizes and keys themselves.
    document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError;
}

// The text of a reply that is one JSON string literal; false for anything else (an object, a
// bare word, an empty body). The parser reads only arrays and objects at the top, so the
// literal is read as the single element of an array.
bool parseJsonString(const QByteArray& data, QString& text)
{
    QJsonParseError error;
    // The brackets turn the body "g-1" into ["g-1"]. They also let "a", "b" parse as two elements
    // and an empty body as none, which is why the size is checked below.
    const QJsonDocument document = QJsonDocument::fromJson('[' + data + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.first().isString())
        return false;
    // The parser has resolved the JSON escapes by now, so the caller gets the plain text. On the
    // false returns above, text is left as it came in.
    text = array.first().toString();
    return true;
}

// "<code>" for a network failure, "<HTTP status> (<reason>)" when the host answered with an
// error status: the network layer maps every status onto a few codes of its own.
QString failureCode(QNetworkReply* reply)
{
    // The attribute is set once the host has sent an HTTP status. Without one the failure came
    // earlier, and Qt's own error number is used: a refused connection gives "1".
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return QString::number(int(reply->error()));
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    // A 500 gives "HTTP 500 (Internal Server Error)", or "HTTP 500" when the host sent no reason
    // phrase.
    return reason.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status.toInt())
                            : QStringLiteral("HTTP %1 (%2)").arg(status.toInt()).arg(reason);
}

} // namespace

HaldenHostClient::HaldenHostClient(QObject* parent)
    : QObject(parent)
{
    // Queued connections copy signal arguments by their registered type, so these have to be known
    // to Qt before such a signal is emitted across threads.
    qRegisterMetaType<RequestTypes>("RequestTypes");
    qRegisterMetaType<s_Consents>("s_Consents");
    qRegisterMetaType<s_DeviceInformation>("s_DeviceInformation");
    qRegisterMetaType<s_ProvisionStatus>("s_ProvisionStatus");
    requestsInProgress.clear();
}

HaldenHostClient::~HaldenHostClient()
{
    // Deleted here although this object is its parent: QObject's destructor would delete it only
    // after this class's own members are gone. A child that is deleted leaves its parent's list,
    // so it is not deleted twice. Without init() the pointer is null and the delete does nothing.
    delete networkAccessManager;
    networkAccessManager = nullptr;
}

bool HaldenHostClient::init()
{
    // A repeated call leaves the manager and its connections in place, so requests already under
    // way still reach the slots.
    if (networkAccessManager)
        return true;
    networkAccessManager = new QNetworkAccessManager(this);
    // One connection on the manager serves the replies of all request types, which is why each
    // reply has to carry its type as a property.
    const bool finished = connect(networkAccessManager, &QNetworkAccessManager::finished, this,
                                  &HaldenHostClient::slot_requestFinished);
    const bool tls =
        connect(networkAccessManager, &QNetworkAccessManager::sslErrors, this, &HaldenHostClient::slot_sslErrors);
    if (!finished || !tls) {
        qCritical() << "HaldenHostClient::init() -> not all connects are sucessful. ";
        return false;
    }
    return true;
}

// Answers NONE while nothing is pending, whatever type is passed. As soon as any request is
// pending it names the given type, even if that type is not itself in the list.
QString HaldenHostClient::requestTypeToString(RequestTypes type) const
{
    if (requestsInProgress.isEmpty())
        return QStringLiteral("NONE");
    return requestTypeName(type);
}

QString HaldenHostClient::requestTypeName(RequestTypes type)
{
    switch (type) {
    case REQUEST_GUID: return QStringLiteral("REQUEST_GUID");
    case REQUEST_PASSCODE: return QStringLiteral("REQUEST_PASSCODE");
    case REQUEST_CONSENTSTATE: return QStringLiteral("REQUEST_CONSENTSTATE");
    case REQUEST_DISCONNECTGUID: return QStringLiteral("REQUEST_DISCONNECTGUID");
    case REQUEST_REVOKECONSENT: return QStringLiteral("REQUEST_REVOKECONSENT");
    case REQUEST_DEVICEINFO: return QStringLiteral("REQUEST_DEVICEINFO");
    case REQUEST_DELETEPATIENT: return QStringLiteral("REQUEST_DELETEPATIENT");
    case REQUEST_SENDLOGS: return QStringLiteral("REQUEST_SENDLOGS");
    case REQUEST_PROVISIONSTATUS: return QStringLiteral("REQUEST_PROVISIONSTATUS");
    case REQUEST_SYSTEMREPORT: return QStringLiteral("REQUEST_SYSTEMREPORT");
    // Covers NONE as well as a number cast to the enum that matches no case above.
    default: return QStringLiteral("NONE");
    }
}

bool HaldenHostClient::createSSLConfiguration(QSslConfiguration& configuration)
{
    configuration = QSslConfiguration::defaultConfiguration();
    QString failure;
    if (!httpsGetSSlConfig(configuration, certificatePath, &failure)) {
        qCritical().noquote() << QStringLiteral("HaldenHostClient::createSSLConfiguration() - ") + failure;
        return false;
    }
    // Protocol and verify mode are set after httpsGetSSlConfig(), so they hold whatever that call
    // put into the configuration.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // With this mode a host certificate that fails the check raises sslErrors. slot_sslErrors()
    // does not tell the reply to ignore the errors, so the connection is then aborted.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return true;
}

bool HaldenHostClient::createNetworkRequest(const RequestTypes type, const QString path, QNetworkRequest& request,
                                            bool plainText)
{
    if (type == NONE)
        return false;
    // Checked before the URL and the user name go into the request, so a host URL that is turned
    // down ends the set-up with nothing filled in.
    if (!isHttpsHostUrl(hostURL, QStringLiteral("HaldenHostClient::createNetworkRequest()")))
        return false;
    // path arrives percent-encoded from issue(). Tolerant mode keeps valid %XX sequences, so a %26
    // inside a value does not turn into a separator.
    request.setUrl(QUrl(hostURL + path, QUrl::TolerantMode));
    // Built anew for each request, so a certificate path set between two requests counts from the
    // next one on.
    QSslConfiguration configuration;
    if (!createSSLConfiguration(configuration)) {
        qCritical() << "HaldenHostClient::createNetworkRequest() - creation of SSLConfiguration failed.";
        return false;
    }
    request.setSslConfiguration(configuration);
    const QString lastModified =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH MM SS t"));
    request.setRawHeader("Last-Modified", lastModified.toUtf8());
    request.setRawHeader("username", userName.toUtf8());
    // The log upload is the one caller that passes plainText as true; the other routes declare
    // JSON, even where they send no body.
    request.setRawHeader("Content-Type", plainText ? QByteArrayLiteral("text/plain") : QByteArrayLiteral("application/json"));
    return true;
}

// Before it returns, a call emits either sig_sendError, when the set-up fails, or sig_sendRequest,
// once the reply object exists; the result follows later from the event loop. Query values are
// passed raw and encoded here. body counts for Post alone, and an empty sentLog writes no log
// line.
void HaldenHostClient::issue(RequestTypes type, Method method, const QString& route,
                             const QList<QPair<QString, QString>>& query, const QByteArray* body, bool plainText,
                             const QString& sentLog)
{
    // Listed before anything can fail, so the error path below and the reply handlers both find an
    // entry to remove. Newest comes first: a poll followed by a GUID request gives GUID,
    // PROVISIONSTATUS.
    requestsInProgress.insert(0, type);
    QNetworkRequest request;
    // Keeps the exchange off HTTP/2, whose replies carry no reason phrase for failureCode() to
    // show. createNetworkRequest() fills in the same object and leaves this attribute as it is.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QString path = QLatin1String(kApiRoot) + route;
    if (!query.isEmpty()) {
        QUrlQuery items;
        // addQueryItem() takes %XX in its input as already encoded, so a raw value containing %41
        // would change its meaning. Encoding first keeps every value literal: "a b&c=d#" goes out
        // as a%20b%26c%3Dd%23.
        for (const auto& item : query)
            items.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
        path += QLatin1Char('?') + items.query(QUrl::FullyEncoded);
    }
    // The manager is tested first, so a request made before init() ends in the ordinary error
    // signal and not in a null pointer access.
    if (!networkAccessManager || !createNetworkRequest(type, path, request, plainText)) {
        // Logged before removeOne(), because requestTypeToString() answers NONE once the list is
        // empty and the name would be lost.
        qCritical().noquote() << QStringLiteral("HaldenHostClient - Function createNetworkRequest() returned with error "
                                                "for request type: ")
                                     + requestTypeToString(type);
        removeOne(type);
        emit sig_sendError(type, QString::fromLatin1(kSetUpFailure));
        return;
    }
    QNetworkReply* reply = nullptr;
    switch (method) {
    case Method::Get: reply = networkAccessManager->get(request); break;
    // A null body posts the member emptyPostData, so callers without content need no array of
    // their own.
    case Method::Post: reply = networkAccessManager->post(request, body ? *body : emptyPostData); break;
    case Method::Delete: reply = networkAccessManager->deleteResource(request); break;
    }
    // Set before control goes back to the event loop, since the slots sort the reply by it. A
    // reply without this property is handled as NONE.
    reply->setProperty(kTypeProperty, int(type));
    if (!sentLog.isEmpty())
        qInfo().noquote() << sentLog;
    emit sig_sendRequest(type);
}

// Takes no argument because the GUID is what the host hands back: a single JSON string, which
// handleSuccess() checks before it emits sig_sendRequestSuccessGUID.
void HaldenHostClient::requestGUID()
{
    issue(REQUEST_GUID, Method::Post, QStringLiteral("/patient/add"), {}, nullptr, false,
          QStringLiteral("Trying to register patient on Halden host - sent request for GUID."));
}

// The log text mentions a GUID but leaves out both values, and the passcode that comes back is not
// logged either.
void HaldenHostClient::requestPassCode(const QString guid, const QString implantId)
{
    issue(REQUEST_PASSCODE, Method::Get, QStringLiteral("/patient/passcode"),
          {{QStringLiteral("patientGuid"), guid}, {QStringLiteral("implantId"), implantId}}, nullptr, false,
          QStringLiteral("Trying to get passcode for patient from Halden host - sent request for passcode with given "
                         "GUID"));
}

// The reply has to be an array of exactly three consents; parseConsentType() turns any other size
// into an error signal.
void HaldenHostClient::requestConsentStates(const QString guid)
{
    issue(REQUEST_CONSENTSTATE, Method::Get, QStringLiteral("/consent/consentstatus"),
          {{QStringLiteral("patientGuid"), guid}}, nullptr, false,
          QStringLiteral("Trying to get patient consent states from Halden host - sent request for consentstates with "
                         "given GUID"));
}

// May be repeated: when the host fails the request because the patient is already offline,
// handleFailure() still emits the success signal.
void HaldenHostClient::requestDisconnectGUID(const QString guid)
{
    issue(REQUEST_DISCONNECTGUID, Method::Post, QStringLiteral("/patient/offline"),
          {{QStringLiteral("patientGuid"), guid}}, nullptr, false,
          QStringLiteral("Trying to disconnect patient on Halden host - sent request for going offline with given "
                         "GUID"));
}

// consentType goes to the host unchanged. The success signal names neither the patient nor the
// consent; requestConsentStates() fetches the resulting states.
void HaldenHostClient::requestRevokeConsent(const QString guid, const QString consentType)
{
    issue(REQUEST_REVOKECONSENT, Method::Post, QStringLiteral("/consent/revokeconsent"),
          {{QStringLiteral("patientGuid"), guid}, {QStringLiteral("consentType"), consentType}}, nullptr, false,
          QStringLiteral("Trying to revoke consent for patient on Halden host - sent request revoke consent."));
}

void HaldenHostClient::requestDeviceInfo(const QString guid)
{
    issue(REQUEST_DEVICEINFO, Method::Get, QStringLiteral("/patient/deviceinfo"),
          {{QStringLiteral("patientGuid"), guid}}, nullptr, false,
          QStringLiteral("Trying to get device information from Halden host - sent request for device information "
                         "with given GUID"));
}

// The one route sent with HTTP DELETE. The GUID travels in the query, as issue() sends no body
// with that method.
void HaldenHostClient::requestDeletePatient(const QString guid)
{
    issue(REQUEST_DELETEPATIENT, Method::Delete, QStringLiteral("/patient/delete"),
          {{QStringLiteral("patientGuid"), guid}}, nullptr, false,
          QStringLiteral("Trying to delete patient on Halden host - sent request deletion of GUID"));
}

// data is this call's own copy, so its address stays valid until issue() returns. By then post()
// has taken the bytes over for the upload.
void HaldenHostClient::requestSendLogFiles(QByteArray data)
{
    issue(REQUEST_SENDLOGS, Method::Post, QStringLiteral("/logging/upload"), {}, &data, true,
          QStringLiteral("Sending logging data to the Halden host."));
}

// The empty log text keeps a repeated poll from adding a line to the log for each request sent.
void HaldenHostClient::requestProvisionStatus()
{
    issue(REQUEST_PROVISIONSTATUS, Method::Get, QStringLiteral("/provision/status"), {}, nullptr, false, QString());
}

// from and to go out as fromUTC and toUTC exactly as given, for example 2024-03-01. No time zone
// conversion takes place here, so the caller has to pass UTC values.
void HaldenHostClient::requestSendSystemReport(const QString& guid, const QString& from, const QString& to)
{
    const QByteArray empty;
    issue(REQUEST_SYSTEMREPORT, Method::Post, QStringLiteral("/systemreport/prepare"),
          {{QStringLiteral("patientGuid"), guid}, {QStringLiteral("fromUTC"), from}, {QStringLiteral("toUTC"), to}},
          &empty, false,
          QStringLiteral("Sending server report request to Halden host from: ") + from + QStringLiteral(", until: ")
              + to);
}

// Takes out one entry, the newest of that type. With two GUID requests pending, each reply removes
// one, and as equal entries cannot be told apart it does not matter which. A type that is not
// listed is ignored.
void HaldenHostClient::removeOne(RequestTypes type)
{
    const int index = requestsInProgress.indexOf(type);
    if (index >= 0)
        requestsInProgress.removeAt(index);
}

void HaldenHostClient::slot_sslErrors(QNetworkReply* reply, QList<QSslError> errors)
{
    // The mark set further down makes a second sslErrors signal for the same reply end here, so
    // one request yields one TLS error.
    if (errors.isEmpty() || !reply || reply->property(kTlsReportedProperty).toBool())
        return;
    const QVariant typeValue = reply->property(kTypeProperty);
    const RequestTypes type = typeValue.isValid() ? static_cast<RequestTypes>(typeValue.toInt()) : NONE;
    // One handshake can bring several errors; the first stands for all of them in the log and in
    // the signal.
    const QString errorText = errors.first().errorString();
    const QString detail = QStringLiteral("Error code: ") + QString::number(int(reply->error()))
                           + QStringLiteral(" Error message: ") + errorText;
    qCritical().noquote() << QStringLiteral("HaldenHostClient::slot_sslErrors - Got SSL error as network reply for "
                                            "HTTP Request. ")
                                 + detail;
    // The reply then fails with the aborted connection; that failure is this one and is not
    // reported again.
    reply->setProperty(kTlsReportedProperty, true);
    if (type == NONE)
        return;
    // The entry has to go here, because handleFailure() returns early for a marked reply and would
    // leave it in the list.
    removeOne(type);
    // A poll that fails with the text of the last failure stays silent. It is signalled again when
    // the text differs or after a successful reply has cleared lastErrorMessage.
    if (type == REQUEST_PROVISIONSTATUS && errorText == lastErrorMessage)
        return;
    lastErrorMessage = errorText;
    emit sig_sendError(type, QStringLiteral("Got SSL error as network reply for HTTP Request. ") + detail);
}

void HaldenHostClient::slot_requestFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    // The receiver of finished() has to dispose of the reply. deleteLater() waits for the event
    // loop, so the handlers below can still read it.
    reply->deleteLater();
    const QVariant typeValue = reply->property(kTypeProperty);
    const RequestTypes type = typeValue.isValid() ? static_cast<RequestTypes>(typeValue.toInt()) : NONE;
    // Qt also sets an error for HTTP statuses such as 404 or 503, so these go to handleFailure()
    // and not just broken connections.
    if (reply->error() != QNetworkReply::NoError)
        handleFailure(reply, type);
    else
        handleSuccess(reply, type);
}

void HaldenHostClient::handleFailure(QNetworkReply* reply, RequestTypes type)
{
    const QString errorText = reply->errorString();
    const QString code = failureCode(reply);
    // The offline check below needs the host's own message, which is in the body and not in
    // errorString().
    const QByteArray body = reply->readAll();
    if (reply->property(kTlsReportedProperty).toBool())
        return;
    if (type == NONE) {
        if (errorText != lastErrorMessage)
            qWarning().noquote() << QStringLiteral("Received HTTP error, but no request was pending. Error code: ")
                                        + code + QStringLiteral("Error message: ") + errorText;
        lastErrorMessage = errorText;
        return;
    }
    removeOne(type);
    // The host refuses to disconnect a patient twice, but the state asked for is already reached,
    // so the caller gets the success signal. The match is exact and case-sensitive: with another
    // wording from the host this becomes an ordinary error.
    if (type == REQUEST_DISCONNECTGUID && body.contains("Patient is already in offline state")) {
        qInfo() << "Patient was already disconnected at the Halden host; it is disconnected here too.";
        lastErrorMessage = errorText;
        emit sig_sendRequestSuccessDisconnect();
        return;
    }
    // The poll of the provision status repeats; one failure text is reported once until a reply
    // succeeds. Every other request gets its answer.
    if (type == REQUEST_PROVISIONSTATUS && errorText == lastErrorMessage)
        return;
    lastErrorMessage = errorText;
    qWarning().noquote() << QStringLiteral("HaldenHostClient::slot_requestFinished - got error as network reply for "
                                           "HTTP POST. Error code: ")
                                + code + QStringLiteral("Error message: ") + errorText;
    emit sig_sendError(type, QStringLiteral("Got error as network reply for HTTP Request. Error code: ") + code
                                 + QStringLiteral(" Error message: ") + errorText);
}

// Each known type is taken off the list before its signal goes out, so a directly connected slot
// that looks at the pending requests or starts a new one finds this one gone.
void HaldenHostClient::handleSuccess(QNetworkReply* reply, RequestTypes type)
{
    const QByteArray body = reply->readAll();
    const QString text = QString::fromUtf8(body);
    // A successful reply of any type makes the next poll failure reportable again, even with the
    // same text. This happens before parsing, so a reply with an unusable body counts too.
    lastErrorMessage.clear();
    QString errorMessage;
    switch (type) {
    case REQUEST_PROVISIONSTATUS: {
        removeOne(type);
        s_ProvisionStatus status;
        // The once-only rule covers failed replies; an answer that cannot be parsed is signalled
        // at every poll.
        if (!parseProvisionStatus(body, status, errorMessage)) {
            qWarning().noquote() << QStringLiteral("HaldenHostClient::slot_requestFinished - Function "
                                                   "parseProvisionStatus() returned with error. Provision status "
                                                   "result retrieved : ")
                                        + text + QStringLiteral("Errormessage: ") + errorMessage;
            emit sig_sendError(type, errorMessage + QStringLiteral(" Provision status result retrieved: ") + text);
            return;
        }
        emit sig_sendSuccessProvisionStatus(status);
        return;
    }
    case REQUEST_GUID: {
        removeOne(type);
        QString guid;
        // A blank string is turned down too, so "" does not pass for a registration. A GUID that
        // is accepted is handed on untrimmed.
        if (!parseJsonString(body, guid) || guid.trimmed().isEmpty()) {
            errorMessage = QStringLiteral("HaldenHostClient::slot_requestFinished - the reply to the GUID request is "
                                          "not a GUID (a JSON string). Reply retrieved: ")
                           + text;
            qWarning().noquote() << errorMessage;
            emit sig_sendError(type, errorMessage);
            return;
        }
        qInfo().noquote() << QStringLiteral("GUID successfully retrieved from Halden host: GUID received: ") + guid;
        emit sig_sendRequestSuccessGUID(guid);
        return;
    }
    case REQUEST_PASSCODE: {
        removeOne(type);
        // The body is not parsed as JSON here: the first and last characters, the quotes, are cut
        // off and then all backslashes removed. So "AB\\/12\\" becomes AB/12, where JSON decoding
        // would have kept one backslash of each pair.
        QString passcode = text.mid(1, text.size() - 2);
        passcode.remove(QLatin1Char('\\'));
        // Unlike the GUID above, the passcode is left out of the log line; a test checks the log
        // for it.
        qInfo() << "Passcode successfully retrieved from Halden host.";
        emit sig_sendRequestSuccessPassCode(passcode);
        return;
    }
    case REQUEST_DISCONNECTGUID:
        removeOne(type);
        qInfo() << "Success for disconnecting patient retrieved from Halden host.";
        emit sig_sendRequestSuccessDisconnect();
        return;
    case REQUEST_DELETEPATIENT:
        removeOne(type);
        qInfo() << "Success for deletion of patient retrieved from Halden host.";
        emit sig_sendRequestSuccessDeletePatient();
        return;
    case REQUEST_CONSENTSTATE: {
        removeOne(type);
        qInfo().noquote() << QStringLiteral("Consent states successfully retrieved from Halden host: Consent states "
                                            "received: ")
                                 + text;
        s_Consents consents;
        if (!parseConsentType(body, consents, errorMessage)) {
            qWarning().noquote() << QStringLiteral("HaldenHostClient::slot_requestFinished - Function parseConsentType() "
                                                   "returned with error. Consent result retrieved : ")
                                        + text + QStringLiteral("Errormessage: ") + errorMessage;
            emit sig_sendError(type, errorMessage + QStringLiteral(" Consent result retrieved: ") + text
                                         + QStringLiteral("Errormessage: ") + errorMessage);
            return;
        }
        emit sig_sendRequestSuccessConsentStates(consents);
        return;
    }
    case REQUEST_REVOKECONSENT:
        removeOne(type);
        qInfo() << "Success for revoking a consent for a patient retrieved from Halden host.";
        emit sig_sendRequestSuccessRevokeConsent();
        return;
    case REQUEST_DEVICEINFO: {
        removeOne(type);
        qInfo().noquote() << QStringLiteral("Device Information successfull retrieved from Halden host. Device "
                                            "information received: ")
                                 + text;
        s_DeviceInformation info;
        if (!parseDeviceInfo(body, info, errorMessage)) {
            qWarning().noquote() << QStringLiteral("HaldenHostClient::slot_requestFinished - Function parseDeviceInfo() "
                                                   "returned with error. Device info result retrieved : ")
                                        + text + QStringLiteral("Errormessage: ") + errorMessage;
            emit sig_sendError(type, errorMessage + QStringLiteral(" Device info result retrieved: ") + text
                                         + QStringLiteral("Errormessage: ") + errorMessage);
            return;
        }
        emit sig_sendRequestSuccessDeviceInfo(info);
        return;
    }
    // The answer is free text and may be empty. The signal goes out in both cases, with the text
    // as received.
    case REQUEST_SENDLOGS:
        removeOne(type);
        if (!text.isEmpty())
            qInfo().noquote() << QStringLiteral("Sending log files to Halden host finished. Following content in "
                                                "answer was retrieved: ")
                                     + text;
        else
            qInfo() << "Sending log files to Halden host finished.";
        emit sig_sendRequestSuccessLogResult(text);
        return;
    case REQUEST_SYSTEMREPORT:
        removeOne(type);
        if (text.isEmpty()) {
            qWarning() << "Requesting system report from Halden host finished with error. There is no "
                          "dataIdentifier in the answer.";
            return;
        }
        qInfo().noquote() << QStringLiteral("Requesting system report from Halden host finished. Following content "
                                            "in answer was retrieved: ")
                                 + text;
        emit sig_sendRequestSuccessSystemReport(text);
        return;
    // Reached by a reply that carries no type. It has no entry in the list, so nothing is removed.
    default:
        qWarning().noquote() << QStringLiteral("HaldenHostClient::slot_requestFinished - unknown network reply: ")
                                    + text + QStringLiteral(" Request in progress awaited: ")
                                    + QStringLiteral("NONE");
        return;
    }
}

bool HaldenHostClient::parseProvisionStatus(const QByteArray data, s_ProvisionStatus& status, QString& errorMessage)
{
    QJsonDocument document;
    QJsonParseError error;
    if (!parseJson(data, document, error)) {
        errorMessage = jsonError("parseProvisionStatus", error);
        qCritical().noquote() << errorMessage;
        return false;
    }
    // For a top-level array object() gives an empty object, so that body also ends in the missing
    // key error.
    const QJsonObject object = document.object();
    if (!object.contains(QStringLiteral("HospitalName")) || !object.contains(QStringLiteral("IsProvisioned"))) {
        errorMessage = QStringLiteral("HaldenHostClient::parseProvisionStatus() - JSON object retrieved does not "
                                      "contain the awaited key values 'HospitalName', 'IsProvisioned'.JSON retrieved : ")
                       + QString::fromUtf8(data);
        return false;
    }
    // The keys were checked for presence, not for type. A value of another type reads as "" or
    // false, so {"HospitalName": 3, "IsProvisioned": "yes"} succeeds with an empty name and not
    // provisioned.
    status.hospitalName = object.value(QStringLiteral("HospitalName")).toString();
    status.isProvisioned = object.value(QStringLiteral("IsProvisioned")).toBool();
    return true;
}

bool HaldenHostClient::parseConsentType(const QByteArray data, s_Consents& consents, QString& errorMessage)
{
    QJsonDocument document;
    QJsonParseError error;
    if (!parseJson(data, document, error)) {
        errorMessage = jsonError("parseConsentType", error);
        qCritical().noquote() << errorMessage;
        return false;
    }
    // For a top-level object array() is empty, so a single consent sent without its array fails
    // the size check.
    const QJsonArray array = document.array();
    if (array.isEmpty() || array.size() != 3) {
        errorMessage = QStringLiteral("HaldenHostClient::parseConsentType() - JSON object retrieved does not contain "
                                      "the awaited key values: Try JSON objects of type ConsentInfo.JSON retrieved : ")
                       + QString::fromUtf8(data);
        return false;
    }
    // Three elements are required, but not three known ones. An element such as 7 becomes an empty
    // object, has no type and is skipped, and a consent that is not mentioned keeps the value it
    // came in with. If a type appears twice, the later element wins.
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QString consentType = object.value(QStringLiteral("ConsentType")).toString();
        int* field = nullptr;
        if (consentType.compare(QLatin1String("RouteDataToClinic"), Qt::CaseInsensitive) == 0)
            field = &consents.routeDataToClinic;
        else if (consentType.compare(QLatin1String("SendDataToHalden"), Qt::CaseInsensitive) == 0)
            field = &consents.sendDataToHalden;
        else if (consentType.compare(QLatin1String("SendAnnotationsToHalden"), Qt::CaseInsensitive) == 0)
            field = &consents.sendAnnotationsToHalden;
        if (!field)
            continue;
        // Given becomes 1 and Rejected 2, in any letter case. Anything else, such as "pending" or
        // a missing ConsentStatus, becomes 0.
        const QString state = object.value(QStringLiteral("ConsentStatus")).toString();
        if (state.compare(QLatin1String("Given"), Qt::CaseInsensitive) == 0)
            *field = 1;
        else if (state.compare(QLatin1String("Rejected"), Qt::CaseInsensitive) == 0)
            *field = 2;
        else
            *field = 0;
    }
    return true;
}

bool HaldenHostClient::parseDeviceInfo(const QByteArray data, s_DeviceInformation& deviceInfo, QString& errorMessage)
{
    QJsonDocument document;
    QJsonParseError error;
    if (!parseJson(data, document, error)) {
        errorMessage =
            QStringLiteral("HaldenHostClient::parseDeviceInfo() - Error on parsing device info result: ") + error.errorString();
        qCritical().noquote() << errorMessage;
        return false;
    }
    const QJsonObject object = document.object();
    // All four keys have to be there, but an empty list or a null is accepted as their value.
    if (!object.contains(QStringLiteral("ImplantId")) || !object.contains(QStringLiteral("ED_P_Id"))
        || !object.contains(QStringLiteral("ED_M_id")) || !object.contains(QStringLiteral("TabletId"))) {
        errorMessage = QStringLiteral("HaldenHostClient::parseDeviceInfo() - JSON object retrieved does not contain the "
                                      "awaited key values 'ImplantId', 'ED_P_Id', 'ED_M_id', 'TabletId'.JSON "
                                      "retrieved : ")
                       + QString::fromUtf8(data);
        return false;
    }
    deviceInfo.implantId = object.value(QStringLiteral("ImplantId")).toString();
    // A value that is not an array adds nothing, and an element that is not a string adds an empty
    // entry: [1, "M"] gives "" and "M". The entries are appended, so the lists have to come in
    // empty, as they do from handleSuccess().
    const auto append = [&object](const char* key, QStringList& list) {
        const QJsonArray array = object.value(QLatin1String(key)).toArray();
        for (const QJsonValue& value : array)
            list.append(value.toString());
    };
    // Key names are matched exactly, including the lower-case i in ED_M_id.
    append("ED_P_Id", deviceInfo.edPIds);
    append("ED_M_id", deviceInfo.edMIds);
    append("TabletId", deviceInfo.tabletIds);
    return true;
}
