#include "SpanjoinFixture.h"

#include <testsupport/LogCapture.h>
#include <mkl_orv/velk_lapacke.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

TEST(SpanjoinWave, NegativeDominance)
{
    struct Case
    {
        std::vector<double> x;
        bool expected;
    };
    const Case cases[] = {
        {{0, -5, 0}, true},
        {{0, 5, 0}, false},
        {{1, 2, 3}, true}, // deviations -2/3, -1/3, 0
        {{}, true},
        {{4}, false}, // no deviation on either side
    };
    for (const Case& c : cases) {
        const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(c.x.data(), static_cast<Eigen::Index>(c.x.size()));
        EXPECT_EQ(spanjoin::isNegativeDominant(x), c.expected) << x.transpose();
    }
}

// The decision is that of the excursions taken one by one, for every length (odd and even), with
// the highest and the deepest excursion equal to the last bit (or one step of the sample apart),
// and with NaN samples.
TEST(SpanjoinWave, NegativeDominanceDecidesAsTheExcursionsTakenInOrder)
{
    auto excursion = [](const Eigen::VectorXd& x, Eigen::Index k) {
        const Eigen::Index n = x.size();
        return x[k - 1] - (x[0] + static_cast<double>(k) * (x[n - 1] - x[0]) / static_cast<double>(n));
    };
    auto stepwise = [&excursion](const Eigen::VectorXd& x) {
        double hi = 2.2250738585072014e-308;
        double lo = std::numeric_limits<double>::max();
        for (Eigen::Index k = 1; k <= x.size(); ++k) {
            hi = std::max(hi, excursion(x, k));
            lo = std::min(lo, excursion(x, k));
        }
        return std::fabs(lo) > hi;
    };
    std::uint32_t state = 777;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    int positives = 0, negatives = 0, ties = 0;
    for (int n = 1; n <= 40; ++n)
        for (int trial = 0; trial < 120; ++trial) {
            const bool wide = trial >= 60;
            // A sloped line with one bump up and one as deep down (every third a little more or less).
            Eigen::VectorXd x(n);
            const double slope = uniform() * 2.0 - 1.0;
            for (int k = 0; k < n; ++k)
                x[k] = slope * (k + 1) / n + 1e-3 * uniform();
            if (n > 4) {
                const int up = 2 + trial % (n - 3);
                const int down = 2 + (trial * 7 + 3) % (n - 3);
                if (up != down) {
                    x[up - 1] += 0.5 + uniform();
                    // As deep as the high one is high, then moved to the nearest sample (within
                    // 16 steps) whose excursion has the same magnitude to the last bit.
                    x[down - 1] = (x[down - 1] - excursion(x, down)) - excursion(x, up);
                    const double near = x[down - 1];
                    for (int step = 0; step <= 32 && -excursion(x, down) != excursion(x, up); ++step) {
                        x[down - 1] = near;
                        for (int i = 0; i < (step + 1) / 2; ++i)
                            x[down - 1] = std::nextafter(x[down - 1], step % 2 ? 1e300 : -1e300);
                    }
                    ties += -excursion(x, down) == excursion(x, up);
                    if (trial % 3 == 0)
                        x[down - 1] += (uniform() - 0.5) * 1e-2; // either side wins
                }
            }
            if (trial % 10 == 9)
                x[trial % n] = std::nan("");
            const bool expected = stepwise(x);
            (expected ? positives : negatives) += 1;
            spanjoin::setWideSums(wide);
            const bool got = spanjoin::isNegativeDominant(x);
            spanjoin::setWideSums(true);
            ASSERT_EQ(got, expected) << n << " " << trial << " " << wide << ": " << x.transpose();
        }
    EXPECT_GT(positives, 600);
    EXPECT_GT(negatives, 600);
    EXPECT_GT(ties, 2000);
}

class SpanjoinCommonWave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(h.init(), 0);
        m().eegWindow.setZero();
        m().refWindow.setZero();
    }
    Spanjoin& m() { return *h.module; }

    Spanjoin::VigilarSeg_Combined combined(int first, int last, std::vector<double> channels)
    {
        Spanjoin::VigilarSeg_Combined c;
        c.segment = h.segment(first, last, 1);
        c.segment.channels = std::move(channels);
        c.firstSample = first + 1;
        c.lastSample = last + 1;
        return c;
    }

    SpanjoinHarness h;
};

TEST_F(SpanjoinCommonWave, DurationAndAmplitude)
{
    Spanjoin::VigilarSeg_Combined c;
    c.segment.Begin = s_Cyple{10, 0, 256};
    c.segment.End = s_Cyple{10, 63, 256};
    c.segment.channels = {1, 2};
    m().commonWave = {1, -4, 2};
    m().channelWeights = Eigen::MatrixXd(4, 1);
    m().channelWeights << 0.5, -0.25, 3.0, 0.0; // column 3 is foreign and not counted
    m().potentialField.assign(6, 0.0);
    m().fillCombinedSegment(c);
    EXPECT_EQ(c.segment.Duration, std::vector<double>{0.25});
    EXPECT_EQ(c.segment.Amplitude, std::vector<double>{2.5});
    EXPECT_EQ(c.segment.Id, std::vector<double>{1});
    EXPECT_EQ(c.segment.TransMtx, (std::vector<double>{0.5, -0.25, 3.0, 0.0}));
    for (const auto* field : {&c.segment.isSpike, &c.segment.spikeType, &c.segment.plusWave, &c.segment.isNegative})
        EXPECT_EQ(*field, std::vector<double>{0.0});

    c.segment.PrincipalComponent.clear();
    EXPECT_EQ(m().calcAmplitude(c), -std::numeric_limits<double>::max());
}

// One own derivation with a zero-mean wave w; foreign derivations mix w with an orthogonal
// zero-mean z so that their correlation with the common wave is exactly the mixing cosine.
TEST_F(SpanjoinCommonWave, ForeignWeightsBelowTheLimitAreZeroed)
{
    const Eigen::Vector4d w(1, -3, 1, 1);     // negative-going
    const Eigen::Vector4d z(1, 0, -1, 0);     // orthogonal to w, zero mean
    const Eigen::Vector4d wn = w / w.norm(), zn = z / z.norm();
    auto mix = [&](double r) -> Eigen::Vector4d { return 7.0 * (r * wn + std::sqrt(1 - r * r) * zn); };
    m().eegWindow.block(200, 0, 4, 1) = w;
    m().eegWindow.block(200, 1, 4, 1) = mix(0.82);
    m().eegWindow.block(200, 2, 4, 1) = mix(0.79);
    m().eegWindow.block(200, 3, 4, 1) = mix(-0.9);
    auto s = combined(200, 203, {1});
    ASSERT_EQ(m().calcCommonWave(s, m().eegWindow.middleRows(200, 4)), 0);

    // Correlations are taken before the polarity is fixed; their common sign is open.
    EXPECT_NEAR(std::fabs(m().channelCorrelations[0]), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(m().channelCorrelations[1]), 0.82, 1e-12);
    EXPECT_NEAR(m().channelWeights(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(m().channelWeights(1, 0), 7.0 * 0.82 / w.norm(), 1e-12);
    EXPECT_EQ(m().channelWeights(2, 0), 0.0);
    EXPECT_NEAR(m().channelWeights(3, 0), -7.0 * 0.9 / w.norm(), 1e-12);
    ASSERT_EQ(m().commonWave.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(m().commonWave[static_cast<size_t>(k)], w[k], 1e-12);
}

TEST_F(SpanjoinCommonWave, PositiveWaveIsTurnedAndFieldFollowsTheReferentialShares)
{
    const Eigen::Vector4d w(-1, 3, -1, -1); // positive-going: turned
    m().eegWindow.block(50, 2, 4, 1) = w;
    m().refWindow.block(50, 0, 4, 1) = w.array() + 10.0; // offset removed by centring
    m().refWindow.block(50, 4, 4, 1) = -0.5 * w;
    auto s = combined(50, 53, {3});
    ASSERT_EQ(m().calcCommonWave(s, m().eegWindow.middleRows(50, 4)), 0);
    EXPECT_NEAR(m().channelWeights(2, 0), -1.0, 1e-12);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(m().commonWave[static_cast<size_t>(k)], -w[k], 1e-12);
    m().calcPotentialField(s, 50, 53);
    ASSERT_EQ(m().potentialField.size(), 6u);
    EXPECT_NEAR(m().potentialField[0], w.squaredNorm(), 1e-9);
    EXPECT_NEAR(m().potentialField[4], -0.5 * w.squaredNorm(), 1e-9);
    EXPECT_EQ(m().potentialField[1], 0.0);
}

TEST_F(SpanjoinCommonWave, FlatOrTooShortCombinedSegmentsAreSkipped)
{
    m().combinedSegments = {combined(100, 120, {1}), combined(300, 300, {2})};
    for (int k = 0; k < 21; ++k)
        m().eegWindow(100 + k, 0) = 5.0; // constant
    m().clusterCount = 2;
    m().processedFlags.setZero(2);
    m().processingOrder = {0, 1};
    vx::test::LogCapture log;
    EXPECT_EQ(m().processCombinedSegments(), 0);
    EXPECT_TRUE(m().outputSegments.empty());
    EXPECT_EQ(m().processedCount, 2);
    EXPECT_EQ(m().segmentCounter, 0);
    EXPECT_TRUE(log.contains("constant EEG", QtWarningMsg)) << log.joined().toStdString();
    EXPECT_TRUE(log.contains("combined segment of 1 rows", QtWarningMsg));
}

// A long two-derivation stretch: the decomposition keeps one left vector per singular value
// (not an L x L basis), and s1, u1 and v1 are those of a full decomposition within rounding,
// for more rows than columns and for fewer.
// One, two or three own derivations (the last through the full decomposition): the common wave
// is s1 u1 of the centred own excerpt and the own weights are v1, with their common sign.
TEST_F(SpanjoinCommonWave, CommonWaveIsTheLeadingTripletOfTheOwnDerivations)
{
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 4; ++c)
            m().eegWindow(300 + r, c) = std::sin(0.3 * r * (c + 1)) + 0.2 * c * std::cos(0.11 * r) + 0.05 * ((r * 7 + c) % 3);
    for (const std::vector<double>& own : {std::vector<double>{2}, {1, 2}, {1, 3, 4}}) {
        auto s = combined(300, 339, own);
        ASSERT_EQ(m().calcCommonWave(s, m().eegWindow.middleRows(300, 40)), 0);
        Eigen::MatrixXd a(40, static_cast<Eigen::Index>(own.size()));
        for (size_t j = 0; j < own.size(); ++j) {
            const auto col = m().eegWindow.block(300, static_cast<int>(own[j]) - 1, 40, 1);
            a.col(static_cast<Eigen::Index>(j)) = col.array() - col.mean();
        }
        const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const double s1 = svd.singularValues()[0];
        const Eigen::Map<const Eigen::VectorXd> wave(m().commonWave.data(), 40);
        const double sign = wave.dot(svd.matrixU().col(0)) < 0.0 ? -1.0 : 1.0;
        EXPECT_LT((wave - sign * s1 * svd.matrixU().col(0)).cwiseAbs().maxCoeff(), 1e-12 * s1) << own.size();
        for (size_t j = 0; j < own.size(); ++j)
            EXPECT_NEAR(m().channelWeights(static_cast<int>(own[j]) - 1, 0), sign * svd.matrixV()(static_cast<Eigen::Index>(j), 0),
                        1e-12)
                    << own.size();
    }
}

namespace {

std::vector<std::uint64_t> bitsOf(const std::vector<double>& x)
{
    std::vector<std::uint64_t> bits(x.size());
    std::memcpy(bits.data(), x.data(), x.size() * sizeof(double));
    return bits;
}

// The emitted segment as the module's Eigen expressions give it from the combined rows packed
// column after column: wave, weights, potential field and amplitude.
struct Emitted
{
    std::vector<double> wave, weights, field, amplitude;
};

Emitted eigenExpressions(Spanjoin& j, int first, int rows, const std::vector<double>& channels)
{
    const int C = j.eegChannelCount;
    const Eigen::Index L = rows;
    Eigen::VectorXd storage(L * C);
    Eigen::Map<Eigen::MatrixXd> packed(storage.data(), L, C);
    packed = j.eegWindow.middleRows(first, L);
    const Eigen::Ref<const Eigen::MatrixXd> excerpt = packed;
    std::vector<bool> own(static_cast<size_t>(C), false);
    for (double ch : channels)
        own[static_cast<size_t>(ch) - 1] = true;
    const int m = static_cast<int>(std::count(own.begin(), own.end(), true));
    Eigen::MatrixXd centred(L, C), ownCentred(L, m);
    for (int c = 0, k = 0; c < C; ++c) {
        centred.col(c) = excerpt.col(c).array() - excerpt.col(c).sum() / static_cast<double>(L);
        if (own[static_cast<size_t>(c)])
            ownCentred.col(k++) = centred.col(c);
    }
    double s1 = 0.0;
    Eigen::VectorXd u1, v1;
    if (!spanjoin::leadingSingularTriplet(ownCentred, s1, u1, v1)) {
        j.svdInput = ownCentred;
        EXPECT_EQ(j.svds(), 0);
        s1 = j.firstSingularValue;
        u1 = j.unitWave;
        v1 = j.firstRightVector;
    }
    Eigen::MatrixXd weights;
    weights.noalias() = centred.transpose() * u1;
    weights /= s1;
    Eigen::VectorXd wave;
    wave.noalias() = ownCentred * v1;
    wave /= s1;
    const double q = std::max(static_cast<double>(L - 1), 1.0);
    const double varU = wave.squaredNorm() / q;
    std::vector<double> r(static_cast<size_t>(C));
    double limit = std::numeric_limits<double>::max();
    for (int c = 0; c < C; ++c) {
        r[static_cast<size_t>(c)] = centred.col(c).dot(wave) / q / std::sqrt(centred.col(c).squaredNorm() / q * varU);
        if (own[static_cast<size_t>(c)] && !std::isnan(r[static_cast<size_t>(c)]))
            limit = std::min(limit, std::fabs(r[static_cast<size_t>(c)]));
    }
    limit = std::min(limit, 0.8);
    for (int c = 0; c < C; ++c)
        if (!own[static_cast<size_t>(c)] && std::fabs(r[static_cast<size_t>(c)]) < limit)
            weights(c, 0) = 0.0;
    if (!spanjoin::isNegativeDominant(wave)) {
        wave = -wave;
        weights = -weights;
    }
    Emitted e;
    e.wave.assign(wave.data(), wave.data() + L);
    for (double& v : e.wave)
        v *= s1;
    e.weights.assign(weights.data(), weights.data() + C);
    const Eigen::Map<const Eigen::VectorXd> w(e.wave.data(), L);
    for (int k = 0; k < j.refChannelCount; ++k) {
        const double mean = j.refWindow.block(first, k, L, 1).sum() / L;
        e.field.push_back(-(j.refWindow.col(k).segment(first, L).array() - mean).matrix().dot(w));
    }
    double largest = 0.0, lowest = std::numeric_limits<double>::max();
    for (int c = 0; c < C; ++c)
        if (own[static_cast<size_t>(c)])
            largest = std::max(largest, std::fabs(e.weights[static_cast<size_t>(c)]));
    for (double v : e.wave)
        lowest = std::min(lowest, largest * v);
    e.amplitude = {std::min(largest * e.wave.front(), largest * e.wave.back()) - lowest};
    return e;
}

} // namespace

// The sums run in the order of the Eigen expressions over the combined rows packed column after
// column, whatever the rows' length and position in the window: the emitted segment is theirs
// bit for bit, for one own derivation, two (side by side or apart), three and four (through the
// full decomposition), with a flat foreign derivation and with zeros of either sign.
TEST_F(SpanjoinCommonWave, EmittedSegmentIsThatOfThePackedExpressionsBitForBit)
{
    std::uint32_t state = 99;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    const std::vector<std::vector<double>> ownSets = {{1}, {4}, {1, 2}, {2, 4}, {1, 3, 4}, {1, 2, 3, 4}};
    int cases = 0;
    for (const bool wide : {false, true}) {
        spanjoin::setWideSums(wide);
        for (const int rows : {2, 3, 4, 5, 6, 7, 9, 40, 161, 200})
            for (const int first : {100, 101})
                for (size_t set = 0; set < ownSets.size(); ++set) {
                    for (int r = 0; r < 300; ++r) {
                        const double base = std::sin(0.05 * r + static_cast<double>(set)) + 0.3 * uniform();
                        for (int c = 0; c < 4; ++c)
                            m().eegWindow(r, c) = (c % 2 ? -0.7 : 1.2) * base + 0.5 * uniform() + 100.0 * c;
                        for (int k = 0; k < 6; ++k)
                            m().refWindow(r, k) = (k - 2.5) * base + uniform() + 50.0;
                    }
                    if (set == 2)
                        m().eegWindow.col(3).setConstant(7.0); // correlates with nothing
                    if (rows > 5) {
                        m().eegWindow(first + 3, 0) = -0.0;
                        m().refWindow(first + 4, 1) = -0.0;
                    }
                    const std::vector<double>& own = ownSets[set];
                    m().combinedSegments = {combined(first, first + rows - 1, own)};
                    m().clusterCount = 1;
                    m().processedFlags.setZero(1);
                    m().processingOrder = {0};
                    m().outputSegments.clear();
                    ASSERT_EQ(m().processCombinedSegments(), 0);
                    ASSERT_EQ(m().outputSegments.size(), 1u) << rows << " " << first << " " << set << " " << wide;
                    const VigilarSeg& out = m().outputSegments.front();
                    const Emitted e = eigenExpressions(m(), first, rows, own);
                    const std::string where = std::to_string(rows) + " " + std::to_string(first) + " " + std::to_string(set) + (wide ? " wide" : "");
                    EXPECT_EQ(bitsOf(out.PrincipalComponent), bitsOf(e.wave)) << where;
                    EXPECT_EQ(bitsOf(out.TransMtx), bitsOf(e.weights)) << where;
                    EXPECT_EQ(bitsOf(out.PotentialField), bitsOf(e.field)) << where;
                    EXPECT_EQ(bitsOf(out.Amplitude), bitsOf(e.amplitude)) << where;
                    ++cases;
                }
    }
    spanjoin::setWideSums(true);
    EXPECT_EQ(cases, 240);
}

// The lowest product passes over NaN and, of zeros, keeps the first one's sign, as one by one.
TEST_F(SpanjoinCommonWave, AmplitudeTakesTheProductsInOrder)
{
    const double nan = std::nan("");
    struct Case
    {
        std::vector<double> wave;
        double amplitude;
    };
    const Case cases[] = {
        {{1, nan, -2, nan, 3}, 3.0},
        {{2, 0.0, -0.0, 3, -0.0}, -0.0}, // -0 - (+0): the first zero is +0
        {{2, -0.0, 0.0, 3, 0.0}, 0.0},
        {{4, 1, -1.5, 2, 0.5, 7}, 5.5},
        {{5, 3, 2, 6, 9, -0.0, 8, 1, 0.0, 4, -0.0}, 0.0}, // -0 - (-0)
        {{-0.0, 3, 2, 6, 9, 0.0, 8, 1, 4, 0.0}, 0.0},
    };
    for (const bool wide : {false, true})
        for (const Case& c : cases) {
            Spanjoin::VigilarSeg_Combined s;
            s.segment.channels = {1};
            s.segment.TransMtx = {-1.0, 9.0, 0.0, 0.0}; // only the own weight's size counts
            s.segment.PrincipalComponent = c.wave;
            spanjoin::setWideSums(wide);
            const double a = m().calcAmplitude(s);
            spanjoin::setWideSums(true);
            EXPECT_EQ(a, c.amplitude) << c.wave.size() << " " << wide;
            EXPECT_EQ(std::signbit(a), std::signbit(c.amplitude)) << c.wave.size() << " " << wide;
        }
}

TEST_F(SpanjoinCommonWave, DecompositionKeepsOnlyTheLeftVectorsOfItsSingularValues)
{
    for (const auto& [rows, cols] : {std::pair<int, int>{300, 2}, {2, 3}, {5, 1}}) {
        Eigen::MatrixXd x(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                x(r, c) = std::sin(0.07 * r * (c + 1) + c) + 0.1 * ((r * 7 + c * 3) % 5);
        m().svdInput = x;
        ASSERT_EQ(m().svds(), 0);
        const int k = std::min(rows, cols);
        EXPECT_EQ(m().svdU.rows(), rows);
        EXPECT_EQ(m().svdU.cols(), k) << rows << " x " << cols;

        const Eigen::JacobiSVD<Eigen::MatrixXd> full(x, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const double s1 = full.singularValues()[0];
        EXPECT_NEAR(m().firstSingularValue, s1, 1e-12 * s1);
        // Singular vectors are defined up to their common sign.
        const double sign = m().unitWave.dot(full.matrixU().col(0)) < 0 ? -1.0 : 1.0;
        EXPECT_LT((m().unitWave - sign * full.matrixU().col(0)).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_LT((m().firstRightVector - sign * full.matrixV().col(0)).cwiseAbs().maxCoeff(), 1e-12);
    }
}

// The leading triplet of one or two columns against LAPACK's full decomposition (the path it
// replaces): s1 within 8 L eps of LAPACK's, u1 and v1 within 8 L eps s1 / (s1 - s2), from rank
// one to independent columns, with the sign LAPACK gives a single column. Shapes and values it does
// not take are refused.
TEST(SpanjoinWave, LeadingSingularTripletMatchesTheFullDecomposition)
{
    std::uint32_t state = 4242;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    const double eps = std::numeric_limits<double>::epsilon();
    for (int rows : {2, 3, 5, 17, 64, 130, 401})
        for (int cols : {1, 2})
            for (double noise : {0.0, 1e-9, 1e-3, 0.1, 1.0, 10.0})
                for (int trial = 0; trial < 8; ++trial) {
                    Eigen::MatrixXd a(rows, cols);
                    const double scale = std::pow(10.0, trial % 5 - 2);
                    for (int i = 0; i < rows; ++i) {
                        a(i, 0) = scale * uniform();
                        if (cols == 2)
                            a(i, 1) = (trial % 2 ? -0.7 : 1.3) * a(i, 0) + noise * scale * uniform();
                    }
                    Eigen::MatrixXd work = a, u(rows, cols), vt(cols, cols);
                    Eigen::VectorXd s(cols), superb(cols);
                    ASSERT_EQ(Velk_LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', rows, cols, work.data(), rows, s.data(),
                                                  u.data(), rows, vt.data(), cols, superb.data()),
                              0);
                    double s1 = 0.0;
                    Eigen::VectorXd u1, v1;
                    ASSERT_TRUE(spanjoin::leadingSingularTriplet(a, s1, u1, v1)) << rows << " " << cols;
                    {
                        // Two or four doubles a step: the same sums.
                        double narrowS1 = 0.0;
                        Eigen::VectorXd narrowU1, narrowV1;
                        spanjoin::setWideSums(false);
                        ASSERT_TRUE(spanjoin::leadingSingularTriplet(a, narrowS1, narrowU1, narrowV1));
                        spanjoin::setWideSums(true);
                        EXPECT_EQ(std::memcmp(&narrowS1, &s1, sizeof s1), 0) << rows << " " << cols;
                        EXPECT_EQ(narrowU1, u1);
                        EXPECT_EQ(narrowV1, v1);
                    }
                    ASSERT_EQ(u1.size(), rows);
                    ASSERT_EQ(v1.size(), cols);
                    const double sign = v1.dot(vt.row(0).transpose()) < 0.0 ? -1.0 : 1.0;
                    if (cols == 1) {
                        EXPECT_EQ(v1[0], vt(0, 0)) << rows << " " << trial;
                    }
                    const double sBound = 8.0 * rows * eps * s[0];
                    EXPECT_LE(std::fabs(s1 - s[0]), sBound) << rows << " " << cols << " " << noise;
                    const double gap = cols == 2 ? s[0] - s[1] : s[0];
                    const double vecBound = 8.0 * rows * eps * s[0] / gap;
                    const double du = (sign * u1 - u.col(0)).lpNorm<Eigen::Infinity>();
                    const double dv = (sign * v1 - vt.row(0).transpose()).lpNorm<Eigen::Infinity>();
                    EXPECT_LE(du, vecBound) << rows << " " << cols << " " << noise;
                    EXPECT_LE(dv, vecBound) << rows << " " << cols << " " << noise;
                }

    double s1 = 0.0;
    Eigen::VectorXd u1, v1;
    const double inf = std::numeric_limits<double>::infinity();
    Eigen::MatrixXd three = Eigen::MatrixXd::Ones(4, 3), wide = Eigen::MatrixXd::Ones(1, 2);
    Eigen::MatrixXd zero = Eigen::MatrixXd::Zero(5, 2), huge = Eigen::MatrixXd::Constant(5, 1, 1e160);
    Eigen::MatrixXd tiny = Eigen::MatrixXd::Constant(5, 2, 1e-110), nan = Eigen::MatrixXd::Ones(5, 2);
    Eigen::MatrixXd infinite = Eigen::MatrixXd::Ones(5, 1);
    nan(3, 1) = std::nan("");
    infinite(4, 0) = inf;
    for (const Eigen::MatrixXd* refused : {&three, &wide, &zero, &huge, &tiny, &nan, &infinite})
        EXPECT_FALSE(spanjoin::leadingSingularTriplet(*refused, s1, u1, v1)) << *refused;
}
