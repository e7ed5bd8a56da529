#pragma once

#include <filedownloader/DownloadRecords.h>

#include <portselect/DataIF.h>

#include <QFile>
#include <QObject>
#include <QString>

// Turns a downloaded ".gzip" recording into its ".edfe" file beside it and reads the
// recording's metadata through the data interface. The unpacked file appears under its final
// name only once the gzip stream was read to its end with its checksum and length intact.
class FileDownloaderFileReader : public QObject
{
    Q_OBJECT

public:
    explicit FileDownloaderFileReader(QObject* parent = nullptr);

    // Unpacks, deletes the ".gzip", reads and emits sig_sendFileInfo; false on any failure.
    bool handleNewFile(QString path);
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
    bool gunzipFile();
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
// temporary file and leaves an existing target untouched. The name stored in the gzip header
// is never used.
class GzipDecompressor
{
public:
    bool decompress(const QString& source, const QString& target, QString& error, qint64 maxSize);
};
