#pragma once

#include <filedownloader/DownloadRecords.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QThread>

class FileDownloaderDatabaseHandler;
class FileDownloaderHTTPClient;

// Joins the download pipeline: the database side finds announced items and records results,
// the HTTP client downloads, unpacks and reads them. Lives in the thread that created it; its
// own thread only idles.
class FileDownloader : public QThread
{
    Q_OBJECT

public:
    explicit FileDownloader(QObject* errorSender);
    ~FileDownloader() override;

    bool init(const DBConnectionArgs& args, QString fileCachePath, QString hostURL, QString serverUserName);
    bool isFileCacheReadable();

    FileDownloaderDatabaseHandler* databaseHandler() const { return handler; }
    FileDownloaderHTTPClient* httpClient() const { return client; }

signals:
    void sig_filesToBeDownloaded(QList<newFilesContainer> fileList);
    void sig_sendHTTPLog(QString message);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

public slots:
    void slot_thereAreNewFilesToDownload();
    void slot_thereAreNewSystemReportToDownload();
    void slot_fileReadingError(QString fileName, bool isSystemReport);
    void slot_fileDownloadError(QString fileName, bool isSystemReport);

protected:
    void run() override;

private:
    void handOver();
    void reportError(const QString& message);

    QString fileCachePath;
    FileDownloaderDatabaseHandler* handler = nullptr;
    FileDownloaderHTTPClient* client = nullptr;
    QObject* errorSender = nullptr;
};
