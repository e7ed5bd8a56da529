#include "PluginCommon.h"

extern "C" int openblas_get_num_threads(void);

namespace {

// In -> Out like PassThrough, in a library that brings in a threaded BLAS.
class BlasUser : public testplugins::ScaledPassThrough
{
public:
    using ScaledPassThrough::ScaledPassThrough;
};

} // namespace

// The thread count the BLAS was loaded with.
extern "C" __attribute__((visibility("default"))) int blasUserThreadCount()
{
    return openblas_get_num_threads();
}

VELK_MODULE_ENTRY_POINTS(BlasUser)
