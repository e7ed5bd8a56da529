#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimer>

#include <memory>

class ConfigReader;
class FetchwellMarkerSender;
class FetchwellPipeManager;
class FileDownloader;
class HaldenServerLogManager;
class HaldenSpy;
class HTTPErrorSender;

// The file manager's application object: reads the common configuration and the host's
// address, starts the watchdog pipe, the notification server and the download pipeline,
// schedules the marker uploads and serves the host's log requests. Headless.
class FetchwellApp : public QCoreApplication
{
    Q_OBJECT

public:
    static constexpr double kMaxIntervalHours = 2147483647.0 / 3600000.0;

    FetchwellApp(int& argc, char** argv);
    ~FetchwellApp() override;

    static QString configFilePath();
    // Milliseconds from `now` to the next `sendingTime` (today when still ahead, else tomorrow).
    static qint64 markerStartDelay(const QDateTime& now, const QTime& sendingTime);
    // The repeat interval in milliseconds, or -1 when the interval is not above 0 or does not fit.
    static int markerRepeatMs(double intervalHours);

    bool init(HTTPErrorSender* errorSender);
    bool notify(QObject* receiver, QEvent* event) override;

signals:
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

public slots:
    void slot_listenToPipeManager();
    void slot_runMarkerSending();

private:
    bool startPipeManager();
    bool readConfigFile(DBConnectionArgs& args, QString& fileCachePath);
    bool readHostURLAndUserNameFromDatabase();
    bool fetchSetting(const QString& key, QString& value);
    bool fetchHaldenHostName(QString& value);
    bool fetchHaldenHostPort(QString& value);
    bool fetchHaldenServerUserNme(QString& value);
    bool startHaldenSpy();
    bool startFileDownloader();
    void startMarkerSending();
    bool startLogSendingManager();
    void report(const QString& message);

    HaldenSpy* haldenSpy = nullptr;
    FileDownloader* fileDownloader = nullptr;
    FetchwellPipeManager* pipeManager = nullptr;
    ConfigReader* configReader = nullptr;
    DBConnectionArgs dbArgs;
    QString fileCachePath;
    QString hostURL;
    QString serverUserName;
    HTTPErrorSender* errorSender = nullptr;
    DatabaseConn connection;
    QTimer downloadPollTimer;
    QTimer markerStartTimer;
    QTimer markerRepeatTimer;
    FetchwellMarkerSender* markerSender = nullptr;
    double markerSendingInterval = 0.0;
    int maxServerRequestSize = 1000000;
    std::unique_ptr<HaldenServerLogManager> logManager;
};
