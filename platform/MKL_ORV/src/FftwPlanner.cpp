#include "FftwPlanner.h"

#include <map>
#include <tuple>

namespace mklorv {

std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool smoothLength(long n)
{
    for (long f : {2L, 3L, 5L, 7L})
        while (n > 1 && n % f == 0)
            n /= f;
    return n <= 1;
}

namespace {

// Measuring a plan runs trial transforms; past this many elements it costs more than it saves
// for the few transforms of such a size that the suite computes.
constexpr long long kMeasuredElements = 1LL << 20;

template <typename T>
typename Fftw<T>::Plan makePlan(PlanKind kind, int n, int howMany, bool inPlace)
{
    using F = Fftw<T>;
    using C = typename F::Complex;
    const size_t count = size_t(n) * size_t(howMany);
    const size_t half = (size_t(n) / 2 + 1) * size_t(howMany);
    const bool measure = !smoothLength(n) && static_cast<long long>(count) <= kMeasuredElements;
    // Trial runs overwrite the arrays, so the plan is made on arrays of its own.
    const unsigned preserve = kind == PlanKind::RealBackward || inPlace ? 0u : unsigned(FFTW_PRESERVE_INPUT);
    const unsigned flags = (measure ? unsigned(FFTW_MEASURE) : unsigned(FFTW_ESTIMATE)) | preserve;
    FftwArray<C, T> a, b;
    FftwArray<T, T> r;
    typename F::Plan plan = nullptr;
    switch (kind) {
    case PlanKind::ComplexForward:
    case PlanKind::ComplexBackward: {
        if (!a.allocate(count) || (!inPlace && !b.allocate(count)))
            return nullptr;
        const int sign = kind == PlanKind::ComplexForward ? FFTW_FORWARD : FFTW_BACKWARD;
        F::manyDftFlags(plan, n, howMany, a.data(), inPlace ? a.data() : b.data(), sign, flags);
        break;
    }
    case PlanKind::RealForward:
        if (!r.allocate(count) || !a.allocate(half))
            return nullptr;
        F::manyR2cFlags(plan, n, howMany, r.data(), a.data(), flags);
        break;
    case PlanKind::RealBackward:
        if (!r.allocate(count) || !a.allocate(half))
            return nullptr;
        F::manyC2rFlags(plan, n, howMany, a.data(), r.data(), flags);
        break;
    }
    // What the measurement learnt would steer later estimated plans of any size (FFTW reuses
    // it for their parts), so that they would depend on what was planned before: forgotten.
    if (measure)
        F::forgetWisdom();
    return plan;
}

} // namespace

template <typename T>
typename Fftw<T>::Plan sharedPlan(PlanKind kind, int n, int howMany, bool inPlace)
{
    using Key = std::tuple<int, int, int, bool>;
    static std::map<Key, typename Fftw<T>::Plan> plans; // guarded by the planner lock
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    const Key key{int(kind), n, howMany, inPlace};
    const auto it = plans.find(key);
    if (it != plans.end())
        return it->second;
    typename Fftw<T>::Plan plan = makePlan<T>(kind, n, howMany, inPlace);
    if (plan)
        plans.emplace(key, plan);
    return plan;
}

template Fftw<double>::Plan sharedPlan<double>(PlanKind, int, int, bool);
template Fftw<float>::Plan sharedPlan<float>(PlanKind, int, int, bool);

} // namespace mklorv
