// Counts the allocations made through operator new while a counter lives. A program linking
// VxAllocationCounter allocates through its own operator new and delete (malloc and free).
#pragma once

#include <cstddef>

namespace vx::test {

class AllocationCounter
{
public:
    enum class Threads { Calling, All };

    // Counts, from now on, the allocations of at least minimumBytes made by the calling thread or
    // by every thread. One counter of each kind at a time.
    explicit AllocationCounter(Threads threads = Threads::Calling, std::size_t minimumBytes = 0);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;

private:
    Threads m_threads;
};

} // namespace vx::test
