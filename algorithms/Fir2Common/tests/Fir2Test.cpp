/*
 * Checks fir2 against a second, slower evaluation of the same design. reference rebuilds grid and
 * taps with plain cosine sums, maxDifference compares two tap sets, and response measures the gain
 * of finished taps. The tests cover grid size, symmetry, the raised order, each refusal message
 * and the float form.
 */
#include <fir2common/Fir2Common.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The design evaluated directly: the grid response H (interpolated, delayed by order / 2) is
// turned into taps by the inverse DFT written out as a sum over the Hermitian spectrum, and
// windowed. Independent of the maths kit.
std::vector<double> reference(int order, const std::vector<double>& f, const std::vector<double>& m, int npt)
{
    // The order is taken as given, without the raise of fir2, so callers pass an even order or a
    // last magnitude of 0.
    const int N = order + 1;
    const int lap = npt / 25;
    std::vector<double> grid(static_cast<size_t>(npt + 2), 0.0);
    grid[0] = m[0];
    int nb = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        int ne;
        if (f[i + 1] == f[i]) {
            nb -= lap / 2;
            ne = nb + lap;
        } else {
            // The last segment ends at f = 1, hence at index npt: floor(513 * 1) - 1 = 512 for npt
            // = 512.
            ne = static_cast<int>(std::floor((npt + 1) * f[i + 1])) - 1;
        }
        for (int j = nb; j <= ne; ++j) {
            const double inc = ne == nb ? 0.0 : double(j - nb) / (ne - nb);
            grid[static_cast<size_t>(j)] = (1 - inc) * m[i] + inc * m[i + 1];
        }
        nb = ne + 1;
    }
    std::vector<double> b(static_cast<size_t>(N));
    for (int n = 0; n < N; ++n) {
        // The points 0 and npt occur once in the full spectrum of 2 * npt points. The others occur
        // as conjugate pairs, so they count twice and their sum reduces to a cosine.
        double sum = grid[0];
        for (int k = 1; k < npt; ++k)
            sum += 2.0 * grid[static_cast<size_t>(k)] * std::cos(kPi * k * (n - order / 2.0) / npt);
        sum += grid[static_cast<size_t>(npt)] * std::cos(kPi * (n - order / 2.0));
        const double w = 0.54 - 0.46 * std::cos(2 * kPi * n / (N - 1));
        b[static_cast<size_t>(n)] = sum / (2.0 * npt) * w;
    }
    return b;
}

double maxDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    // Vectors of different length start at 1e9, so a wrong tap count fails an upper tolerance even
    // if the shared taps agree.
    double d = a.size() == b.size() ? 0.0 : 1e9;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// Magnitude of the frequency response at one frequency, on the scale of fir2 where 1 is half the
// sampling rate.
double response(const std::vector<double>& b, double normalised)
{
    std::complex<double> sum = 0;
    for (size_t n = 0; n < b.size(); ++n)
        sum += b[n] * std::polar(1.0, -kPi * normalised * static_cast<double>(n));
    return std::abs(sum);
}

} // namespace

// The cases sit on both sides of the change in grid size. The expected npt is written out rather
// than computed, so a change of the grid rule in fir2 shows up here.
TEST(Fir2, DesignsMatchTheDirectEvaluationOnTheirGrids)
{
    struct Case
    {
        int order;
        std::vector<double> f, m;
        int npt;
    };
    const std::vector<Case> cases = {
        {40, {0, 0.3, 0.4, 1}, {1, 1, 0, 0}, 512},
        {1022, {0, 0.1, 0.2, 1}, {0, 1, 1, 0}, 512},      // N = 1023: grid of 512
        {1023, {0, 0.1, 0.2, 1}, {0, 1, 1, 0}, 1024},     // N = 1024: grid of 1024
        {60, {0, 0.5, 0.5, 1}, {1, 1, 0, 0}, 512},        // a step: lap points centred on 0.5
        {33, {0, 0.2, 1}, {1, 0.5, 0}, 512},              // odd order kept with a zero last magnitude
    };
    for (const Case& c : cases) {
        std::vector<double> b;
        QString error;
        ASSERT_EQ(Fir2Common::fir2(c.order, c.f, c.m, b, error), 0) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        ASSERT_EQ(b.size(), static_cast<size_t>(c.order + 1));
        EXPECT_LT(maxDifference(b, reference(c.order, c.f, c.m, c.npt)), 1e-12) << c.order;
        // Tap n must equal tap order - n, which is what gives the filter its linear phase.
        for (size_t n = 0; n < b.size(); ++n)
            EXPECT_NEAR(b[n], b[b.size() - 1 - n], 1e-12) << c.order << " " << n;
    }
    // The grid size matters: order 1023 on a 512-point grid would be another filter.
    std::vector<double> b;
    QString error;
    ASSERT_EQ(Fir2Common::fir2(1023, {0, 0.1, 0.2, 1}, {0, 1, 1, 0}, b, error), 0);
    EXPECT_GT(maxDifference(b, reference(1023, {0, 0.1, 0.2, 1}, {0, 1, 1, 0}, 512)), 1e-6);
}

TEST(Fir2, LowPassResponseAndOrderRaise)
{
    std::vector<double> b;
    QString error;
    ASSERT_EQ(Fir2Common::fir2(128, {0, 0.2, 0.3, 1}, {1, 1, 0, 0}, b, error), 0);
    // 0 and 0.1 lie inside the pass band that ends at 0.2, and 0.5 lies well inside the stop band
    // that begins at 0.3.
    EXPECT_NEAR(response(b, 0.0), 1.0, 0.01);
    EXPECT_NEAR(response(b, 0.1), 1.0, 0.01);
    EXPECT_LT(response(b, 0.5), 0.01);
    // Odd order with a non-zero last magnitude: raised to 2 (three taps).
    ASSERT_EQ(Fir2Common::fir2(1, {0, 1}, {1, 1}, b, error), 0);
    EXPECT_EQ(b.size(), 3u);
}

// Each input passes the checks that come before the one it is meant to trip. The last two place a
// step at 0 and at 1, where the lap would run off the grid.
TEST(Fir2, Refusals)
{
    struct Case
    {
        int order;
        std::vector<double> f, m;
        const char* message;
    };
    const std::vector<Case> cases = {
        {0, {0, 1}, {1, 1}, "Filter order (input) must be at least 1"},
        {10, {0, 0.5, 1}, {1, 1}, "Freq and Magnitudes vectors must have the same size"},
        {10, {0}, {1}, "At least 2 frequency points must be defined"},
        {10, {0.1, 1}, {1, 1}, "The first frequency must be 0"},
        {10, {0, 0.9}, {1, 1}, "The last (normalized) frequency must be 1"},
        {10, {0, 0.3, 0.2, 1}, {1, 1, 0, 0}, "Frequencies must be non-decreasing"},
        {10, {0, 0, 1}, {1, 0, 0}, "Too abrupt an amplitude change near end of frequency interval"},
        {10, {0, 1, 1}, {1, 1, 0}, "Too abrupt an amplitude change near end of frequency interval"},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that the test shows a refusal clearing the double vector.
        std::vector<double> b = {9.0};
        QString error;
        EXPECT_EQ(Fir2Common::fir2(c.order, c.f, c.m, b, error), -1) << c.message;
        EXPECT_EQ(error, QString::fromLatin1(c.message));
        EXPECT_TRUE(b.empty());
        std::vector<float> kept = {1.5f, 2.5f};
        EXPECT_EQ(Fir2Common::fir2(c.order, c.f, c.m, kept, error), -1);
        EXPECT_EQ(kept, (std::vector<float>{1.5f, 2.5f})); // the float form leaves it as it was
    }
}

TEST(Fir2, FloatFormStoresTheDoubleDesign)
{
    std::vector<double> d;
    // Starts with one element, so the size check below also proves that the float form resizes its
    // output.
    std::vector<float> f = {7.0f};
    QString error;
    ASSERT_EQ(Fir2Common::fir2(20, {0, 0.4, 0.5, 1}, {1, 1, 0, 0}, d, error), 0);
    ASSERT_EQ(Fir2Common::fir2(20, {0, 0.4, 0.5, 1}, {1, 1, 0, 0}, f, error), 0);
    ASSERT_EQ(f.size(), d.size());
    // Exact equality is intended: the float form runs the same design and then only narrows each
    // tap.
    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(f[i], static_cast<float>(d[i]));
}
