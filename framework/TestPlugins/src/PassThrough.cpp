#include "PluginCommon.h"

namespace {

// In → Out, samples times Gain.
class PassThrough : public testplugins::ScaledPassThrough
{
public:
    using ScaledPassThrough::ScaledPassThrough;
};

} // namespace

TESTPLUGIN_ENTRY_POINTS(PassThrough)
