#pragma once

namespace vx::test {

// How often the time zone was looked up in this process so far. A test program that calls it
// gets a tzset() of its own, which counts every look-up (Qt's clock and the C library's local
// time included) and passes it on to the C library's.
int zoneLookups();

} // namespace vx::test
