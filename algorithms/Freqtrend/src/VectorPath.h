// Which vector path the extreme-point searches take (and whether short lists' order statistics are
// counted: not on the plain path). The widest the processor has, unless a test
// asks for a narrower one so that every path is checked on one machine.
#pragma once

namespace freqtrend {

enum class VectorPath { Widest, Avx2, Plain };

void setVectorPath(VectorPath path);

} // namespace freqtrend
