#pragma once

#include <flowbase/LocalClock.h>

namespace flowbase::detail {

// This thread's innermost cycle scope (null outside any); the library's own, read through a TLS
// descriptor.
extern thread_local CycleTime* currentCycle;

// transmitTimeNow() inline: a block sent inside a cycle whose stamp is read already takes it
// without a call.
inline boost::posix_time::ptime cycleStamp()
{
    const CycleTime* c = currentCycle;
    if (c && !c->time.is_special())
        return c->time;
    return transmitTimeNow();
}

} // namespace flowbase::detail
