/*
 * Spreads log files over numbered zip archives. zipLogFolder calls zipLogFiles once per archive,
 * and position and done carry the progress from one call to the next. Each call lists the folder
 * anew, so position is an index that holds only while the folder's content stays the same. Sizes
 * are counted in bytes before compression.
 */
#include <vireonixviewermainuicore/LogPacking.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

namespace {

constexpr qint64 kCopyChunk = 64 * 1024;

// Copies the file into the open entry; the bytes written, stopping at the first that cannot be.
qint64 copyInto(QFile& source, QuaZipFile& entry)
{
    qint64 written = 0;
    if (!source.isOpen())
        return 0;
    QByteArray buffer(int(kCopyChunk), Qt::Uninitialized);
    while (true) {
        const qint64 got = source.read(buffer.data(), kCopyChunk);
        if (got <= 0)
            break;
        // The result may be short or negative. Only positive counts are added, and the copy stops
        // there rather than going on with a gap in the data.
        const qint64 put = entry.write(buffer.constData(), got);
        if (put > 0)
            written += put;
        if (put != got)
            break;
    }
    return written;
}

} // namespace

QString numberedArchivePath(const QString& archiveTemplate, int n)
{
    QString path = archiveTemplate;
    const int dot = path.lastIndexOf(QLatin1String(".zip"));
    // A template without ".zip" gets the number and the extension appended: "Log" with 2 gives
    // "Log2.zip".
    if (dot < 0)
        return path + QString::number(n) + QStringLiteral(".zip");
    return path.replace(dot, 4, QStringLiteral("%1.zip").arg(n));
}

void zipLogFiles(const QString& folder, const QString& archivePath, qint64 limitBytes, int& position, bool& done)
{
    // The default listing also holds folders, "." and ".." among them. They are skipped below but
    // still count as positions.
    const QFileInfoList entries = QDir(folder).entryInfoList();
    // An empty listing (no folder) has nothing to pack: one archive, then done.
    if (entries.isEmpty())
        done = true;
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning().noquote() << "VireonixWindow::zipFilesInDir() " + QString::number(zip.getZipError());
        done = true;
        return;
    }
    qint64 bytes = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (i < position)
            continue;
        const QFileInfo& entry = entries.at(i);
        // The whole path is tested, not just the name, so a folder path with this text in it lets
        // all its files in.
        if (entry.isFile() && entry.filePath().contains(QLatin1String("Vireonix Viewer"))) {
            QFile source(entry.filePath());
            if (!source.open(QIODevice::ReadOnly))
                qWarning().noquote() << "VireonixWindow::zipFilesInDir() " + source.errorString();
            // Tested before a file is added, so an archive can pass the limit by its last file.
            // With a limit of 100 and files of 60, 50 and 40 bytes, the first two go in (110
            // bytes) and the third begins the next archive.
            if (bytes > limitBytes) {
                position = i;
                done = false;
                source.close();
                break;
            }
            QuaZipFile zipEntry(&zip);
            if (!zipEntry.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.fileName(), entry.filePath()), nullptr, 0,
                               Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
                qWarning().noquote() << "VireonixWindow::zipFilesInDir() " + QString::number(zipEntry.getZipError());
            } else {
                bytes += copyInto(source, zipEntry);
                if (zipEntry.getZipError() != UNZ_OK)
                    qWarning().noquote() << "VireonixWindow::zipFilesInDir() "
                                                + QString::number(zipEntry.getZipError());
                zipEntry.close();
            }
            source.close();
        }
        // Stands outside the file test so that a last entry that is a folder or does not match
        // still ends the packing.
        if (i == entries.size() - 1)
            done = true;
    }
    // Closing writes the zip's central directory, so the error is read only after it.
    zip.close();
    if (zip.getZipError() != UNZ_OK)
        qWarning().noquote() << "VireonixWindow::zipFilesInDir() " + QString::number(zip.getZipError());
}

std::vector<QString> zipLogFolder(const QString& folder, const QString& archiveTemplate, qint64 limitBytes)
{
    std::vector<QString> archives;
    int n = 1;
    int position = 0;
    int previous = -1;
    bool done = false;
    while (true) {
        const QString path = numberedArchivePath(archiveTemplate, n);
        zipLogFiles(folder, path, limitBytes, position, done);
        archives.push_back(path);
        // Ends the loop when a call got no further, for example when the folder shrank meanwhile
        // and position lies beyond its last entry, which leaves done false.
        if (position == previous)
            break;
        previous = position;
        ++n;
        if (done)
            break;
    }
    return archives;
}
