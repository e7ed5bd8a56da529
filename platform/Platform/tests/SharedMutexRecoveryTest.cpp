// A process-shared mutex whose owner is killed while holding it, as the embedded database engine's
// lock table is when one of our processes dies in the middle of a lock operation.
#include <platform/EmbeddedFirebird.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct SharedPage
{
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

// Initialised as the engine does: process-shared, nothing else asked for.
SharedPage* makeSharedPage()
{
    void* memory = ::mmap(nullptr, sizeof(SharedPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* page = static_cast<SharedPage*>(memory);
    pthread_mutexattr_t mutexAttributes;
    pthread_condattr_t conditionAttributes;
    ::pthread_mutexattr_init(&mutexAttributes);
    ::pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    ::pthread_condattr_init(&conditionAttributes);
    ::pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    const bool made = ::pthread_mutex_init(&page->mutex, &mutexAttributes) == 0
                      && ::pthread_cond_init(&page->condition, &conditionAttributes) == 0;
    ::pthread_mutexattr_destroy(&mutexAttributes);
    ::pthread_condattr_destroy(&conditionAttributes);
    return made ? page : nullptr;
}

// Waits up to `ms` for `pid`; kills it when it is still running then. Its exit code, or -1 when it
// was still blocked.
int exitCodeWithin(pid_t pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A child that locks the mutex, reports through `ready` and waits to be killed.
pid_t startOwner(SharedPage* page, int ready)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::pthread_mutex_lock(&page->mutex);
        ::pthread_cond_broadcast(&page->condition);
        const char byte = 1;
        static_cast<void>(::write(ready, &byte, 1));
        for (;;)
            ::pause();
    }
    return pid;
}

enum class Wait { Lock, TryLock, Condition };

// The result of `wait` on the mutex, made in a peer process (so that a lock that blocks for good
// ends the peer rather than this test), after its owner was killed while holding it.
int resultAfterTheOwnerWasKilled(SharedPage* page, Wait wait)
{
    int peerReady[2];
    int ownerReady[2];
    if (::pipe(peerReady) != 0 || ::pipe(ownerReady) != 0)
        return -3;
    char byte = 0;
    pid_t peer = -1;
    if (wait == Wait::Condition) {
        // The peer waits on the condition with the mutex released; the owner takes the mutex, wakes
        // the peer and is killed before it lets go: the peer's wait must get the mutex back.
        peer = ::fork();
        if (peer == 0) {
            ::pthread_mutex_lock(&page->mutex);
            static_cast<void>(::write(peerReady[1], &byte, 1));
            timespec until{};
            ::clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += 5;
            ::_exit(::pthread_cond_timedwait(&page->condition, &page->mutex, &until));
        }
        if (::read(peerReady[0], &byte, 1) != 1)
            return -3;
    }
    const pid_t owner = startOwner(page, ownerReady[1]);
    if (::read(ownerReady[0], &byte, 1) != 1)
        return -3;
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    if (wait != Wait::Condition) {
        peer = ::fork();
        if (peer == 0)
            ::_exit(wait == Wait::Lock ? ::pthread_mutex_lock(&page->mutex) : ::pthread_mutex_trylock(&page->mutex));
    }
    for (int* ends : {peerReady, ownerReady}) {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    return exitCodeWithin(peer, 10000);
}

} // namespace

TEST(SharedMutexRecovery, AProcessSharedMutexWhoseOwnerWasKilledIsTakenOverByTheNextLock)
{
    const struct
    {
        Wait wait;
        const char* name;
    } cases[] = {
        {Wait::Lock, "lock"},
        {Wait::TryLock, "trylock"},
        {Wait::Condition, "a condition wait woken by the owner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedPage* page = makeSharedPage();
        ASSERT_NE(page, nullptr);
        // -1: still blocked after 10 s; EBUSY: the dead owner still holds it
        EXPECT_EQ(resultAfterTheOwnerWasKilled(page, c.wait), 0);
        // and it stays usable in this process
        EXPECT_EQ(::pthread_mutex_trylock(&page->mutex), 0);
        EXPECT_EQ(::pthread_mutex_unlock(&page->mutex), 0);
        ::munmap(page, sizeof(SharedPage));
    }
}

TEST(SharedMutexRecovery, TheTakeOverIsCountedInTheProcessThatMadeIt)
{
    SharedPage* page = makeSharedPage();
    ASSERT_NE(page, nullptr);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t owner = startOwner(page, pipeEnds[1]);
    char byte = 0;
    ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    const int before = vx::sharedMutexTakeOvers();
    ASSERT_EQ(::pthread_mutex_trylock(&page->mutex), 0) << "the dead owner still holds it";
    EXPECT_EQ(vx::sharedMutexTakeOvers(), before + 1);
    EXPECT_EQ(::pthread_mutex_unlock(&page->mutex), 0);
    EXPECT_EQ(::pthread_mutex_lock(&page->mutex), 0) << "marked consistent: an ordinary mutex again";
    EXPECT_EQ(vx::sharedMutexTakeOvers(), before + 1);
    ::pthread_mutex_unlock(&page->mutex);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::munmap(page, sizeof(SharedPage));
}
