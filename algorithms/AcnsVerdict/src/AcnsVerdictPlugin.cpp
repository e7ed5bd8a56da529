// Entry points of the AcnsVerdict plug-in.
#include <acnsverdict/AcnsVerdict.h>

VELK_MODULE_ENTRY_POINTS(AcnsVerdict)
