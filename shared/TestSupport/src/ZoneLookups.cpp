/*
 * Counts the calls that reach this program's own tzset(), which then passes them on to the real
 * one.
 */
#include <testsupport/ZoneLookups.h>

#include <atomic>
#include <dlfcn.h>

namespace {
std::atomic<int> lookups{0};
}

extern "C" __attribute__((visibility("default"))) void tzset()
{
    ++lookups;
    using Function = void (*)();
    // RTLD_NEXT searches behind this object; an ordinary lookup could find this very function and
    // recurse.
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "tzset"));
    if (next)
        next();
}

namespace vx::test {

int zoneLookups()
{
    return lookups.load();
}

} // namespace vx::test
