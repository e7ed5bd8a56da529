// Entry points of the Decimator module library.
#include "Decimator.h"

VIEWERMODULE_ENTRY_POINTS(Decimator)
