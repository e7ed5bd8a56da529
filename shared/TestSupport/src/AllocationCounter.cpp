/*
 * Replaces the global operator new and delete, so that heap allocations of the program can be
 * counted. An AllocationCounter switches on either the process-wide atomics or the variables of
 * its own thread, and allocate() adds to whichever is on.
 */
#include <testsupport/AllocationCounter.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_countingAll{false};
std::atomic<std::size_t> g_minimumAll{0};
std::atomic<long> g_countAll{0};

thread_local bool t_counting = false;
thread_local std::size_t t_minimum = 0;
thread_local long t_count = 0;

void* allocate(std::size_t n)
{
    if (g_countingAll.load(std::memory_order_relaxed) && n >= g_minimumAll.load(std::memory_order_relaxed))
        g_countAll.fetch_add(1, std::memory_order_relaxed);
    if (t_counting && n >= t_minimum)
        ++t_count;
    // malloc(0) may return null, which would look like exhausted memory here, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace vx::test {

AllocationCounter::AllocationCounter(Threads threads, std::size_t minimumBytes)
    : m_threads(threads)
{
    if (threads == Threads::All) {
        // The limit and the zeroed count are stored before the switch, so that no thread counts
        // against old values.
        g_minimumAll = minimumBytes;
        g_countAll = 0;
        g_countingAll = true;
    } else {
        t_minimum = minimumBytes;
        t_count = 0;
        t_counting = true;
    }
}

AllocationCounter::~AllocationCounter()
{
    if (m_threads == Threads::All)
        g_countingAll = false;
    else
        t_counting = false;
}

long AllocationCounter::count() const
{
    // t_count belongs to the calling thread, so a per-thread counter must be read on the thread
    // that created it.
    return m_threads == Threads::All ? g_countAll.load() : t_count;
}

} // namespace vx::test

void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
