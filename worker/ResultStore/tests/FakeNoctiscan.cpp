// Stand-in for the sleep-marker detector in the result store's tests: appends its working folder,
// its arguments, with VX_FAKE_NOCTISCAN_PRIORITY set also its nice value and scheduling policy
// ("cwd:", "arg:", "nice:", "policy:" lines, then "end") to the file named by VX_FAKE_NOCTISCAN_RECORD
// and exits with VX_FAKE_NOCTISCAN_EXIT (default 0). VX_FAKE_NOCTISCAN_MODE "hang" prints the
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

int main(int argc, char** argv)
{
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
            text += "end\n";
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
