#pragma once

// Export macro of the framework library (symbols are hidden by default).
#if defined(VX_STATIC_FLOWBASE)
#define FLOWBASE_API
#elif defined(VX_BUILDING_FLOWBASE)
#define FLOWBASE_API __attribute__((visibility("default")))
#else
#define FLOWBASE_API __attribute__((visibility("default")))
#endif
