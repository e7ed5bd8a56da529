#include <filedownloader/FileDownloaderFileReader.h>

#include <zlib.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

FileDownloaderFileReader::FileDownloaderFileReader(QObject* parent)
    : QObject(parent)
{
}

bool FileDownloaderFileReader::handleNewFile(QString path)
{
    return handle(path, nullptr);
}

bool FileDownloaderFileReader::handleNewFile(QString path, const QByteArray& downloaded)
{
    return handle(path, &downloaded);
}

bool FileDownloaderFileReader::handle(const QString& path, const QByteArray* downloaded)
{
    currentFile.setFileName(path);
    // A file that failed here leaves nothing in the cache: announced again, the recording is
    // downloaded again instead of the old file being taken up.
    const auto discard = [&path] {
        QFile::remove(path);
        QFile::remove(fetchwell::recordingRowPath(path));
        return false;
    };
    if (!gunzipFile(downloaded)) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - gunzipFile returned with error.";
        return discard();
    }
    // A download unpacked from memory never had its ".gzip" written.
    if (!downloaded && !QFile::remove(path))
        qWarning() << "FileDownloaderFileReader::handleNewFile - unable to remove the downloaded GZIP file.";
    if (!readMetadataFromFile()) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - readMetadataFromFile returned with error.";
        return discard();
    }
    if (!calculateEndTime()) {
        qCritical() << "FileDownloaderFileReader::handleNewFile - calculateEndTime returned with error.";
        return discard();
    }
    emit sig_sendFileInfo(path, implantID, startTime, endTime, modality, samplingRate, numberOfSamples,
                          channelLabels, referenceLabels, channelTypes, annotations);
    return true;
}

bool FileDownloaderFileReader::gunzipFile(const QByteArray* downloaded)
{
    const QString source = currentFile.fileName();
    const QString target = fetchwell::recordingRowPath(source);
    QString error;
    bool ok = false;
    // The unpacked file never takes the downloaded file's own name.
    if (target == source)
        error = QStringLiteral("The downloaded file's name does not end in .gzip.");
    else if (downloaded)
        ok = GzipDecompressor().decompress(*downloaded, target, error, maxRecordingSize);
    else
        ok = GzipDecompressor().decompress(source, target, error, maxRecordingSize);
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
    if (!QDir(QFileInfo(target).absolutePath()).exists()) {
        error = QStringLiteral("Target directory does not exists.");
        return false;
    }
    if (!sourceFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Source file cannot be open.");
        return false;
    }
    QByteArray input(65536, Qt::Uninitialized);
    return unpack(
        [&](const char*& data) {
            data = input.constData();
            return sourceFile.read(input.data(), input.size());
        },
        target, error, maxSize);
}

bool GzipDecompressor::decompress(const QByteArray& gzip, const QString& target, QString& error, qint64 maxSize)
{
    error.clear();
    if (!QDir(QFileInfo(target).absolutePath()).exists()) {
        error = QStringLiteral("Target directory does not exists.");
        return false;
    }
    bool given = false;
    return unpack(
        [&](const char*& data) {
            data = gzip.constData();
            const qint64 n = given ? 0 : gzip.size();
            given = true;
            return n;
        },
        target, error, maxSize);
}

bool GzipDecompressor::unpack(const std::function<qint64(const char*&)>& nextInput, const QString& target,
                              QString& error, qint64 maxSize)
{
    // The target gets its name only on commit (before, it is unnamed or has a temporary name).
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Destination file cannot be open.");
        return false;
    }
    const QString corrupt =
        QStringLiteral("An error occured by decompression. Please check whether the source file is a corrupt archive.");
    // Gzip members only (no raw or zlib data), each read to its end: the deflate stream's last
    // block, then the CRC-32 and the length of the trailer, which zlib checks.
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        output.cancelWriting();
        error = QStringLiteral("The decompression cannot be started.");
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 written = 0;
    bool memberEnded = false; // the last member read was complete
    bool anyMember = false;
    bool outputFull = false; // inflate may hold more output without further input
    qint64 pending = 0; // input of the last piece not yet given to inflate (avail_in holds 4 GiB at most)
    const char* pendingData = nullptr;
    while (error.isEmpty()) {
        if (stream.avail_in == 0 && !outputFull) {
            if (pending == 0) {
                pending = nextInput(pendingData);
                if (pending < 0) {
                    error = QStringLiteral("Source file cannot be read.");
                    break;
                }
                if (pending == 0)
                    break; // the end of the input
            }
            const uInt n = uInt(std::min<qint64>(pending, std::numeric_limits<uInt>::max()));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pendingData));
            stream.avail_in = n;
            pendingData += n;
            pending -= n;
        }
        if (memberEnded) {
            // Bytes after a complete member: a further member, or trailing bytes that are ignored
            // (as zlib's own gzip reader does).
            if (stream.next_in[0] != 0x1f)
                break;
            inflateReset(&stream);
            memberEnded = false;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            error = corrupt; // no gzip data, damaged data, or a checksum or length that does not match
            break;
        }
        const qint64 n = qint64(buffer.size()) - qint64(stream.avail_out);
        written += n;
        if (written > maxSize) {
            error = QStringLiteral("The unpacked file is larger than %1 bytes.").arg(maxSize);
            break;
        }
        if (n > 0 && output.write(buffer.constData(), n) < n) {
            error = QStringLiteral("An error occured by writing of destination file.");
            break;
        }
        outputFull = stream.avail_out == 0 && result != Z_STREAM_END;
        if (result == Z_STREAM_END) {
            memberEnded = true;
            anyMember = true;
        }
    }
    inflateEnd(&stream);
    // A stream cut short ends the input inside a member (or before the first one ended).
    if (error.isEmpty() && (!anyMember || !memberEnded))
        error = corrupt;
    // Encrypted recordings do not compress, so their gzip file is a little larger than the
    // unpacked one: only an empty result is refused by size.
    if (error.isEmpty() && written == 0)
        error = corrupt;
    if (!error.isEmpty()) {
        output.cancelWriting();
        output.commit();
        return false;
    }
    // Durable under its name before the recording is registered.
    if (!fetchwell::commitDurably(output)) {
        error = QStringLiteral("An error occured by writing of destination file.");
        return false;
    }
    return true;
}
