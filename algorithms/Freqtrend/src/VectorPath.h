// Which vector path the extreme-point searches take (and whether the extreme lists' order
// statistics are found on the floats, counted with kernels of the same width: not on the plain
// path). The widest the processor has, unless a test asks for a narrower one so that every path
// is checked on one machine.
#pragma once

namespace freqtrend {

enum class VectorPath { Widest, Avx2, Plain };

void setVectorPath(VectorPath path);

} // namespace freqtrend
