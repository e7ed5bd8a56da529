// Entry points of the AcnsVerdict plug-in.
#include <acnsverdict/AcnsVerdict.h>

#include <quilloncommon/PluginEntryPoints.h>

QUILLON_PLUGIN_ENTRY_POINTS(AcnsVerdict)
