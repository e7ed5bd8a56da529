#pragma once

// A function marked VX_VECTOR_CLONES is compiled for AVX-512, AVX2 and the baseline; the loader
// picks the widest the processor has. Without GCC on x86-64 it is compiled once.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VX_VECTOR_CLONES
#endif
