/* Export macro of the maths kit. */
#ifndef MKL_ORV_API_H
#define MKL_ORV_API_H

#if defined(VX_BUILDING_MKL_ORV)
#define MKL_ORV_API __attribute__((visibility("default")))
#else
#define MKL_ORV_API
#endif

#ifdef __cplusplus
#define MKL_ORV_EXTERN_C_BEGIN extern "C" {
#define MKL_ORV_EXTERN_C_END }
/* A trailing argument that C++ callers may leave out. */
#define MKL_ORV_DEFAULT_NULL = 0
#else
#define MKL_ORV_EXTERN_C_BEGIN
#define MKL_ORV_EXTERN_C_END
#define MKL_ORV_DEFAULT_NULL
#endif

#endif
