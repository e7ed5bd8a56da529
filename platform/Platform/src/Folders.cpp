#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vx {

QString machineDataFolder()
{
    const QString fromEnv = qEnvironmentVariable("VIREONIX_DATA_DIR");
    QString folder = fromEnv.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        : fromEnv;
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QDir::currentPath();
}

QString programFilePath(const QString& fileName)
{
    return programFolder() + QLatin1Char('/') + fileName;
}

} // namespace vx
