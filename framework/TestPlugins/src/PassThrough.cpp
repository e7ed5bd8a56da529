#include "PluginCommon.h"

namespace {

// In → Out, samples times Gain.
class PassThrough : public testplugins::ScaledPassThrough
{
public:
    using ScaledPassThrough::ScaledPassThrough;
};

} // namespace

VELK_MODULE_ENTRY_POINTS(PassThrough)
