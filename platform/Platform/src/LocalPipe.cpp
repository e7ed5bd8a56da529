#include <platform/Folders.h>
#include <platform/LocalPipe.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {

QString localPipePath(const QString& pipeName)
{
    QString name = pipeName;
    const int cut = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    name = name.mid(cut + 1);
    if (name.isEmpty())
        return QString();
    for (QChar& c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
            || c == QLatin1Char('.');
        if (!plain)
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();

    const QString folder = machineDataFolder() + QStringLiteral("/Pipes");
    if (!QDir().mkpath(folder))
        return QString();
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return QString();
    if ((info.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
        return QString();
    return folder + QLatin1Char('/') + name;
}

} // namespace vx
