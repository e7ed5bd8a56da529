#include <applicationlogger/ApplicationLogger.h>

#include <applicationlogger/Logger.h>
#include <platform/Folders.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QDirIterator>
#include <QOperatingSystemVersion>

#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kDayMSecs = 24 * 3600 * 1000;
constexpr qint64 kSureKeptAge = 26 * kDayMSecs;
constexpr qint64 kSureDeletedAge = 33 * kDayMSecs;

// The file's creation time in milliseconds since the epoch, as QFileInfo reads it, without a
// conversion to local time; where the file system keeps none (or a later one than the last
// change, as after a copy), its last modification. False when the file cannot be read.
bool creationMSecs(const QString& path, qint64& msecs)
{
#if defined(Q_OS_LINUX)
    struct statx st{};
    if (statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_NO_AUTOMOUNT, STATX_MTIME | STATX_BTIME, &st) != 0)
        return false;
    const qint64 modified = qint64(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
    const qint64 born = (st.stx_mask & STATX_BTIME) ? qint64(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000 : 0;
    msecs = born == 0 || modified < born ? modified : born;
    return true;
#else
    const QFileInfo entry(path);
    QDateTime created = entry.birthTime();
    const QDateTime modified = entry.lastModified();
    if (!created.isValid() || (modified.isValid() && modified < created))
        created = modified;
    if (!created.isValid())
        return false;
    msecs = created.toMSecsSinceEpoch();
    return true;
#endif
}

// The log folder holds a month of logs of every program, and a listing of it costs a server's
// frequent starts more than the rest of their logging: an application's old logs are looked for
// once a day, the time of the last complete clean-up kept as the modification time of a hidden
// file beside the folder (not in it: the folder's whole content is sent as the server's logs).
// Empty for a name that would leave the folder (a program's name may carry a start parameter):
// such an application looks at every start, as before.
QString cleanupMarkerPath(const QString& logFolder, const QString& applicationName)
{
    if (applicationName.contains(QLatin1Char('/')) || applicationName.contains(QLatin1Char('\\')))
        return QString();
    return logFolder + QStringLiteral("/.") + applicationName + QStringLiteral(".logs-cleaned");
}

// True when the marker says that the application's logs were cleaned up less than a day ago (a
// marker dated in the future, as after the clock was set back, does not count).
bool cleanedToday(const QString& marker, qint64 now)
{
    if (marker.isEmpty())
        return false;
    const QDateTime modified = QFileInfo(marker).lastModified();
    if (!modified.isValid())
        return false;
    const qint64 cleaned = modified.toMSecsSinceEpoch();
    return cleaned <= now && now - cleaned < kDayMSecs;
}

// The names in `folder` of its regular files (no symbolic links, no hidden files) that contain
// "_" and `part`, as the listing with QDir::Files | QDir::NoSymLinks gives them. The log folder
// holds a month of logs of every program, and each start lists it: the names are compared as
// the bytes that the folder holds, and only those that match become texts.
std::vector<QString> matchingFileNames(const QString& folder, const QString& part)
{
    std::vector<QString> names;
#if defined(Q_OS_LINUX)
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return names;
    const QByteArray wanted = QFile::encodeName(part);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' || !std::strchr(name, '_') || !std::strstr(name, wanted.constData()))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            regular = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names.push_back(QFile::decodeName(name));
    }
    ::closedir(dir);
#else
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.contains(QLatin1Char('_')) && name.contains(part))
            names.push_back(name);
    }
#endif
    return names;
}

} // namespace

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
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString marker = cleanupMarkerPath(logFolder, applicationName);
    if (cleanedToday(marker, now))
        return;
    std::vector<QString> names = matchingFileNames(dir.path(), applicationName);
    std::sort(names.begin(), names.end());
    bool complete = true;
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        qint64 created = 0;
        if (!creationMSecs(path, created))
            continue;
        // A month after a time is 27 to 32 days later on the clock, whatever the month and the
        // zone's shifts: only a file of about that age needs the local calendar.
        const qint64 age = now - created;
        if (age < kSureKeptAge)
            continue;
        if (age <= kSureDeletedAge
            && QDateTime::fromMSecsSinceEpoch(created).addMonths(1) >= QDateTime::fromMSecsSinceEpoch(now))
            continue;
        if (!QFile::remove(path)) {
            complete = false;
            qWarning().noquote() << "ApplicationLogger::deleteOldLogFiles - failed to remove logfiles that are elder than 30 days. File: "
                    + path;
        }
    }
    // A clean-up that left a file behind is tried again at the next start. Without the data
    // folder (the first start) no marker is made and the next start looks again.
    if (complete && !marker.isEmpty()) {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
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
