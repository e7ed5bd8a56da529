/*
 * Marks functions for export while the library itself is being built.
 */
#ifndef EDFSEALLIB_API_H
#define EDFSEALLIB_API_H

#if defined(VX_BUILDING_EDFSEALLIB)
#define EDFSEALLIB_API __attribute__((visibility("default")))
#else
#define EDFSEALLIB_API
#endif

#endif
