// Naive reference computations and random data for the maths-kit tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace mkltest {

using cd = std::complex<double>;

// The generator is local and seeded on each call, so equal n and seed rebuild the same input, with
// values in [-1, 1).
inline std::vector<double> randomReals(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(gen);
    return v;
}

inline std::vector<cd> randomComplex(size_t n, unsigned seed)
{
    const std::vector<double> r = randomReals(2 * n, seed);
    std::vector<cd> v(n);
    // Both parts come from one sequence: r[0] and r[1] make v[0], r[2] and r[3] make v[1].
    for (size_t i = 0; i < n; ++i)
        v[i] = cd(r[2 * i], r[2 * i + 1]);
    return v;
}

// sum_j x[j] exp(sign * 2 pi i j k / n), in long double.
inline std::vector<cd> naiveDft(const std::vector<cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cd> y(n);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> s = 0;
        for (size_t j = 0; j < n; ++j) {
            // The factor repeats every n steps, so reducing j * k first keeps the angle within one
            // turn and its rounding small: for n = 8, j = k = 7, 49 becomes 1.
            const long double a = sign * 2 * pi * (long double)((j * k) % n) / (long double)n;
            s += std::complex<long double>(x[j].real(), x[j].imag()) *
                 std::complex<long double>(std::cos(a), std::sin(a));
        }
        y[k] = cd(double(s.real()), double(s.imag()));
    }
    return y;
}

// Full linear convolution w[j] = sum_i x[i] y[j - i].
inline std::vector<double> naiveConv(const std::vector<double>& x, const std::vector<double>& y)
{
    // Lengths 3 and 2 give 4 entries. The size is unsigned, so at least one input must be
    // non-empty.
    std::vector<double> w(x.size() + y.size() - 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < y.size(); ++j)
            w[i + j] += x[i] * y[j];
    return w;
}

// The loop runs over a's size, so b needs at least as many elements; an empty a gives 0.
template <typename A, typename B>
double maxAbsDiff(const A& a, const B& b)
{
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, double(std::abs(a[i] - b[i])));
    return d;
}

} // namespace mkltest
