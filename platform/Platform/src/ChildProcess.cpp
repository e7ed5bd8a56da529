#include <platform/ChildProcess.h>

#include <csignal>

#include <pthread.h>

namespace vx {

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT};

} // namespace

void restoreStopSignalsInChild()
{
    // Default action first: a signal pending under the block must not reach a handler copied
    // from the parent once unblocked.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int number : StopSignals) {
        ::sigaction(number, &defaultAction, nullptr);
        sigaddset(&unblock, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

bool restoreStopSignalsOnSpawn(posix_spawnattr_t* attributes)
{
    short flags = 0;
    sigset_t defaults;
    sigset_t mask;
    if (!attributes || posix_spawnattr_getflags(attributes, &flags) != 0
        || posix_spawnattr_getsigdefault(attributes, &defaults) != 0
        || ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0)
        return false;
    if (flags & POSIX_SPAWN_SETSIGMASK) {
        if (posix_spawnattr_getsigmask(attributes, &mask) != 0)
            return false;
    }
    if (!(flags & POSIX_SPAWN_SETSIGDEF))
        sigemptyset(&defaults);
    for (const int number : StopSignals) {
        sigaddset(&defaults, number);
        sigdelset(&mask, number);
    }
    return posix_spawnattr_setsigdefault(attributes, &defaults) == 0
           && posix_spawnattr_setsigmask(attributes, &mask) == 0
           && posix_spawnattr_setflags(attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) == 0;
}

ChildProcess::ChildProcess(QObject* parent)
    : QProcess(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier(restoreStopSignalsInChild);
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
void ChildProcess::setupChildProcess()
{
    restoreStopSignalsInChild();
}
#endif

} // namespace vx
