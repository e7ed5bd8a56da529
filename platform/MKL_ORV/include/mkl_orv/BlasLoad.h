// Loading code that may bring in a threaded BLAS (OpenBLAS). OpenBLAS reads its thread count
// once, when it is loaded, and starts that many threads; the suite's BLAS and LAPACK calls
// are small and many, so woken threads cost far more than they save. Unless the user chose a
// thread count, the load runs with one BLAS thread, and the environment is restored after it
// (child processes see what the user set).
#pragma once

#include <cstdlib>
#include <utility>

namespace velk {

// True when the user set a BLAS thread count (OPENBLAS_NUM_THREADS or OMP_NUM_THREADS).
inline bool blasThreadCountChosen()
{
    return std::getenv("OPENBLAS_NUM_THREADS") || std::getenv("OMP_NUM_THREADS");
}

// Runs `load` (a dlopen or a library load) under that rule and returns what it returns.
template <class F>
auto loadWithSingleThreadedBlas(F&& load)
{
    struct Restore {
        bool set;
        ~Restore()
        {
            if (set)
                unsetenv("OPENBLAS_NUM_THREADS");
        }
    } restore{!blasThreadCountChosen()};
    if (restore.set)
        setenv("OPENBLAS_NUM_THREADS", "1", 0);
    return std::forward<F>(load)();
}

} // namespace velk
