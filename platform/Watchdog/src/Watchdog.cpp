/*
 * Keeps a configured set of programs running by polling. start() reduces the configuration to the
 * accepted programs and opens their pipes; after that a timer drives check(), which collects ended
 * children, reads the pipes and starts each program that has no running copy. Running copies are
 * found through /proc, so one that something else started counts too. stop() reverses this: it
 * blocks restarts, sends the stop tokens and turns to signals for those of its own children that
 * remain.
 */
#include <watchdog/Watchdog.h>

#include <platform/ChildProcess.h>


#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <fcntl.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::watchdog {

namespace {

// canonicalFilePath() resolves symbolic links but gives an empty string for a path that does not
// exist; such a path is only tidied as text, so "/opt/a/../b" becomes "/opt/b".
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// A zombie counts as ended, although its /proc entry stays until its parent collects it.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain spaces and parentheses. Searching for the last one copes with that: in "812 (a) b) Z
    // 1" it is the one after b, and two characters on stands Z.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// Starts the program as a child in a session of its own, in its folder, without a shell and
// without the watchdog's descriptors except its standard output and error (standard input leads
// to /dev/null), so that its end and exit code reach the watchdog and its start-up refusals reach
// the watchdog's terminal or journal. 0 when it could not be started.
pid_t startChild(const QString& program)
{
    // Both byte strings are made before the fork, so the child has no need to allocate memory for
    // them.
    const QByteArray path = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(QFileInfo(program).absolutePath());
    int report[2];
    // Tells the parent whether execv worked. A successful execv closes the write end through
    // O_CLOEXEC and the parent reads end of file; a failure sends an int first.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return 0;
    }
    // The new session takes the child out of the terminal's foreground group, so Ctrl+C there does
    // not hit the programs directly and they can still be ended through their tokens.
    if (child == 0) {
        ::setsid();
        // A signal mask survives both fork and execv, so signals blocked in the watchdog would
        // otherwise stay blocked in the program.
        vx::restoreStopSignalsInChild();
        const int failed = 1;
        if (::chdir(folder.constData()) != 0) {
            ssize_t ignored = ::write(report[1], &failed, sizeof(failed));
            (void)ignored;
            ::_exit(127);
        }
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // sysconf() may return -1 for no fixed limit, hence the fallback of 4096. The report pipe
        // is spared because a failing execv still has to write to it.
        const long maxFd = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (maxFd > 0 ? maxFd : 4096); ++fd)
            if (fd != report[1])
                ::close(int(fd));
        char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
        ::execv(path.constData(), argv);
        // Reached only when execv failed. _exit() leaves out the exit handlers and buffered output
        // inherited from the watchdog.
        ssize_t ignored = ::write(report[1], &failed, sizeof(failed));
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int failed = 0;
    // Blocks until the child has either become the program or failed. This ends only because the
    // parent closed its own write end above; with that open, end of file would never come.
    const ssize_t got = ::read(report[0], &failed, sizeof(failed));
    ::close(report[0]);
    // The failed child is collected here, so that it leaves no zombie and reapEnded() does not log
    // it as a program that ended.
    if (got == sizeof(failed)) {
        ::waitpid(child, nullptr, 0);
        return 0;
    }
    return child;
}

// The pipe a watched program is the client of, by its file name.
const char* pipeOf(const QString& name)
{
    if (name == QLatin1String("Fetchwell"))
        return vx::pipe::FetchwellPipeName;
    if (name == QLatin1String("Taskwarden"))
        return vx::pipe::TaskwardenPipeName;
    // Other programs are watched without a pipe; stop() has no token for them and signals them
    // once its wait runs out.
    return nullptr;
}

} // namespace

bool readWatchdogConfig(const QString& file, WatchdogConfig& config, QString& error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(file, in.errorString());
        return false;
    }
    std::map<QString, QString> values;
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Splits at the first "=", so a value may contain further ones. Lines without "=" or
        // without a key before it are skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || eq <= 0)
            continue;
        // When a key occurs twice, the later line wins.
        values[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    // Only the presence of a key counts here: "WatchedAppPaths=" passes and is refused further
    // down as an empty list.
    for (const char* key : {"WatchedAppPaths", "WatchedAppNames", "CheckPeriod"})
        if (values.find(QString::fromLatin1(key)) == values.end()) {
            error = QStringLiteral("%1 has no %2").arg(file, QString::fromLatin1(key));
            return false;
        }
    // From here on the caller's `config` is overwritten, so after a false return its contents must
    // not be used.
    config = WatchdogConfig();
    // Dropping empty parts lets a list end in ";": "a;b;" gives two entries.
    config.paths = values[QStringLiteral("WatchedAppPaths")].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    config.names = values[QStringLiteral("WatchedAppNames")].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    bool number = false;
    // toInt() accepts only a whole number: "5s" gives 0 and leaves `number` false.
    config.checkPeriodMs = values[QStringLiteral("CheckPeriod")].toInt(&number);
    if (config.paths.isEmpty() || config.paths.size() != config.names.size()) {
        error = QStringLiteral("%1: WatchedAppPaths and WatchedAppNames do not pair up").arg(file);
        return false;
    }
    if (!number || config.checkPeriodMs <= 0 || config.checkPeriodMs > 3600000) {
        error = QStringLiteral("%1: CheckPeriod is not a period of 1 ms to one hour").arg(file);
        return false;
    }
    return true;
}

std::vector<pid_t> runningCopies(const QString& program)
{
    std::vector<pid_t> found;
    const QString expected = canonical(program);
    const uid_t self = geteuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // /proc also holds folders that are not processes; their names do not convert to a number.
        if (!number || pid == getpid())
            continue;
        struct stat info {};
        // A process may end between the listing and this call; stat() then fails and the entry is
        // passed over.
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &info) != 0 || info.st_uid != self)
            continue;
        const QString executable = vx::processExecutable(pid);
        // Both sides are resolved, so a program reached through a symbolic link still matches. The
        // alive() test keeps an ended child from counting as a running copy.
        if (!executable.isEmpty() && canonical(executable) == expected && alive(pid))
            found.push_back(pid);
    }
    return found;
}

Watchdog::Watchdog(WatchdogConfig configuration, QString programFolder, QObject* parent)
    : QObject(parent)
    , config(std::move(configuration))
    , folder(canonical(programFolder))
{
    // Only sets the interval; start() starts the timer after the first check.
    timer.setInterval(config.checkPeriodMs);
    connect(&timer, &QTimer::timeout, this, &Watchdog::check);
}

// Ends no program: without an earlier stop(), those that were started go on running.
Watchdog::~Watchdog() = default;

bool Watchdog::start()
{
    for (int i = 0; i < config.paths.size(); ++i) {
        const QString path = config.paths.at(i);
        const QFileInfo info(path);
        const QString name = config.names.at(i);
        // The parent folder must be the program folder itself, so a program in a subfolder is
        // refused. The file name has to match the configured name because pipeOf() picks the pipe
        // by that name.
        if (!info.isAbsolute() || canonical(info.absolutePath()) != folder || info.fileName() != name
            || !info.isFile() || !info.isExecutable()) {
            qWarning().noquote() << QStringLiteral("Watchdog: %1 (%2) is refused: only programs of %3 are started.")
                                        .arg(path, name, folder);
            continue;
        }
        programs << canonical(path);
        if (const char* pipe = pipeOf(name)) {
            auto server = std::make_unique<vx::ControlPipeServer>(QString::fromLatin1(pipe), canonical(path));
            // A program whose pipe cannot be opened is still watched; servePipes() and stop() pass
            // over that pipe.
            if (!server->listen())
                qWarning().noquote() << QStringLiteral("Watchdog: the pipe of %1 is not served.").arg(name);
            pipes[canonical(path)] = std::move(server);
        }
    }
    if (programs.isEmpty()) {
        qCritical().noquote() << "Watchdog: no program to watch.";
        return false;
    }
    qInfo().noquote() << "Watchdog: watching " + programs.join(QStringLiteral(", ")) + ", every "
                             + QString::number(config.checkPeriodMs) + " ms.";
    // Checks at once, so that the programs do not wait a whole period for their first start.
    check();
    timer.start();
    return true;
}

void Watchdog::servePipes()
{
    for (auto& [program, pipe] : pipes) {
        if (!pipe->isListening())
            continue;
        pipe->acceptFor(0);
        // Read once per check, so a greeting is logged at a check and not at the moment it is
        // sent.
        const QByteArray greeting = pipe->readOnce();
        if (!greeting.isEmpty())
            qInfo().noquote() << QStringLiteral("Watchdog: %1 greeted on its pipe.").arg(QFileInfo(program).fileName());
    }
}

void Watchdog::reapEnded()
{
    int status = 0;
    pid_t pid;
    // Collects every child that has ended since the last call; 0 (none ended) and -1 (no children)
    // both end the loop. It takes any child of this process, so a QProcess used in the watchdog
    // would lose its exit status to it.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        const auto found = startedPrograms.find(pid);
        const QString name = found != startedPrograms.end() ? QFileInfo(found->second).fileName()
                                                            : QStringLiteral("a program");
        if (WIFEXITED(status))
            qInfo().noquote() << QStringLiteral("Watchdog: %1 (process %2) ended with exit code %3.")
                                     .arg(name)
                                     .arg(pid)
                                     .arg(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            qInfo().noquote() << QStringLiteral("Watchdog: %1 (process %2) ended by signal %3.")
                                     .arg(name)
                                     .arg(pid)
                                     .arg(WTERMSIG(status));
        if (found != startedPrograms.end())
            startedPrograms.erase(found);
    }
}

void Watchdog::check()
{
    reapEnded();
    if (stopping)
        return;
    servePipes();
    for (const QString& program : programs) {
        // Any copy of this user is enough, also one started by hand. Such a copy is not in
        // `started`, so stop() never signals it.
        if (!runningCopies(program).empty())
            continue;
        const pid_t pid = startChild(program);
        if (pid > 0) {
            started.push_back(pid);
            startedPrograms[pid] = program;
            qInfo().noquote() << QStringLiteral("Watchdog: started %1 (process %2).").arg(program).arg(pid);
        } else {
            // Nothing is remembered about the failure; the next check simply tries again.
            qWarning().noquote() << QStringLiteral("Watchdog: could not start %1.").arg(program);
        }
    }
}

void Watchdog::stop(int waitMs)
{
    stopping = true;
    timer.stop();
    // The token goes out with its terminating zero, TokenLength + 1 bytes in all.
    QByteArray stopToken(vx::pipe::StopToken, vx::pipe::TokenLength);
    stopToken.append('\0');
    for (auto& [program, pipe] : pipes) {
        if (!pipe->isListening())
            continue;
        const int peers = pipe->writeToPeers(stopToken);
        qInfo().noquote() << QStringLiteral("Watchdog: stop token sent to %1 (%2 peer(s)).")
                                 .arg(QFileInfo(program).fileName())
                                 .arg(peers);
    }
    // Looks only at processes this watchdog started, and collects them on the way so that their
    // ends are logged during the wait.
    auto stillRunning = [this] {
        reapEnded();
        std::vector<pid_t> running;
        for (pid_t pid : started)
            if (alive(pid))
                running.push_back(pid);
        return running;
    };
    QElapsedTimer clock;
    clock.start();
    while (!stillRunning().empty() && clock.elapsed() < waitMs)
        QThread::msleep(50);
    // Each signal goes only to what is still running and is followed by up to 5 s of waiting. With
    // the default `waitMs` stop() can thus block for about 20 + 5 + 5 = 30 s.
    for (int signalNumber : {SIGTERM, SIGKILL}) {
        const std::vector<pid_t> running = stillRunning();
        if (running.empty())
            break;
        for (pid_t pid : running) {
            qWarning().noquote() << QStringLiteral("Watchdog: process %1 did not end on its stop token; sending %2.")
                                        .arg(pid)
                                        .arg(signalNumber == SIGTERM ? "SIGTERM" : "SIGKILL");
            ::kill(pid, signalNumber);
        }
        clock.restart();
        while (!stillRunning().empty() && clock.elapsed() < 5000)
            QThread::msleep(50);
    }
    reapEnded();
    // The pipes stay open until the wait is over, so the programs keep their connection while they
    // end.
    pipes.clear();
    emit finished();
}

} // namespace vx::watchdog
