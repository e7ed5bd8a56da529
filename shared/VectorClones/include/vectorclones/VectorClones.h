#pragma once

// Kernels compiled once per CPU level, the level chosen when the library is loaded:
// VX_VECTOR_CLONES for AVX-512, AVX2 and the baseline; VX_VECTOR_CLONES_AVX2 for AVX2 and the
// baseline only (kernels whose AVX-512 form gains nothing). VX_TARGET(arch) compiles one
// function for one level; VX_X86_CLONES tells whether they are in force. Without GCC on x86-64
// they are plain functions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VX_X86_CLONES 1
#define VX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define VX_VECTOR_CLONES_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#define VX_TARGET(arch) __attribute__((target(arch)))
#else
#define VX_X86_CLONES 0
#define VX_VECTOR_CLONES
#define VX_VECTOR_CLONES_AVX2
#define VX_TARGET(arch)
#endif
