#include <applicationpath/ApplicationPath.h>

#include <platform/Folders.h>

#include <QDir>
#include <QFileInfo>

namespace {

bool folderExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// Folders whose contents are loaded as code: a working folder must not be able to supply them.
bool isCodeFolder(const QString& relativeFolder)
{
    return QDir::cleanPath(relativeFolder) == QLatin1String("/Modules");
}

} // namespace

QString resolveApplicationPath(const QString& relativeFolder)
{
    const QString besideProgram = vx::programFolder() + relativeFolder;
    if (folderExists(besideProgram))
        return besideProgram;
    if (isCodeFolder(relativeFolder))
        return QStringLiteral("./");

    const QString current = QDir::currentPath();
    const QString inCurrent = current + relativeFolder;
    if (folderExists(inCurrent))
        return inCurrent;
    const QString twoUp = current + QStringLiteral("/../..") + relativeFolder;
    if (folderExists(twoUp))
        return twoUp;
    return QStringLiteral("./");
}
