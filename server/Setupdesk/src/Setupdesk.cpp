#include "Setupdesk.h"

#include "AdminToolDBConfig.h"
#include "AdminToolGlobalServerConfig.h"
#include "AdminToolHaldenHostConfig.h"

#include <setupdeskcore/ConfigData.h>
#include <setupdeskcore/WatchDogConfigWriter.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>
#include <databasetools/DatabasePreparation.h>
#include <httperrorsender/HostTls.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <platform/SystemLogin.h>

#include <QDebug>
#include <QGridLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkRequest>
#include <QSqlQuery>
#include <QThread>

namespace {

const QString kTitle = QStringLiteral("Vireonix Server");
const QString kConnectionName = QStringLiteral("AdminToolConnection");
const QString kLayoutFailure = QStringLiteral("Could not load application layout. Try restart the application.");
const QString kOpenFailure =
    QStringLiteral("Could not open the database. Check the database name or credentials and try again.");

void critical(const QString& text)
{
    qCritical().noquote() << text;
    vx::showFailureBox(vx::FailureLevel::Critical, kTitle, text);
}

DBConnectionArgs connectionArgs(const ConfigData& model, bool windowsAuthenticationFallback)
{
    DBConnectionArgs args;
    args.host = model.getDatabaseHost();
    args.databaseName = model.getDatabaseName();
    args.port = model.getDatabasePort();
    args.user = model.getDatabaseUser();
    args.password = model.getDatabasePassword();
    args.trustServerCertificate = model.getTrustServerCertificate();
    args.windowsAuthenticationFallback = windowsAuthenticationFallback;
    args.valid = !args.host.isEmpty();
    return args;
}

const QString kServiceName = QString::fromLatin1(vx::ServiceControl::ServiceName);
const QString kStopFailure = QStringLiteral("Could not stop the Vireonix Server. Check the credentials and try again.");
const QChar kTradeMark(0x2122);

std::function<std::unique_ptr<vx::ServiceControl>()>& serviceFactory()
{
    static std::function<std::unique_ptr<vx::ServiceControl>()> make;
    return make;
}

int& serviceWaitMs()
{
    static int ms = 5000;
    return ms;
}

void warning(const QString& text)
{
    qWarning().noquote() << text;
    vx::showFailureBox(vx::FailureLevel::Warning, kTitle, text);
}

// An empty text as a value, never NULL.
QString nonNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Waits `ms`, keeping the window's events going.
void waitProcessingEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

} // namespace

void Setupdesk::setServiceControlForTests(std::function<std::unique_ptr<vx::ServiceControl>()> make)
{
    serviceFactory() = std::move(make);
}

void Setupdesk::setServiceWaitMsForTests(int ms)
{
    serviceWaitMs() = ms;
}

vx::ServiceControl& Setupdesk::service()
{
    if (!serviceControl)
        serviceControl = serviceFactory() ? serviceFactory()()
                                          : std::make_unique<vx::ServiceControl>(vx::ServiceControl::detectBackend());
    return *serviceControl;
}

Setupdesk::Setupdesk()
    : QWidget(nullptr)
    , configData(new ConfigData)
{
}

Setupdesk::~Setupdesk()
{
    databaseConnection.closeDatabase();
    delete configData;
    configData = nullptr;
    delete dbPage;
    dbPage = nullptr;
    delete globalServerPage;
    globalServerPage = nullptr;
    delete hostPage;
    hostPage = nullptr;
    delete pageLayout;
    pageLayout = nullptr;
    delete networkManager;
    networkManager = nullptr;
}

bool Setupdesk::isDatabaseOpen() const
{
    return databaseConnection.database.isValid() && databaseConnection.database.isOpen();
}

bool Setupdesk::initialize()
{
    {
        std::unique_ptr<QSettings> settings = openCommonSettings();
        writeCommonConfigDefaults(*settings);
    }
    WatchDogConfigWriter writer;
    if (!writer.writeWatchdogConfig()) {
        qCritical().noquote() << "Could not write the watchdog.ini file";
        vx::showFailureBox(vx::FailureLevel::Critical, kTitle, QStringLiteral("Could not write the watchdog.ini file"));
        return false;
    }
    qInfo().noquote() << "Initializing application.";
    QString status;
    serverRunning = isWatchdogRunning(status);
    if (!configData->initialize()) {
        critical(QStringLiteral("Could not find the configuration file %1").arg(configData->configFilePath()));
        return false;
    }
    if (!initializeLayout()) {
        qCritical().noquote() << "Layout initialization failed.";
        return false;
    }
    if (!initializeConnections()) {
        qCritical().noquote() << "Connection initialization failed.";
        return false;
    }
    return true;
}

bool Setupdesk::initializeLayout()
{
    qInfo().noquote() << "Initializing layouts.";
    networkManager = new QNetworkAccessManager(this);
    dbPage = new AdminToolDBConfig(configData);
    globalServerPage = new AdminToolGlobalServerConfig(configData);
    hostPage = new AdminToolHaldenHostConfig(configData);
    pageLayout = new QGridLayout;
    if (!dbPage || !globalServerPage || !hostPage || !pageLayout) {
        qWarning().noquote() << "Could not initialize GUI components.";
        return false;
    }
    if (!dbPage->initializeValues(serverRunning)) {
        layoutFailure();
        return false;
    }
    globalServerPage->hide();
    hostPage->hide();
    pageLayout->addWidget(dbPage, 0, 0);
    pageLayout->addWidget(globalServerPage, 0, 0);
    pageLayout->addWidget(hostPage, 0, 0);
    setLayout(pageLayout);
    return true;
}

bool Setupdesk::initializeConnections()
{
    qInfo().noquote() << "Initializing connections.";
    return connect(dbPage, &AdminToolDBConfig::sig_closeGUI, this, &Setupdesk::slot_closeGUI)
        && connect(dbPage, &AdminToolDBConfig::sig_stopServer, this, &Setupdesk::slot_stopServer)
        && connect(dbPage, &AdminToolDBConfig::sig_goNext, this, &Setupdesk::slot_dbConnectAndShowGlobalServerConfig)
        && connect(globalServerPage, &AdminToolGlobalServerConfig::sig_goBack, this, &Setupdesk::slot_showDBConfig)
        && connect(globalServerPage, &AdminToolGlobalServerConfig::sig_goNext, this,
                   &Setupdesk::slot_showHaldenHostConfig)
        && connect(hostPage, &AdminToolHaldenHostConfig::sig_goBack, this, &Setupdesk::slot_showGlobalServerConfig)
        && connect(hostPage, &AdminToolHaldenHostConfig::sig_startServer, this, &Setupdesk::slot_runServer)
        && connect(networkManager, SIGNAL(finished(QNetworkReply*)), this, SLOT(replyFinished(QNetworkReply*)))
        && connect(networkManager, SIGNAL(sslErrors(QNetworkReply*, const QList<QSslError>&)), this,
                   SLOT(slot_sslErrors(QNetworkReply*, const QList<QSslError>&)));
}

void Setupdesk::layoutFailure()
{
    qWarning().noquote() << kLayoutFailure;
    vx::showFailureBox(vx::FailureLevel::Warning, kTitle, kLayoutFailure);
}

void Setupdesk::slot_showDBConfig()
{
    if (!dbPage->initializeValues(serverRunning)) {
        layoutFailure();
        return;
    }
    hostPage->hide();
    globalServerPage->hide();
    dbPage->show();
}

void Setupdesk::slot_showGlobalServerConfig()
{
    if (!globalServerPage->initializeValues()) {
        layoutFailure();
        return;
    }
    dbPage->hide();
    hostPage->hide();
    globalServerPage->show();
}

void Setupdesk::slot_showHaldenHostConfig()
{
    if (!hostPage->initializeValues()) {
        layoutFailure();
        return;
    }
    dbPage->hide();
    globalServerPage->hide();
    hostPage->show();
}

void Setupdesk::slot_closeGUI()
{
    qInfo().noquote() << "Closing GUI.";
    dbPage->close();
    globalServerPage->close();
    hostPage->close();
    close();
}

void Setupdesk::failDatabaseStep(const QString& text)
{
    if (!text.isEmpty())
        critical(text);
    dbPage->setEnabled(true);
}

void Setupdesk::slot_dbConnectAndShowGlobalServerConfig()
{
    dbPage->setEnabled(false);
    const QString emptyText =
        QStringLiteral("Database location or name are empty. Check the configuration and try again.");
    if (configData->getDatabaseHost().isEmpty() || configData->getDatabaseName().isEmpty()) {
        qWarning().noquote() << "Setupdesk::slot_dbConnectAndShowGlobalServerConfig(): Empty DB name or hostname";
        vx::showFailureBox(vx::FailureLevel::Critical, kTitle, emptyText);
        dbPage->setEnabled(true);
        return;
    }
    const QString host = configData->getDatabaseHost();
    if (configData->getDatabaseType() == 3 && !DatabaseConn::existsOdbcSystemDataSource(host)
        && DatabaseConn::findOdbcSqlServerDriver().isEmpty()) {
        failDatabaseStep(QStringLiteral("ODBC data source or ODBC Driver for SQL Server not found."));
        return;
    }
    databaseConnection.closeDatabase();

    DBConnectionArgs args = connectionArgs(*configData, configData->getUseWindowsAuthentication());
    QString version;
    const int prepared = DatabasePreparation::prepareAndVerifyDatabase(args, QString(), version, true);
    switch (prepared) {
    case DatabasePreparation::Ready:
        break;
    case DatabasePreparation::LayoutMismatch:
        failDatabaseStep(QStringLiteral("The database layout version: %1 ; does not match with the required "
                                        "version: %2")
                             .arg(version, QStringLiteral("2.2")));
        return;
    case DatabasePreparation::UntrustedCertificate:
        failDatabaseStep(QStringLiteral(
            "The server certificate is untrusted or self-signed. Ask your administrator if the server certificate "
            "can be trusted. If the server certificate can be trusted, check the checkbox 'always trust Server "
            "Certificate'."));
        return;
    case DatabasePreparation::Migrated: {
        if (serverRunning)
            stopWatchdog();
        if (!configData->reinitialize()) {
            failDatabaseStep(QStringLiteral("Could not reload the configuration file."));
            return;
        }
        if (configData->getDatabaseHost().isEmpty() || configData->getDatabaseName().isEmpty()) {
            qWarning().noquote() << "Setupdesk::slot_dbConnectAndShowGlobalServerConfig(): Empty DB name or hostname";
            vx::showFailureBox(vx::FailureLevel::Critical, kTitle, emptyText);
            dbPage->setEnabled(true);
            return;
        }
        args = connectionArgs(*configData, true);
        if (!dbPage->databaseChanged(false)) {
            qWarning().noquote()
                << "Setupdesk::slot_dbConnectAndShowGlobalServerConfig():could not update databaseGUI";
            failDatabaseStep(QString());
            return;
        }
        break;
    }
    default: // NotUsable, and anything unexpected
        failDatabaseStep(kOpenFailure);
        return;
    }

    if (!databaseConnection.openDatabase(args, kConnectionName, false)) {
        failDatabaseStep(kOpenFailure);
        return;
    }
    updateHaldenHostData();
    dbPage->setEnabled(true);
    vx::showFailureBox(vx::FailureLevel::Information, kTitle,
                       QStringLiteral("Database connection has been configured. Please make sure to connect only to "
                                      "secured Database or ask your local Database administrator if necessary."));
    setGlobalServerNameData();
    slot_showGlobalServerConfig();
}

QString Setupdesk::keyNotFound()
{
    return QStringLiteral("k3yN0tF0nd");
}

QString Setupdesk::getKeyInDb(QString key)
{
    qInfo().noquote() << "Setupdesk::getKeyInDb(): Getting key: " + key;
    const QString statement =
        QStringLiteral("SELECT settingValue FROM vireonix_globalSettings WHERE settingKey LIKE ?");
    QSqlQuery query(databaseConnection.database);
    QString error;
    if (!databaseConnection.executePreparedSelectQuery(statement, {key}, query, error)) {
        qCritical().noquote() << "isKeyInDb(): Query execution failed for: " + statement;
        return keyNotFound();
    }
    if (query.next())
        return query.value(0).toString();
    return keyNotFound();
}

void Setupdesk::updateHaldenHostData()
{
    qInfo().noquote() << "Setupdesk::updateHaldenHostData(): Updating the Halden host data.";
    const QString name = getKeyInDb(QStringLiteral("HaldenHostName"));
    const QString port = getKeyInDb(QStringLiteral("HaldenHostPort"));
    const QString user = getKeyInDb(QStringLiteral("ServerUserName"));
    configData->setHostServiceName(name == keyNotFound() ? QString() : name);
    configData->setHostServicePort(port == keyNotFound() ? QString() : port);
    configData->setServerUserName(user == keyNotFound() ? QString() : decryptStoredPassword(user));
}

void Setupdesk::setGlobalServerNameData()
{
    const QString statement =
        QStringLiteral("SELECT settingValue from vireonix_globalSettings WHERE settingKey LIKE 'calculationServer'");
    QSqlQuery query(databaseConnection.database);
    QString error;
    if (!databaseConnection.executeSelectQuery(statement, query, error)) {
        qCritical().noquote() << "Setupdesk::setGlobalServerNameData(): Query execution failed for: " + statement;
        vx::showFailureBox(vx::FailureLevel::Warning, kTitle,
                           QStringLiteral("Could not get global server information from the database."));
        return;
    }
    configData->setCalculationServerName(query.next() ? query.value(0).toString() : QString());
}

// ---- the watchdog service ----------------------------------------------------------------------

bool Setupdesk::isWatchdogRunning(QString& status)
{
    status = service().query();
    return status.contains(kServiceName) && status.contains(QLatin1String("RUNNING"));
}

QString Setupdesk::scriptFileName()
{
    return QStringLiteral("5f1c2a7e9b3d4c8a0e6f1b2d3c4a5e6f7a8b9c0d.bat");
}

QStringList Setupdesk::buildInstallScript()
{
    const QString name = QLatin1Char('"') + kServiceName + QLatin1Char('"');
    return {QStringLiteral("@echo off"),
            QStringLiteral("sc failure ") + name + QStringLiteral(" reset= 30 actions= restart/5000/restart/5000/restart/5000"),
            QStringLiteral("sc start ") + name, QStringLiteral("exit /B 0")};
}

QStringList Setupdesk::buildRemoveScript()
{
    const QString name = QLatin1Char('"') + kServiceName + QLatin1Char('"');
    return {QStringLiteral("@echo off"), QStringLiteral("sc stop ") + name, QStringLiteral("sc delete ") + name,
            QStringLiteral("exit /B 0")};
}

QString Setupdesk::quotePathSegments(QString path)
{
    QString quoted;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        quoted += part.contains(QLatin1Char(' ')) ? QLatin1Char('"') + part + QLatin1Char('"') : part;
        quoted += QLatin1Char('/');
    }
    return quoted;
}

bool Setupdesk::setupBatch(QStringList lines)
{
    const QString definition = service().backend() == vx::ServiceControl::Backend::Systemd
                                   ? QFileInfo(service().unitFilePath()).absolutePath()
                                   : QFileInfo(service().supervisorRecordPath()).absolutePath();
    QDir().mkpath(definition);
    const QFileInfo folder(definition);
    if (!folder.isDir() || !folder.isWritable()) {
        warning(QStringLiteral("Could not setup the Watchdog service. Service configuration failed."));
        return false;
    }
    scriptLines = lines;
    for (const QString& line : lines)
        qInfo().noquote() << "Setupdesk::setupBatch(): " + line;
    return true;
}

void Setupdesk::executeWatchdogServiceCmd(QStringList arguments)
{
    qInfo().noquote() << "Setupdesk::executeWatchdogServiceCmd(): Invoking the command cmd.exe "
                             + arguments.join(QLatin1Char(' '));
    for (const QString& line : scriptLines) {
        QString error;
        if (!service().runScriptLine(line, error))
            qWarning().noquote() << "Setupdesk::executeWatchdogServiceCmd(): " + line + ": " + error;
    }
}

void Setupdesk::clearScript()
{
    scriptLines.clear();
}

QString Setupdesk::getCurrentWindowsUser()
{
    const QString user = vx::effectiveUserName();
    if (user.isEmpty())
        return QString();
    const QString domain = qEnvironmentVariable("USERDOMAIN");
    return domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
}

void Setupdesk::promptForServiceCredentials(QString& user, QString& password)
{
    QString name;
    QString secret;
    if (!vx::promptForLogin(name, secret, this))
        return;
    auto settings = openCommonSettings();
    const QString pamService =
        settings->value(QStringLiteral("Security/ServiceAccountPamService"), QStringLiteral("login")).toString();
    const QString group = settings->value(QStringLiteral("Security/ServiceAccountGroup"), QStringLiteral("sudo")).toString();
    const QString account = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString reason;
    // The password goes to PAM only, which wipes it.
    if (!vx::checkSystemPassword(pamService, account, secret, &reason)) {
        qWarning().noquote() << "Setupdesk::promptForServiceCredentials(): the account " + name
                                    + " was not confirmed: " + reason;
        return;
    }
    if (!vx::isEffectiveUserInGroup(group)) {
        qWarning().noquote() << "Setupdesk::promptForServiceCredentials(): the user is not a member of the group "
                                    + group + ".";
        return;
    }
    user = name;
}

bool Setupdesk::createWatchdogService(QString programPath, QString account)
{
    qInfo().noquote() << "Setupdesk::createWatchdogService(): creating " + kServiceName + " for " + account + ": "
                             + programPath;
    QString error;
    if (!service().create(programPath, error)) {
        qWarning().noquote() << "Setupdesk::createWatchdogService(): " + error;
        return false;
    }
    return true;
}

bool Setupdesk::startWatchdog()
{
    QString account;
    QString password;
    promptForServiceCredentials(account, password);
    password.fill(QChar(0));
    password.clear();
    const QString current = getCurrentWindowsUser();
    if (current.isEmpty() || current != account) {
        warning(QStringLiteral("The user under which the Vireonix server should run: %1. \n is different from the user "
                               "that runs the Administration Tool: %2 \n\n\n It is not allowed to start the Vireonix "
                               "server under a different account than the Administration Tool.")
                    .arg(account, current));
        return false;
    }
    if (!setupBatch(buildInstallScript())) {
        serverRunning = false;
        hostPage->setEnabled(true);
        clearScript();
        return false;
    }
    const QString folder = vx::programFolder();
    createWatchdogService(folder + QStringLiteral("/Watchdog"), account);
    executeWatchdogServiceCmd({QStringLiteral("/C"), quotePathSegments(folder) + scriptFileName()});
    waitProcessingEvents(serviceWaitMs());
    clearScript();
    QString status;
    if (isWatchdogRunning(status)) {
        serverRunning = true;
        return true;
    }
    serverRunning = false;
    warning(QStringLiteral("Could not start the Vireonix Server for the user: %1.\n The status of the service is: %2 \n "
                           "Please check the credentials or your administrator privileges to start the service.")
                .arg(account, status));
    hostPage->setEnabled(true);
    if (setupBatch(buildRemoveScript()))
        executeWatchdogServiceCmd({QStringLiteral("/C"), quotePathSegments(folder) + scriptFileName()});
    else
        clearScript();
    return false;
}

bool Setupdesk::stopWatchdog()
{
    {
        auto settings = openCommonSettings();
        settings->setValue(QStringLiteral("VireonixServer/IsThisMachineServer"), QStringLiteral("false"));
    }
    if (!setupBatch(buildRemoveScript())) {
        clearScript();
        return false;
    }
    executeWatchdogServiceCmd(
        {QStringLiteral("/C"), quotePathSegments(vx::programFolder()) + scriptFileName()});
    bool stopped = false;
    for (int i = 0; i < 4 && !stopped; ++i) {
        waitProcessingEvents(serviceWaitMs());
        QString status;
        stopped = !isWatchdogRunning(status);
    }
    clearScript();
    return stopped;
}

// ---- the host check ----------------------------------------------------------------------------

bool Setupdesk::canConnectToHaldenHost()
{
    qInfo().noquote() << "Setupdesk::canConnectToHaldenHost(): Connecting to Halden host.";
    // A verdict belongs to this attempt only.
    hostReachable = false;
    if (hostCheckReply) {
        hostCheckReply->abort();
        hostCheckReply = nullptr;
    }
    const QString url = configData->getHostServiceName() + QLatin1Char(':') + configData->getHostServicePort()
                        + QStringLiteral("/haldenhost/api/version");
    if (!isHttpsHostUrl(configData->getHostServiceName(), QStringLiteral("Setupdesk::canConnectToHaldenHost()")))
        return false;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!httpsGetSSlConfig(tls, QString())) {
        qWarning().noquote() << "Setupdesk::canConnectToHaldenHost(): Unable to open client certificate.";
        return false;
    }
    request.setRawHeader("Last-Modified",
                         QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH MM SS t"))
                             .toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Content-Length", "0");
    // A null value would drop the header: no user name goes out as an empty one.
    QByteArray userName = configData->getServerUserName().toUtf8();
    if (userName.isNull())
        userName = QByteArray("");
    request.setRawHeader("username", userName);
    request.setSslConfiguration(tls);
    hostCheckReply = networkManager->get(request);
    // The answer is awaited up to 3 s; a later one does not count.
    QElapsedTimer clock;
    clock.start();
    while (hostCheckReply && !hostCheckReply->isFinished() && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (hostCheckReply && !hostCheckReply->isFinished()) {
        qWarning().noquote() << "Setupdesk::canConnectToHaldenHost(): no answer within 3 s.";
        QNetworkReply* late = hostCheckReply;
        hostCheckReply = nullptr;
        late->abort();
    }
    return true;
}

void Setupdesk::replyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != hostCheckReply)
        return;
    hostCheckReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (!body.isEmpty() && status == 200)
        hostReachable = true;
}

void Setupdesk::slot_sslErrors(QNetworkReply*, const QList<QSslError>& errors)
{
    for (const QSslError& error : errors)
        qCritical().noquote() << "Setupdesk::slot_sslErrors() - received error: " + error.errorString();
}

// ---- server start and stop ---------------------------------------------------------------------

void Setupdesk::slot_runServer()
{
    qInfo().noquote() << "Starting the Server.";
    hostPage->setEnabled(false);
    struct Enable
    {
        QWidget* page;
        ~Enable() { page->setEnabled(true); }
    } enable{hostPage};

    QString status;
    if (isWatchdogRunning(status)) {
        const QString name = getKeyInDb(QStringLiteral("HaldenHostName"));
        const QString port = getKeyInDb(QStringLiteral("HaldenHostPort"));
        const QString server = getKeyInDb(QStringLiteral("calculationServer"));
        if (!configData->hasDataChanged(name, port, server)) {
            const QString text = QStringLiteral("Start server attempted, but no change in configuration has been made.");
            qInfo().noquote() << text;
            vx::showFailureBox(vx::FailureLevel::Information, kTitle, text);
            return;
        }
        if (!stopWatchdog()) {
            warning(kStopFailure);
            return;
        }
    }
    if (configData->getFileCachePath().isEmpty() || configData->getHostServiceName().isEmpty()
        || configData->getHostServicePort().isEmpty()) {
        warning(QStringLiteral("FileCache location, Halden hostname or Halden port can not be empty."));
        return;
    }
    const QString unreachable =
        QStringLiteral("Could not connect to the Halden%1 Nimbra. Check configuration and try again.").arg(kTradeMark);
    if (!canConnectToHaldenHost()) {
        warning(unreachable);
        return;
    }
    const bool quitAfterwards =
        vx::askYesNo(kTitle, QStringLiteral("Quit the application after starting the server?"), false, this);
    if (!hostReachable) {
        warning(unreachable);
        return;
    }
    hostReachable = false;
    if (!writeData())
        return;
    if (startWatchdog() && quitAfterwards)
        slot_closeGUI();
}

void Setupdesk::slot_stopServer()
{
    qInfo().noquote() << "Stopping the Server.";
    dbPage->setEnabled(false);
    struct Enable
    {
        QWidget* page;
        ~Enable() { page->setEnabled(true); }
    } enable{dbPage};

    QString status;
    if (!isWatchdogRunning(status)) {
        qInfo().noquote() << "Stop server triggered but server is not running.";
        dbPage->stopServerButton->setEnabled(false);
        serverRunning = false;
        return;
    }
    if (!isDatabaseOpen() && !databaseConnection.openDatabase(connectionArgs(*configData, true), kConnectionName, false)) {
        critical(QStringLiteral("Could not open the database. Check the configuration and try again."));
        return;
    }
    if (vx::askYesNo(kTitle,
                     QStringLiteral("Delete server entries (Halden hostname, Halden port, calculation server) from the "
                                    "database?"),
                     false, this)) {
        const bool emptied = updateDBvalue(QStringLiteral("calculationServer"), QString())
                             && updateDBvalue(QStringLiteral("HaldenHostPort"), QString())
                             && updateDBvalue(QStringLiteral("HaldenHostName"), QString());
        if (!emptied)
            warning(QStringLiteral("Could not remove server entries from the Database."));
    }
    if (stopWatchdog())
        dbPage->stopServerButton->setEnabled(false);
    else
        warning(kStopFailure);
}

bool Setupdesk::writeData()
{
    {
        auto s = openCommonSettings(QString::fromLatin1(kCommonConfigName));
        const ConfigData& m = *configData;
        s->setValue(QStringLiteral("VireonixServer/FileCachePath"), m.getFileCachePath());
        s->setValue(QStringLiteral("VireonixServer/SpyHost"), m.getSpyHost());
        s->setValue(QStringLiteral("VireonixServer/SpyPort"), m.getSpyPort());
        const QString driver = m.getDatabaseDriver();
        const bool firebird = driver == QLatin1String("QIBASE");
        const bool mysql = driver == QLatin1String("QMYSQL");
        const QString user = firebird ? QString() : encryptStoredPassword(m.getDatabaseUser());
        const QString password = firebird ? QString() : encryptStoredPassword(m.getDatabasePassword());
        const QString host = m.getDatabaseHost();
        const QString boolText[2] = {QStringLiteral("false"), QStringLiteral("true")};
        s->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), m.getDatabaseName());
        s->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), driver);
        s->setValue(QStringLiteral("DatabaseConfig/DatabasePort"), m.getDatabasePort());
        s->setValue(QStringLiteral("DatabaseConfig/DatabaseUser"), user);
        s->setValue(QStringLiteral("DatabaseConfig/DatabasePassword"), password);
        s->setValue(QStringLiteral("DatabaseConfig/TrustServerCertificate"), boolText[m.getTrustServerCertificate()]);
        s->setValue(QStringLiteral("DatabaseConfig/UseWindowsAuthentication"),
                    boolText[m.getUseWindowsAuthentication()]);
        const QString group = QStringLiteral("DatabaseStoredConfigs/StoredConfig")
                              + (firebird ? QStringLiteral("Firebird") : mysql ? QStringLiteral("MySQL")
                                                                               : QStringLiteral("MSSQL"))
                              + QLatin1Char('/');
        s->setValue(QStringLiteral("DatabaseConfig/DatabaseHostname"), firebird ? QString() : host);
        s->setValue(group + QStringLiteral("DatabaseHostname"), firebird ? QString() : host);
        s->setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), firebird ? host : QString());
        s->setValue(group + QStringLiteral("DatabaseLocation"), firebird ? host : QString());
        s->setValue(QStringLiteral("DatabaseConfig/storageMode"),
                    firebird ? QStringLiteral("singleuser") : QStringLiteral("multiuser"));
        s->setValue(group + QStringLiteral("DatabaseDriver"), driver);
        s->setValue(group + QStringLiteral("DatabasePort"), m.getDatabasePort());
        s->setValue(group + QStringLiteral("DatabaseName"), m.getDatabaseName());
        s->setValue(group + QStringLiteral("DatabaseUser"), user);
        s->setValue(group + QStringLiteral("DatabasePassword"), password);
        s->setValue(group + QStringLiteral("TrustServerCertificate"),
                    firebird || mysql ? boolText[0] : boolText[m.getTrustServerCertificate()]);
        s->setValue(group + QStringLiteral("UseWindowsAuthentication"),
                    firebird || mysql ? boolText[1] : boolText[m.getUseWindowsAuthentication()]);
        s->setValue(QStringLiteral("VireonixServer/IsThisMachineServer"), boolText[1]);
    }
    if (!writeDBvalues(configData)) {
        critical(QStringLiteral("Could not write into the configured database."));
        return false;
    }
    return true;
}

bool Setupdesk::writeDBvalues(ConfigData* data)
{
    qInfo().noquote() << "Setupdesk::writeDBvalues(): Writing DB values.";
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("HaldenHostName"), data->getHostServiceName()},
        {QStringLiteral("HaldenHostPort"), data->getHostServicePort()},
        {QStringLiteral("calculationServer"), data->getCalculationServerName()},
    };
    for (const auto& [key, value] : rows) {
        const bool ok = getKeyInDb(key) != keyNotFound() ? updateDBvalue(key, value) : writeDBvalue(key, value);
        if (!ok)
            return false;
    }
    return true;
}

bool Setupdesk::writeDBvalue(QString key, QString value)
{
    qInfo().noquote() << "Setupdesk::writeDBvalue(): Writing DB key/val: " + key + "/" + value;
    const QString statement =
        QStringLiteral("INSERT INTO vireonix_globalSettings (settingKey, settingValue) VALUES (?, ?)");
    QString error;
    int unused = 0;
    if (!databaseConnection.executeInsertQuery(QStringLiteral("vireonix_globalSettings"), false, QString(),
                                               {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                                               {key, nonNull(value)}, unused, error)) {
        qCritical().noquote() << "writeDBvalue(): Query execution failed for: " + statement + " (" + error + ")";
        return false;
    }
    return true;
}

bool Setupdesk::updateDBvalue(QString key, QString value)
{
    qInfo().noquote() << "Setupdesk::updateDBvalue(): Writing DB key/val: " + key + "/" + value;
    const QString statement = QStringLiteral("UPDATE vireonix_globalSettings SET settingValue = ? WHERE settingKey LIKE ?");
    QString error;
    if (!databaseConnection.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_globalSettings"),
                                                            {QStringLiteral("settingValue")}, {nonNull(value)},
                                                            QStringLiteral("WHERE settingKey LIKE ?"), {key}, error)) {
        qCritical().noquote() << "updateDBvalue(): Query execution failed for: " + statement + " (" + error + ")";
        return false;
    }
    return true;
}
