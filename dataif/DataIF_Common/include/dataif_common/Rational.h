#pragma once

// The framework's exact fraction (sampling rates travel in it). One definition for the
// whole suite: the framework's header-only class.
#include <flowbase/Rational.h>
