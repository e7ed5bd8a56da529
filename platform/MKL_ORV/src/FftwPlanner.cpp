#include "FftwPlanner.h"

namespace mklorv {

std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace mklorv
