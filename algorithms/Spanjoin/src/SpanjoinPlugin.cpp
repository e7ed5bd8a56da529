// Entry points of the Spanjoin plug-in.
#include <spanjoin/Spanjoin.h>

VELK_MODULE_ENTRY_POINTS(Spanjoin)
