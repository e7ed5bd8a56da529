#pragma once

#include <filedownloader/DownloadRecords.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>

#include <functional>

class FileDownloaderFileReader;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads the announced recordings and system reports one at a time in numbered Base64
// packages from the host service, writes each into the file cache and has recordings unpacked
// and read. Lives in the thread that created it; its own thread only idles. Once a recording's
// last package is in, the next item's first request is sent before the recording is unpacked,
// read and registered.
//
// A decoded system report is written under a temporary name in the item's folder and renamed
// to its final name once complete and flushed. A decoded recording goes to the file reader in
// memory and is unpacked in one pass (its ".gzip" is written only when it cannot be unpacked).
// A final file found when an item starts is complete: a ".gzip" is unpacked and read, a system
// report is reported as written. Limits: joined Base64 text
// above VireonixServer/MaxDownloadSize (default 1 GiB) gives the item up as a download error;
// an unpacked recording above VireonixServer/MaxRecordingSize (default 4 GiB) or a text that
// is not Base64 is a reading error. A package reply silent for 120 s fails as a network error.
//
// Lists are snapshots of a poll and may arrive after an item of theirs has ended; with an
// announced check set, an item starts only while its row is still announced, so a recording
// that was registered, given up or refused since is not fetched again.
class FileDownloaderHTTPClient : public QThread
{
    Q_OBJECT

public:
    static constexpr int kReplyStallTimeoutMs = 120000;

    FileDownloaderHTTPClient();
    ~FileDownloaderHTTPClient() override;

    bool init(QString hostURL, QString userName);
    bool setSslConfiguration();

    // Limits and the stall time-out; the settings give them at init (tests set them).
    void setLimits(qint64 maxDownloadSize, qint64 maxRecordingSize);
    void setStallTimeout(int milliseconds) { stallTimeoutMs = milliseconds; }
    // Asked when an item is about to start: false leaves the item out (without signal).
    using AnnouncedCheck = std::function<bool(const newFilesContainer&)>;
    void setAnnouncedCheck(AnnouncedCheck check) { announcedCheck = std::move(check); }
    // Asked before a recording starts: true holds it back until slot_resumeRecordings.
    void setRecordingsHeld(std::function<bool()> held) { recordingsHeld = std::move(held); }
    FileDownloaderFileReader* fileReader() const { return reader; }
    int queuedItems() const { return queue.size(); }

signals:
    void sig_sendFileInfo(QString fileName, QString implantID, boost::posix_time::ptime startTime,
                          boost::posix_time::ptime endTime, QString modality, Rational::Rational<int> samplingRate,
                          int numberOfSamples, std::vector<QString> channelLabels,
                          std::vector<QString> referenceLabels, QString channelTypes,
                          QList<AnnotationFromFile> allAnnotationsFromFile);
    void sig_fileReadingError(QString fileName, bool isSystemReport);
    void sig_fileDownloadError(QString fileName, bool isSystemReport);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);
    void sig_updateSysterReportFileCacheState(QString fileName);

public slots:
    void slot_filesToBeDownloaded(QList<newFilesContainer> fileList);
    void slot_resumeRecordings();
    void slot_requestFinished(QNetworkReply* reply);
    void slot_sslErrors(QNetworkReply* reply, QList<QSslError> errors);
    void slot_sendFileInfo(QString fileName, QString implantID, boost::posix_time::ptime startTime,
                           boost::posix_time::ptime endTime, QString modality, Rational::Rational<int> samplingRate,
                           int numberOfSamples, std::vector<QString> channelLabels,
                           std::vector<QString> referenceLabels, QString channelTypes,
                           QList<AnnotationFromFile> allAnnotationsFromFile);

protected:
    void run() override;

private:
    void downloadOneFile();
    void downloadOneSystemReport();
    void requestRecordingPackage();
    void requestSystemReportPackage();
    void requestPackage(bool isSystemReport);
    void httpRequestFinishedWithError(QString message);
    bool decodeAndWriteFile(bool isSystemReport);
    void prioritizeQueue();
    void reportError(const QString& message);
    // Hands the downloaded recording (or, when `downloaded` is empty, the ".gzip" file found)
    // to the reader; signals a reading error when it fails.
    void unpackAndRead(const QString& gzipPath, const QByteArray& downloaded);
    // Ends the first item and lets the next one start (from the event loop).
    void finishFirstItem(bool isSystemReport);
    // Ends the first item, a downloaded recording, and starts the next one at once when it is
    // to be fetched from the host (otherwise from the event loop).
    void finishFirstItemStartingNext();
    // True when the first item may start; otherwise it has been left out and the next one is due.
    bool firstItemStillAnnounced();

    QNetworkRequest request;
    FileDownloaderFileReader* reader = nullptr;
    QNetworkAccessManager* manager = nullptr;
    QString hostURL;
    QString userName;
    QFile targetFile;
    QByteArray recordingBuffer;
    QByteArray reportBuffer;
    QByteArray downloadedRecording; // the decoded gzip data of the last recording, until it is handed on
    bool fileRequestPending = false;
    bool readyForNextFile = true;
    bool reportRequestPending = false;
    bool readyForNextReport = true;
    QList<newFilesContainer> queue;
    QNetworkReply* currentReply = nullptr;
    qint64 maxDownloadSize = fetchwell::kDefaultMaxDownloadSize;
    qint64 maxRecordingSize = fetchwell::kDefaultMaxRecordingSize;
    int stallTimeoutMs = kReplyStallTimeoutMs;
    AnnouncedCheck announcedCheck;
    std::function<bool()> recordingsHeld;
};
