// Entry points of the FirDesign plug-in.
#include <firdesign/FirDesign.h>

VELK_MODULE_ENTRY_POINTS(FirDesign)
