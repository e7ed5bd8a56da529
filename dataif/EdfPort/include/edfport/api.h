#pragma once

// Symbols of the shared library EdfPort are hidden unless marked with this macro.
#define EDFPORT_API __attribute__((visibility("default")))
