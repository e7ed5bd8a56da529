// Sequences of kit calls as the filters make them, checked against direct references.
#include <mkl_orv/velk_cblas.h>
#include <mkl_orv/velk_vsl.h>

#include "Reference.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Block filtering by overlap-add: one task (automatic mode, full result) serves every channel
// and block; each result is added to the channel's state and the tail moves on to the next block.
TEST(CallerPattern, OverlapAddWithOneTaskEqualsTheJoinedConvolution)
{
    for (int blockLength : {7, 256}) {
        SCOPED_TRACE(testing::Message() << "blockLength=" << blockLength);
        const int numTaps = 129, order = numTaps - 1, blocks = 3, channels = 2;
        const std::vector<double> h = mkltest::randomReals(size_t(numTaps), 11);
        const std::vector<double> x = mkltest::randomReals(size_t(blockLength * blocks * channels), 12);
        VSLConvTaskPtr task = nullptr;
        ASSERT_EQ(Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_AUTO, blockLength, numTaps,
                                         order + blockLength), 0);
        std::vector<std::vector<double>> state(channels, std::vector<double>(size_t(order + blockLength), 0.0));
        std::vector<std::vector<double>> out(channels);
        std::vector<double> scratch(size_t(order + blockLength));
        for (int b = 0; b < blocks; ++b) {
            for (int c = 0; c < channels; ++c) {
                // Channels stored one after the other, blocks one after the other within a channel.
                const double* in = x.data() + size_t(c * blocks * blockLength + b * blockLength);
                ASSERT_EQ(Velk_vsldConvExec1D(task, in, 1, h.data(), 1, scratch.data(), 1), 0);
                for (size_t i = 0; i < scratch.size(); ++i)
                    state[size_t(c)][i] += scratch[i];
                out[size_t(c)].insert(out[size_t(c)].end(), state[size_t(c)].begin(),
                                      state[size_t(c)].begin() + blockLength);
            }
            for (auto& s : state) {
                for (int i = 0; i < order; ++i)
                    s[size_t(i)] = s[size_t(i + blockLength)];
                std::fill(s.begin() + order, s.end(), 0.0);
            }
        }
        EXPECT_EQ(Velk_vslConvDeleteTask(&task), 0);
        for (int c = 0; c < channels; ++c) {
            const std::vector<double> joined(x.begin() + c * blocks * blockLength,
                                             x.begin() + (c + 1) * blocks * blockLength);
            std::vector<double> want = mkltest::naiveConv(joined, h);
            want.resize(out[size_t(c)].size());
            EXPECT_LT(mkltest::maxAbsDiff(out[size_t(c)], want), 1e-12) << "channel " << c;
        }
    }
}

// A window filter with a linear-phase kernel: the direct convolution (start 0, result as long as
// the window, read from index numTaps on) and the Toeplitz product (beta 0, over a result that
// holds garbage) give the same samples.
TEST(CallerPattern, WindowConvolutionAndToeplitzProductAgree)
{
    const int numTaps = 33, samples = 40, channels = 3;
    std::vector<float> h(static_cast<size_t>(numTaps));
    const std::vector<double> r = mkltest::randomReals(size_t(numTaps), 21);
    for (int k = 0; k < numTaps; ++k)
        h[size_t(k)] = float(r[size_t(std::min(k, numTaps - 1 - k))]);
    const std::vector<double> xr = mkltest::randomReals(size_t((numTaps + samples) * channels), 22);
    const std::vector<float> x(xr.begin(), xr.end());

    // Convolution path: windows of numTaps + samples values.
    const int convLength = numTaps + samples;
    VSLConvTaskPtr task = nullptr;
    ASSERT_EQ(Velk_vslsConvNewTask1D(&task, VSL_CONV_MODE_DIRECT, numTaps, convLength, convLength), 0);
    const int start = 0;
    ASSERT_EQ(Velk_vslConvSetStart(task, &start), 0);
    std::vector<float> viaConv(size_t(samples * channels)), result(static_cast<size_t>(convLength));
    for (int c = 0; c < channels; ++c) {
        ASSERT_EQ(Velk_vslsConvExec1D(task, h.data(), 1, x.data() + c * convLength, 1, result.data(), 1), 0);
        for (int j = 0; j < samples; ++j)
            viaConv[size_t(c * samples + j)] = result[size_t(numTaps + j)];
    }
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), 0);

    // Matrix path: windows of numTaps + samples - 1 values, the last ones of the same data.
    const int matLength = numTaps + samples - 1;
    std::vector<float> window(size_t(matLength * channels));
    for (int c = 0; c < channels; ++c)
        for (int d = 0; d < matLength; ++d)
            window[size_t(c * matLength + d)] = x[size_t(c * convLength + 1 + d)];
    std::vector<float> T(size_t(samples * matLength), 0.0f);
    for (int m = 0; m < samples; ++m)
        for (int d = m; d < m + numTaps; ++d)
            T[size_t(d * samples + m)] = h[size_t(d - m)];
    std::vector<float> viaGemm(size_t(samples * channels), std::numeric_limits<float>::quiet_NaN());
    Velk_cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, samples, channels, matLength, 1.0f,
                     T.data(), samples, window.data(), matLength, 0.0f, viaGemm.data(), samples);

    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < samples; ++j) {
            double want = 0;
            for (int k = 0; k < numTaps; ++k)
                want += double(h[size_t(k)]) * double(x[size_t(c * convLength + numTaps + j - k)]);
            EXPECT_NEAR(viaConv[size_t(c * samples + j)], want, 1e-5);
            EXPECT_NEAR(viaGemm[size_t(c * samples + j)], want, 1e-5);
        }
}

} // namespace
