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

// "/Modules/" and everything below it hold code that gets loaded: a working folder must not be
// able to supply them.
bool isCodeFolder(const QString& relativeFolder)
{
    const QString clean = QDir::cleanPath(QStringLiteral("/") + relativeFolder);
    return clean.compare(QLatin1String("/Modules"), Qt::CaseInsensitive) == 0
        || clean.startsWith(QLatin1String("/Modules/"), Qt::CaseInsensitive);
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
