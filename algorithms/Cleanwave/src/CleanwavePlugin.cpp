// Entry points of the Cleanwave plug-in.
#include <cleanwave/Cleanwave.h>

VELK_MODULE_ENTRY_POINTS(Cleanwave)
