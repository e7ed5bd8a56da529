/*
 * Tests the one-dimensional convolution tasks against a directly computed full convolution. A
 * table of cases runs through one templated check in double and float, which builds strided
 * operands, creates a task, runs it and compares the chosen section of the result. Further tests
 * use one task repeatedly, provoke the error statuses, run tasks from several threads and change
 * the kernel between runs. Throughout, a task is created first, optionally given a start, executed
 * and then deleted, after which its handle is no longer accepted.
 */
#include <mkl_orv/velk_vsl.h>

#include "Reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shapes count elements and strides count the distance between them in the buffers. The start is
// the index in the full convolution that lands in z[0]; it may be negative or lie past the end.
struct Case {
    int mode;
    int xShape, yShape, zShape;
    int start;
    int xStride, yStride, zStride;
};

// z[k] = w[k + start] of the full convolution, zero outside it.
std::vector<double> expected(const Case& c, const std::vector<double>& x, const std::vector<double>& y)
{
    const std::vector<double> w = mkltest::naiveConv(x, y);
    std::vector<double> z(size_t(c.zShape), 0.0);
    for (int k = 0; k < c.zShape; ++k) {
        // With start -3, z[0] to z[2] stay zero and z[3] takes w[0]. With shapes 4 and 10 the full
        // result has 13 values, so a start of 20 leaves every element zero.
        const long j = long(k) + c.start;
        if (j >= 0 && j < long(w.size()))
            z[size_t(k)] = w[size_t(j)];
    }
    return z;
}

template <typename T>
void checkCase(const Case& c)
{
    const bool single = sizeof(T) == sizeof(float);
    SCOPED_TRACE(testing::Message() << "mode=" << c.mode << " x=" << c.xShape << " y=" << c.yShape
                                    << " z=" << c.zShape << " start=" << c.start << " strides="
                                    << c.xStride << "," << c.yStride << "," << c.zStride
                                    << " single=" << single);
    const std::vector<double> x = mkltest::randomReals(size_t(c.xShape), 5);
    const std::vector<double> y = mkltest::randomReals(size_t(c.yShape), 6);
    // The slots between strided elements hold 99, so a run that ignored a stride would pick up
    // values far from the expected ones.
    std::vector<T> xs(size_t(c.xShape * c.xStride), T(99)), ys(size_t(c.yShape * c.yStride), T(99));
    for (int i = 0; i < c.xShape; ++i)
        xs[size_t(i * c.xStride)] = T(x[size_t(i)]);
    for (int i = 0; i < c.yShape; ++i)
        ys[size_t(i * c.yStride)] = T(y[size_t(i)]);
    // Compare against the reference of the values as the task sees them.
    std::vector<double> xt(static_cast<size_t>(c.xShape)), yt(static_cast<size_t>(c.yShape));
    // The random doubles are rounded to T and widened again, so for float the comparison measures
    // the error of the convolution and not that of converting its input.
    for (int i = 0; i < c.xShape; ++i)
        xt[size_t(i)] = double(T(x[size_t(i)]));
    for (int i = 0; i < c.yShape; ++i)
        yt[size_t(i)] = double(T(y[size_t(i)]));
    const std::vector<double> want = expected(c, xt, yt);

    VSLConvTaskPtr task = nullptr;
    const int created = single ? Velk_vslsConvNewTask1D(&task, c.mode, c.xShape, c.yShape, c.zShape)
                               : Velk_vsldConvNewTask1D(&task, c.mode, c.xShape, c.yShape, c.zShape);
    ASSERT_EQ(created, VSL_STATUS_OK);
    // A zero start is not set, so those cases also check that a new task starts at 0.
    if (c.start != 0) {
        ASSERT_EQ(Velk_vslConvSetStart(task, &c.start), VSL_STATUS_OK);
    }
    const T sentinel = T(-77);
    std::vector<T> z(size_t(c.zShape * c.zStride), sentinel);
    int status;
    // The pointer types differ between the two calls, so the branch for the other precision must
    // be discarded at compile time; an ordinary condition would not compile.
    if constexpr (sizeof(T) == sizeof(float))
        status = Velk_vslsConvExec1D(task, xs.data(), c.xStride, ys.data(), c.yStride, z.data(), c.zStride);
    else
        status = Velk_vsldConvExec1D(task, xs.data(), c.xStride, ys.data(), c.yStride, z.data(), c.zStride);
    ASSERT_EQ(status, VSL_STATUS_OK);
    // No result element sums more products than the shorter operand has values, and the tolerance
    // follows the square root of that count. A shape of 1537 allows about 7.8e-5 in single and
    // 3.9e-11 in double precision.
    const double tol = (single ? 2e-6 : 1e-12) * std::sqrt(double(std::min(c.xShape, c.yShape)));
    for (int k = 0; k < c.zShape; ++k) {
        // A mismatch leaves only this helper, so the table loop goes on to the next case, and the
        // trace message tells which case failed.
        ASSERT_NEAR(double(z[size_t(k * c.zStride)]), want[size_t(k)], tol) << "k=" << k;
        // With a result stride of 4, slots 1 to 3 after each element must still hold the sentinel.
        for (int gap = 1; gap < c.zStride; ++gap)
            ASSERT_EQ(z[size_t(k * c.zStride + gap)], sentinel) << "between result elements";
    }
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), VSL_STATUS_OK);
    EXPECT_EQ(task, nullptr);
}

} // namespace

TEST(Conv, MatchesDirectConvolutionInEveryModeShapeAndStart)
{
    // Several rows cross an end of the full convolution. Shapes 3000 and 70 give 3069 values, so
    // start 2900 leaves 169 of them followed by 331 zeros, while start -300 puts 300 zeros before
    // the first value.
    const Case cases[] = {
        // Shapes of size 1, full results, odd and prime lengths.
        {VSL_CONV_MODE_DIRECT, 1, 1, 1, 0, 1, 1, 1},
        {VSL_CONV_MODE_AUTO, 1, 9, 9, 0, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 7, 13, 19, 0, 1, 1, 1},
        {VSL_CONV_MODE_DIRECT, 13, 7, 19, 0, 1, 1, 1},
        // Results longer than the full convolution are zero beyond it; starts cut and shift.
        {VSL_CONV_MODE_DIRECT, 5, 6, 14, 0, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 5, 6, 14, 0, 1, 1, 1},
        {VSL_CONV_MODE_DIRECT, 9, 40, 40, 4, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 9, 40, 40, 4, 1, 1, 1},
        {VSL_CONV_MODE_DIRECT, 4, 10, 8, -3, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 4, 10, 8, 20, 1, 1, 1},
        // Strides.
        {VSL_CONV_MODE_DIRECT, 6, 11, 16, 0, 2, 3, 2},
        {VSL_CONV_MODE_FFT, 6, 11, 16, 2, 3, 1, 4},
        // Overlap-add filtering of a block: data x, kernel y, full length, automatic mode.
        {VSL_CONV_MODE_AUTO, 256, 129, 384, 0, 1, 1, 1},
        // Window filtering: kernel x, data y, result as long as the data, direct.
        {VSL_CONV_MODE_DIRECT, 513, 769, 769, 0, 1, 1, 1},
        // Aligned display filtering: long kernels, start at the kernel's middle (FFT in auto).
        {VSL_CONV_MODE_AUTO, 1537, 4096, 4096, 768, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 769, 1021, 1021, 384, 1, 1, 1},
        // Whole signals: many overlap-add blocks (kernel x or y), starts inside the signal,
        // past its end and before it; vectorised direct sums with edges.
        {VSL_CONV_MODE_FFT, 100, 20000, 20099, 0, 1, 1, 1},
        {VSL_CONV_MODE_AUTO, 20000, 255, 20000, 127, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 5000, 64, 3000, 2500, 1, 2, 1},
        {VSL_CONV_MODE_FFT, 3000, 70, 500, 2900, 1, 1, 1},
        {VSL_CONV_MODE_FFT, 3000, 70, 600, -300, 1, 1, 1},
        {VSL_CONV_MODE_DIRECT, 31, 5000, 5030, 0, 1, 1, 1},
        {VSL_CONV_MODE_DIRECT, 5000, 31, 4000, 15, 2, 1, 3},
    };
    for (const Case& c : cases) {
        checkCase<double>(c);
        checkCase<float>(c);
    }
}

TEST(Conv, TaskIsReusedAcrossChannelsAndCalls)
{
    VSLConvTaskPtr task = nullptr;
    ASSERT_EQ(Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_AUTO, 3, 4, 6), VSL_STATUS_OK);
    const double kernel[3] = {1, 2, 3};
    const double channels[2][4] = {{1, 0, 0, 0}, {0, 1, 1, 0}};
    // For the second channel the kernel 1, 2, 3 meets two ones: z[2] is 2 + 1 = 3 and z[3] is 3 +
    // 2 = 5.
    const double want[2][6] = {{1, 2, 3, 0, 0, 0}, {0, 1, 3, 5, 3, 0}};
    // The second round repeats both channels, so anything a run left behind in the task would show
    // up as a wrong value.
    for (int round = 0; round < 2; ++round)
        for (int c = 0; c < 2; ++c) {
            double z[6];
            ASSERT_EQ(Velk_vsldConvExec1D(task, kernel, 1, channels[c], 1, z, 1), VSL_STATUS_OK);
            for (int k = 0; k < 6; ++k)
                EXPECT_DOUBLE_EQ(z[k], want[c][k]);
        }
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), VSL_STATUS_OK);
}

TEST(Conv, InvalidArgumentsGiveTheirStatus)
{
    // The handle starts as a non-null value that is no task, which lets the test see that a failed
    // creation resets it to null.
    VSLConvTaskPtr task = reinterpret_cast<VSLConvTaskPtr>(&task);
    EXPECT_EQ(Velk_vslsConvNewTask1D(&task, 3, 4, 4, 4), VSL_CC_ERROR_MODE);
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(Velk_vslsConvNewTask1D(&task, -1, 4, 4, 4), VSL_CC_ERROR_MODE);
    EXPECT_EQ(Velk_vslsConvNewTask1D(&task, 0, 0, 4, 4), VSL_CC_ERROR_XSHAPE);
    EXPECT_EQ(Velk_vsldConvNewTask1D(&task, 0, 4, -2, 4), VSL_CC_ERROR_YSHAPE);
    EXPECT_EQ(Velk_vsldConvNewTask1D(&task, 0, 4, 4, 0), VSL_CC_ERROR_ZSHAPE);
    EXPECT_EQ(Velk_vsldConvNewTask1D(nullptr, 0, 4, 4, 4), VSL_CC_ERROR_NULL_PTR);

    ASSERT_EQ(Velk_vslsConvNewTask1D(&task, VSL_CONV_MODE_DIRECT, 2, 2, 3), VSL_STATUS_OK);
    float xf[2] = {1, 1}, zf[3] = {5, 5, 5};
    double xd[2] = {1, 1}, zd[3] = {5, 5, 5};
    // The task was created for single precision, and the double-precision run must refuse it even
    // though its arguments are otherwise valid.
    EXPECT_EQ(Velk_vsldConvExec1D(task, xd, 1, xd, 1, zd, 1), VSL_CC_ERROR_PRECISION);
    EXPECT_EQ(Velk_vslsConvExec1D(task, nullptr, 1, xf, 1, zf, 1), VSL_CC_ERROR_X);
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 1, nullptr, 1, zf, 1), VSL_CC_ERROR_Y);
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 1, xf, 1, nullptr, 1), VSL_CC_ERROR_Z);
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 0, xf, 1, zf, 1), VSL_CC_ERROR_XSTRIDE);
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 1, xf, -1, zf, 1), VSL_CC_ERROR_YSTRIDE);
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 1, xf, 1, zf, 0), VSL_CC_ERROR_ZSTRIDE);
    // The refused start does not spoil the task: the valid run further down still succeeds and
    // begins at 0.
    EXPECT_EQ(Velk_vslConvSetStart(task, nullptr), VSL_CC_ERROR_START);
    for (float v : zf)
        EXPECT_EQ(v, 5.0f) << "a refused run writes nothing";
    EXPECT_EQ(Velk_vslsConvExec1D(task, xf, 1, xf, 1, zf, 1), VSL_STATUS_OK);
    // Two ones convolved with two ones give 1, 2, 1, so the middle element is 2.
    EXPECT_EQ(zf[1], 2.0f);

    // Deletion clears only the variable it is given, so this copy keeps the old handle value for
    // the checks on a deleted task.
    VSLConvTaskPtr stale = task;
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), VSL_STATUS_OK);
    EXPECT_EQ(task, nullptr);
    // Three cases are told apart: a null handle is accepted as nothing to do, a deleted handle is
    // a bad descriptor, and a null pointer to the handle is a null pointer error.
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), VSL_STATUS_OK) << "nothing to delete";
    EXPECT_EQ(Velk_vslConvDeleteTask(&stale), VSL_CC_ERROR_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_vslsConvExec1D(stale, xf, 1, xf, 1, zf, 1), VSL_CC_ERROR_BAD_DESCRIPTOR);
    const int start = 0;
    EXPECT_EQ(Velk_vslConvSetStart(stale, &start), VSL_CC_ERROR_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_vslsConvExec1D(nullptr, xf, 1, xf, 1, zf, 1), VSL_CC_ERROR_BAD_DESCRIPTOR);
    EXPECT_EQ(Velk_vslConvDeleteTask(nullptr), VSL_CC_ERROR_NULL_PTR);
}

TEST(Conv, TasksRunConcurrently)
{
    const std::vector<double> x = mkltest::randomReals(300, 1), y = mkltest::randomReals(700, 2);
    const std::vector<double> want = mkltest::naiveConv(x, y);
    // All threads add to this counter, so it is atomic; the verdict is drawn on the main thread
    // after they have finished.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                VSLConvTaskPtr task = nullptr;
                // Every thread cycles through the three modes, offset by its number, so different
                // modes run side by side.
                const int mode = (t + round) % 3;
                std::vector<double> z(want.size());
                // The chain stops at the first failing step, so a round counts as one failure at
                // most.
                if (Velk_vsldConvNewTask1D(&task, mode, 300, 700, int(z.size())) != 0 ||
                    Velk_vsldConvExec1D(task, x.data(), 1, y.data(), 1, z.data(), 1) != 0 ||
                    mkltest::maxAbsDiff(z, want) > 1e-10 || Velk_vslConvDeleteTask(&task) != 0)
                    ++failures;
            }
        });
    // The threads hold references to the operands, the reference result and the counter, so they
    // must be joined before the count is read and these locals go away.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// The kept spectrum of the shorter operand follows its values.
TEST(Conv, NewKernelValuesAreTransformedAgain)
{
    const int n = 4000, k = 90;
    VSLConvTaskPtr task = nullptr;
    ASSERT_EQ(Velk_vsldConvNewTask1D(&task, VSL_CONV_MODE_FFT, k, n, n + k - 1), VSL_STATUS_OK);
    const std::vector<double> x = mkltest::randomReals(size_t(n), 3);
    // The repeated seed runs the same kernel twice, where a kept spectrum is still right; the last
    // seed changes the values under the same task, where it no longer is.
    for (unsigned seed : {7u, 7u, 8u}) {
        // The kernel vector is built anew in each round, so its address says nothing about whether
        // the values are the same.
        std::vector<double> kernel = mkltest::randomReals(size_t(k), seed);
        if (seed == 8u)
            kernel[size_t(k - 1)] += 1.0; // one value changed
        const std::vector<double> want = mkltest::naiveConv(kernel, x);
        std::vector<double> z(size_t(n + k - 1));
        ASSERT_EQ(Velk_vsldConvExec1D(task, kernel.data(), 1, x.data(), 1, z.data(), 1), VSL_STATUS_OK);
        for (size_t j = 0; j < z.size(); ++j)
            ASSERT_NEAR(z[j], want[j], 1e-10) << seed << " " << j;
    }
    EXPECT_EQ(Velk_vslConvDeleteTask(&task), VSL_STATUS_OK);
}
