#pragma once

#include <databaseconnector/DatabaseConn.h>

#include <QList>
#include <QSslError>
#include <QString>
#include <QWidget>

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
    bool stopWatchdog();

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

    QNetworkAccessManager* networkManager = nullptr;
    bool hostReachable = false;
    AdminToolDBConfig* dbPage = nullptr;
    AdminToolGlobalServerConfig* globalServerPage = nullptr;
    AdminToolHaldenHostConfig* hostPage = nullptr;
    QGridLayout* pageLayout = nullptr;
    ConfigData* configData = nullptr;
    DatabaseConn databaseConnection;
    bool serverRunning = false;
};
