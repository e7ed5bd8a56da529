// Entry points of the Ampliband plug-in.
#include <ampliband/Ampliband.h>

VELK_MODULE_ENTRY_POINTS(Ampliband)
