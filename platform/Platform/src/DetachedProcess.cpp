#include <platform/DetachedProcess.h>

#include <platform/ChildProcess.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vx {

bool startDetachedClean(const QString& program, const QStringList& arguments, const QString& workingFolder,
                        pid_t* pid)
{
    if (!QFileInfo(program).isExecutable())
        return false;
    const QByteArray path = QFile::encodeName(program);
    const QByteArray folder = QFile::encodeName(workingFolder);
    std::vector<QByteArray> args{path};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // First child: a new session, then the grandchild that runs the program.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) {
            const pid_t value = grandchild > 0 ? grandchild : 0;
            ssize_t ignored = write(report[1], &value, sizeof(value));
            (void)ignored;
            _exit(0);
        }
        const int keep = report[1];
        if (!folder.isEmpty() && chdir(folder.constData()) != 0)
            _exit(127);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        // The report pipe is close-on-exec; every other descriptor is closed here.
        const long maxFd = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (maxFd > 0 ? maxFd : 4096); ++fd)
            if (fd != keep)
                close(static_cast<int>(fd));
        signal(SIGPIPE, SIG_DFL);
        restoreStopSignalsInChild();
        execv(path.constData(), argv.data());
        _exit(127);
    }
    close(report[1]);
    pid_t grandchild = 0;
    const ssize_t got = read(report[0], &grandchild, sizeof(grandchild));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof(grandchild) || grandchild <= 0)
        return false;
    if (pid)
        *pid = grandchild;
    return true;
}

} // namespace vx
