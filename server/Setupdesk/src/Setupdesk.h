#pragma once

#include <databaseconnector/DatabaseConn.h>
#include <servicecontrol/ServiceControl.h>

#include <QList>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QWidget>

#include <functional>

#include <memory>

class AdminToolDBConfig;
class AdminToolGlobalServerConfig;
class AdminToolHaldenHostConfig;
class ConfigData;
class QGridLayout;
class QNetworkAccessManager;
class QNetworkReply;

// The administration tool's window: a three-page wizard over one shared settings model, with
// the database step between page 1 and page 2.
class Setupdesk : public QWidget
{
    Q_OBJECT

public:
    Setupdesk();
    ~Setupdesk() override;

    bool initialize();
    bool initializeLayout();
    bool initializeConnections();

    // Whether the watchdog service runs; `status` gets its status text.
    bool isWatchdogRunning(QString& status);
    bool startWatchdog();
    bool stopWatchdog();
    // Defines the service for the program; the account's password stays with the caller.
    bool createWatchdogService(QString programPath, QString account);
    static QStringList buildInstallScript();
    static QStringList buildRemoveScript();
    // Keeps the script's lines for the next command (logged) once the service's definition can
    // be written.
    bool setupBatch(QStringList lines);
    // Runs the kept script's lines one by one through the service layer (no shell).
    void executeWatchdogServiceCmd(QStringList arguments);
    void clearScript();
    static QString quotePathSegments(QString path);
    static QString scriptFileName();
    static QString getCurrentWindowsUser();
    // The login dialog, checked by PAM and the group; user and password stay empty otherwise.
    void promptForServiceCredentials(QString& user, QString& password);
    // The service layer tests use (never a real user manager); empty: the machine's own.
    static void setServiceControlForTests(std::function<std::unique_ptr<vx::ServiceControl>()> make);
    // How long the start waits before it queries the service, and the stop between queries.
    static void setServiceWaitMsForTests(int ms);

    // Sends the host check; false when the client certificate cannot be loaded or the host is
    // not an https URL. The verdict is in hostIsReachable().
    bool canConnectToHaldenHost();
    bool hostIsReachable() const { return hostReachable; }

    bool writeData();
    bool writeDBvalues(ConfigData* data);
    bool writeDBvalue(QString key, QString value);
    bool updateDBvalue(QString key, QString value);

    // A stored setting of vireonix_globalSettings, or keyNotFound() when there is none.
    QString getKeyInDb(QString key);
    static QString keyNotFound();
    void updateHaldenHostData();
    void setGlobalServerNameData();

    ConfigData* model() const { return configData; }
    AdminToolDBConfig* databasePage() const { return dbPage; }
    AdminToolGlobalServerConfig* calculationServerPage() const { return globalServerPage; }
    AdminToolHaldenHostConfig* hostServicePage() const { return hostPage; }
    bool isDatabaseOpen() const;

public slots:
    void slot_closeGUI();
    void slot_stopServer();
    void slot_runServer();
    void slot_showGlobalServerConfig();
    void slot_dbConnectAndShowGlobalServerConfig();
    void slot_showDBConfig();
    void slot_showHaldenHostConfig();
    void replyFinished(QNetworkReply* reply);
    void slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    void failDatabaseStep(const QString& text);
    void layoutFailure();

    vx::ServiceControl& service();

    QNetworkAccessManager* networkManager = nullptr;
    bool hostReachable = false;
    QPointer<QNetworkReply> hostCheckReply;
    std::unique_ptr<vx::ServiceControl> serviceControl;
    QStringList scriptLines;
    AdminToolDBConfig* dbPage = nullptr;
    AdminToolGlobalServerConfig* globalServerPage = nullptr;
    AdminToolHaldenHostConfig* hostPage = nullptr;
    QGridLayout* pageLayout = nullptr;
    ConfigData* configData = nullptr;
    DatabaseConn databaseConnection;
    bool serverRunning = false;
};
