// Entry points of the Peakprobe plug-in.
#include "Peakprobe.h"

#include <quilloncommon/PluginEntryPoints.h>

QUILLON_PLUGIN_ENTRY_POINTS(Peakprobe)
