// Entry points of the Motifer plug-in.
#include <motifer/Motifer.h>

VELK_MODULE_ENTRY_POINTS(Motifer)
