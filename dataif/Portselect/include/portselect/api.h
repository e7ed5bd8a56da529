#pragma once

// Symbols of the shared library Portselect are hidden unless marked with this macro.
#define PORTSELECT_API __attribute__((visibility("default")))
