// Entry points of the Spectrowork plug-in.
#include <spectrowork/Spectrowork.h>

VELK_MODULE_ENTRY_POINTS(Spectrowork)
