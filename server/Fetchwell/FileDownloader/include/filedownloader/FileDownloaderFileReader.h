#pragma once

#include <filedownloader/DownloadRecords.h>

#include <portselect/DataIF.h>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

// Turns a downloaded ".gzip" recording into its ".edfe" file beside it and reads the
// recording's metadata through the data interface. The unpacked file appears under its final
// name only once the gzip stream was read to its end with its checksum and length intact, and
// only durably (data and name flushed).
class FileDownloaderFileReader : public QObject
{
    Q_OBJECT

public:
    explicit FileDownloaderFileReader(QObject* parent = nullptr);

    // Unpacks, deletes the ".gzip", reads and emits sig_sendFileInfo; false on any failure.
    bool handleNewFile(QString path);
    // The same for a download held in memory, the gzip file `path` would hold: unpacked in one
    // pass, so that the ".gzip" is never written and read back. Only when it cannot be unpacked
    // is it written to `path`, where it stays, as a failed unpack of the file leaves it.
    bool handleNewFile(QString path, const QByteArray& downloaded);
    // An unpacked file above this many bytes is refused.
    void setMaxRecordingSize(qint64 bytes) { maxRecordingSize = bytes; }
    // Where the data interface finds its configuration (tests).
    void setResourceFolder(const QString& folder) { dataInterface.setResourceFolder(folder); }

signals:
    void sig_sendFileInfo(QString fileName, QString implantID, boost::posix_time::ptime startTime,
                          boost::posix_time::ptime endTime, QString modality, Rational::Rational<int> samplingRate,
                          int numberOfSamples, std::vector<QString> channelLabels,
                          std::vector<QString> referenceLabels, QString channelTypes,
                          QList<AnnotationFromFile> allAnnotationsFromFile);

private:
    bool handle(const QString& path, const QByteArray* downloaded);
    bool gunzipFile(const QByteArray* downloaded);
    bool readMetadataFromFile();
    bool calculateEndTime();

    DataIF dataInterface;
    QFile currentFile;
    QString implantID;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    QString modality;
    Rational::Rational<int> samplingRate{0, 1};
    int numberOfSamples = 0;
    std::vector<QString> channelLabels;
    std::vector<QString> referenceLabels;
    QString channelTypes;
    QList<AnnotationFromFile> annotations;
    qint64 maxRecordingSize = fetchwell::kDefaultMaxRecordingSize;
};

// Unpacks one gzip file. The target is written under a temporary name in its folder and
// renamed only after the whole stream was read without error; any failure removes the
// temporary file and leaves an existing target untouched; on success the target is durable
// under its name. The name stored in the gzip header is never used.
class GzipDecompressor
{
public:
    bool decompress(const QString& source, const QString& target, QString& error, qint64 maxSize);
    // The same for gzip data in memory.
    bool decompress(const QByteArray& gzip, const QString& target, QString& error, qint64 maxSize);

private:
    // nextInput gives the next piece of input (its size; 0 at the end, below 0 on a read error).
    bool unpack(const std::function<qint64(const char*&)>& nextInput, const QString& target, QString& error,
                qint64 maxSize);
};
