// Entry points of the Ictanet plug-in.
#include "Ictanet.h"

VELK_MODULE_ENTRY_POINTS(Ictanet)
