/*
 * Checks how ThreadObject creates, reports and destroys a worker object that lives in its own
 * thread. Three small QObject workers stand in for real ones: one records what it was given and
 * where it ran, one takes no arguments, one is slow. Constructing a ThreadObject runs the worker's
 * init, and the tests then read the outcome through getObject and getStatus. What happens during
 * destruction is carried out through globals, because the worker is gone when the checks run.
 */
#include <dbwatcher/ThreadObject.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace {

// Atomic because the worker's destructor writes these in its own thread while the test thread
// reads them.
std::atomic<QThread*> g_destroyedIn{nullptr};
std::atomic<int> g_destroyed{0};
// Starts as true, so the later EXPECT_FALSE holds only if the destructor really asked and got
// false.
std::atomic<bool> g_publishedAtDestruction{true};
// Not atomic: the test sets it before the delete and clears it after, so it does not change while
// a destructor may read it.
std::function<bool()> g_published;

class Worker : public QObject
{
public:
    explicit Worker(QObject* parent) : QObject(parent) {}
    ~Worker() override
    {
        g_destroyedIn.store(QThread::currentThread());
        if (g_published)
            g_publishedAtDestruction.store(g_published());
        ++g_destroyed;
    }
    // Only code 1 succeeds. The host is copied into a member because args refers to an object that
    // may not outlive the call.
    bool init(int code, const DBConnectionArgs& args)
    {
        m_code = code;
        host = args.host;
        thread = QThread::currentThread();
        return code == 1;
    }
    int errorCode() const { return m_code == 1 ? 0 : m_code; }
    QString host;
    // The thread that ran init. The name hides QObject::thread(), so callers need the qualified
    // form for the object's affinity.
    QThread* thread = nullptr;

private:
    int m_code = 0;
};

class Plain : public QObject
{
public:
    explicit Plain(QObject* parent) : QObject(parent) {}
    bool init() { return true; }
    int errorCode() const { return 0; }
};

// A worker whose init takes a while (succeeding or failing).
class Slow : public QObject
{
public:
    explicit Slow(QObject* parent) : QObject(parent) {}
    bool init(bool succeed)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return succeed;
    }
    int errorCode() const { return -3; }
};

// Counts processor time of the calling thread only, so both readings of a difference must come
// from the same thread. Time spent asleep adds nothing.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using WorkerThread = ThreadObject<Worker, int, const DBConnectionArgs&>;

DBConnectionArgs argsWithHost(const QString& host)
{
    DBConnectionArgs a;
    a.host = host;
    a.valid = true;
    return a;
}

} // namespace

TEST(ThreadObject, FailedInitReportsItsCodeOrMinusOne)
{
    // With code 0 init fails while errorCode() also gives 0, which would read as success, so -1 is
    // expected. Code -5 comes through unchanged.
    for (const auto& [code, status] : {std::pair<int, int>{0, -1}, {-5, -5}}) {
        WorkerThread thread(nullptr, "Worker", code, argsWithHost("h"));
        EXPECT_EQ(thread.getObject(), nullptr);
        EXPECT_EQ(thread.getStatus(), status) << code;
    }
}

TEST(ThreadObject, WorkerLivesInItsThreadWithCopiedArgumentsAndDiesThereFirst)
{
    g_destroyed = 0;
    auto* thread = new WorkerThread(nullptr, "Worker", 1, argsWithHost(QStringLiteral("temporary-host")));
    ASSERT_NE(thread->getObject(), nullptr);
    EXPECT_EQ(thread->getStatus(), 0);
    EXPECT_EQ(thread->objectName(), "Worker");
    EXPECT_EQ(thread->getObject()->host, "temporary-host");
    EXPECT_EQ(thread->getObject()->thread, thread);
    EXPECT_EQ(thread->getObject()->QObject::thread(), thread);
    // Kept for comparing addresses after the delete; it is not dereferenced then.
    QThread* const worker = thread;
    g_published = [thread] { return thread->getObject() != nullptr; };
    delete thread;
    g_published = nullptr;
    EXPECT_EQ(g_destroyed.load(), 1);
    EXPECT_EQ(g_destroyedIn.load(), worker);
    EXPECT_FALSE(g_publishedAtDestruction.load()); // withdrawn before the worker went
}

TEST(ThreadObject, NoArgumentsAndAnEndedLoopClearTheObject)
{
    ThreadObject<Plain> thread(nullptr, "Plain");
    ASSERT_NE(thread.getObject(), nullptr);
    // Ending the event loop removes the worker although the ThreadObject itself still exists; the
    // status stays 0.
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(thread.getObject(), nullptr);
    EXPECT_EQ(thread.getStatus(), 0);
}

// The constructing thread sleeps while the worker initialises: it spends next to no processor
// time on the wait, whether the init succeeds or fails.
TEST(ThreadObject, WaitingForASlowInitCostsNoProcessorTime)
{
    for (const bool succeed : {true, false}) {
        const double before = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        ThreadObject<Slow, bool> thread(nullptr, "Slow", succeed);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double spent = threadCpuSeconds() - before;
        // The worker sleeps 0.4 s, so 0.39 leaves 10 ms for clock differences. A busy wait would
        // spend about 0.4 s of processor time, ten times the limit below.
        EXPECT_GE(waited, 0.39) << succeed;
        EXPECT_LT(spent, 0.04) << succeed << ": " << spent << " s of processor time in " << waited << " s";
        EXPECT_EQ(thread.getObject() != nullptr, succeed);
        EXPECT_EQ(thread.getStatus(), succeed ? 0 : -3);
    }
}
