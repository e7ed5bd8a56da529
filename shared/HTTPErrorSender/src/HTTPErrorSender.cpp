/*
 * Builds the process-wide sender and turns error reports and log lines into HTTPS requests.
 * getInstance runs configure in the main thread, which creates the network manager, reads the
 * common settings, then takes host address and user name from the database, and raises the
 * configured flag last. The two send slots do nothing until then; each builds a request, lets
 * setSslConfiguration add the TLS material and hands it to the manager, whose replies end in
 * slot_requestFinished. All of this shares one SenderState.
 */
#include <httperrorsender/HTTPErrorSender.h>
#include <httperrorsender/HostTls.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlQueryModel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>
#include <new>

const char* const HTTPErrorSender::kClientCertificateFileSetting = "HaldenCommonConfig/ClientCertificateFile";
const char* const HTTPErrorSender::kClientCertificatePassPhraseSetting = "HaldenCommonConfig/ClientCertificatePassPhrase";
const char* const HTTPErrorSender::kRootCertificateIssuerSetting = "HaldenCommonConfig/RootCertificateIssuer";
const char* const HTTPErrorSender::kRootCertificateFileSetting = "HaldenCommonConfig/RootCertificateFile";
const char* const HTTPErrorSender::kDefaultClientCertificateFile = "Resources/Certificates/ClientCertificate.pfx";
const char* const HTTPErrorSender::kDefaultRootCertificateIssuer = "HaldenRoot";
const char* const HTTPErrorSender::kErrorRoute = "/haldenhost/api/v1/error?";
const char* const HTTPErrorSender::kLoggerRoute = "/logger?message=";

namespace {

// Size in bytes of the JSON body, used when the setting yields zero or less.
constexpr int kDefaultMaxServerRequestSize = 1000000;

// Process-wide state of the sender; written only while configuring in the main thread.
struct SenderState
{
    // Atomic, as getInstance and isConfigured may read these two from other threads. The remaining
    // members are plain and rely on configured being set after them.
    std::atomic<HTTPErrorSender*> instance{nullptr};
    std::atomic<bool> configured{false};
    QNetworkAccessManager* manager = nullptr; // child of the sender
    // Keeps a repeated configuration from connecting the same manager twice, which would run each
    // handler twice per reply.
    bool managerConnected = false;
    std::unique_ptr<QJsonDocument> json;
    std::unique_ptr<DatabaseConn> connector;
    DBConnectionArgs connectionArgs;
    QString hostAddress;
    QString userName;
    // Not touched by reset(); getInstance sets it before each configuration attempt.
    QString userNameKey = QStringLiteral("ViewerUserName");
    // Empty when host or port is not configured; log lines are then dropped.
    QString loggerAddress;
    int maxRequestSize = kDefaultMaxServerRequestSize;
    QSslConfiguration sslConfiguration;
    // TLS material from the settings.
    QString clientCertificateFile;
    QString rootIssuer;
    // Roots from the optional PEM file, added to the system's authorities for each request.
    QList<QSslCertificate> extraRoots;

    void reset()
    {
        // Lowered first, so the send slots see an unconfigured sender before the data goes.
        configured = false;
        // Only forgets the pointer: the manager is deleted with its QObject parent.
        manager = nullptr;
        managerConnected = false;
        json.reset();
        connector.reset();
        connectionArgs = DBConnectionArgs();
        hostAddress.clear();
        userName.clear();
        loggerAddress.clear();
        maxRequestSize = kDefaultMaxServerRequestSize;
        sslConfiguration = QSslConfiguration();
        clientCertificateFile.clear();
        rootIssuer.clear();
        extraRoots.clear();
    }
};

// Created on first use, so it does not depend on the initialisation order of other static objects.
SenderState& state()
{
    static SenderState s;
    return s;
}

// Also false while no application object exists, so the sender cannot be configured before
// QCoreApplication is created.
bool inMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString programRelativePath(const QString& path)
{
    // Qt resource paths (":/...") and absolute paths stay as they are.
    // "Resources/Certificates/ClientCertificate.pfx" becomes that path below the program folder.
    if (path.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(path))
        return path;
    return vx::programFolder() + QLatin1Char('/') + path;
}

// String-based connections look argument types up by name when a call is queued, so the names must
// match the signatures used in configure().
void registerReplyMetaTypes()
{
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
}

} // namespace

HTTPErrorSender::HTTPErrorSender() = default;

HTTPErrorSender::~HTTPErrorSender()
{
    SenderState& s = state();
    // Clears the shared state only when this object is the registered sender.
    if (s.instance == this) {
        s.instance = nullptr;
        s.reset(); // the manager goes with its parent, this object
    }
}

// Once configured, a call just returns the sender and the argument has no effect. Before that, the
// result may be a sender that is not configured yet; its slots ignore what they are given. Another
// thread gets whatever exists at that moment, possibly null.
HTTPErrorSender* HTTPErrorSender::getInstance(const bool server)
{
    SenderState& s = state();
    if (!s.configured) {
        if (!inMainThread()) {
            qWarning() << "HTTPErrorSender::configure can be properly configured only from the main thread.";
            qWarning() << "HTTPErrorSender::configure - configuration is not complete.";
            return s.instance;
        }
        // Must be set before configure(), which uses the key for the database query.
        s.userNameKey = server ? QStringLiteral("ServerUserName") : QStringLiteral("ViewerUserName");
        const int result = configure();
        if (result == -1)
            qCritical() << "HTTPErrorSender::configure - configuration has failed.";
        else if (result == -2)
            qWarning() << "HTTPErrorSender::configure - configuration is not complete.";
    }
    return s.instance;
}

void HTTPErrorSender::destroyInstance()
{
    SenderState& s = state();
    HTTPErrorSender* sender = s.instance;
    // Deleting null is allowed. The destructor already clears the state of an existing sender; the
    // lines below also cover the case where there was none.
    delete sender;
    s.instance = nullptr;
    s.reset();
}

bool HTTPErrorSender::isConfigured() const { return state().configured; }

// Returns 0 when done, -1 when an allocation, a connect or the settings failed, and -2 when the
// thread, the database or the address did not permit it. Objects created by an earlier attempt are
// kept and reused, while settings and database values are read again on each attempt.
int HTTPErrorSender::configure()
{
    SenderState& s = state();
    if (!inMainThread()) {
        qWarning() << "HTTPErrorSender::configure can be properly configured only from the main thread.";
        return -2;
    }
    if (!s.instance) {
        // Registered before the later steps, so a failed attempt still leaves a sender that
        // callers can hold and connect to.
        s.instance = new (std::nothrow) HTTPErrorSender;
        if (!s.instance) {
            qCritical() << "HTTPErrorSender::configure - memory allocation error.";
            return -1;
        }
    }
    HTTPErrorSender* sender = s.instance;
    if (!s.manager) {
        s.manager = new (std::nothrow) QNetworkAccessManager(sender);
        if (!s.manager) {
            qCritical() << "HTTPErrorSender::configure - memory allocation error.";
            return -1;
        }
        s.managerConnected = false;
    }
    if (!s.managerConnected) {
        registerReplyMetaTypes();
        const bool ok = connect(s.manager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), sender,
                                SLOT(slot_sslErrors(QNetworkReply*, QList<QSslError>)))
                        && connect(s.manager, SIGNAL(finished(QNetworkReply*)), sender,
                                   SLOT(slot_requestFinished(QNetworkReply*)));
        if (!ok) {
            qCritical() << "HTTPErrorSender::configure - not all connects successful.";
            return -1;
        }
        s.managerConnected = true;
    }
    if (!s.json) {
        s.json.reset(new (std::nothrow) QJsonDocument);
        if (!s.json) {
            qCritical() << "HTTPErrorSender::configure - memory allocation error.";
            return -1;
        }
    }
    // Has to come before the database step, which needs the connection arguments read here.
    if (!sender->readSettingsFile()) {
        qCritical() << "HTTPErrorSender::configure - unable to read system settings file.";
        return -1;
    }
    if (!s.connector) {
        s.connector.reset(new (std::nothrow) DatabaseConn);
        if (!s.connector) {
            qCritical() << "HTTPErrorSender::configure - memory allocation error.";
            return -1;
        }
    }
    if (!sender->readHostURLFromDatabase()) {
        qWarning() << "HTTPErrorSender::configure - unable to read host URL from database.";
        return -2;
    }
    if (!sender->validateURL()) {
        qWarning().noquote() << "HTTPErrorSender::configure - validation of URL:" + s.hostAddress + " has failed.";
        return -2;
    }
    // Set last: from here on the send slots use the address, the manager and the JSON document
    // without checking how they were made.
    s.configured = true;
    return 0;
}

bool HTTPErrorSender::readSettingsFile()
{
    SenderState& s = state();
    const auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    const QString hostName = getDatabaseHostname(*settings);
    const QString location = getDatabaseLocation(*settings);
    DBConnectionArgs args;
    // The host name wins; the location is used only when no host name is set.
    args.host = hostName.isEmpty() ? location : hostName;
    args.databaseName = getDatabaseName(*settings);
    args.port = getDatabasePort(*settings);
    args.user = decryptStoredPassword(getDatabaseUser(*settings));
    args.password = decryptStoredPassword(getDatabasePassword(*settings));
    args.trustServerCertificate = getTrustServerCertificate(*settings);
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();
    // Refuses only a configuration in which all four values are empty. With just a database name,
    // for example, reading goes on and args.valid is false.
    if (hostName.isEmpty() && args.databaseName.isEmpty() && args.port.isEmpty() && location.isEmpty()) {
        qCritical() << "HTTPErrorSender::readSettingsFile() - Database configuration is incorrect.";
        return false;
    }
    s.connectionArgs = args;

    const QString loggerHost = getServerHTTPLoggerHost(*settings);
    const QString loggerPort = getServerHTTPLoggerPort(*settings);
    s.loggerAddress = loggerHost.isEmpty() || loggerPort.isEmpty() ? QString() : loggerHost + QLatin1Char(':') + loggerPort;
    // A missing or unreadable size would cut every report to nothing: keep the default then.
    const int maxSize = getMaxServerRequestSize(*settings);
    s.maxRequestSize = maxSize > 0 ? maxSize : kDefaultMaxServerRequestSize;

    s.clientCertificateFile = programRelativePath(
        settings->value(QString::fromLatin1(kClientCertificateFileSetting), QString::fromLatin1(kDefaultClientCertificateFile))
            .toString()
            .trimmed());
    s.rootIssuer = settings->value(QString::fromLatin1(kRootCertificateIssuerSetting), QString::fromLatin1(kDefaultRootCertificateIssuer))
                       .toString();
    // The default passed to value() applies only to a missing key. An entry that is present but
    // empty would give an empty text, which every issuer contains, so the first trusted
    // certificate would pass as the client's root.
    if (s.rootIssuer.isEmpty())
        s.rootIssuer = QString::fromLatin1(kDefaultRootCertificateIssuer);
    // A retry must not keep the roots of the attempt before.
    s.extraRoots.clear();
    const QString rootFile = settings->value(QString::fromLatin1(kRootCertificateFileSetting)).toString().trimmed();
    if (!rootFile.isEmpty()) {
        QFile file(programRelativePath(rootFile));
        if (file.open(QIODevice::ReadOnly))
            s.extraRoots = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        // Covers a file that cannot be opened as well as one without a PEM certificate. Neither
        // stops the configuration; the system's store is then used alone.
        if (s.extraRoots.isEmpty())
            qWarning().noquote() << "HTTPErrorSender::readSettingsFile() - no root certificate could be read from "
                                        + file.fileName();
    }
    return true;
}

bool HTTPErrorSender::readHostURLFromDatabase()
{
    SenderState& s = state();
    DatabaseConn& connector = *s.connector;
    if (!connector.openDatabase(s.connectionArgs, QStringLiteral("HTTPErrorSender"), false)) {
        qWarning() << "HTTPErrorSender::readHostURLFromDatabase - unable to open database.";
        connector.closeDatabase();
        return false;
    }
    QString hostName;
    QString hostPort;
    QString userName;
    // Stops at the first value that cannot be read, so the log names that one only.
    const bool ok = fetchHaldenHostName(hostName) && fetchHaldenHostPort(hostPort)
                    && fetchHaldenUserName(s.userNameKey, userName);
    // Closed before the result is judged, so success and failure both release the connection.
    connector.closeDatabase();
    if (!ok) {
        qWarning() << "HTTPErrorSender::readHostURLFromDatabase - unable to read values from database.";
        return false;
    }
    s.hostAddress = hostName + QLatin1Char(':') + hostPort;
    s.userName = userName;
    return true;
}

// True only when exactly one row matches. On false, queryFailed tells a failed query, described in
// error, from a missing or duplicate key; value is then left unchanged.
bool HTTPErrorSender::fetchSingleValue(const QString& settingKey, QString& value, QString& error, bool& queryFailed)
{
    // settingKey is one of the program's own fixed keys, never outside input.
    QSqlQueryModel model;
    // The keys contain neither % nor _, so LIKE matches the whole key and not a pattern.
    queryFailed = !state().connector->executeSelectQueryIntoModel(
        QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey LIKE '") + settingKey
            + QLatin1Char('\''),
        model, error);
    if (queryFailed)
        return false;
    // The model loads large results in portions, and rowCount() counts only the rows loaded so
    // far.
    while (model.canFetchMore())
        model.fetchMore();
    if (model.rowCount() != 1)
        return false;
    value = model.data(model.index(0, 0)).toString();
    return true;
}

bool HTTPErrorSender::fetchTrimmedValue(const QString& settingKey, QString& value, const char* failureText)
{
    QString error;
    bool queryFailed = false;
    if (fetchSingleValue(settingKey, value, error, queryFailed)) {
        // Blanks around the stored text would otherwise end up inside the host address.
        value = value.trimmed();
        return true;
    }
    if (queryFailed)
        qWarning().noquote() << "Query failed. Error: " + error;
    // Logged for a failed query as well as for a missing or duplicate row; the line before appears
    // only for a failed query.
    qWarning() << failureText;
    return false;
}

bool HTTPErrorSender::fetchHaldenHostName(QString& hostName)
{
    return fetchTrimmedValue(QStringLiteral("HaldenHostName"), hostName,
                             "HTTPErrorSender::fetchHaldenHostName - unable to read HaldenHostName from database.");
}

bool HTTPErrorSender::fetchHaldenHostPort(QString& hostPort)
{
    return fetchTrimmedValue(QStringLiteral("HaldenHostPort"), hostPort,
                             "HTTPErrorSender::fetchHaldenHostPort - unable to read HaldenHostPort from database.");
}

bool HTTPErrorSender::fetchHaldenUserName(const QString key, QString& userName)
{
    userName.clear();
    // The key becomes part of the SQL text, so nothing but the two known names goes further.
    if (key != QLatin1String("ServerUserName") && key != QLatin1String("ViewerUserName"))
        return false;
    QString stored;
    QString error;
    bool queryFailed = false;
    if (fetchSingleValue(key, stored, error, queryFailed)) {
        // The user name is stored encrypted, unlike host name and port, so it does not go through
        // fetchTrimmedValue.
        userName = decryptStoredPassword(stored);
        return true;
    }
    if (queryFailed)
        qCritical().noquote() << "Query failed. Error: " + error;
    qCritical() << "HTTPErrorSender::fetchHaldenUserName - unable to read ServerUserName from database.";
    return false;
}

bool HTTPErrorSender::validateURL()
{
    // Without a scheme, "myhost:8443" is parsed as scheme "myhost" with path "8443". It counts as
    // a valid URL and is refused only by the https test below.
    const QUrl url(state().hostAddress, QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty()) {
        qWarning() << "HTTPErrorSender::validateURL - the URL is not a valid URL.";
        return false;
    }
    // Reports carry the client certificate and the user name: never in plain text.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        qWarning() << "HTTPErrorSender::validateURL - the URL does not name an https host.";
        return false;
    }
    return true;
}

// Works in two stages: first the request gets trust settings only, then a second configuration
// with client certificate and chain replaces them. On false the request keeps the first stage and
// has none of the headers set at the end.
bool HTTPErrorSender::setSslConfiguration(QNetworkRequest& request, QSslCertificate& clientCertificate)
{
    SenderState& s = state();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!s.extraRoots.isEmpty())
        config.setCaCertificates(config.caCertificates() + s.extraRoots);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Keeps the request on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Until the client certificate is in place the request carries the plain trust settings.
    request.setSslConfiguration(config);

    // Starts again from the default, because httpsGetSSlConfig completes a configuration by
    // itself, including the additional roots.
    config = QSslConfiguration::defaultConfiguration();
    QString failure;
    if (!httpsGetSSlConfig(config, s.clientCertificateFile, &failure)) {
        qWarning().noquote() << QStringLiteral("HTTPErrorSender::setSslConfiguration - ") + failure;
        return false;
    }
    const QList<QSslCertificate> ownChain = config.localCertificateChain();
    // The first entry of the local chain is the client's own certificate, the rest its issuers.
    clientCertificate = ownChain.isEmpty() ? QSslCertificate() : ownChain.first();
    // The host expects the chain up to the client's root, which the trust store must hold.
    QList<QSslCertificate> chain{clientCertificate};
    const QList<QSslCertificate> trusted = config.caCertificates();
    for (const QSslCertificate& root : trusted) {
        // A root certificate is issued by itself, so its issuer name identifies it. The first
        // match in the trust list is taken, whatever the letter case.
        if (root.issuerDisplayName().contains(s.rootIssuer, Qt::CaseInsensitive)) {
            chain.append(root);
            break;
        }
    }
    // One entry means that only the client certificate is there and no trusted root matched the
    // configured issuer.
    if (chain.size() < 2) {
        qWarning() << "HTTPErrorSender::setSSLConfiguration() - Unable to find client root certificate in system.";
        return false;
    }
    // Replaces the chain read from the certificate file by exactly two entries: client certificate
    // and root.
    config.setLocalCertificateChain(chain);
    s.sslConfiguration = config;

    const QString lastModified =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH MM SS t"));
    request.setRawHeader("Last-Modified", lastModified.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("username", s.userName.toUtf8());
    request.setSslConfiguration(config);
    return true;
}

// Must run in the sender's thread, as a QNetworkAccessManager may be used only in its own. Signals
// from other threads meet this through automatic or queued connections.
void HTTPErrorSender::slot_sendError(const QString& type, const QString& title, const QString& detail,
                                     const QString& instance)
{
    SenderState& s = state();
    if (!s.configured || !s.manager)
        return;
    const QUrl url(s.hostAddress + QLatin1String(kErrorRoute), QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty())
        return;

    QJsonObject report;
    report.insert(QStringLiteral("type"), type);
    report.insert(QStringLiteral("title"), title);
    report.insert(QStringLiteral("detail"), detail);
    report.insert(QStringLiteral("instance"), instance);
    s.json->setObject(report);
    QByteArray body = s.json->toJson(QJsonDocument::Indented);
    // The limit is in bytes of the finished UTF-8 JSON, which can be longer than the text through
    // escapes and multi-byte characters.
    if (body.size() > s.maxRequestSize) {
        // Keeps half of detail's proportional share; the other half leaves room for the remaining
        // fields and for characters that need more bytes. With a limit of 1000000, a body of
        // 2000000 bytes and a detail of 1900000 characters, the factor is 0.25 and 475000
        // characters stay. As the body exceeds the limit here, keep is always below half of
        // detail's length, so the index below is in range.
        int keep = static_cast<int>(static_cast<double>(s.maxRequestSize) / (2.0 * body.size()) * detail.size());
        if (keep > 0 && detail.at(keep - 1).isHighSurrogate())
            --keep; // never split a character
        report.insert(QStringLiteral("detail"), detail.left(keep) + QStringLiteral("..."));
        s.json->setObject(report);
        body = s.json->toJson(QJsonDocument::Indented);
    }

    QNetworkRequest request(url);
    QSslCertificate clientCertificate;
    if (!setSslConfiguration(request, clientCertificate))
        qWarning() << "HTTPErrorSender::slot_sendError - setSslConfiguration failed.";
    // Returns at once; the outcome arrives later in slot_requestFinished, which also disposes of
    // the reply.
    s.manager->post(request, body);
}

void HTTPErrorSender::slot_sendHTTPLog(const QString& message)
{
    SenderState& s = state();
    if (!s.configured || !s.manager || s.loggerAddress.isEmpty())
        return;
    // The encoding keeps characters of the message from being read as part of the URL: "a&b=c"
    // travels as "a%26b%3Dc".
    const QUrl url(s.loggerAddress + QLatin1String(kLoggerRoute) + QString::fromLatin1(QUrl::toPercentEncoding(message)),
                   QUrl::TolerantMode);
    if (!url.isValid() || url.isEmpty())
        return;
    // Checked for each line because the logger address does not pass through validateURL, which
    // looks at the host address only.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qWarning() << "HTTPErrorSender::slot_sendHTTPLog - the logger address is not an https address; the log line "
                      "is not sent.";
        return;
    }
    QNetworkRequest request(url);
    QSslCertificate clientCertificate;
    if (!setSslConfiguration(request, clientCertificate))
        qWarning() << "HTTPErrorSender::slot_sendHTTPLog - setSslConfiguration failed.";
    // The body is empty, as the message already travels in the URL.
    s.manager->put(request, QByteArray());
}

// Only logs. ignoreSslErrors() is not called, so the connection is given up and the same reply
// reaches slot_requestFinished with an error.
void HTTPErrorSender::slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (!reply || errors.isEmpty())
        return;
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons << error.errorString();
    qWarning().noquote() << "HTTPErrorSender::slot_sslErrors - Got SSL error as network reply for HTTP Request. Error code: "
                                + QString::number(reply->error()) + QStringLiteral(" Error message: ")
                                + reply->errorString() + QStringLiteral(" Reasons: ")
                                + reasons.join(QStringLiteral("; "));
}

// Called for each finished request, successful or not. Qt reports HTTP error statuses such as 404
// as reply errors too, so those are logged here as well.
void HTTPErrorSender::slot_requestFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        reply->readAll();
        qWarning().noquote()
            << "HTTPErrorSender::slot_requestFinished - Got error as network reply for HTTP Request. Error code: "
                   + QString::number(reply->error()) + QStringLiteral(" Error message: ") + reply->errorString();
    }
    // Without this, replies would pile up until the manager is deleted. Deletion is deferred
    // because the reply may still be in use by the code that emitted the signal.
    reply->deleteLater();
}
