// Several processes on one embedded Firebird file, as the server programs and the viewer hold it.
#include "ConnectorTestSupport.h"

#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/EmbeddedFirebird.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using vx::test::FirebirdTestDatabase;
using vx::test::run;

namespace {

// "<state> in <kernel wait>" of a process or thread from its /proc folder; "gone" when it ended.
std::string processState(const std::string& folder)
{
    std::FILE* stat = std::fopen((folder + "/stat").c_str(), "r");
    if (!stat)
        return "gone";
    char line[1024] = {};
    const size_t length = std::fread(line, 1, sizeof(line) - 1, stat);
    std::fclose(stat);
    const std::string text(line, length);
    const size_t nameEnd = text.rfind(')');
    std::string state = nameEnd != std::string::npos && nameEnd + 2 < text.size() ? text.substr(nameEnd + 2, 1) : "?";
    if (std::FILE* wchan = std::fopen((folder + "/wchan").c_str(), "r")) {
        char wait[128] = {};
        const size_t waitLength = std::fread(wait, 1, sizeof(wait) - 1, wchan);
        std::fclose(wchan);
        if (waitLength > 0 && std::string(wait, waitLength) != "0")
            state += " in " + std::string(wait, waitLength);
    }
    return state;
}

// The processes this process started and that still run (their /proc entries name it as parent).
std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return children;
    const std::string parent = " " + std::to_string(::getpid()) + " ";
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0)
            continue;
        std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!stat)
            continue;
        char line[1024] = {};
        const size_t length = std::fread(line, 1, sizeof(line) - 1, stat);
        std::fclose(stat);
        const std::string text(line, length);
        const size_t nameEnd = text.rfind(')');
        // after the name: " <state> <parent> "
        if (nameEnd != std::string::npos && text.compare(nameEnd + 3, parent.size(), parent) == 0)
            children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

// Bounds every step of a test that works beside other processes on one database. A step that has
// not ended within its bound (a lock wait or an attach inside the engine, a probe that went silent)
// fails the test with the step's name, the state of the test's thread and of the probes, and each
// probe's last line. A call blocked inside the engine cannot be interrupted, so the report ends the
// test process, after killing the probes it started and removing its temporary database folders.
class StepWatch
{
public:
    static constexpr int DefaultBoundMs = 75000; // beyond the probes' own 60-s waits for a line

    StepWatch()
        : m_testThread(static_cast<pid_t>(::syscall(SYS_gettid)))
        , m_thread([this] { watch(); })
    {
        current() = this;
    }
    ~StepWatch()
    {
        current() = nullptr;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    // The watch of the running test, if it has one.
    static StepWatch*& current()
    {
        static StepWatch* watch = nullptr;
        return watch;
    }

    void step(const std::string& name, int boundMs = DefaultBoundMs)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_step = name;
            m_boundMs = boundMs;
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        }
        m_changed.notify_all();
    }

    // A probe that was started, and each line it printed.
    void started(qint64 pid, const QStringList& arguments)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_probes[pid] = {arguments.join(' ').toStdString(), "(nothing yet)"};
    }
    void seen(qint64 pid, const QString& line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_probes[pid].lastLine = '"' + line.toStdString() + '"';
    }

    // A temporary folder of the test (its database) that a hang must not leave behind.
    void removeOnHang(const QString& folder)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_folders.push_back(QFile::encodeName(folder).toStdString());
    }

private:
    struct Probe
    {
        std::string arguments;
        std::string lastLine;
    };

    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_ended) {
            if (m_step.empty() || std::chrono::steady_clock::now() < m_deadline) {
                if (m_step.empty())
                    m_changed.wait(lock);
                else
                    m_changed.wait_until(lock, m_deadline);
                continue;
            }
            std::string report = "[  HUNG    ] step \"" + m_step + "\" has not ended within "
                                 + std::to_string(m_boundMs / 1000) + " s; the test's thread is "
                                 + processState("/proc/self/task/" + std::to_string(m_testThread)) + "\n";
            for (const auto& [pid, probe] : m_probes)
                report += "    probe " + std::to_string(pid) + " (" + probe.arguments + "): "
                          + processState("/proc/" + std::to_string(pid)) + ", last line " + probe.lastLine + "\n";
            std::fputs(report.c_str(), stderr);
            std::fflush(nullptr);
            for (const pid_t child : childProcesses())
                ::kill(child, SIGKILL);
            for (const std::string& folder : m_folders) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
            std::_Exit(1);
        }
    }

    const pid_t m_testThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_step;
    int m_boundMs = DefaultBoundMs;
    std::chrono::steady_clock::time_point m_deadline;
    std::map<qint64, Probe> m_probes;
    std::vector<std::string> m_folders;
    bool m_ended = false;
    std::thread m_thread; // last: starts once the members above exist
};

// Names the step for the running test's watch.
void step(const std::string& name, int boundMs = StepWatch::DefaultBoundMs)
{
    if (StepWatch* watch = StepWatch::current())
        watch->step(name, boundMs);
}

// The last line read from each probe, for the failure messages.
QHash<const QProcess*, QString>& lastLines()
{
    static QHash<const QProcess*, QString> lines;
    return lines;
}

// `lockFolder`: the engine's lock folder for the probe (and its attach lock); the shared one when empty.
std::unique_ptr<QProcess> startProbe(const QStringList& arguments, const QString& lockFolder = QString())
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(vx::programFilePath("FirebirdShareProbe"));
    if (!lockFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FIREBIRD_LOCK", lockFolder);
        process->setProcessEnvironment(environment);
    }
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start();
    process->waitForStarted(30000);
    lastLines().remove(process.get());
    if (StepWatch* watch = StepWatch::current())
        watch->started(process->processId(), arguments);
    return process;
}

// The next line the probe prints (empty when it ends or stays silent for `ms`).
QString nextLine(QProcess& process, int ms = 60000)
{
    QString line;
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(ms)) {
            if (process.canReadLine())
                break;
            return QString();
        }
    }
    line = QString::fromLocal8Bit(process.readLine()).trimmed();
    lastLines()[&process] = line;
    if (StepWatch* watch = StepWatch::current())
        watch->seen(process.processId(), line);
    return line;
}

// What a failure message says about a probe: its process, its state, its last line and what it
// printed on standard error.
std::string describe(QProcess& process)
{
    std::string text = "probe " + std::to_string(process.processId()) + " ";
    if (process.state() != QProcess::NotRunning)
        text += "still running (" + processState("/proc/" + std::to_string(process.processId())) + ")";
    else if (process.exitStatus() == QProcess::CrashExit)
        text += "crashed";
    else
        text += "ended with exit code " + std::to_string(process.exitCode());
    const auto line = lastLines().constFind(&process);
    text += ", last line " + (line == lastLines().constEnd() ? std::string("(none)") : '"' + line->toStdString() + '"');
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        text += ", standard error: " + QString::fromLocal8Bit(errors).trimmed().toStdString();
    return text;
}

int count(DatabaseConn& conn, const QString& where)
{
    QSqlQuery query(conn.database);
    QString error;
    if (!conn.executeSelectQuery("SELECT COUNT(*) FROM SHARE_ROWS " + where, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void makeTable(const FirebirdTestDatabase& db)
{
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(db.args(), "ShareSetup", false)) << conn.lastErrorText().toStdString();
    ASSERT_EQ(run(conn, "CREATE TABLE SHARE_ROWS (tag VARCHAR(20), n INTEGER)"), "");
}

// The peer's rows for the busy writers: one tagged "counter" (n = 0) and `seedRows` tagged "seed".
void seed(DatabaseConn& peer, int seedRows)
{
    QList<QList<QVariant>> rows{{"counter", 0}};
    for (int i = 0; i < seedRows; ++i)
        rows.append({"seed", i});
    QString error;
    ASSERT_TRUE(peer.executeInsertBatch("SHARE_ROWS", {"tag", "n"}, rows, error)) << error.toStdString();
}

// The busy writers' table made and the peer on it with its seed rows.
void openSeededPeer(const FirebirdTestDatabase& db, DatabaseConn& peer, const QString& name, int seedRows)
{
    step("making the table");
    makeTable(db);
    if (::testing::Test::HasFatalFailure())
        return;
    step("the peer's open and seed rows", 30000);
    ASSERT_TRUE(peer.openDatabase(db.args(), name, false)) << peer.lastErrorText().toStdString();
    seed(peer, seedRows);
}

const QRegularExpression& committedLine()
{
    static const QRegularExpression line("^committed (\\d+)$");
    return line;
}

// The last count a killed writer printed, `committed` if it printed none after it.
int lastCommitted(QProcess& writer, int committed)
{
    for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch match = committedLine().match(QString::fromLatin1(line));
        if (match.hasMatch())
            committed = match.captured(1).toInt();
    }
    return committed;
}

// A process started after the kill attaches and inserts a row tagged `tag`, within 10 s of it.
void expectALaterProcessWrites(const FirebirdTestDatabase& db, const QString& tag, const QElapsedTimer& sinceKill)
{
    const std::unique_ptr<QProcess> later = startProbe({"write", db.filePath(), tag, "1", "0"});
    EXPECT_EQ(nextLine(*later, 10000), "inserted") << describe(*later);
    EXPECT_LT(sinceKill.elapsed(), 10000) << "a process attaching after the kill waited for it";
    later->write("done\n");
    later->closeWriteChannel();
    ASSERT_TRUE(later->waitForFinished(30000)) << describe(*later);
    EXPECT_EQ(later->exitCode(), 0) << describe(*later);
}

// The engine's lock table of the database a process has open: the "fb_lock_*" file it maps.
QString lockTableFile(qint64 pid)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.mid(path).contains("/fb_lock_"))
            return QString::fromLocal8Bit(line.mid(path));
    }
    return QString();
}

// The thread that holds the mutex guarding an engine lock table, 0 when it is free. The engine
// keeps that mutex (a process-shared pthread mutex) 16 bytes into the file; the C library keeps
// the owner's thread id 8 bytes into the mutex.
pid_t lockTableOwner(const QString& file)
{
    QFile table(file);
    if (!table.open(QIODevice::ReadOnly) || !table.seek(16))
        return 0;
    const QByteArray head = table.read(12);
    if (head.size() < 12)
        return 0;
    qint32 locked = 0;
    qint32 owner = 0;
    std::memcpy(&locked, head.constData(), sizeof(locked));
    std::memcpy(&owner, head.constData() + 8, sizeof(owner));
    return locked != 0 ? owner : 0;
}

// "T" once process `pid` stopped (within 2 s).
bool waitUntilStopped(qint64 pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    for (int waited = 0; waited < 2000; ++waited) {
        if (processState(folder).rfind('T', 0) == 0)
            return true;
        ::usleep(1000);
    }
    return false;
}

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        result.output = "did not run: " + process.errorString();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// Holds our attach lock from this process as another program of ours would. Tests that hold it
// for seconds do so in a lock folder of their own: in the shared one they would stall every other
// test's database work for as long.
class AttachLockHolder
{
public:
    explicit AttachLockHolder(const QString& folder = vx::embeddedFirebirdLockFolder())
    {
        const QByteArray path = QFile::encodeName(folder + "/" + vx::EmbeddedFirebirdAttachLockFile);
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
    }
    ~AttachLockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace

TEST(SharedEmbeddedFirebird, ARemovedEngineLockFileIsFoundAmongTheProcesssFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lockFile = dir.path() + "/fb_lock_probe";
    const QString otherFile = dir.path() + "/other_lock";
    QFile lock(lockFile);
    QFile other(otherFile);
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    EXPECT_EQ(vx::removedEmbeddedFirebirdLockFile(), "") << "a lock file in place";

    ASSERT_TRUE(QFile::remove(otherFile));
    EXPECT_EQ(vx::removedEmbeddedFirebirdLockFile(), "") << "a removed file of another name";

    ASSERT_TRUE(QFile::remove(lockFile));
    EXPECT_TRUE(vx::removedEmbeddedFirebirdLockFile().startsWith(lockFile))
        << vx::removedEmbeddedFirebirdLockFile().toStdString();
    lock.close();
    EXPECT_EQ(vx::removedEmbeddedFirebirdLockFile(), "");
}

TEST(SharedEmbeddedFirebird, OpenAndCloseWaitWhileAnotherProcessHoldsTheAttachLock)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the writer's open under this process's attach lock");
    QTemporaryDir lockFolder;
    ASSERT_TRUE(lockFolder.isValid());
    std::unique_ptr<QProcess> writer;
    {
        AttachLockHolder holder(lockFolder.path());
        ASSERT_TRUE(holder.locked());
        writer = startProbe({"write", db.filePath(), "late", "1", "0"}, lockFolder.path());
        EXPECT_EQ(nextLine(*writer, 1500).toStdString(), "") << "opened under another process's attach lock";
        EXPECT_EQ(writer->state(), QProcess::Running) << describe(*writer);
    }
    step("the writer's open and insert once the attach lock is free");
    ASSERT_EQ(nextLine(*writer).toStdString(), "inserted") << describe(*writer);
    ASSERT_EQ(nextLine(*writer).toStdString(), "peer 0") << describe(*writer);

    step("the writer's detach under this process's attach lock");
    AttachLockHolder holder(lockFolder.path());
    ASSERT_TRUE(holder.locked());
    writer->write("done\n");
    writer->closeWriteChannel();
    EXPECT_FALSE(writer->waitForFinished(1500)) << "detached under another process's attach lock";
    holder.release();
    ASSERT_TRUE(writer->waitForFinished(30000));
    EXPECT_EQ(writer->exitCode(), 0) << describe(*writer);
}

// A holder that never lets go must not stop the others for good: after 30 s they attach without
// it. Held in a private lock folder (no database is attached here), so that the other tests, which
// share the engine's folder, do not wait.
TEST(SharedEmbeddedFirebird, AnAttachLockHeldTooLongIsPassedByWithAWarning)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray previous = qgetenv("FIREBIRD_LOCK");
    const bool hadPrevious = qEnvironmentVariableIsSet("FIREBIRD_LOCK");
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder.path()));
    {
        AttachLockHolder holder; // its own open file: a lock of this process's attach lock conflicts with it
        ASSERT_TRUE(holder.locked());
        vx::test::LogCapture log;
        QElapsedTimer waited;
        waited.start();
        { vx::EmbeddedFirebirdAttachLock lock; }
        EXPECT_GE(waited.elapsed(), 29000);
        EXPECT_LT(waited.elapsed(), 45000);
        EXPECT_TRUE(log.contains("another process has held vireonix_attach.lock for 30 s; attaching without it.",
                                 QtWarningMsg))
            << log.joined().toStdString();
    }
    if (hadPrevious)
        qputenv("FIREBIRD_LOCK", previous);
    else
        qunsetenv("FIREBIRD_LOCK");
}

TEST(SharedEmbeddedFirebird, AProcessEndingWithItsDatabaseOpenDetachesUnderTheAttachLock)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the probe's open");
    QTemporaryDir lockFolder;
    ASSERT_TRUE(lockFolder.isValid());
    const std::unique_ptr<QProcess> probe = startProbe({"exit", db.filePath(), "exit", "0"}, lockFolder.path());
    ASSERT_EQ(nextLine(*probe), "opened") << describe(*probe);
    step("the probe's exit under this process's attach lock");
    AttachLockHolder holder(lockFolder.path());
    ASSERT_TRUE(holder.locked());
    probe->write("done\n");
    probe->closeWriteChannel();
    EXPECT_FALSE(probe->waitForFinished(1500)) << "ended under another process's attach lock";
    holder.release();
    ASSERT_TRUE(probe->waitForFinished(30000)) << "the exit's own holders must nest";
    EXPECT_EQ(probe->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe->exitCode(), 0) << describe(*probe);
}

TEST(SharedEmbeddedFirebird, AnOpenThatFindsItsLockFileRemovedFailsAndTheProcessEndsWithoutDetaching)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the open beside a removed lock file");
    const std::unique_ptr<QProcess> stale = startProbe({"stale", db.filePath(), "stale", "0"});
    const QString line = nextLine(*stale);
    EXPECT_TRUE(line.startsWith("open failed: ") && line.contains("lock file was removed while attaching"))
        << line.toStdString();
    ASSERT_TRUE(stale->waitForFinished(30000));
    EXPECT_EQ(stale->exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(stale->readAllStandardError());
    EXPECT_TRUE(errors.contains("ending without detaching")) << errors.toStdString();
}

// Processes that attach, write and detach in a loop while no other holds the file, so that the
// engine's lock file comes and goes, and a reader that attaches in between and holds on.
TEST(SharedEmbeddedFirebird, ProcessesAttachingAndDetachingInALoopShareOneLockTable)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the cyclers' and the reader's start");
    std::vector<std::unique_ptr<QProcess>> cyclers;
    for (int i = 0; i < 3; ++i)
        cyclers.push_back(startProbe({"cycle", db.filePath(), QString("cycler%1").arg(i), "4000"}));
    QThread::msleep(500);
    const std::unique_ptr<QProcess> reader = startProbe({"read", db.filePath(), "reader", "0"});
    ASSERT_EQ(nextLine(*reader), "reading") << describe(*reader);

    step("the cyclers' loops");
    const QRegularExpression report("^cycles (\\d+) rows (\\d+) removed (\\d+)$");
    int committed = 0;
    for (const auto& cycler : cyclers) {
        const QString line = nextLine(*cycler);
        const QRegularExpressionMatch match = report.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString() << " " << describe(*cycler);
        EXPECT_GT(match.captured(1).toInt(), 1);
        EXPECT_EQ(match.captured(3).toInt(), 0) << "a cycler found its lock file removed after an attach";
        committed += match.captured(2).toInt();
        ASSERT_TRUE(cycler->waitForFinished(30000));
        EXPECT_EQ(cycler->exitCode(), 0) << describe(*cycler);
    }
    step("the reader's count");
    reader->write("done\n");
    reader->closeWriteChannel();
    EXPECT_EQ(nextLine(*reader).toStdString(), QString("rows %1 removed 0").arg(committed).toStdString()) << describe(*reader);
    ASSERT_TRUE(reader->waitForFinished(30000));

    step("the count after the cycles", 30000);
    DatabaseConn after;
    ASSERT_TRUE(after.openDatabase(db.args(), "AfterCycles", false)) << after.lastErrorText().toStdString();
    EXPECT_EQ(count(after, ""), committed);
}

TEST(SharedEmbeddedFirebird, EveryProcessReadsTheConfigurationBesideThePrograms)
{
    vx::test::ensureFirebirdEnvironment();
    const QString folder = vx::useSharedEmbeddedFirebird();
    EXPECT_EQ(folder, QDir::cleanPath(vx::programFolder()));
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), folder);
    QFile conf(folder + "/firebird.conf");
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("\nServerMode = SuperClassic\n"));
}

// Under our configuration the engine takes local files first; a name with a host ("host/port:path")
// is not the engine's and still goes to the network client: it opens a connection to that host.
TEST(SharedEmbeddedFirebird, ANameWithAHostGoesToTheNetworkClient)
{
    vx::test::ensureFirebirdEnvironment();
    vx::useSharedEmbeddedFirebird();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The first bytes of the one connection that arrives within 20 s; the connection is then
    // closed, which ends the client's attach with an error.
    std::atomic<long> received{-1};
    std::thread host([&] {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20000) != 1)
            return;
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        pollfd reading{connection, POLLIN, 0};
        char buffer[256];
        received = ::poll(&reading, 1, 20000) == 1 ? long(::recv(connection, buffer, sizeof(buffer), 0)) : 0L;
        ::close(connection);
    });

    const QTemporaryDir folder;
    const QString name = QStringLiteral("127.0.0.1/%1:%2/remote.fdb").arg(ntohs(address.sin_port)).arg(folder.path());
    {
        QSqlDatabase remote = QSqlDatabase::addDatabase("QIBASE", "RemoteName");
        remote.setDatabaseName(name);
        remote.setUserName("SYSDBA");
        remote.setPassword("masterkey");
        EXPECT_FALSE(remote.open());
        EXPECT_FALSE(QFileInfo::exists(folder.path() + "/remote.fdb"));
    }
    QSqlDatabase::removeDatabase("RemoteName");
    host.join();
    ::close(listener);
    EXPECT_GT(received.load(), 0) << "no connection to the host of " << name.toStdString();
}

TEST(SharedEmbeddedFirebird, AnAttachmentFindsTheCharacterSetModuleBesideThePrograms)
{
    vx::test::ensureFirebirdEnvironment();
    const QString folder = vx::useSharedEmbeddedFirebird();
    const QString module = folder + "/intl/libfbintl.so";
    ASSERT_TRUE(QFileInfo(module).isFile()) << module.toStdString();

    // The engine appends a failed module load to its system log: none may name our folder.
    QFile log("/var/log/firebird/firebird3.0.log");
    const qint64 before = log.exists() ? log.size() : -1;
    FirebirdTestDatabase db;
    DatabaseConn c;
    ASSERT_TRUE(c.openDatabase(db.args(), "CharacterSets", false)) << c.lastErrorText().toStdString();
    if (before < 0 || !log.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the engine's system log is not readable here";
    log.seek(std::min(before, log.size()));
    EXPECT_FALSE(log.readAll().contains(("Can't load INTL module '" + module).toUtf8()));
}

TEST(SharedEmbeddedFirebird, TwoWritersAtOnceSeeEachOthersRowsAndAThirdProcessJoins)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the two writers' inserts");
    const std::unique_ptr<QProcess> first = startProbe({"write", db.filePath(), "first", "40", "40"});
    const std::unique_ptr<QProcess> second = startProbe({"write", db.filePath(), "second", "40", "40"});
    ASSERT_EQ(nextLine(*first), "inserted") << describe(*first);
    ASSERT_EQ(nextLine(*second), "inserted") << describe(*second);
    EXPECT_EQ(nextLine(*first), "peer 40") << describe(*first);
    EXPECT_EQ(nextLine(*second), "peer 40") << describe(*second);

    // Both still hold the file: this process opens it as the third.
    step("this process's open, count and insert beside the writers", 30000);
    {
        DatabaseConn third;
        ASSERT_TRUE(third.openDatabase(db.args(), "Third", false)) << third.lastErrorText().toStdString();
        EXPECT_EQ(count(third, ""), 80);
        EXPECT_EQ(count(third, "WHERE tag = 'first'"), 40);
        int key = 0;
        QString error;
        EXPECT_TRUE(third.executeInsertQuery("SHARE_ROWS", false, QString(), {"tag", "n"}, {"third", 1}, key, error))
            << error.toStdString();
    }
    step("the writers' detach");
    for (QProcess* writer : {first.get(), second.get()}) {
        writer->write("done\n");
        writer->closeWriteChannel();
        ASSERT_TRUE(writer->waitForFinished(30000));
        EXPECT_EQ(writer->exitCode(), 0) << describe(*writer);
    }
    step("the count after the writers", 30000);
    DatabaseConn after;
    ASSERT_TRUE(after.openDatabase(db.args(), "After", false));
    EXPECT_EQ(count(after, ""), 81);
}

TEST(SharedEmbeddedFirebird, ProcessKilledMidTransactionLosesNoCommittedRowAndLeavesNoDamage)
{
    StepWatch watch;
    step("making the table");
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    makeTable(db);
    step("the holder's inserts");
    const std::unique_ptr<QProcess> holder = startProbe({"hold", db.filePath(), "held", "25"});
    ASSERT_EQ(nextLine(*holder), "holding") << describe(*holder);
    step("this process's count beside the holder's open transaction", 30000);
    {
        DatabaseConn reader; // beside the holder, which keeps its transaction open
        ASSERT_TRUE(reader.openDatabase(db.args(), "BesideHolder", false)) << reader.lastErrorText().toStdString();
        EXPECT_EQ(count(reader, "WHERE tag = 'held'"), 25);
        EXPECT_EQ(count(reader, "WHERE tag = 'held-open'"), 0);
    }
    step("the holder's end after SIGKILL");
    ::kill(static_cast<pid_t>(holder->processId()), SIGKILL);
    ASSERT_TRUE(holder->waitForFinished(30000));
    EXPECT_EQ(holder->exitStatus(), QProcess::CrashExit);

    step("this process's open, count and insert after the kill", 30000);
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "AfterKill", false)) << conn.lastErrorText().toStdString();
        EXPECT_EQ(count(conn, "WHERE tag = 'held'"), 25);
        EXPECT_EQ(count(conn, "WHERE tag = 'held-open'"), 0) << "the open transaction is gone";
        int key = 0;
        QString error;
        EXPECT_TRUE(conn.executeInsertQuery("SHARE_ROWS", false, QString(), {"tag", "n"}, {"later", 1}, key, error))
            << error.toStdString();
        EXPECT_EQ(count(conn, ""), 26);
    }

    // The database's own check finds nothing, and writes stay forced.
    step("gfix's validation and fbstat's header");
    const ToolRun validation = runTool("gfix", {"-v", "-full", "-n", "-user", "SYSDBA", db.filePath()});
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_EQ(validation.output.trimmed(), "") << validation.output.toStdString();
    const ToolRun header = runTool("fbstat", {"-h", db.filePath()});
    EXPECT_EQ(header.exitCode, 0) << header.output.toStdString();
    EXPECT_TRUE(header.output.contains("force write")) << header.output.toStdString();
}

// A writer killed with SIGKILL in the middle of a statement (after a few of its commits, at
// several points of its next transaction): the process already on the file changes the very row
// the dead transaction was changing and reads, a process that attaches afterwards writes, each
// within 10 s; every row the writer committed is there, nothing of its unfinished transaction.
TEST(SharedEmbeddedFirebird, AWriterKilledMidStatementHoldsNoOneUpAndLosesNoCommittedRow)
{
    StepWatch watch;
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    constexpr int SeedRows = 400;
    DatabaseConn peer;
    openSeededPeer(db, peer, "KillPeer", SeedRows);
    if (HasFatalFailure())
        return;

    int expectedCounter = 0;
    for (const int delayMs : {0, 2, 5, 11, 23}) {
        SCOPED_TRACE(delayMs);
        const QString tag = QString("busy%1").arg(delayMs);
        const std::string round = " (kill " + std::to_string(delayMs) + " ms after the third commit)";
        step("the writer's first three commits" + round);
        const std::unique_ptr<QProcess> writer = startProbe({"busy", db.filePath(), tag, "0"});
        int committed = 0;
        for (int i = 0; i < 3; ++i) {
            const QRegularExpressionMatch match = committedLine().match(nextLine(*writer));
            ASSERT_TRUE(match.hasMatch()) << describe(*writer);
            committed = match.captured(1).toInt();
        }
        QThread::msleep(delayMs);
        step("the writer's end after SIGKILL" + round);
        QElapsedTimer sinceKill;
        sinceKill.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(writer->processId()), SIGKILL), 0);
        ASSERT_TRUE(writer->waitForFinished(10000)) << describe(*writer);
        committed = lastCommitted(*writer, committed);

        // First the process already on the file alone (a process that attaches makes the engine
        // look for dead processes at once), then one that attaches.
        step("the peer's update of the row the killed transaction changed, and its count" + round, 30000);
        QSqlQuery change(peer.database);
        EXPECT_TRUE(change.exec("UPDATE SHARE_ROWS SET n = n + 1 WHERE tag = 'counter'"))
            << change.lastError().text().toStdString();
        const int rows = count(peer, QString("WHERE tag = '%1'").arg(tag));
        EXPECT_LT(sinceKill.elapsed(), 10000) << "the process on the file waited for the killed one";
        step("the attach and insert of a process started after the kill" + round);
        expectALaterProcessWrites(db, "later" + tag, sinceKill);
        if (HasFatalFailure())
            return;

        step("the peer's read of the counter" + round, 30000);
        EXPECT_GE(rows, committed) << "a committed row is missing";
        EXPECT_LE(rows, committed + SeedRows);
        EXPECT_EQ(rows % SeedRows, 0) << "a part of the killed statement stayed";
        expectedCounter += rows / SeedRows + 1;
        QSqlQuery counter(peer.database);
        ASSERT_TRUE(counter.exec("SELECT n FROM SHARE_ROWS WHERE tag = 'counter'") && counter.next());
        EXPECT_EQ(counter.value(0).toInt(), expectedCounter) << "the killed transaction's change stayed";
    }
    step("the peer's count of the later rows and its detach", 30000);
    EXPECT_EQ(count(peer, "WHERE tag STARTING WITH 'later'"), 5);
    peer.closeDatabase();
    step("gfix's validation");

    // The database's own check finds no error (a pointer page's fill marks may lag behind a page
    // the killed statement was filling: a warning).
    const ToolRun validation = runTool("gfix", {"-v", "-full", "-n", "-user", "SYSDBA", db.filePath()});
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    for (const QString& line : validation.output.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains("Summary of validation errors") || line.contains("warnings"))
            << validation.output.toStdString();
}

// A writer killed while one of its threads holds the engine's lock table (a crash inside a lock
// operation): caught there by stopping it until the table's mutex is its own. The process on the
// file still changes the row the dead transaction was changing, a process that attaches afterwards
// still writes, each within 10 s, and nothing of the unfinished transaction stays.
// Disabled: with the table's mutex taken over, the engine repairs only a queue change the dead
// owner left half done; in about one run in five under load (killed elsewhere in its lock
// operation) a request queue stays broken and the next process loops in the engine for good.
// Run with --gtest_also_run_disabled_tests.
TEST(SharedEmbeddedFirebird, DISABLED_AWriterKilledWhileItHoldsTheLockTableHoldsNoOneUp)
{
    StepWatch watch;
    FirebirdTestDatabase db;
    watch.removeOnHang(db.folder());
    constexpr int SeedRows = 400;
    DatabaseConn peer;
    openSeededPeer(db, peer, "HeldTablePeer", SeedRows);
    if (HasFatalFailure())
        return;

    step("the writer's first commit");
    const std::unique_ptr<QProcess> writer = startProbe({"busy", db.filePath(), "held", "0"});
    ASSERT_TRUE(committedLine().match(nextLine(*writer)).hasMatch()) << describe(*writer);
    const qint64 pid = writer->processId();
    const QString table = lockTableFile(pid);
    ASSERT_FALSE(table.isEmpty()) << "the writer maps no lock table";

    step("catching the writer with the lock table locked");
    constexpr int Stops = 20000;
    int stops = 0;
    QElapsedTimer sinceKill;
    for (; stops < Stops; ++stops) {
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        ASSERT_TRUE(waitUntilStopped(pid)) << describe(*writer);
        const pid_t owner = lockTableOwner(table);
        if (owner != 0 && QFileInfo::exists(QString("/proc/%1/task/%2").arg(pid).arg(owner))) {
            sinceKill.start();
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            break;
        }
        ::kill(static_cast<pid_t>(pid), SIGCONT);
        ::usleep(static_cast<useconds_t>(stops % 13) * 50);
    }
    ASSERT_LT(stops, Stops) << "the writer never held its lock table when stopped";
    ASSERT_TRUE(writer->waitForFinished(10000)) << describe(*writer);
    const int committed = lastCommitted(*writer, 0);

    step("the peer's update of the counter row after the kill", 30000);
    QSqlQuery change(peer.database);
    EXPECT_TRUE(change.exec("UPDATE SHARE_ROWS SET n = n + 1 WHERE tag = 'counter'"))
        << change.lastError().text().toStdString();
    const int rows = count(peer, "WHERE tag = 'held'");
    EXPECT_LT(sinceKill.elapsed(), 10000) << "the process on the file waited for the killed one";
    step("the attach and insert of a process started after the kill");
    expectALaterProcessWrites(db, "later", sinceKill);
    if (HasFatalFailure())
        return;

    step("the peer's read of the counter", 30000);
    EXPECT_GE(rows, committed) << "a committed row is missing";
    EXPECT_EQ(rows % SeedRows, 0) << "a part of the killed statement stayed";
    QSqlQuery counter(peer.database);
    ASSERT_TRUE(counter.exec("SELECT n FROM SHARE_ROWS WHERE tag = 'counter'") && counter.next());
    EXPECT_EQ(counter.value(0).toInt(), rows / SeedRows + 1) << "the killed transaction's change stayed";
    EXPECT_EQ(count(peer, "WHERE tag = 'later'"), 1);
}
