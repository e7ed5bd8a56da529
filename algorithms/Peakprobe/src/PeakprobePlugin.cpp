// Entry points of the Peakprobe plug-in.
#include "Peakprobe.h"

VELK_MODULE_ENTRY_POINTS(Peakprobe)
