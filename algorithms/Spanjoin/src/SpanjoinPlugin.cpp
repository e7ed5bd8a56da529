// Entry points of the Spanjoin plug-in.
#include <spanjoin/Spanjoin.h>

#include <quilloncommon/PluginEntryPoints.h>

QUILLON_PLUGIN_ENTRY_POINTS(Spanjoin)
