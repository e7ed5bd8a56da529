#include <filedownloader/FileDownloaderFileReader.h>

#include <quazip5/quagzipfile.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

FileDownloaderFileReader::FileDownloaderFileReader(QObject* parent)
    : QObject(parent)
{
}

bool FileDownloaderFileReader::handleNewFile(QString path)
{
    currentFile.setFileName(path);
    if (!gunzipFile()) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - gunzipFile returned with error.";
        return false;
    }
    QString gzipName = currentFile.fileName();
    gzipName.replace(QStringLiteral(".edfe"), QStringLiteral(".gzip"));
    if (!QFile::remove(gzipName))
        qWarning() << "FileDownloaderFileReader::handleNewFile - unable to remove the downloaded GZIP file.";
    if (!readMetadataFromFile()) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - readMetadataFromFile returned with error.";
        return false;
    }
    if (!calculateEndTime()) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - calculateEndTime returned with error.";
        return false;
    }
    emit sig_sendFileInfo(path, implantID, startTime, endTime, modality, samplingRate, numberOfSamples,
                          channelLabels, referenceLabels, channelTypes, annotations);
    return true;
}

bool FileDownloaderFileReader::gunzipFile()
{
    const QString source = currentFile.fileName();
    QString target = source;
    target.replace(QStringLiteral(".gzip"), QStringLiteral(".edfe"));
    QString error;
    GzipDecompressor decompressor;
    const bool ok = decompressor.decompress(source, target, error, maxRecordingSize);
    if (!ok)
        qCritical().noquote() << "FileDownloaderFileReader::gunzipFile - " + error;
    currentFile.setFileName(target);
    return ok;
}

bool FileDownloaderFileReader::readMetadataFromFile()
{
    const auto failed = [](const QString& error) {
        qCritical().noquote() << "FileDownloaderFileReader::readMetadataFromFile - " + error;
        return false;
    };
    modality = QStringLiteral("EEG");
    QString error;
    QString message;
    dataif::GainVector gain;
    dataif::GainVector offset;
    if (dataInterface.openFile(currentFile.fileName(), gain, offset, error, message) < 0)
        return failed(error);
    const auto closeAndFail = [&](const QString& text) {
        QString closeError;
        dataInterface.closeFile(closeError);
        return failed(text);
    };
    if (dataInterface.getPatientCode(implantID, error) < 0)
        return closeAndFail(error);
    if (dataInterface.getStartTime(startTime, error) < 0)
        return closeAndFail(error);
    if (dataInterface.getSamplesPerSecond(samplingRate, error) < 0)
        return closeAndFail(error);
    // A rate of 0 or below would make every duration a division by zero.
    if (samplingRate.numerator() <= 0 || samplingRate.denominator() <= 0)
        return closeAndFail(QStringLiteral("the sampling rate %1/%2 is not above 0.")
                                .arg(samplingRate.numerator())
                                .arg(samplingRate.denominator()));
    qint64 samples = 0;
    if (dataInterface.getNumberOfSamples(samples, error) < 0)
        return closeAndFail(error);
    if (samples < 0 || samples > std::numeric_limits<int>::max())
        return closeAndFail(QStringLiteral("the number of samples %1 is out of range.").arg(samples));
    numberOfSamples = int(samples);
    channelLabels.clear();
    if (dataInterface.getChannelLabels(channelLabels, error) < 0)
        return closeAndFail(error);
    if (channelLabels.size() >= 3)
        return closeAndFail(QString());
    referenceLabels.clear();
    if (dataInterface.getReferenceElectrodes(referenceLabels, error) < 0)
        return closeAndFail(error);
    annotations.clear();
    if (dataInterface.getAnnotations(annotations, error) < 0)
        return closeAndFail(error);
    dataInterface.closeFile(error);
    return true;
}

bool FileDownloaderFileReader::calculateEndTime()
{
    if (startTime.is_not_a_date_time()) {
        qCritical() << "FileDownloaderFileReader::calculateEndTime - start time is not_a_date_time.";
        return false;
    }
    const double d = double(numberOfSamples) * samplingRate.denominator() / samplingRate.numerator();
    const qint64 s = qint64(d);
    const qint64 u = qint64((d - double(s)) * 1000000.0);
    endTime = startTime + boost::posix_time::seconds(long(s)) + boost::posix_time::microseconds(u);
    return true;
}

bool GzipDecompressor::decompress(const QString& source, const QString& target, QString& error, qint64 maxSize)
{
    error.clear();
    QFile sourceFile(source);
    if (!sourceFile.exists()) {
        error = QStringLiteral("Source file does not exists.");
        return false;
    }
    const QDir targetFolder(QFileInfo(target).absolutePath());
    if (!targetFolder.exists()) {
        error = QStringLiteral("Target directory does not exists.");
        return false;
    }
    // zlib passes data without a gzip header through unchanged: the header is checked here.
    if (!sourceFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Source file cannot be open.");
        return false;
    }
    const QByteArray magic = sourceFile.read(2);
    sourceFile.close();
    const QString corrupt =
        QStringLiteral("An error occured by decompression. Please check whether the source file is a corrupt archive.");
    if (magic != QByteArray("\x1f\x8b", 2)) {
        error = corrupt;
        return false;
    }
    QuaGzipFile gzip(source);
    if (!gzip.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Source file cannot be open.");
        return false;
    }
    // The target gets its name only on commit (before, it is unnamed or has a temporary name).
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Destination file cannot be open.");
        gzip.close();
        return false;
    }
    QByteArray buffer(100000, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 n = gzip.read(buffer.data(), buffer.size());
        if (n < 0) {
            error = corrupt; // checksum, length or stream damaged, or the stream ends early
            break;
        }
        if (n == 0)
            break;
        written += n;
        if (written > maxSize) {
            error = QStringLiteral("The unpacked file is larger than %1 bytes.").arg(maxSize);
            break;
        }
        if (output.write(buffer.constData(), n) < n) {
            error = QStringLiteral("An error occured by writing of destination file.");
            break;
        }
    }
    gzip.close();
    // Data that is no gzip stream never gets here (header check, and zlib's checksum and length
    // check at the stream's end). Encrypted recordings do not compress, so their gzip file is a
    // little larger than the unpacked one: only an empty result is refused by size.
    if (error.isEmpty() && written == 0)
        error = corrupt;
    if (!error.isEmpty()) {
        output.cancelWriting();
        output.commit();
        return false;
    }
    if (!output.commit()) {
        error = QStringLiteral("An error occured by writing of destination file.");
        return false;
    }
    return true;
}
