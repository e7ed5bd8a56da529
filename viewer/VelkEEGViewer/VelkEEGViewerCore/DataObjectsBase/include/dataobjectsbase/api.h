#pragma once

// Symbols of the shared library DataObjectsBase are hidden unless marked with this macro.
#define DATAOBJECTSBASE_API __attribute__((visibility("default")))

// The two entry points of a viewer module library (C linkage, the only exports).
#define VIEWERMODULE_EXPORT extern "C" __attribute__((visibility("default")))
