// Process-shared mutexes that survive the death of their owner.
//
// The embedded Firebird engine keeps the lock table of a database, and the wake-up events of the
// processes on it, in a file that every process on the database maps, guarded by process-shared
// pthread mutexes. The engine is written to make these robust and to carry on when the owner of one
// died, but the build packaged here initialises them without robustness: a process killed while it
// holds the lock table (SIGKILL, a crash, the OOM killer) leaves it locked for good, and every other
// process on the database blocks in its next lock operation, for ever.
//
// These definitions, exported by the programs, come before the C library's: a mutex initialised as
// process-shared is made robust, and a lock that finds its previous owner dead takes it over as the
// engine's own robust build does: the engine repairs a queue change the dead process left half done
// and purges its locks on the next deadlock scan. Other half-done changes of the table it does not
// repair. Every other mutex is passed through unchanged.
#include <platform/EmbeddedFirebird.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using MutexInit = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
using MutexLock = int (*)(pthread_mutex_t*);
using CondWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);

std::atomic<int> g_takeOvers{0};

// The C library's definition of `name`. Resolved on first use without locks or static guards of our
// own (either could call back into these functions).
template <typename Function>
Function next(std::atomic<Function>& slot, const char* name)
{
    Function function = slot.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        if (!function) {
            static const char text[] = "SharedMutexRecovery: the C library's pthread functions were not found\n";
            static_cast<void>(::write(STDERR_FILENO, text, sizeof(text) - 1));
            std::abort();
        }
        slot.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<MutexInit> g_init{nullptr};
std::atomic<MutexLock> g_lock{nullptr};
std::atomic<MutexLock> g_tryLock{nullptr};
std::atomic<CondWait> g_condWait{nullptr};
std::atomic<CondTimedWait> g_condTimedWait{nullptr};

// `result` of a lock that returned with the mutex held: a dead owner's mutex is marked consistent
// and counts as locked.
int takeOverIfOwnerDied(pthread_mutex_t* mutex, int result)
{
    if (result != EOWNERDEAD)
        return result;
    g_takeOvers.fetch_add(1, std::memory_order_relaxed);
    return ::pthread_mutex_consistent(mutex);
}

} // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes)
{
    const MutexInit init = next(g_init, "pthread_mutex_init");
    int shared = PTHREAD_PROCESS_PRIVATE;
    int robust = PTHREAD_MUTEX_STALLED;
    if (!attributes || ::pthread_mutexattr_getpshared(attributes, &shared) != 0 || shared != PTHREAD_PROCESS_SHARED
        || ::pthread_mutexattr_getrobust(attributes, &robust) != 0 || robust == PTHREAD_MUTEX_ROBUST)
        return init(mutex, attributes);

    int type = PTHREAD_MUTEX_DEFAULT;
    int protocol = PTHREAD_PRIO_NONE;
    int ceiling = 0;
    ::pthread_mutexattr_gettype(attributes, &type);
    ::pthread_mutexattr_getprotocol(attributes, &protocol);
    pthread_mutexattr_t robustAttributes;
    if (::pthread_mutexattr_init(&robustAttributes) != 0)
        return init(mutex, attributes);
    ::pthread_mutexattr_setpshared(&robustAttributes, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_settype(&robustAttributes, type);
    ::pthread_mutexattr_setprotocol(&robustAttributes, protocol);
    if (protocol == PTHREAD_PRIO_PROTECT && ::pthread_mutexattr_getprioceiling(attributes, &ceiling) == 0)
        ::pthread_mutexattr_setprioceiling(&robustAttributes, ceiling);
    ::pthread_mutexattr_setrobust(&robustAttributes, PTHREAD_MUTEX_ROBUST);
    int result = init(mutex, &robustAttributes);
    ::pthread_mutexattr_destroy(&robustAttributes);
    if (result != 0) // robustness refused here: the mutex as asked for
        result = init(mutex, attributes);
    return result;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    return takeOverIfOwnerDied(mutex, next(g_lock, "pthread_mutex_lock")(mutex));
}

int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    return takeOverIfOwnerDied(mutex, next(g_tryLock, "pthread_mutex_trylock")(mutex));
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    return takeOverIfOwnerDied(mutex, next(g_condWait, "pthread_cond_wait")(condition, mutex));
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    return takeOverIfOwnerDied(mutex, next(g_condTimedWait, "pthread_cond_timedwait")(condition, mutex, until));
}

} // extern "C"

namespace vx {

int sharedMutexTakeOvers()
{
    return g_takeOvers.load(std::memory_order_relaxed);
}

} // namespace vx
