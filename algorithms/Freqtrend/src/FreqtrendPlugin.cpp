// Entry points of the Freqtrend plug-in.
#include <freqtrend/Freqtrend.h>

VELK_MODULE_ENTRY_POINTS(Freqtrend)
