// FFTW's planner (plan creation and destruction) is not thread-safe: every plan of the kit
// is made and destroyed under this one lock. Executing a plan needs no lock.
#pragma once

#include <fftw3.h>
#include <mutex>

namespace mklorv {

std::mutex& fftwPlannerMutex();

// Precision traits over FFTW's double and single interfaces.
template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static void* malloc(size_t bytes) { return fftw_malloc(bytes); }
    static void free(void* p) { fftw_free(p); }
    static Plan manyDft(int n, int howMany, Complex* data, int sign)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftw_plan_many_dft(1, &n, howMany, data, nullptr, 1, n, data, nullptr, 1, n, sign,
                                  FFTW_ESTIMATE);
    }
    static Plan manyR2c(int n, int howMany, double* in, Complex* out)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftw_plan_many_dft_r2c(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1,
                                      n / 2 + 1, FFTW_ESTIMATE);
    }
    static Plan manyC2r(int n, int howMany, Complex* in, double* out)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftw_plan_many_dft_c2r(1, &n, howMany, in, nullptr, 1, n / 2 + 1, out, nullptr,
                                      1, n, FFTW_ESTIMATE);
    }
    static void execute(Plan p) { fftw_execute(p); }
    // The new-array executions of a plan made on other arrays of the same alignment.
    static void executeDft(Plan p, Complex* in, Complex* out) { fftw_execute_dft(p, in, out); }
    static void executeR2c(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void executeC2r(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static void forgetWisdom() { fftw_forget_wisdom(); }
    static int alignmentOf(const void* p) { return fftw_alignment_of(static_cast<double*>(const_cast<void*>(p))); }
    static void manyDftFlags(Plan& plan, int n, int howMany, Complex* in, Complex* out, int sign, unsigned flags)
    {
        plan = fftw_plan_many_dft(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1, n, sign, flags);
    }
    static void manyR2cFlags(Plan& plan, int n, int howMany, double* in, Complex* out, unsigned flags)
    {
        plan = fftw_plan_many_dft_r2c(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1, n / 2 + 1, flags);
    }
    static void manyC2rFlags(Plan& plan, int n, int howMany, Complex* in, double* out, unsigned flags)
    {
        plan = fftw_plan_many_dft_c2r(1, &n, howMany, in, nullptr, 1, n / 2 + 1, out, nullptr, 1, n, flags);
    }
    // Forward transforms of length n over split real and imaginary arrays, in two loops
    // (counts and strides in reals); made on these arrays, under the planner lock.
    static Plan splitColumns(int n, int is, int os, const int (&loops)[2][3], double* ri, double* ii, double* ro,
                             double* io)
    {
        fftw_iodim dim{n, is, os};
        fftw_iodim many[2] = {{loops[0][0], loops[0][1], loops[0][2]}, {loops[1][0], loops[1][1], loops[1][2]}};
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftw_plan_guru_split_dft(1, &dim, 2, many, ri, ii, ro, io, FFTW_ESTIMATE);
    }
    static void destroy(Plan p)
    {
        if (!p)
            return;
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftw_destroy_plan(p);
    }
};

template <>
struct Fftw<float> {
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    static void* malloc(size_t bytes) { return fftwf_malloc(bytes); }
    static void free(void* p) { fftwf_free(p); }
    static Plan manyDft(int n, int howMany, Complex* data, int sign)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftwf_plan_many_dft(1, &n, howMany, data, nullptr, 1, n, data, nullptr, 1, n, sign,
                                   FFTW_ESTIMATE);
    }
    static Plan manyR2c(int n, int howMany, float* in, Complex* out)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftwf_plan_many_dft_r2c(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1,
                                       n / 2 + 1, FFTW_ESTIMATE);
    }
    static Plan manyC2r(int n, int howMany, Complex* in, float* out)
    {
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftwf_plan_many_dft_c2r(1, &n, howMany, in, nullptr, 1, n / 2 + 1, out, nullptr,
                                       1, n, FFTW_ESTIMATE);
    }
    static void execute(Plan p) { fftwf_execute(p); }
    // The new-array executions of a plan made on other arrays of the same alignment.
    static void executeDft(Plan p, Complex* in, Complex* out) { fftwf_execute_dft(p, in, out); }
    static void executeR2c(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void executeC2r(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static void forgetWisdom() { fftwf_forget_wisdom(); }
    static int alignmentOf(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))); }
    static void manyDftFlags(Plan& plan, int n, int howMany, Complex* in, Complex* out, int sign, unsigned flags)
    {
        plan = fftwf_plan_many_dft(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1, n, sign, flags);
    }
    static void manyR2cFlags(Plan& plan, int n, int howMany, float* in, Complex* out, unsigned flags)
    {
        plan = fftwf_plan_many_dft_r2c(1, &n, howMany, in, nullptr, 1, n, out, nullptr, 1, n / 2 + 1, flags);
    }
    static void manyC2rFlags(Plan& plan, int n, int howMany, Complex* in, float* out, unsigned flags)
    {
        plan = fftwf_plan_many_dft_c2r(1, &n, howMany, in, nullptr, 1, n / 2 + 1, out, nullptr, 1, n, flags);
    }
    static Plan splitColumns(int n, int is, int os, const int (&loops)[2][3], float* ri, float* ii, float* ro,
                             float* io)
    {
        fftwf_iodim dim{n, is, os};
        fftwf_iodim many[2] = {{loops[0][0], loops[0][1], loops[0][2]}, {loops[1][0], loops[1][1], loops[1][2]}};
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        return fftwf_plan_guru_split_dft(1, &dim, 2, many, ri, ii, ro, io, FFTW_ESTIMATE);
    }
    static void destroy(Plan p)
    {
        if (!p)
            return;
        std::lock_guard<std::mutex> lock(fftwPlannerMutex());
        fftwf_destroy_plan(p);
    }
};

// An FFTW-aligned array of n elements; empty on allocation failure.
template <typename E, typename T>
class FftwArray {
public:
    FftwArray() = default;
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
    ~FftwArray() { reset(); }

    bool allocate(size_t n)
    {
        reset();
        if (n == 0)
            n = 1;
        if (n > static_cast<size_t>(-1) / sizeof(E))
            return false;
        m_data = static_cast<E*>(Fftw<T>::malloc(n * sizeof(E)));
        m_size = m_data ? n : 0;
        return m_data != nullptr;
    }
    void reset()
    {
        if (m_data)
            Fftw<T>::free(m_data);
        m_data = nullptr;
        m_size = 0;
    }
    E* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    E* m_data = nullptr;
    size_t m_size = 0;
};

// The transforms a shared plan computes, each over howMany contiguous transforms of length n
// (distance n in time, n / 2 + 1 in frequency for the real ones).
enum class PlanKind { ComplexForward, ComplexBackward, RealForward, RealBackward };

// The plan of one shape, made once in the process (under the planner lock) and kept for its
// life, so that descriptors of a size already planned plan nothing. Run it only through the
// new-array executions, on FFTW-aligned arrays (alignmentOf 0). The real backward plan may
// overwrite its input; the others keep it. Lengths of factors 2, 3, 5 and 7 only are planned
// by FFTW's estimate, which serves them well and gives the same plan in every run; other
// lengths, where the estimate picks slow algorithms, are planned by measurement. Null when
// FFTW makes no plan.
template <typename T>
typename Fftw<T>::Plan sharedPlan(PlanKind kind, int n, int howMany, bool inPlace);

// True when n has no prime factor above 7.
bool smoothLength(long n);

} // namespace mklorv
