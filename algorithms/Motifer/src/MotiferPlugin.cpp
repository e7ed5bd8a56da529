// Entry points of the Motifer plug-in.
#include <motifer/Motifer.h>

#include <quilloncommon/PluginEntryPoints.h>

QUILLON_PLUGIN_ENTRY_POINTS(Motifer)
