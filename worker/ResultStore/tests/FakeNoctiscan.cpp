// Stand-in for the sleep-marker detector in the result store's tests: appends its working folder,
// its arguments, with VX_FAKE_NOCTISCAN_PRIORITY set also its nice value and scheduling policy
// ("cwd:", "arg:", "nice:", "policy:" lines, then "end") to the file named by VX_FAKE_NOCTISCAN_RECORD
// and exits with VX_FAKE_NOCTISCAN_EXIT (default 0). With VX_FAKE_NOCTISCAN_STREAMS set it also
// records what its standard streams are ("in:", "out:", "err:" pipe, null or other) and every other
// descriptor it was given ("fds:", before Qt opens any). VX_FAKE_NOCTISCAN_MODE "hang" prints the
// detector's success line and then waits to be killed; "linger" prints it, takes a second to end
// and then appends "closed" to the record; "crash" aborts.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace {

QByteArray streamKind(int fd)
{
    struct stat own;
    struct stat null;
    if (fstat(fd, &own) != 0)
        return "closed";
    if (S_ISFIFO(own.st_mode))
        return "pipe";
    if (stat("/dev/null", &null) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == null.st_rdev)
        return "null";
    return "other";
}

QByteArray inheritedDescriptors()
{
    QByteArray list;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return "unknown";
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own)
            list += (list.isEmpty() ? "" : " ") + QByteArray::number(fd);
    }
    closedir(folder);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QByteArray streams;
    if (qEnvironmentVariableIsSet("VX_FAKE_NOCTISCAN_STREAMS"))
        streams = "in:" + streamKind(0) + "\nout:" + streamKind(1) + "\nerr:" + streamKind(2) + "\nfds:"
                  + inheritedDescriptors() + '\n';
    QCoreApplication app(argc, argv);
    const QByteArray record = qgetenv("VX_FAKE_NOCTISCAN_RECORD");
    if (!record.isEmpty()) {
        QFile file(QFile::decodeName(record));
        if (file.open(QIODevice::Append)) {
            QByteArray text = "cwd:" + QDir::currentPath().toUtf8() + '\n';
            for (int i = 1; i < argc; ++i)
                text += QByteArray("arg:") + argv[i] + '\n';
            if (qEnvironmentVariableIsSet("VX_FAKE_NOCTISCAN_PRIORITY")) {
                text += "nice:" + QByteArray::number(getpriority(PRIO_PROCESS, 0)) + '\n';
                text += "policy:" + QByteArray::number(sched_getscheduler(0)) + '\n';
            }
            text += streams + "end\n";
            file.write(text);
        }
    }
    const QByteArray mode = qgetenv("VX_FAKE_NOCTISCAN_MODE");
    if (mode == "crash")
        std::abort();
    if (mode == "linger") {
        std::printf("NoctiscanWorker::performTask - task is successfully finished.\n");
        std::fflush(stdout);
        QThread::sleep(1);
        QFile file(QFile::decodeName(record));
        if (!record.isEmpty() && file.open(QIODevice::Append))
            file.write("closed\n");
        return 0;
    }
    if (mode == "hang") {
        std::printf("NoctiscanWorker::performTask - task is successfully finished.\n");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    return qEnvironmentVariableIntValue("VX_FAKE_NOCTISCAN_EXIT");
}
