// Entry points of the Livefilter module library.
#include "Livefilter.h"

VIEWERMODULE_ENTRY_POINTS(Livefilter)
