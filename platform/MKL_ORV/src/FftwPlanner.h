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

} // namespace mklorv
