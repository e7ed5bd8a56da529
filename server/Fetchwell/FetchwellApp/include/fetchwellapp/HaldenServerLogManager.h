#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// Sends the machine's log files to the host when it asks for them: numbered zip files
// "ServerLog<n>.zip" of bounded size in the data folder, each Base64-encoded, posted to
// "/haldenhost/api/v1/logging/upload" and deleted. The log files stay as they are.
class HaldenServerLogManager : public QObject
{
    Q_OBJECT

public:
    static const char* const kLoggingRoute; // "/haldenhost/api/v1/logging/upload"

    HaldenServerLogManager();
    ~HaldenServerLogManager() override;

    bool init(const QString& hostURL, const QString& userName, int maxServerRequestSize);

    void createLogArchives(const QString& logFolder, const QString& zipBasePath, QStringList& zipFiles);
    void zipFiles(const QString& folder, const QString& zipFilePath, int& startIndex, bool& finished);
    void encodeFileData(const QString& zipFilePath, QString& encoded);
    void sendLogFiles(const QString& encoded);

public slots:
    void slot_sendServerLogs();
    void slot_replyReceived(QNetworkReply* reply);
    void slot_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    QString hostURL;
    QString userName;
    int maxServerRequestSize = 1000000;
    QNetworkAccessManager* networkManager = nullptr;
};
