#pragma once

// Runs a QObject worker in a thread of its own: the thread constructs the worker (null parent)
// and initialises it with the stored arguments inside run(), publishes it, runs an event loop,
// and destroys it in the same thread before the thread ends. Timers, connections and children
// that the worker makes in init therefore belong to that thread.
//
// T needs: a constructor taking a QObject* parent; bool init(Args...); int errorCode() const
// (read only after a failed init; 0 = no code, reported as -1).
//
// The constructor blocks until the worker exists or its init failed, waiting on a condition that
// the thread signals (no polling). A thread that cannot start reports -1 at once.

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

template <typename T, typename... Args>
class ThreadObject : public QThread
{
public:
    ThreadObject(QObject* parent, const QString& name, Args... args)
        : QThread(parent), m_status(0), m_worker(nullptr), m_args(args...)
    {
        setObjectName(name);
        m_status.store(0);
        start(QThread::InheritPriority);
        // A started thread runs until it settles; one that did not start never settles.
        std::unique_lock<std::mutex> lock(m_settleMutex);
        m_settledCondition.wait(lock, [this] { return m_settled || !isRunning(); });
        if (!m_settled)
            m_status.store(-1);
    }

    ~ThreadObject() override
    {
        quit();
        wait();
    }

    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    // The running worker; null before it exists, after a failed init and once the loop ended.
    T* getObject() const { return m_worker.load(); }
    // 0, or the failed init's error code (-1 when the worker gave none).
    int getStatus() const { return m_status.load(); }

protected:
    void run() override
    {
        m_status.store(0);
        T worker(nullptr);
        const bool ready = std::apply([&worker](auto&... a) { return worker.init(a...); }, m_args);
        if (ready) {
            m_worker.store(&worker);
            settle();
            exec();
            m_worker.store(nullptr);
        } else {
            const int code = worker.errorCode();
            m_status.store(code != 0 ? code : -1);
            settle();
        }
    }

private:
    void settle()
    {
        {
            std::lock_guard<std::mutex> lock(m_settleMutex);
            m_settled = true;
        }
        m_settledCondition.notify_all();
    }

    std::mutex m_settleMutex;
    std::condition_variable m_settledCondition;
    bool m_settled = false; // under m_settleMutex: the worker is published or its init failed
    std::atomic<int> m_status;
    std::atomic<T*> m_worker;
    std::tuple<std::decay_t<Args>...> m_args; // copies, also of constant-reference arguments
};
