// The tests of this program start the calculation manager, which starts distributors detached
// (sessions of their own), which start workers: whatever a test started ends with the test,
// also when it fails midway or the manager is killed before it could stop them.
#include <testsupport/ProcessGuard.h>

namespace {
const bool g_guarded = (vx::test::ProcessGuard::guardEveryTest(), true);
}
