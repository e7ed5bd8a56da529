/*
 * Turns SIGTERM and SIGINT into calls made from the Qt event loop instead of an abrupt end of the
 * process. The signals are blocked first and then read from a signal descriptor, which a socket
 * notifier watches for as long as the context object lives.
 */
#include <platform/StopSignals.h>

#include <QDebug>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vx {

namespace {

// Blocking, unblocking and the descriptor share this one set, so they cannot drift apart.
sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

// Changes the mask of the calling thread, which threads started later inherit. A thread that
// leaves the signals unblocked could still be ended by them, so this belongs before the first
// thread starts.
bool blockStopSignals()
{
    const sigset_t set = stopSignalSet();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool unblockStopSignals()
{
    const sigset_t set = stopSignalSet();
    return pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

const char* stopSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

bool watchStopSignals(QObject* context, std::function<void(int)> onStop)
{
    if (!context || !onStop)
        return false;
    if (!blockStopSignals()) {
        qWarning().noquote() << QStringLiteral("watchStopSignals - the stop signals cannot be blocked: ")
                                    + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A signal reaches the descriptor only while it is blocked; otherwise its normal action comes
    // first.
    const sigset_t set = stopSignalSet();
    const int descriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0) {
        qWarning().noquote() << QStringLiteral("watchStopSignals - no signal descriptor (")
                                    + QString::fromLocal8Bit(std::strerror(errno))
                                    + QStringLiteral("): SIGTERM and SIGINT end the process at once.");
        // With no descriptor to read them, blocked signals would stay pending and the process
        // could not be stopped by them.
        unblockStopSignals();
        return false;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, context);
    // The notifier does not own the descriptor, so it is closed when the notifier goes, at the
    // latest with the context.
    QObject::connect(notifier, &QObject::destroyed, [descriptor] { ::close(descriptor); });
    QObject::connect(notifier, &QSocketNotifier::activated, context, [descriptor, onStop] {
        signalfd_siginfo info {};
        // Reads until nothing is left, as both signals may be waiting. The descriptor is
        // non-blocking, so the read after the last one fails and ends the loop.
        for (;;) {
            const ssize_t got = ::read(descriptor, &info, sizeof info);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != static_cast<ssize_t>(sizeof info))
                return;
            const int number = static_cast<int>(info.ssi_signo);
            qInfo().noquote() << QStringLiteral("%1 received from process %2: stopping.")
                                     .arg(QString::fromLatin1(stopSignalName(number)))
                                     .arg(info.ssi_pid);
            onStop(number);
        }
    });
    return true;
}

} // namespace vx
