/*
 * Checks that AllocationCounter counts its own thread's allocations by default, or those of all
 * threads from a given size up, and that it ignores what came before it.
 */
#include <testsupport/AllocationCounter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using vx::test::AllocationCounter;

TEST(AllocationCounter, CountsAllocationsOfTheCallingThreadOrOfAllAtTheirSize)
{
    {
        std::atomic<bool> go{false};
        std::thread other([&go] { // started before counting: starting a thread allocates in the caller
            while (!go)
                std::this_thread::yield();
            const std::vector<int> elsewhere(100);
        });
        const AllocationCounter counter;
        const auto one = std::make_unique<std::vector<int>>(100);
        EXPECT_EQ(counter.count(), 2); // the vector and its storage
        go = true;
        other.join();
        EXPECT_EQ(counter.count(), 2) << "another thread's allocation";
    }
    {
        // With 1000 as the limit, the 10-byte vector is ignored and the 4000-byte one in the
        // thread counts.
        const AllocationCounter counter(AllocationCounter::Threads::All, 1000);
        const std::vector<char> small(10);
        EXPECT_EQ(counter.count(), 0) << "below the size counted";
        std::thread([] { const std::vector<char> large(4000); }).join();
        // At least one, not exactly one, because starting a thread may itself allocate.
        EXPECT_GE(counter.count(), 1);
    }
    const std::vector<int> after(100);
    const AllocationCounter later;
    EXPECT_EQ(later.count(), 0);
}
