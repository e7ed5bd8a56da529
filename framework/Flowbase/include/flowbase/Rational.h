#pragma once

#include <flowbasetypes/Rational.h>
