#include <applicationlogger/ApplicationLogger.h>

#include <applicationlogger/Logger.h>
#include <platform/Folders.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QOperatingSystemVersion>

ApplicationLogger::ApplicationLogger(const QString& applicationName, QObject* parent)
    : QObject(parent)
    , applicationName(applicationName)
{
}

ApplicationLogger::~ApplicationLogger()
{
    if (!logFile.fileName().isEmpty())
        Logger::instance().releaseDevice(logFile);
    qInstallMessageHandler(nullptr);
    if (logFile.isOpen())
        logFile.close();
    if (!logFile.fileName().isEmpty() && logFile.exists() && logFile.size() == 0)
        logFile.remove();
}

bool ApplicationLogger::init(bool keepOldLogFiles)
{
    this->keepOldLogFiles = keepOldLogFiles;
    logFolder = QDir(vx::machineDataFolder() + QStringLiteral("/Velk/")).absolutePath();
    deleteOldLogFiles();
    detectOperatingSystem();
    return createLogFile();
}

void ApplicationLogger::deleteOldLogFiles()
{
    if (keepOldLogFiles)
        return;
    const QDir dir(logFolder + QStringLiteral("/Log"));
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*_*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().contains(applicationName))
            continue;
        // The file's creation time; where the file system keeps none (or a later one than the
        // last change, as after a copy), its last modification.
        QDateTime created = entry.birthTime();
        const QDateTime modified = entry.lastModified();
        if (!created.isValid() || (modified.isValid() && modified < created))
            created = modified;
        if (!created.isValid() || created.addMonths(1) >= now)
            continue;
        if (!QFile::remove(entry.absoluteFilePath())) {
            qWarning().noquote() << "ApplicationLogger::deleteOldLogFiles - failed to remove logfiles that are elder than 30 days. File: "
                    + entry.absoluteFilePath();
        }
    }
}

bool ApplicationLogger::detectOperatingSystem()
{
    struct Known
    {
        int major;
        int minor;
        const char* name;
    };
    static const Known known[] = {{6, 1, "Windows 7"}, {6, 2, "Windows 8"}, {6, 3, "Windows 8.1"}, {10, 0, "Windows 10"}};
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.type() != QOperatingSystemVersion::Windows)
        return true;
    for (const Known& k : known) {
        if (current.majorVersion() == k.major && current.minorVersion() == k.minor) {
            qWarning("Detected operating system is %s. Architecture x64", k.name);
            break;
        }
    }
    return true;
}

bool ApplicationLogger::createLogFile()
{
    QString startTime = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd'T'HHmmss"));
    startTime.remove(QLatin1Char(' ')).remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    const int comma = startTime.indexOf(QLatin1Char(','));
    if (comma >= 0)
        startTime.truncate(comma);

    if (!QDir(logFolder).exists() && !QDir().mkpath(logFolder)) {
        qCritical().noquote() << "ApplicationLogger::createLogFile: cannot create the log folder" << logFolder;
        return false;
    }
    QDir(logFolder).mkdir(QStringLiteral("Log"));

    const QString base = logFolder + QStringLiteral("/Log/") + applicationName + QLatin1Char('_')
        + QStringLiteral(VX_VERSION_TEXT) + QStringLiteral("_build_") + QStringLiteral(VX_BUILD_ID_TEXT)
        + QLatin1Char('_') + startTime;
    const QString claimed = claimUniqueLogFileName(base, QStringLiteral(".log"));
    if (claimed.isEmpty() && QFileInfo::exists(base + QStringLiteral(".log"))) {
        // Every candidate name is taken: never write into another start's file.
        qCritical("Error opening log file. All debug output redirected to console.");
        return false;
    }
    logFile.setFileName(claimed.isEmpty() ? base + QStringLiteral(".log") : claimed);
    return Logger::instance().redirectDebugOutput(logFile);
}
