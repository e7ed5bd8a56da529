#include <platform/EmbeddedFirebird.h>

#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Opens (creating when needed) our lock file; -1 when that is impossible.
int openAttachLockFile()
{
    const QByteArray folder = QFile::encodeName(embeddedFirebirdLockFolder());
    ::mkdir(folder.constData(), 0770); // as the engine makes it; an existing folder stays as it is
    const QByteArray path = folder + '/' + EmbeddedFirebirdAttachLockFile;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) // a file of another user: a lock needs no write access
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    return fd;
}

// A holder that never lets go (a process hung at its exit, a stopped one) must not stop every
// other process's database work: the wait is bounded.
constexpr int AttachLockWaitMs = 30000;

bool lockExclusive(int fd)
{
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited.elapsed() >= AttachLockWaitMs) {
            errno = ETIMEDOUT;
            return false;
        }
        ::usleep(5000);
    }
    return true;
}

struct AttachLockState
{
    std::recursive_mutex mutex; // threads of this process; the flock orders the processes
    int depth = 0;
    int fd = -1;
};

AttachLockState& attachLockState()
{
    static AttachLockState* state = new AttachLockState; // outlives the static destructors at exit
    return *state;
}

std::atomic<bool> g_privateLockTable{false};

// Runs at exit before the libraries' own finalisers (it is registered after the client library
// loaded): takes the attach lock for the rest of the process, so that the client library's
// detaches at exit are serialised like every other. A process on a private lock table ends here,
// without those detaches.
void holdAttachLockAtExit(int status, void*)
{
    if (g_privateLockTable.load()) {
        std::fputs("Embedded Firebird: ending without detaching, this process's lock file was removed "
                   "while attaching\n",
                   stderr);
        std::fflush(nullptr);
        ::_exit(status);
    }
    // Never released (the kernel does, when the process ends); later holders at exit, such as a
    // static connector's destructor, nest inside it.
    static_cast<void>(new EmbeddedFirebirdAttachLock);
}

} // namespace

QString useSharedEmbeddedFirebird()
{
    static std::once_flag once;
    static QString folder;
    std::call_once(once, [] {
        // Links the robust process-shared mutexes into every program that attaches the engine.
        static_cast<void>(sharedMutexTakeOvers());
        const QString ours = QDir::cleanPath(programFolder());
        const QString inherited = qEnvironmentVariable("FIREBIRD");
        if (QFileInfo::exists(ours + QLatin1Char('/') + QLatin1String(EmbeddedFirebirdConfigFile))) {
            if (!inherited.isEmpty() && QDir::cleanPath(inherited) != ours)
                qInfo().noquote() << QStringLiteral("useSharedEmbeddedFirebird - FIREBIRD pointed at ") + inherited
                                         + QStringLiteral("; the embedded engine uses the configuration beside the "
                                                          "programs instead.");
            qputenv("FIREBIRD", QFile::encodeName(ours));
            folder = ours;
            return;
        }
        folder = inherited;
        if (folder.isEmpty())
            qWarning().noquote() << QStringLiteral("useSharedEmbeddedFirebird - no ")
                                        + QLatin1String(EmbeddedFirebirdConfigFile)
                                        + QStringLiteral(" beside the programs in ") + ours
                                        + QStringLiteral("; the embedded database can be held by one process only.");
    });
    return folder;
}

QString embeddedFirebirdLockFolder()
{
    const QString configured = qEnvironmentVariable("FIREBIRD_LOCK");
    return configured.isEmpty() ? QStringLiteral("/tmp/firebird") : QDir::cleanPath(configured);
}

EmbeddedFirebirdAttachLock::EmbeddedFirebirdAttachLock()
{
    AttachLockState& state = attachLockState();
    state.mutex.lock();
    if (state.depth++ > 0)
        return;
    state.fd = openAttachLockFile();
    if (state.fd < 0) {
        qWarning().noquote() << QStringLiteral("EmbeddedFirebirdAttachLock - cannot open ")
                                    + embeddedFirebirdLockFolder() + QLatin1Char('/')
                                    + QLatin1String(EmbeddedFirebirdAttachLockFile) + QStringLiteral(": ")
                                    + QString::fromLocal8Bit(std::strerror(errno))
                                    + QStringLiteral("; attaching without it.");
        return;
    }
    const bool locked = lockExclusive(state.fd);
    if (!locked && errno == ETIMEDOUT)
        qWarning().noquote() << QStringLiteral("EmbeddedFirebirdAttachLock - another process has held ")
                                    + QLatin1String(EmbeddedFirebirdAttachLockFile)
                                    + QStringLiteral(" for %1 s; attaching without it.").arg(AttachLockWaitMs / 1000);
    else if (!locked)
        qWarning().noquote() << QStringLiteral("EmbeddedFirebirdAttachLock - cannot lock ")
                                    + QLatin1String(EmbeddedFirebirdAttachLockFile) + QStringLiteral(": ")
                                    + QString::fromLocal8Bit(std::strerror(errno))
                                    + QStringLiteral("; attaching without it.");
}

EmbeddedFirebirdAttachLock::~EmbeddedFirebirdAttachLock()
{
    AttachLockState& state = attachLockState();
    if (--state.depth == 0 && state.fd >= 0) {
        ::close(state.fd); // releases the flock
        state.fd = -1;
    }
    state.mutex.unlock();
}

QString removedEmbeddedFirebirdLockFile()
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return QString();
    const int own = ::dirfd(fds);
    QString removed;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        char target[4096];
        const ssize_t length = ::readlinkat(own, entry->d_name, target, sizeof(target) - 1);
        if (length <= 0)
            continue;
        const QString path = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.startsWith(QLatin1String("fb_lock_")))
            continue;
        struct stat status;
        if (::fstat(static_cast<int>(fd), &status) == 0 && status.st_nlink == 0) {
            removed = path;
            break;
        }
    }
    ::closedir(fds);
    return removed;
}

bool checkEmbeddedFirebirdAttachment(QString* error)
{
    static std::once_flag registered;
    std::call_once(registered, [] { ::on_exit(holdAttachLockAtExit, nullptr); });
    const QString removed = removedEmbeddedFirebirdLockFile();
    if (removed.isEmpty())
        return true;
    g_privateLockTable.store(true);
    const QString text = QStringLiteral("Embedded Firebird: the lock file was removed while attaching (")
                         + removed
                         + QStringLiteral("); this process is on a lock table of its own and sees none of the "
                                          "other processes' changes. It keeps its attachment (detaching would "
                                          "remove the others' lock file) and must be restarted.");
    qCritical().noquote() << text;
    if (error)
        *error = text;
    return false;
}

} // namespace vx
