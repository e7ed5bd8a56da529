#include <testdatabase/TestDatabase.h>

#include <platform/EmbeddedFirebird.h>
#include <testsupport/ProcessGuard.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QVariant>

#include <gtest/gtest.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <csignal>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace vx::test {

namespace {

QString findProgram(const QStringList& candidates)
{
    for (const QString& path : candidates)
        if (QFileInfo(path).isExecutable())
            return path;
    return QString();
}

QString mariadbdPath()
{
    return findProgram({QStringLiteral("/usr/sbin/mariadbd"), QStringLiteral("/usr/bin/mariadbd"),
                        QStringLiteral("/usr/sbin/mysqld")});
}

QString installDbPath()
{
    return findProgram({QStringLiteral("/usr/bin/mariadb-install-db"), QStringLiteral("/usr/bin/mysql_install_db")});
}

QString randomSecret()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(24);
}

QString quoteFirebird(QString value)
{
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Folders of this harness carry the pid of their test process ("<prefix><pid>-XXXXXX"), so
// that what a killed process left behind (folders, small file systems) can be told apart from
// what a running one uses.
QString ownedFolderTemplate(const QString& parent, const QString& prefix)
{
    return (parent.isEmpty() ? QDir::tempPath() : parent) + QLatin1Char('/') + prefix
           + QString::number(getpid()) + QStringLiteral("-XXXXXX");
}

// The pid in the name of an owned folder, or 0.
pid_t ownerOf(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    const QString rest = name.mid(prefix.size());
    const int dash = rest.indexOf(QLatin1Char('-'));
    bool ok = false;
    const long pid = rest.left(dash).toLong(&ok);
    return ok && dash > 0 && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Unmounts the small file systems and removes the server folders of test processes that died
// without cleaning up (killed at a time-out, say).
void sweepLeftovers()
{
    const QString temp = QDir::tempPath();
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = mounts.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3 || fields.at(2) != "tmpfs")
                continue;
            const QString target = QFile::decodeName(fields.at(1));
            const QFileInfo info(target);
            if (info.absolutePath() == temp
                && processGone(ownerOf(info.fileName(), QStringLiteral("vxsmallfs-"))))
                ::umount2(fields.at(1).constData(), MNT_DETACH);
        }
    }
    const QFileInfoList entries = QDir(temp).entryInfoList(
        {QStringLiteral("vxsmallfs-*"), QStringLiteral("vxmdb-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const pid_t owner = ownerOf(entry.fileName(), entry.fileName().startsWith(QLatin1String("vxmdb-"))
                                                          ? QStringLiteral("vxmdb-")
                                                          : QStringLiteral("vxsmallfs-"));
        if (!processGone(owner))
            continue;
        // Never follow into a file system still mounted there.
        struct stat folder{}, parent{};
        if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &folder) != 0
            || ::stat(QFile::encodeName(temp).constData(), &parent) != 0 || folder.st_dev != parent.st_dev)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(entry.absoluteFilePath()).toStdString(), ignored);
    }
}

// An exclusive lock over all test processes of the machine, held while the object lives.
// flock: the kernel releases it when its holder dies, so no stale lock can remain.
class MachineLock
{
public:
    explicit MachineLock(const QString& name)
    {
        const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + name);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~MachineLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int m_fd = -1;
};

// Stops the shared server when the tests of the process are done.
class SharedServerEnvironment : public ::testing::Environment
{
public:
    void TearDown() override;
};

std::atomic<bool> g_sharedStarted{false};

const bool g_environmentRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new SharedServerEnvironment);
    return true;
}();

} // namespace

// ---------------------------------------------------------------------------------------------
// Firebird

void ensureFirebirdEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vx::useSharedEmbeddedFirebird(); // the programs' own engine configuration
        if (geteuid() == 0 || qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
            return;
        static QTemporaryDir lockDir(QDir::tempPath() + QStringLiteral("/vxfblock-XXXXXX"));
        if (lockDir.isValid())
            qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir.path()));
    });
}

FirebirdTestDatabase::FirebirdTestDatabase(const QString& fileName, const QString& parentFolder)
    : m_dir((parentFolder.isEmpty() ? QDir::tempPath() : parentFolder) + QStringLiteral("/vxfb-XXXXXX"))
    , m_fileName(fileName)
{
    ensureFirebirdEnvironment();
}

QString FirebirdTestDatabase::folder() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString FirebirdTestDatabase::filePath() const
{
    return m_dir.path() + QLatin1Char('/') + m_fileName;
}

DBConnectionArgs FirebirdTestDatabase::args() const
{
    DBConnectionArgs args;
    args.host = folder();
    args.databaseName = m_fileName;
    args.valid = true;
    return args;
}

bool FirebirdTestDatabase::create(QString* error) const
{
    const QByteArray statement = (QStringLiteral("CREATE DATABASE ") + quoteFirebird(filePath())
                                  + QStringLiteral(" USER 'SYSDBA' PASSWORD 'plumtiger' PAGE_SIZE 16384 "
                                                   "DEFAULT CHARACTER SET UNICODE_FSS"))
                                     .toUtf8();
    ISC_STATUS_ARRAY status{};
    isc_db_handle attachment = 0;
    isc_tr_handle transaction = 0;
    const vx::EmbeddedFirebirdAttachLock attaching; // the creation attaches and detaches
    if (isc_dsql_execute_immediate(status, &attachment, &transaction, 0, statement.constData(), 3, nullptr)) {
        if (error) {
            char buffer[512];
            const ISC_STATUS* vector = status;
            QStringList parts;
            while (fb_interpret(buffer, sizeof(buffer), &vector) > 0)
                parts << QString::fromUtf8(buffer);
            *error = parts.join(QLatin1Char(' '));
        }
        return false;
    }
    if (transaction)
        isc_commit_transaction(status, &transaction);
    if (attachment)
        isc_detach_database(status, &attachment);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Small file system

SmallFileSystem::SmallFileSystem(qint64 bytes)
    : m_dir((sweepLeftovers(), ownedFolderTemplate(QString(), QStringLiteral("vxsmallfs-"))))
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray target = QFile::encodeName(m_dir.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0) {
        m_failure = QStringLiteral("cannot mount a small file system: ") + QString::fromLocal8Bit(strerror(errno));
        return;
    }
    m_mounted = true;
}

bool SmallFileSystem::resize(qint64 bytes)
{
    if (!m_mounted)
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    return ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

// ---------------------------------------------------------------------------------------------
// MariaDB

void SharedServerEnvironment::TearDown()
{
    // The shared server's data is thrown away: no clean shutdown needed.
    if (g_sharedStarted.load())
        MariaDbServer::shared().stop(true);
}

bool MariaDbServer::binariesAvailable(QString* skipReason)
{
    if (!mariadbdPath().isEmpty() && !installDbPath().isEmpty())
        return true;
    if (skipReason)
        *skipReason = QStringLiteral("MariaDB server programs (mariadbd, mariadb-install-db) are not installed; "
                                     "install the Debian package mariadb-server to run this test.");
    return false;
}

MariaDbServer& MariaDbServer::shared()
{
    static MariaDbServer server;
    static std::once_flag once;
    std::call_once(once, [] {
        g_sharedStarted = true;
        // The client library reads its default socket once, at its first use: clients that
        // name the host "localhost" reach this server.
        qputenv("MYSQL_UNIX_PORT", QFile::encodeName(server.socketPath()));
        QString error;
        if (binariesAvailable() && !server.start(&error))
            server.m_startError = error;
    });
    return server;
}

MariaDbServer::MariaDbServer(const QString& parentFolder)
    : m_dir((sweepLeftovers(), ownedFolderTemplate(parentFolder, QStringLiteral("vxmdb-"))))
    , m_rootPassword(randomSecret())
    , m_password(randomSecret())
    , m_adminConnection(QStringLiteral("TestDatabaseAdmin") + QUuid::createUuid().toString(QUuid::Id128))
    , m_dirPath(QFile::encodeName(m_dir.path()).toStdString())
{
    // A Unix socket's path holds at most 107 bytes: below a deep folder the socket goes into
    // a short folder of its own.
    m_socketPath = m_dir.path() + QStringLiteral("/mysqld.sock");
    if (QFile::encodeName(m_socketPath).size() > 100) {
        QByteArray folder = QFile::encodeName(ownedFolderTemplate(QStringLiteral("/tmp"), QStringLiteral("vxmdb-")));
        if (::mkdtemp(folder.data())) {
            m_socketDirPath = folder.toStdString();
            m_socketPath = QFile::decodeName(folder) + QStringLiteral("/mysqld.sock");
        } else {
            m_socketPath.clear();
        }
    }
}

MariaDbServer::~MariaDbServer()
{
    // May run after Qt's own globals are gone (the shared server): only end the process and
    // remove its folder without Qt.
    stopProcess(true);
    m_dir.setAutoRemove(false);
    std::error_code ignored;
    std::filesystem::remove_all(m_dirPath, ignored);
    if (!m_socketDirPath.empty())
        std::filesystem::remove_all(m_socketDirPath, ignored);
}

// Small buffers and log files: many test processes run a server each at the same time.
QStringList MariaDbServer::serverTuning()
{
    return {QStringLiteral("--innodb-buffer-pool-size=16M"), QStringLiteral("--innodb-log-file-size=8M"),
            QStringLiteral("--innodb-log-buffer-size=2M"), QStringLiteral("--innodb-flush-log-at-trx-commit=2"),
            QStringLiteral("--innodb-doublewrite=0"), QStringLiteral("--performance-schema=0")};
}

QString MariaDbServer::privateTmp() const
{
    const QString path = m_dir.path() + QStringLiteral("/tmp");
    QDir().mkpath(path);
    return path;
}

QString MariaDbServer::errorLogTail(int characters) const
{
    QFile log(m_dir.path() + QStringLiteral("/error.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log)");
    return QString::fromLocal8Bit(log.readAll()).right(characters);
}

bool MariaDbServer::processAlive()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool MariaDbServer::answers()
{
    return processAlive() && queryAsRoot(QStringLiteral("SELECT 1")).isValid();
}

bool MariaDbServer::ensureAnswering(QString* error, int graceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (processAlive()) {
        if (answers())
            return true;
        if (timer.elapsed() > graceMs)
            break;
        QThread::msleep(200);
    }
    stop(); // a clean shutdown first, the process is killed when that does not come
    return start(error);
}

QString MariaDbServer::socketPath() const
{
    return m_socketPath;
}

QString MariaDbServer::uniqueName(const QString& prefix)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("vx_") + prefix + QLatin1Char('_') + QString::number(++counter);
}

DBConnectionArgs MariaDbServer::args(const QString& databaseName) const
{
    DBConnectionArgs args;
    args.host = host();
    args.port = QString::number(m_port);
    args.databaseName = databaseName;
    args.user = user();
    args.password = m_password;
    args.valid = true;
    return args;
}

bool MariaDbServer::start(QString* error)
{
    m_startError.clear();
    if (isRunning())
        return true;
    QString failure;
    bool logWritten = false;
    if (!m_dir.isValid())
        failure = QStringLiteral("cannot create a temporary folder for the MariaDB data");
    else if (!binariesAvailable(&failure))
        ;
    else if (socketPath().isEmpty())
        failure = QStringLiteral("no folder for the server's socket with a path short enough");
    else if (!m_installed && !install(&failure))
        ;
    else {
        // A port found free can still be taken before the server binds it (the server then
        // ends at once): another one. A restart keeps its port first, so that arguments made
        // before a stop stay right.
        bool launched = false;
        const int previousPort = m_port;
        for (int attempt = 0; attempt < 8 && !launched; ++attempt) {
            launched = launch(attempt == 0 ? previousPort : 0, &failure);
            logWritten = logWritten || launched;
            launched = launched && waitUntilReady(startDeadlineMs(), &failure);
        }
        if (launched && !m_accountsReady && !setUpAccounts(&failure)) {
            stop();
            launched = false;
        }
        if (launched)
            return true;
    }
    m_startError = QStringLiteral("MariaDB test server did not start: ") + failure;
    if (logWritten) {
        // The server's folder goes with this object: its log is kept for the failure report.
        const QString kept = QDir::tempPath() + QStringLiteral("/vxtest-mariadb-failed-") + QString::number(getpid())
                             + QLatin1Char('-') + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".log");
        if (QFile::copy(m_dir.path() + QStringLiteral("/error.log"), kept))
            m_startError += QStringLiteral("\nThe server's log is kept in ") + kept + QStringLiteral("; its end:\n")
                            + errorLogTail(2000);
        else
            m_startError += QStringLiteral("\nThe end of the server's log:\n") + errorLogTail(2000);
    }
    if (error)
        *error = m_startError;
    return false;
}

// How long a start may take: the unloaded figure, longer on a machine that has more runnable
// work than processors (test runs start many servers at once).
int MariaDbServer::startDeadlineMs()
{
    constexpr int kUnloadedMs = 90000;
    double load = 0;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (getloadavg(&load, 1) != 1 || processors <= 0)
        return kUnloadedMs;
    const double factor = std::clamp(load / double(processors), 1.0, 6.0);
    return int(kUnloadedMs * factor);
}

// A loopback port for a server: below the kernel's range for automatic ports, so that no
// outgoing connection and no listener on "any free port" (other tests' servers) takes it
// between the probe and the server's bind; random, so that parallel test processes differ.
int MariaDbServer::choosePort()
{
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (!bounds.isEmpty() && bounds.first().toInt() > 0)
            low = bounds.first().toInt();
    }
    constexpr int kFirst = 10000;
    if (low > kFirst + 1000) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int port = kFirst + int(QRandomGenerator::global()->bounded(low - kFirst));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                return port;
        }
    }
    QTcpServer probe; // no room below the automatic range: any free port
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// mariadb-install-db runs of several test processes at the same time disturb each other, and
// each takes seconds of a loaded machine: one process of the machine at a time installs a
// template data folder (per server build and options) under a lock, the servers start from copies.
bool MariaDbServer::install(QString* error)
{
    QStringList options{QStringLiteral("--no-defaults"), QStringLiteral("--auth-root-authentication-method=normal"),
                        QStringLiteral("--skip-test-db"), QStringLiteral("--skip-name-resolve")};
    options << serverTuning();
    if (geteuid() == 0)
        options << QStringLiteral("--user=root");

    const QFileInfo server(mariadbdPath());
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(QFile::encodeName(server.canonicalFilePath()));
    key.addData(QByteArray::number(server.size()) + QByteArray::number(server.lastModified().toMSecsSinceEpoch()));
    key.addData(options.join(QLatin1Char(' ')).toUtf8() + QByteArray::number(geteuid()));
    const QString templateDir = QDir::tempPath() + QStringLiteral("/vxtest-mariadb-template-")
                                + QString::fromLatin1(key.result().toHex().left(16));
    const QString dataDir = m_dir.path() + QStringLiteral("/data");

    MachineLock lock(QStringLiteral("vxtest-mariadb-install.lock"));
    if (!QFileInfo::exists(templateDir + QStringLiteral("/complete"))) {
        const QString building = templateDir + QStringLiteral(".new-") + QString::number(getpid());
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(building).toStdString(), ignored);
        std::filesystem::remove_all(QFile::encodeName(templateDir).toStdString(), ignored);
        QDir().mkpath(building + QStringLiteral("/tmp"));
        QStringList arguments = options;
        arguments << QStringLiteral("--datadir=") + building + QStringLiteral("/data")
                  << QStringLiteral("--tmpdir=") + building + QStringLiteral("/tmp");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(installDbPath(), arguments);
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(5000);
            *error = QStringLiteral("mariadb-install-db failed: ")
                     + QString::fromLocal8Bit(process.readAll()).right(2000);
            std::filesystem::remove_all(QFile::encodeName(building).toStdString(), ignored);
            return false;
        }
        QFile marker(building + QStringLiteral("/complete"));
        if (!marker.open(QIODevice::WriteOnly) || !QDir().rename(building, templateDir)) {
            *error = QStringLiteral("cannot keep the MariaDB template data folder ") + templateDir;
            std::filesystem::remove_all(QFile::encodeName(building).toStdString(), ignored);
            return false;
        }
    }
    std::error_code copyError;
    std::filesystem::remove_all(QFile::encodeName(dataDir).toStdString(), copyError);
    std::filesystem::copy(QFile::encodeName(templateDir + QStringLiteral("/data")).toStdString(),
                          QFile::encodeName(dataDir).toStdString(), std::filesystem::copy_options::recursive,
                          copyError);
    if (copyError) {
        *error = QStringLiteral("cannot copy the MariaDB template data folder: ")
                 + QString::fromLocal8Bit(copyError.message().c_str());
        return false;
    }
    m_installed = true;
    return true;
}

bool MariaDbServer::launch(int port, QString* error)
{
    m_port = port > 0 ? port : choosePort();
    if (m_port <= 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    QFile::remove(socketPath());
    QStringList arguments{
        QStringLiteral("--no-defaults"),
        QStringLiteral("--datadir=") + m_dir.path() + QStringLiteral("/data"),
        QStringLiteral("--socket=") + socketPath(),
        QStringLiteral("--port=") + QString::number(m_port),
        QStringLiteral("--bind-address=127.0.0.1"),
        QStringLiteral("--pid-file=") + m_dir.path() + QStringLiteral("/mysqld.pid"),
        QStringLiteral("--log-error=") + m_dir.path() + QStringLiteral("/error.log"),
        QStringLiteral("--skip-name-resolve"),
        QStringLiteral("--tmpdir=") + privateTmp(), // servers sweep stray temporary files of their tmpdir
        QStringLiteral("--skip-log-bin"),
        QStringLiteral("--max-connections=300"),
        QStringLiteral("--character-set-server=utf8mb4"),
    };
    arguments << serverTuning() << m_extraArguments;
    if (geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(mariadbdPath()));
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // The server belongs to the whole test process, not to the test that happened to start
    // it: it carries no test's process mark.
    std::vector<QByteArray> environment = ProcessGuard::environmentWithoutMarks();
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("fork failed");
        return false;
    }
    if (pid == 0) {
        // The server ends with the test process, however that ends (its data goes with it).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    m_pid = pid;
    return true;
}

// Ready is when a root login through the socket answers a statement and the server reports
// the port it was given: the socket file and a listening port appear before the server takes
// logins.
bool MariaDbServer::waitUntilReady(int timeoutMs, QString* error)
{
    QElapsedTimer timer;
    timer.start();
    QString lastAnswer;
    while (timer.elapsed() < timeoutMs) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *error = QStringLiteral("mariadbd ended at start (port %1): ").arg(m_port) + errorLogTail(1500);
            return false;
        }
        if (QFileInfo::exists(socketPath())) {
            const QVariant port = queryAsRoot(QStringLiteral("SELECT @@port"), &lastAnswer);
            if (port.isValid()) {
                if (port.toInt() == m_port)
                    return true;
                lastAnswer = QStringLiteral("the server reports port %1 instead of %2").arg(port.toString()).arg(m_port);
            }
        }
        QThread::msleep(50);
    }
    *error = QStringLiteral("mariadbd did not take a login within ") + QString::number(timeoutMs)
             + QStringLiteral(" ms (last answer: ") + (lastAnswer.isEmpty() ? QStringLiteral("none") : lastAnswer)
             + QStringLiteral(")");
    stop();
    return false;
}

QVariant MariaDbServer::queryAsRoot(const QString& sql, QString* error)
{
    const QString name = QStringLiteral("TestDatabaseProbe") + QUuid::createUuid().toString(QUuid::Id128);
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(QStringLiteral("root"));
        if (m_accountsReady)
            db.setPassword(m_rootPassword);
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath()
                             + QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=10"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
            else if (error)
                *error = query.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

bool MariaDbServer::setUpAccounts(QString* error)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminConnection);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath()
                             + QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=30;MYSQL_OPT_READ_TIMEOUT=120"));
        if (!db.open()) {
            *error = QStringLiteral("root login failed: ") + db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_adminConnection);
            return false;
        }
        const QStringList statements{
            QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'").arg(user(), m_password),
            QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'").arg(user(), m_password),
            QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO '%1'@'127.0.0.1'").arg(user()),
            QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO '%1'@'localhost'").arg(user()),
            QStringLiteral("ALTER USER 'root'@'localhost' IDENTIFIED BY '%1'").arg(m_rootPassword),
        };
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql)) {
                *error = QStringLiteral("account set-up failed: ") + query.lastError().text();
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(m_adminConnection);
                return false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(m_adminConnection);
    m_accountsReady = true;
    return true;
}

bool MariaDbServer::execAsRoot(const QString& sql, QString* error)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::contains(m_adminConnection)
                              ? QSqlDatabase::database(m_adminConnection, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminConnection);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(QStringLiteral("root"));
        db.setPassword(m_rootPassword);
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
        if (!db.isOpen() && !db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        QSqlQuery query(db);
        ok = query.exec(sql);
        if (!ok && error)
            *error = query.lastError().text();
    }
    return ok;
}

bool MariaDbServer::createDatabase(const QString& name, QString* error)
{
    return execAsRoot(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(name), error);
}

void MariaDbServer::stop(bool discardData)
{
    if (QSqlDatabase::contains(m_adminConnection)) {
        QSqlDatabase::database(m_adminConnection, false).close();
        QSqlDatabase::removeDatabase(m_adminConnection);
    }
    stopProcess(discardData);
}

void MariaDbServer::stopProcess(bool discardData)
{
    if (m_pid <= 0)
        return;
    kill(m_pid, discardData ? SIGKILL : SIGTERM);
    for (int i = 0; i < 1500; ++i) { // up to 30 s for a clean shutdown
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(20000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace vx::test
