// Entry points of the Epocher plug-in.
#include <epocher/Epocher.h>

VELK_MODULE_ENTRY_POINTS(Epocher)
