// Entry points of the Scrollcache module library.
#include "Scrollcache.h"

VIEWERMODULE_ENTRY_POINTS(Scrollcache)
