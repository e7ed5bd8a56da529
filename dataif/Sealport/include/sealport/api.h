#pragma once

// Symbols of the shared library Sealport are hidden unless marked with this macro.
#define SEALPORT_API __attribute__((visibility("default")))
