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
#include <platform/FailureBox.h>

#include <QDebug>
#include <QGridLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlQuery>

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

} // namespace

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

bool Setupdesk::isWatchdogRunning(QString& status)
{
    // The watchdog service is not controlled by this version: it never runs.
    status.clear();
    return false;
}

bool Setupdesk::stopWatchdog()
{
    qInfo().noquote() << "Setupdesk::stopWatchdog(): the watchdog service is not controlled by this version.";
    return false;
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

void Setupdesk::slot_runServer()
{
    qInfo().noquote() << "Setupdesk::slot_runServer(): starting the server is not available in this version.";
}

void Setupdesk::slot_stopServer()
{
    qInfo().noquote() << "Setupdesk::slot_stopServer(): stopping the server is not available in this version.";
}

void Setupdesk::replyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    hostReachable = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
}

void Setupdesk::slot_sslErrors(QNetworkReply*, const QList<QSslError>& errors)
{
    for (const QSslError& error : errors)
        qWarning().noquote() << "Setupdesk::slot_sslErrors(): " + error.errorString();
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
