#pragma once

#include <functional>

namespace vx::test {

// Runs the event loop, `pollMs` at a time, until `condition` holds or `timeoutMs` have passed;
// the condition's last value.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000, int pollMs = 50);

} // namespace vx::test
