#pragma once

// Runs a QObject worker in a thread of its own: the thread constructs the worker (null parent)
// and initialises it with the stored arguments inside run(), publishes it, runs an event loop,
// and destroys it in the same thread before the thread ends. Timers, connections and children
// that the worker makes in init therefore belong to that thread.
//
// T needs: a constructor taking a QObject* parent; bool init(Args...); int errorCode() const
// (read only after a failed init; 0 = no code, reported as -1).
//
// The constructor blocks until the worker exists or its init failed (a poll of two atomics).

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <thread>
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
        while (m_worker.load() == nullptr && m_status.load() == 0)
            std::this_thread::yield();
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
            exec();
            m_worker.store(nullptr);
        } else {
            const int code = worker.errorCode();
            m_status.store(code != 0 ? code : -1);
        }
    }

private:
    std::atomic<int> m_status;
    std::atomic<T*> m_worker;
    std::tuple<std::decay_t<Args>...> m_args; // copies, also of constant-reference arguments
};
