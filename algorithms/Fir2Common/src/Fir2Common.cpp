/*
 * Turns a piecewise-linear magnitude response into windowed symmetric taps. The double form of
 * fir2 checks its arguments, samples the response on a half-spectrum grid, adds the phase of a
 * half-order delay and mirrors the result. inverseTransform then yields the taps, which are cut to
 * length and windowed; the float form only converts that result.
 */
#include <fir2common/Fir2Common.h>

#include <mkl_orv/velk_dfti.h>

#include <cmath>
#include <complex>

namespace Fir2Common {

namespace {

constexpr double kPi = 3.14159265358979323846;

int fail(QString& error, const char* text)
{
    error = QString::fromLatin1(text);
    return -1;
}

// Backward DFT of length n with scale 1/n, out of place. false when the kit refuses.
bool inverseTransform(std::vector<std::complex<double>>& in, std::vector<std::complex<double>>& out)
{
    const long n = static_cast<long>(in.size());
    DFTI_DESCRIPTOR_HANDLE handle = nullptr;
    bool ok = Velk_DftiCreateDescriptor(&handle, DFTI_DOUBLE, DFTI_COMPLEX, 1, n) == DFTI_NO_ERROR
        && Velk_DftiSetValueInt(handle, DFTI_PLACEMENT, DFTI_NOT_INPLACE) == DFTI_NO_ERROR
        && Velk_DftiSetValueDouble(handle, DFTI_BACKWARD_SCALE, 1.0 / static_cast<double>(n)) == DFTI_NO_ERROR
        && Velk_DftiCommitDescriptor(handle) == DFTI_NO_ERROR
        && Velk_DftiComputeBackward(handle, in.data(), out.data()) == DFTI_NO_ERROR;
    // The free comes first in the expression, so the handle is released even when an earlier step
    // failed, and a failed free also counts as failure.
    if (handle != nullptr)
        ok = Velk_DftiFreeDescriptor(&handle) == DFTI_NO_ERROR && ok;
    return ok;
}

} // namespace

int fir2(int order, const std::vector<double>& f, const std::vector<double>& m, std::vector<double>& coefficients,
         QString& error)
{
    // Cleared before the checks so that each early return leaves it empty; f and m must therefore
    // not be the same vector as coefficients.
    coefficients.clear();
    error.clear();
    if (order < 1)
        return fail(error, "Filter order (input) must be at least 1");
    if (f.size() != m.size())
        return fail(error, "Freq and Magnitudes vectors must have the same size");
    if (f.size() < 2)
        return fail(error, "At least 2 frequency points must be defined");
    if (f.front() != 0.0)
        return fail(error, "The first frequency must be 0");
    if (f.back() != 1.0)
        return fail(error, "The last (normalized) frequency must be 1");
    // Written as a negated comparison so that a NaN frequency is refused too.
    for (size_t i = 1; i < f.size(); ++i)
        if (!(f[i] >= f[i - 1]))
            return fail(error, "Frequencies must be non-decreasing");
    // The grid grows with the order; beyond this it would not fit in memory.
    if (order > (1 << 24))
        return fail(error, "Filter order (input) is too large");

    // Symmetric taps of odd order force a zero at half the sampling rate, so a non-zero last
    // magnitude needs an even order.
    if (m.back() != 0.0 && order % 2 == 1)
        ++order;
    const int N = order + 1;
    const int npt = N < 1024 ? 512 : 1 << static_cast<int>(std::ceil(std::log(static_cast<double>(N)) / std::log(2.0)));

    std::vector<double> w(static_cast<size_t>(N));
    // Running to (N + 1) / 2 includes the middle tap of an odd N: for N = 3 the window is 0.08, 1,
    // 0.08.
    for (int i = 0; i < (N + 1) / 2; ++i) {
        w[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2.0 * kPi * i / (N - 1));
        w[static_cast<size_t>(N - 1 - i)] = w[static_cast<size_t>(i)];
    }

    const int lap = npt / 25;
    std::vector<std::complex<double>> H(static_cast<size_t>(2 * npt), 0.0);
    H[0] = m.front();
    int nb = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        const double df = f[i + 1] - f[i];
        if (df < 0)
            return fail(error, "Frequencies must be non-decreasing");
        int ne;
        // A step steps back over points already written and ramps across them: with npt = 512 and
        // a step at 0.5, nb goes from 256 to 246 and ne is 266.
        if (std::fabs(df) < 1e-14) {
            nb = nb - lap / 2;
            ne = nb + lap;
        } else {
            ne = static_cast<int>(std::floor((npt + 1) * f[i + 1])) - 1;
        }
        // A step at 0 gives nb = -10 for npt = 512, one at 1 gives ne = 523; both would leave the
        // half spectrum.
        if (nb < 0 || ne > npt + 1)
            return fail(error, "Too abrupt an amplitude change near end of frequency interval");
        for (int j = nb; j <= ne; ++j) {
            const double inc = ne == nb ? 0.0 : static_cast<double>(j - nb) / (ne - nb);
            H[static_cast<size_t>(j)] = (1.0 - inc) * m[i] + inc * m[i + 1];
        }
        nb = ne + 1;
    }
    const double half = order / 2.0;
    for (int k = 0; k <= npt; ++k)
        H[static_cast<size_t>(k)] *= std::polar(1.0, -kPi * half * k / npt);
    // The conjugate mirror makes the inverse transform real, which is why only real parts are kept
    // below.
    for (int k = npt + 1; k < 2 * npt; ++k)
        H[static_cast<size_t>(k)] = std::conj(H[static_cast<size_t>(2 * npt - k)]);

    std::vector<std::complex<double>> h(H.size());
    if (!inverseTransform(H, h))
        return fail(error, "The inverse transform of the maths kit failed");
    coefficients.resize(static_cast<size_t>(N));
    for (int n = 0; n < N; ++n)
        coefficients[static_cast<size_t>(n)] = h[static_cast<size_t>(n)].real() * w[static_cast<size_t>(n)];
    return 0;
}

int fir2(int order, const std::vector<double>& f, const std::vector<double>& m, std::vector<float>& coefficients,
         QString& error)
{
    std::vector<double> designed;
    const int rc = fir2(order, f, m, designed, error);
    if (rc == 0) {
        coefficients.resize(designed.size());
        for (size_t i = 0; i < designed.size(); ++i)
            coefficients[i] = static_cast<float>(designed[i]);
    }
    return rc;
}

} // namespace Fir2Common
