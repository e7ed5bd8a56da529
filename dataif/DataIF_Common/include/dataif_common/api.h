#pragma once

// Symbols of the shared library DataIF_Common are hidden unless marked with this macro.
#define DATAIF_COMMON_API __attribute__((visibility("default")))
