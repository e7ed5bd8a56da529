/*
 * Checks the XML coefficient reader and the FIR and IIR filters that load their taps through it. A
 * test builds a small coefficient file from nested string helpers, saves it in a temporary
 * directory and initialises a filter from the path, a filter type, the block length and the cycle
 * duration. It then feeds matrices with one row per sample and one column per channel: calculate
 * filters a block, cyclic ends the cycle. Filters carry history from block to block, so the order
 * of these calls decides the results. Outputs are compared with hand-traced numbers or with slower
 * reference sums, and random input comes from fixed seeds, so a failure repeats.
 */
#include <flowbase/Profiler.h>
#include <flowbase/VelkFIRFilter.h>
#include <flowbase/VelkIIRFilter.h>

#include <testsupport/LogCapture.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using R = Rational::Rational<int>;

namespace {

// <Numerator> or <Denominator> with one <c Idx=..> per value.
QString list(const char* tag, const std::vector<double>& v)
{
    QString s = QStringLiteral("<%1>").arg(QLatin1String(tag));
    // Idx counts from 1, and 17 significant digits let each double come back from the text
    // unchanged. Two values {1, 2} give entries with Idx 1 and 2.
    for (std::size_t i = 0; i < v.size(); ++i)
        s += QStringLiteral("<c Idx=\"%1\">%2</c>").arg(i + 1).arg(v[i], 0, 'g', 17);
    return s + QStringLiteral("</%1>").arg(QLatin1String(tag));
}

// An empty den leaves the Denominator element out altogether instead of writing an empty one,
// which is how FIR sets are made. Both lists are written in the order given.
QString set(double rate, const std::vector<double>& num, const std::vector<double>& den = {})
{
    return QStringLiteral("<Set SamplingRate=\"%1\">").arg(rate, 0, 'g', 17) + list("Numerator", num)
        + (den.empty() ? QString() : list("Denominator", den)) + QStringLiteral("</Set>");
}

// sets goes in as it is, so several set() results can be joined to put more than one sampling rate
// under the same filter type. The class name fills both the opening and the closing tag.
QString element(const char* cls, const QString& type, const QString& sets)
{
    return QStringLiteral("<%1 FilterType=\"%2\">%3</%1>").arg(QLatin1String(cls), type, sets);
}

// Fixture that owns the coefficient files. GoogleTest builds a new instance for each test, so the
// directory and the counter start fresh and no file is shared between tests.
class FilterFiles : public ::testing::Test
{
protected:
    // Wraps body in the root element, saves it and returns the path. The QFile is closed, and so
    // flushed, by its destructor before the caller can use the path. A different root gives a file
    // that the schema rejects.
    QString write(const QString& body, const QString& root = QStringLiteral("FilterCoefficients"))
    {
        // The counter is raised before use, giving coeff1.xml, coeff2.xml and so on, so a test can
        // write a file per case without overwriting an earlier one.
        const QString path = dir.filePath(QStringLiteral("coeff%1.xml").arg(++count));
        QFile f(path);
        // EXPECT rather than ASSERT, because a fatal assertion needs a void function and this one
        // returns the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<?xml version=\"1.0\"?><%1>%2</%1>").arg(root, body).toUtf8());
        return path;
    }
    // Removes the directory and the files in it when the fixture is destroyed, so paths from
    // write() are good only within the test.
    QTemporaryDir dir;
    int count = 0;
};

// Rows are samples and cols are channels, the layout that calculate takes. All elements start at
// value; a value such as 9 marks an output that must be overwritten, or must not be.
ublas_matrix_fc block(std::size_t rows, std::size_t cols, float value = 0.0f)
{
    return ublas_matrix_fc(rows, cols, value);
}

// Exposes the direct-form helpers.
class FIRProbe : public VelkFIRFilter
{
public:
    using VelkFIRFilter::calc_convolution;
    using VelkFIRFilter::calc_convolution_fast;
    using VelkFIRFilter::fill_h_helper;
};

// Streams `x` (one channel per column) through a filter block by block; returns the output.
template <typename F>
std::vector<std::vector<float>> stream(F& filter, const std::vector<std::vector<float>>& x, std::size_t n)
{
    // x needs at least one channel, all channels must have the same length, and that length must
    // be a multiple of n. With 10 samples and n = 4 the third pass would read samples 8 to 11,
    // past the end.
    const std::size_t channels = x.size();
    const std::size_t total = x[0].size();
    std::vector<std::vector<float>> y(channels, std::vector<float>(total));
    // The input reliability is 1 throughout and the output reliability is dropped; this helper
    // looks at the signal only. The matrices are reused for every block.
    ublas_matrix_fc in = block(n, channels), out = block(n, channels), rin = block(n, channels, 1.0f),
                    rout = block(n, channels);
    for (std::size_t b = 0; b * n < total; ++b) {
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i)
                in(i, c) = x[c][b * n + i];
        // One calculate and one cyclic per block is the normal rhythm. The filter object keeps its
        // state afterwards, so a second call of this helper would continue the earlier stream.
        filter.calculate(in, out, rin, rout);
        filter.cyclic();
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i)
                y[c][b * n + i] = out(i, c);
    }
    return y;
}

// Direct-form reference of both filters, in double precision.
std::vector<double> directForm(const std::vector<double>& b, const std::vector<double>& den, const std::vector<float>& x)
{
    // Samples before the start count as 0, which is what the k <= n and i <= n limits do. den[0]
    // is never read and so acts as 1, and an empty den gives a plain FIR sum. With b = {1}, den =
    // {1, -0.5} and an impulse, y runs 1, 0.5, 0.25.
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double s = 0.0;
        for (std::size_t k = 0; k < b.size() && k <= n; ++k)
            s += b[k] * x[n - k];
        for (std::size_t i = 1; i < den.size() && i <= n; ++i)
            s -= den[i] * y[n - i];
        y[n] = s;
    }
    return y;
}

} // namespace

TEST_F(FilterFiles, LookupByClassTypeAndExactRate)
{
    // The entry looked for comes last, behind near misses that each differ in one respect. The
    // final element also holds two sets, with 250.5 ahead of 250, so the search has to go on
    // within an element after a rate that does not match.
    const QString path = write(element("FIR", "lp", set(128, {9}))                    // wrong rate
                               + QStringLiteral("<Comment/>")                          // passed over
                               + element("IIR", "lp", set(250, {7}, {1, 2}))          // wrong class
                               + element("FIR", "LP", set(250, {8}))                   // letter case differs
                               + element("FIR", "lp", set(250.5, {6}) + set(250.0, {1, 2, 3})));
    std::vector<float> num, den;
    ASSERT_TRUE(VelkFilterCommon::ReadFilterCoeffFromXml(path, FIR, "lp", 250, num, den));
    EXPECT_EQ(num, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(den.empty());

    // The reader also fills double vectors. The IIR entry of the same type and rate is found this
    // time, which shows that the class takes part in the lookup.
    std::vector<double> dn, dd;
    ASSERT_TRUE(VelkFilterCommon::ReadFilterCoeffFromXml(path, IIR, "lp", 250, dn, dd));
    EXPECT_EQ(dd, (std::vector<double>{1, 2}));

    vx::test::LogCapture log;
    num.clear();
    // 250.25 lies between the two rates in the file and matches neither: the reader does not take
    // the nearest one. The logged rate has four decimals, hence 250.2500.
    EXPECT_FALSE(VelkFilterCommon::ReadFilterCoeffFromXml(path, FIR, "lp", 250.25, num, den));
    EXPECT_TRUE(log.contains("VelkFilterCommon: Filter not found in filter-coefficient file \"" + path
                                 + "\": filter-class=FIR, filter-type=\"lp\", sampling-rate=250.2500",
                             QtCriticalMsg))
        << log.joined().toStdString();
    // A value outside the two classes fails with its own message instead of being searched for.
    EXPECT_FALSE(VelkFilterCommon::ReadFilterCoeffFromXml(path, static_cast<FilterClass>(2), "lp", 250, num, den));
    EXPECT_TRUE(log.contains("FilterClass must be FIR or IIR!", QtCriticalMsg));
}

TEST_F(FilterFiles, CoefficientListsAreReadInIndexOrder)
{
    // The first entry jumps from Idx 2 to Idx 4. The second has a value that is not a number and
    // two Numerator lists in one set.
    const QString path = write(element("FIR", "gap",
                                       QStringLiteral("<S SamplingRate=\"1\"><Numerator><c Idx=\"1\">1</c><c Idx=\"2\">-1.5e-01</c>"
                                                      "<c Idx=\"4\">3</c></Numerator></S>"))
                               + element("FIR", "text",
                                         QStringLiteral("<S SamplingRate=\"1\"><Numerator><c Idx=\"1\">abc</c></Numerator>"
                                                        "<Numerator><c Idx=\"1\">2</c></Numerator></S>")));
    vx::test::LogCapture log;
    std::vector<float> num, den;
    // The gap at 3 makes the read fail, and the message names the index that was found, 4. Two
    // messages are logged, one for the bad index and one from the caller of the node reader.
    EXPECT_FALSE(VelkFilterCommon::ReadFilterCoeffFromXml(path, FIR, "gap", 1, num, den));
    EXPECT_TRUE(log.contains("VelkFilterCommon: Incosistent data index (4) in filter-coefficient file (Numerator)", QtCriticalMsg));
    EXPECT_TRUE(log.contains("VelkFilterCommon: Function ReadFilterCoeffFromXmlNode() returned with error.", QtCriticalMsg));
    EXPECT_EQ(num, (std::vector<float>{1, -0.15f})); // values before the failure stay

    // num still holds 1 and -0.15 from the failed read; it is emptied so that the comparison below
    // covers this read alone.
    num.clear();
    ASSERT_TRUE(VelkFilterCommon::ReadFilterCoeffFromXml(path, FIR, "text", 1, num, den));
    EXPECT_EQ(num, (std::vector<float>{0, 2})); // not a number reads as 0; a second list appends
}

TEST_F(FilterFiles, FileIsValidatedBeforeItIsRead)
{
    vx::test::LogCapture log;
    // The content is valid and just the root name is wrong, so the failure can come from nothing
    // but the schema check.
    const QString wrongRoot = write(element("FIR", "lp", set(1, {1})), QStringLiteral("Coefficients"));
    std::vector<float> num, den;
    EXPECT_FALSE(VelkFilterCommon::ReadFilterCoeffFromXml(wrongRoot, FIR, "lp", 1, num, den));
    EXPECT_TRUE(log.contains("VelkFilterCommon::ValidateXml: Failed to validate XMLParameter.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("against the schema file 'filtercoeff.xsd'.", QtCriticalMsg));

    // Here the set is complete and the FilterType attribute is absent, which is enough to make the
    // read fail.
    const QString noType = write(QStringLiteral("<FIR>") + set(1, {1}) + QStringLiteral("</FIR>"));
    EXPECT_FALSE(VelkFilterCommon::ReadFilterCoeffFromXml(noType, FIR, "", 1, num, den));

    // The same file that failed above passes without a schema. A file that cannot be opened still
    // fails, as the next check shows.
    EXPECT_TRUE(VelkFilterCommon::ValidateXml(wrongRoot, QString())); // empty schema: not validated
    EXPECT_FALSE(VelkFilterCommon::ValidateXml(dir.filePath("missing.xml"), QString()));
    EXPECT_TRUE(log.contains("VelkFilterCommon: Failed to open the filter coefficient file", QtCriticalMsg));
}

TEST_F(FilterFiles, FIRMatchesDirectConvolutionAcrossBlocks)
{
    // 2 channels; block lengths and rates of the system: 207.03125 Hz (6625/32) and 256 Hz.
    struct Case { unsigned n; R secondsPerCycle; double rate; std::size_t length; };
    // The rate equals n divided by the cycle duration: 207 / (6624/6625) = 207.03125, and 8 /
    // (1/32) = 256. The lengths cover taps longer than a block (4 over 2), shorter than a block,
    // and a single tap.
    const std::vector<Case> cases = {{2, R(1, 128), 256, 4}, {207, R(6624, 6625), 207.03125, 31},
                                     {256, R(1), 256, 101}, {8, R(1, 32), 256, 1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Case& c : cases) {
        std::vector<double> h(c.length);
        for (auto& v : h)
            v = u(rng);
        // The set is stored under c.rate while init receives just n and the cycle duration, so a
        // rate derived wrongly would show up as a filter that is not found.
        const QString path = write(element("FIR", "band", set(c.rate, h)));
        VelkFIRFilter fir;
        // The last two arguments are the channel count and a flag; when the flag is true,
        // calculate leaves the reliability output unwritten.
        ASSERT_NO_THROW(fir.init(path, "band", c.n, c.secondsPerCycle, 2, false));
        EXPECT_EQ(fir.getLength(), c.length);

        const std::size_t total = c.n * 7;
        std::vector<std::vector<float>> x(2, std::vector<float>(total, 0.0f));
        // From this place the response runs on into later blocks. With n = 2 and 4 taps the
        // impulse sits at sample 1 and the outputs 1 to 4 carry the taps, so blocks 0, 1 and 2 are
        // all touched.
        x[0][c.n - 1] = 1.0f;             // impulse in the last sample of the first block
        for (std::size_t i = 0; i < total; ++i)
            x[1][i] = 1.0f;               // step on the second channel
        const auto y = stream(fir, x, c.n);
        // The reference takes the taps rounded to single precision but sums in double, so the
        // tolerance is left for the rounding of the filter's own sums.
        std::vector<double> hf(h.begin(), h.end());
        for (auto& v : hf)
            v = static_cast<float>(v);
        for (int ch = 0; ch < 2; ++ch) {
            const auto ref = directForm(hf, {}, x[ch]);
            for (std::size_t i = 0; i < total; ++i)
                ASSERT_NEAR(y[ch][i], ref[i], 1e-4) << "n=" << c.n << " L=" << c.length << " ch=" << ch << " i=" << i;
        }
    }
}

TEST_F(FilterFiles, FIRReliabilityIsThresholdedMovingAverage)
{
    // The averaging window is as long as the filter, whatever the tap values are: one sample for
    // "x2", ten for "ten". The reliability output starts at 9 so that a value never written would
    // stand out.
    const QString path = write(element("FIR", "x2", set(256, {2.0})) + element("FIR", "ten", set(256, std::vector<double>(10, 0.1))));
    VelkFIRFilter one;
    one.init(path, "x2", 4, R(1, 64), 1, false);
    ublas_matrix_fc in = block(4, 1), out = block(4, 1), rin = block(4, 1), rout = block(4, 1, 9.0f);
    const float x[] = {1, -2, 3, 0.5f};
    const float r[] = {1.0f, 0.5f, 0.66f, 0.67f};
    for (int i = 0; i < 4; ++i) {
        in(i, 0) = x[i];
        rin(i, 0) = r[i];
    }
    one.calculate(in, out, rin, rout);
    // Doubling a float is exact, so plain equality is right here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out(i, 0), 2 * x[i]);
    EXPECT_EQ(rout(0, 0), 1.0f);
    EXPECT_EQ(rout(1, 0), 0.0f);
    EXPECT_EQ(rout(2, 0), 0.0f); // exactly the threshold is not above it
    EXPECT_EQ(rout(3, 0), 1.0f);

    VelkFIRFilter ten;
    // History before the first block counts as reliability 0. With ones fed in, sample 5 has a
    // mean of 6/10 = 0.6 and gives 0; sample 6 has 7/10 = 0.7, above 0.66, and gives 1. That makes
    // six zeros, then ten ones out of 16 samples.
    ten.init(path, "ten", 4, R(1, 64), 1, false);
    std::vector<float> seen;
    for (int b = 0; b < 4; ++b) {
        ublas_matrix_fc ones = block(4, 1, 1.0f);
        ten.calculate(in, out, ones, rout);
        ten.cyclic();
        for (int i = 0; i < 4; ++i)
            seen.push_back(rout(i, 0));
    }
    EXPECT_EQ(std::vector<float>(seen.begin(), seen.begin() + 6), std::vector<float>(6, 0.0f));
    EXPECT_EQ(std::vector<float>(seen.begin() + 6, seen.end()), std::vector<float>(10, 1.0f));

    // With the flag set to true the marker value 9 must survive calculate.
    VelkFIRFilter skip;
    skip.init(path, "ten", 4, R(1, 64), 1, true);
    ublas_matrix_fc untouched = block(4, 1, 9.0f);
    skip.calculate(in, out, rin, untouched);
    EXPECT_EQ(untouched(0, 0), 9.0f);
}

TEST_F(FilterFiles, FIROffPassesThroughAndFailuresThrow)
{
    // The type "off" needs no coefficients: init succeeds although the file does not exist, and
    // calculate copies both the signal and the reliability unchanged.
    VelkFIRFilter off;
    off.init(QStringLiteral("never-read.xml"), "off", 2, R(1, 128), 1, false);
    ublas_matrix_fc in = block(2, 1, 3.0f), out = block(2, 1), rin = block(2, 1, 0.25f), rout = block(2, 1);
    off.calculate(in, out, rin, rout);
    EXPECT_EQ(out(1, 0), 3.0f);
    EXPECT_EQ(rout(1, 0), 0.25f);

    vx::test::LogCapture log;
    // This filter is found in the file but has no taps, which fails differently from a filter that
    // is not found.
    const QString path = write(element("FIR", "empty", QStringLiteral("<S SamplingRate=\"256\"><Numerator/></S>")));
    VelkFIRFilter fir;
    // A try block instead of EXPECT_THROW gives access to the message. ADD_FAILURE records a
    // failure without throwing, so the catch below does not swallow it.
    try {
        fir.init(path, "empty", 2, R(1, 128), 1, false);
        ADD_FAILURE() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "VelkFIRFilter: Filter length is zero. Not allowed.");
    }
    EXPECT_TRUE(log.contains("VelkFIRFilter::init: filter length is zero. Not allowed.", QtCriticalMsg));
    try {
        // The exception text gives the rate in full, 207.03125, unlike the reader's log line with
        // its four decimals. Just this part of the text is compared.
        fir.init(path, "missing", 207, R(6624, 6625), 1, false); // 207.03125 Hz
        ADD_FAILURE() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("(filter-class=FIR, filter-type=\"missing\", sampling-rate=207.03125)"), std::string::npos)
            << e.what();
    }
}

TEST(VelkFIRFilter, DirectConvolutionChecksItsLengths)
{
    // Three taps over four samples give 3 + 4 - 1 = 6 outputs, so an output length of 5 is refused
    // and 6 is accepted. The ones at samples 0 and 3 each start a copy of the taps, and the copies
    // do not overlap: 1, 2, 3, 1, 2, 3.
    const float h[] = {1, 2, 3};
    const float x[] = {1, 0, 0, 1};
    float y[6] = {};
    vx::test::LogCapture log;
    EXPECT_THROW(FIRProbe::calc_convolution(h, x, y, 3, 4, 5), std::logic_error);
    EXPECT_TRUE(log.contains("VelkFIRFilter::calc_convolution: Convolution failed with wrong parameters.", QtCriticalMsg));
    FIRProbe::calc_convolution(h, x, y, 3, 4, 6);
    EXPECT_EQ(std::vector<float>(y, y + 6), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

TEST_F(FilterFiles, FIRReportsConvolutionTimeToItsProfiler)
{
    const QString path = write(element("FIR", "lp", set(256, {0.5, 0.5})));
    // Declared ahead of the filter, so it is destroyed after it; the filter is handed only its
    // address.
    Profiler profiler;
    profiler.setActive();
    VelkFIRFilter fir;
    fir.setProfiler(&profiler);
    fir.init(path, "lp", 2, R(1, 128), 1, false);
    ublas_matrix_fc in = block(2, 1), out = block(2, 1), rin = block(2, 1), rout = block(2, 1);
    fir.calculate(in, out, rin, rout);
    fir.calculate(in, out, rin, rout);
    // Each calculate adds one duration under this key, so two calls give two entries. No cyclic is
    // needed for that.
    EXPECT_EQ(profiler.durationsMs("---Filter---/Convolution-Part!").size(), 2u);
}

TEST_F(FilterFiles, IIRImpulseAndStepContinueAcrossBlocks)
{
    // "pole" computes y[n] = x[n] + 0.5 y[n-1], so an impulse gives 1, 0.5, 0.25 and so on.
    // "pole2" has 2 as its first denominator value; dividing by it would give 0.5, 0.125, but the
    // filter must produce the same output as "pole".
    const QString path = write(element("IIR", "pole", set(256, {1}, {1, -0.5})) + element("IIR", "pole2", set(256, {1}, {2, -0.5}))
                               + element("IIR", "biquad", set(256, {0.2, 0.3, 0.1}, {1, -0.7, 0.25})));
    for (const char* type : {"pole", "pole2"}) {
        VelkIIRFilter iir;
        iir.init(path, type, 2, R(1, 128), 1, false);
        // Eight samples in blocks of 2 make the decay cross three block borders, so lost feedback
        // state would show at sample 2.
        std::vector<std::vector<float>> x(1, std::vector<float>(8, 0.0f));
        x[0][0] = 1.0f;
        const auto y = stream(iir, x, 2);
        for (int n = 0; n < 8; ++n)
            EXPECT_FLOAT_EQ(y[0][n], std::pow(0.5f, n)) << type << " n=" << n; // den(0) is taken as 1
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    VelkIIRFilter iir;
    // The two channels carry different signals, noise and a step, so state shared between channels
    // would not go unnoticed.
    iir.init(path, "biquad", 8, R(1, 32), 2, false);
    std::vector<std::vector<float>> x(2, std::vector<float>(64, 1.0f)); // channel 1: step
    for (auto& v : x[0])
        v = u(rng);
    const auto y = stream(iir, x, 8);
    for (int ch = 0; ch < 2; ++ch) {
        const auto ref = directForm({0.2, 0.3, 0.1}, {1, -0.7, 0.25}, x[ch]);
        for (std::size_t i = 0; i < ref.size(); ++i)
            ASSERT_NEAR(y[ch][i], ref[i], 1e-5) << ch << "/" << i;
    }
}

TEST_F(FilterFiles, IIRCyclesWithoutOrWithSeveralBlocks)
{
    const QString path = write(element("IIR", "pole", set(256, {1, 0.5}, {1, -0.5})));
    // Makes a one-channel block from the values and returns the output. It does not call cyclic;
    // the callers below decide when a cycle ends, which is what this test is about.
    const auto feed = [](VelkIIRFilter& f, std::initializer_list<float> values) {
        ublas_matrix_fc in = block(values.size(), 1), out = block(values.size(), 1), r = block(values.size(), 1, 1.0f),
                        ro = block(values.size(), 1);
        std::size_t i = 0;
        for (float v : values)
            in(i++, 0) = v;
        f.calculate(in, out, r, ro);
        return out;
    };
    // A cycle without a block must count as a block of zeros of the length given to init, here 2.
    // Here y[n] = x[n] + 0.5 x[n-1] + 0.5 y[n-1]: the input 1, 0 gives 1, 1, the zeros give 0.5,
    // 0.25, and 0.5 then gives 0.625. Had the state stood still over the empty cycle, the result
    // would be 1.
    VelkIIRFilter skipped, zeros;
    skipped.init(path, "pole", 2, R(1, 128), 1, false);
    zeros.init(path, "pole", 2, R(1, 128), 1, false);
    feed(skipped, {1, 0});
    skipped.cyclic();
    skipped.cyclic(); // a cycle without a block
    feed(zeros, {1, 0});
    zeros.cyclic();
    feed(zeros, {0, 0});
    zeros.cyclic();
    const auto a = feed(skipped, {0.5f, 0});
    const auto b = feed(zeros, {0.5f, 0});
    EXPECT_FLOAT_EQ(a(0, 0), b(0, 0));
    EXPECT_FLOAT_EQ(a(1, 0), b(1, 0));

    // Two blocks in one cycle are filtered in order; cyclic then only closes the cycle.
    VelkIIRFilter twice, once;
    // Fed 1, 2, 3, 4, both filters reach 1, 3, 5.5, 8.25, whether the samples come in two blocks
    // or in one.
    twice.init(path, "pole", 2, R(1, 128), 1, false);
    once.init(path, "pole", 2, R(1, 128), 1, false);
    feed(twice, {1, 2});
    const auto t = feed(twice, {3, 4});
    twice.cyclic();
    // Four rows go in at once although init was given 2, so the block length may differ from call
    // to call.
    const auto o = feed(once, {1, 2, 3, 4});
    EXPECT_FLOAT_EQ(t(1, 0), o(3, 0));
    // Both give 5 + 2 + 4.125 = 11.125. One filter had a cyclic before this sample and the other
    // had none, so cyclic adds no zeros when the cycle has already had a block.
    EXPECT_FLOAT_EQ(feed(twice, {5})(0, 0), feed(once, {5})(0, 0));

    // A block of zero rows leaves the state alone.
    const ublas_matrix_fc empty(0, 1);
    ublas_matrix_fc emptyOut(0, 1), er(0, 1), ero(0, 1);
    // Had the empty block touched the state, the next output would no longer be 2.5 + 5.5625 =
    // 8.0625 for both.
    twice.calculate(empty, emptyOut, er, ero);
    EXPECT_FLOAT_EQ(feed(twice, {0})(0, 0), feed(once, {0})(0, 0));
}

TEST_F(FilterFiles, IIROffAndMissingDenominator)
{
    VelkIIRFilter off;
    off.init(QString(), "off", 2, R(1, 128), 1, false);
    ublas_matrix_fc in = block(2, 1, 3.0f), out = block(2, 1), rin = block(2, 1, 0.25f), rout = block(2, 1);
    off.calculate(in, out, rin, rout);
    EXPECT_EQ(out(0, 0), 3.0f);
    EXPECT_EQ(rout(0, 0), 0.25f);

    vx::test::LogCapture log;
    // A denominator that holds nothing but its first value counts as missing, since no feedback
    // coefficient is left. A single numerator value is fine, as the "pole" filter of the impulse
    // test shows.
    const QString path = write(element("IIR", "one", set(256, {1}, {1})));
    VelkIIRFilter iir;
    EXPECT_THROW(iir.init(path, "one", 2, R(1, 128), 1, false), std::logic_error);
    EXPECT_TRUE(log.contains("VelkIIRFilter: no numarator/denominator data found in filter-coefficient file \"" + path
                                 + "\". (filter-class=IIR, filter-type=\"one\", sampling-rate=256)",
                             QtCriticalMsg))
        << log.joined().toStdString();
}

// The filter's overlap-add against the matrix-product form it replaced (the Toeplitz matrix of
// the taps, and of 1/L for the reliability, times each block), over blocks where the taps span
// several blocks: outputs within single-precision rounding, reliabilities the same.
TEST_F(FilterFiles, FirMatchesTheMatrixProductForm)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (const int L : {1, 31, 255}) {
        for (const std::size_t n : {std::size_t(207), std::size_t(256)}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            std::vector<double> taps(static_cast<std::size_t>(L));
            for (double& t : taps)
                t = u(rng) / 100.0;
            VelkFIRFilter fir;
            // With a cycle of one second the sampling rate equals the block length, so the set is
            // stored under n.
            fir.init(write(element("FIR", "t", set(double(n), taps))), "t", static_cast<unsigned>(n), R(1), 2, false);
            std::vector<float> hf(taps.begin(), taps.end());
            std::vector<float> avg(static_cast<std::size_t>(L), 1.0f / static_cast<float>(L));
            // One block spreads over L + n - 1 output rows: 255 taps and 207 samples give 461. The
            // first n rows are this block's output and the remaining L - 1 belong to later blocks.
            const std::size_t conv = static_cast<std::size_t>(L) + n - 1;
            ublas_matrix_fc H, A;
            FIRProbe::fill_h_helper(H, hf.data(), L, static_cast<int>(n), static_cast<int>(conv));
            FIRProbe::fill_h_helper(A, avg.data(), L, static_cast<int>(n), static_cast<int>(conv));
            // These accumulators live across all six cycles. calc_convolution_fast adds the
            // product to what they hold, so they must start at zero.
            ublas_matrix_fc acc = block(conv, 2), racc = block(conv, 2);
            ublas_matrix_fc in = block(n, 2), rin = block(n, 2), out = block(n, 2), rout = block(n, 2);
            for (int cycle = 0; cycle < 6; ++cycle) {
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t i = 0; i < n; ++i) {
                        // The reliabilities below come in runs of 37 samples, one run in three
                        // being 0. Adding c and cycle shifts the pattern, so the channels and the
                        // blocks differ.
                        in(i, c) = u(rng);
                        // mixed, then all 1 from the fourth block on
                        rin(i, c) = cycle >= 3 || ((i / 37 + c + static_cast<std::size_t>(cycle)) % 3) ? 1.0f : 0.0f;
                    }
                fir.calculate(in, out, rin, rout);
                fir.cyclic();
                FIRProbe::calc_convolution_fast(H, in, acc);
                FIRProbe::calc_convolution_fast(A, rin, racc);
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t i = 0; i < n; ++i) {
                        // Inputs reach 100 and taps reach 1, so the bound grows with 100 times the
                        // number of taps; for 31 taps it is 0.031. The reliability is 0 or 1 and
                        // must match exactly.
                        const float bound = 1e-5f * 100.0f * static_cast<float>(L);
                        ASSERT_NEAR(out(i, c), acc(i, c), bound) << cycle << " " << i;
                        ASSERT_EQ(rout(i, c), racc(i, c) - 0.66f > 0.0f ? 1.0f : 0.0f) << cycle << " " << i;
                    }
                // Moves the tail up by one block and clears the n rows it leaves behind, ready for
                // the next product. Going upwards in place is right because each row is read
                // before it is overwritten. With one tap, conv equals n, nothing moves and
                // everything is cleared.
                for (ublas_matrix_fc* m : {&acc, &racc})
                    for (std::size_t c = 0; c < 2; ++c) {
                        for (std::size_t i = 0; i + n < conv; ++i)
                            (*m)(i, c) = (*m)(i + n, c);
                        for (std::size_t i = conv - n; i < conv; ++i)
                            (*m)(i, c) = 0.0f;
                    }
            }
        }
    }
}

// Reliability blocks of every kind in a row (all 1, all 0, mixed, fractions, a cycle without a
// block, whose place counts as 0) against the thresholded window sum of the whole stream.
TEST_F(FilterFiles, FirReliabilityFollowsEveryRunOfBlocks)
{
    enum Kind { Ones, Zeros, Mixed, Fractions, Skipped };
    // The order matters more than the number of entries: it puts full, empty, mixed and missing
    // blocks next to each other, so the window is seen both filling and draining.
    const std::vector<Kind> runs = {Ones, Ones, Ones, Mixed, Ones, Ones, Ones, Ones, Zeros, Zeros, Skipped, Ones,
                                    Skipped, Skipped, Ones, Ones, Fractions, Ones, Ones, Ones, Ones, Zeros, Ones};
    std::mt19937 rng(3);
    for (const std::size_t L : {std::size_t(1), std::size_t(10), std::size_t(255)}) {
        for (const std::size_t n : {std::size_t(4), std::size_t(207)}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            VelkFIRFilter fir;
            fir.init(write(element("FIR", "avg", set(double(n), std::vector<double>(L, 1.0 / double(L))))), "avg",
                     static_cast<unsigned>(n), R(1), 2, false);
            std::vector<std::vector<double>> seen(2); // every reliability given, 0 where none was
            ublas_matrix_fc in = block(n, 2), out = block(n, 2), rin = block(n, 2), rout = block(n, 2);
            // 1/L is rounded to single precision first and then widened, so the reference carries
            // the same rounding of the weight near the threshold.
            const double weight = static_cast<double>(1.0f / static_cast<float>(L));
            for (std::size_t b = 0; b < runs.size(); ++b) {
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t i = 0; i < n; ++i) {
                        // Where the run is Mixed, channel 1 gets ones instead, so the two channels
                        // need separate windows.
                        const Kind kind = c == 1 && runs[b] == Mixed ? Ones : runs[b]; // channels apart
                        float v = kind == Ones ? 1.0f : 0.0f;
                        // Mixed and Fractions draw from the generator for each sample. The
                        // fractions are multiples of 0.25, exact in binary, so the window sum
                        // below has no rounding error.
                        if (kind == Mixed)
                            v = (rng() % 2) ? 1.0f : 0.0f;
                        else if (kind == Fractions)
                            v = 0.25f * float(rng() % 5);
                        rin(i, c) = v;
                        // A skipped block is entered as zeros here although the filter never
                        // receives rin for it.
                        seen[c].push_back(runs[b] == Skipped ? 0.0 : v);
                    }
                if (runs[b] != Skipped) {
                    fir.calculate(in, out, rin, rout);
                    for (std::size_t c = 0; c < 2; ++c)
                        for (std::size_t i = 0; i < n; ++i) {
                            const std::size_t t = b * n + i;
                            double window = 0.0;
                            for (std::size_t k = 0; k < L && k <= t; ++k)
                                window += seen[c][t - k];
                            // Rounded to single precision once, after the whole sum, and then
                            // compared; a mean exactly at the threshold gives 0.
                            const float average = static_cast<float>(weight * window);
                            ASSERT_EQ(rout(i, c), average - 0.66f > 0.0f ? 1.0f : 0.0f)
                                << "block " << b << " channel " << c << " sample " << i;
                        }
                }
                // Runs for skipped entries too. Without it the filter would not know that a cycle
                // had passed, and its window would fall behind seen.
                fir.cyclic();
            }
        }
    }
}

// Short filters sum every output's products in one fixed order (taps in blocks of 32; in a
// block, tap m, m + 8, m + 16, m + 24 for m = 0..7), fused, on every processor with fused
// multiply-adds: the outputs are those sums bit for bit. Long filters run in halves (very long
// ones in quarters) and stay within a few roundings of the exact sums.
TEST_F(FilterFiles, FirOutputsAreTheSumsInTheirOrder)
{
    // The bit-for-bit check needs both AVX2 and FMA. On a processor without them just the rounding
    // bound at the end applies.
    __builtin_cpu_init();
    const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    // The lengths sit on and around the 32-tap block size, and the block lengths include a single
    // sample and sizes that are no multiple of 8.
    for (const std::size_t L : {std::size_t(3), std::size_t(31), std::size_t(32), std::size_t(101), std::size_t(255),
                                std::size_t(256), std::size_t(1023)}) {
        for (const std::size_t n : {std::size_t(1), std::size_t(17), std::size_t(207), std::size_t(256), std::size_t(300)}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            std::vector<double> taps(L);
            for (double& t : taps)
                t = u(rng) / 100.0;
            VelkFIRFilter fir;
            fir.init(write(element("FIR", "t", set(double(n), taps))), "t", static_cast<unsigned>(n), R(1), 1, true);
            // In reversed order output i is the sum of g[k] * line[i + k]. The newest sample,
            // line[i + L - 1], then meets the last weight, which is the first tap.
            const std::vector<float> g(taps.rbegin(), taps.rend()); // taps as correlation weights
            // Rounds up to whole groups of 32: 3 gives 32, 101 gives 128. Positions past the last
            // tap are skipped in the sum.
            const std::size_t padded = (L + 31) / 32 * 32;
            std::vector<float> line(n + padded + L, 0.0f); // the last L-1 inputs, the block, zeros
            ublas_matrix_fc in = block(n, 1), out = block(n, 1), rin = block(n, 1), rout = block(n, 1);
            float worst = 0.0f;
            for (int cycle = 0; cycle < 3; ++cycle) {
                // Moves the newest L - 1 samples to the front before the new block is written
                // behind them. The ranges may overlap, which std::copy allows here because the
                // destination starts first.
                std::copy(line.begin() + n, line.begin() + n + L - 1, line.begin());
                for (std::size_t i = 0; i < n; ++i)
                    line[L - 1 + i] = in(i, 0) = u(rng);
                fir.calculate(in, out, rin, rout);
                fir.cyclic();
                for (std::size_t i = 0; i < n; ++i) {
                    float ordered = 0.0f;
                    double exact = 0.0, size = 0.0;
                    for (std::size_t m0 = 0; m0 < padded; m0 += 32)
                        for (std::size_t m = 0; m < 8; ++m)
                            for (std::size_t r = 0; r < 4; ++r) {
                                // The order is 0, 8, 16, 24, then 1, 9, 17, 25 and so on.
                                // Floating-point sums depend on their order, so swapping these
                                // loops would break the exact comparison.
                                const std::size_t k = m0 + m + 8 * r;
                                if (k < L)
                                    ordered = std::fma(g[k], line[i + k], ordered);
                            }
                    // size adds up the magnitudes of the products. The error is measured against
                    // it because the sum itself can nearly cancel and would then make a small
                    // error look large.
                    for (std::size_t k = 0; k < L; ++k) {
                        exact += double(g[k]) * line[i + k];
                        size += std::fabs(double(g[k]) * line[i + k]);
                    }
                    if (L <= 32 && fused)
                        ASSERT_EQ(out(i, 0), ordered) << cycle << " " << i;
                    // The unit is 2^-24 of size, the relative rounding error of one float
                    // operation. If size is 1000, the limit of 8 units allows an error of about
                    // 0.0005.
                    worst = std::max(worst, float(std::fabs(out(i, 0) - exact) / (size * 0x1p-24)));
                }
            }
            EXPECT_LT(worst, 8.0f);
        }
    }
}

// Symmetric taps (folded, alone or in the phase correlations of long filters) over a stream with
// cycles that bring no block (zeros in their place) and more cycles than the line has room for:
// every output within a few roundings of the exact sum over the whole stream.
TEST_F(FilterFiles, FirSymmetricTapsFollowTheStreamWithinRounding)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (const std::size_t L : {std::size_t(33), std::size_t(64), std::size_t(101), std::size_t(255), std::size_t(256),
                                std::size_t(1023)}) {
        for (const std::size_t n : {std::size_t(5), std::size_t(17), std::size_t(207)}) {
            SCOPED_TRACE(testing::Message() << L << " taps, " << n << " samples");
            std::vector<double> taps(L);
            // One random value goes to both ends. For an odd length such as 33 the last pass, k =
            // 16, writes the middle tap onto itself.
            for (std::size_t k = 0; k < (L + 1) / 2; ++k)
                taps[k] = taps[L - 1 - k] = u(rng) / 100.0;
            VelkFIRFilter fir;
            fir.init(write(element("FIR", "s", set(double(n), taps))), "s", static_cast<unsigned>(n), R(1), 2, true);
            const std::vector<float> h(taps.begin(), taps.end());
            // Holds the whole input of each channel and, within this scope, hides the helper
            // function of the same name.
            std::vector<std::vector<float>> stream(2);
            ublas_matrix_fc in = block(n, 2), out = block(n, 2), rin = block(n, 2), rout = block(n, 2);
            float worst = 0.0f;
            for (std::size_t cycle = 0; cycle < 16; ++cycle) {
                // Cycles 2, 6, 10 and 14 bring no block. Their samples enter the reference as
                // zeros and calculate is not called, but cyclic still is.
                const bool given = cycle % 4 != 2;
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t i = 0; i < n; ++i) {
                        in(i, c) = u(rng);
                        stream[c].push_back(given ? in(i, c) : 0.0f);
                    }
                if (given) {
                    fir.calculate(in, out, rin, rout);
                    for (std::size_t c = 0; c < 2; ++c)
                        for (std::size_t i = 0; i < n; ++i) {
                            const std::size_t t = cycle * n + i;
                            double exact = 0.0, size = 0.0;
                            for (std::size_t k = 0; k < L && k <= t; ++k) {
                                exact += double(h[k]) * stream[c][t - k];
                                size += std::fabs(double(h[k]) * stream[c][t - k]);
                            }
                            const float units = float(std::fabs(out(i, c) - exact) / (size * 0x1p-24));
                            ASSERT_LT(units, 8.0f) << "cycle " << cycle << " channel " << c << " sample " << i;
                            worst = std::max(worst, units);
                        }
                }
                fir.cyclic();
            }
            EXPECT_GT(worst, 0.0f); // the stream reached the outputs
        }
    }
}

// A value that is not a number reaches the outputs whose window holds it (and may reach up to a
// tap block's worth earlier), never one after its window has passed, however often each
// channel's window wraps around its line.
TEST_F(FilterFiles, FirForgetsANonFiniteInput)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const std::size_t L : {std::size_t(31), std::size_t(101), std::size_t(255)}) {
        for (const bool symmetric : {false, true}) {
            SCOPED_TRACE(testing::Message() << L << " taps, symmetric " << symmetric);
            const std::size_t n = 64;
            std::vector<double> taps(L);
            for (std::size_t k = 0; k < L; ++k)
                taps[k] = u(rng);
            // Copies the first half in reverse over the second; the middle tap of these odd
            // lengths keeps its own value.
            if (symmetric)
                for (std::size_t k = 0; k < L / 2; ++k)
                    taps[L - 1 - k] = taps[k];
            VelkFIRFilter fir;
            fir.init(write(element("FIR", "t", set(double(n), taps))), "t", static_cast<unsigned>(n), R(1), 1, true);
            ublas_matrix_fc in = block(n, 1), out = block(n, 1), rin = block(n, 1), rout = block(n, 1);
            // Falls in the second block, at row 6. With 31 taps the outputs 70 to 100 must be NaN
            // and those from 101 on finite. Outputs before 70 are not checked.
            const std::size_t bad = 70; // stream position of the NaN
            for (std::size_t cycle = 0; cycle < 30; ++cycle) {
                for (std::size_t i = 0; i < n; ++i)
                    in(i, 0) = cycle * n + i == bad ? std::nanf("") : u(rng);
                fir.calculate(in, out, rin, rout);
                fir.cyclic();
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t t = cycle * n + i;
                    if (t >= bad && t < bad + L) {
                        ASSERT_TRUE(std::isnan(out(i, 0))) << t;
                    } else if (t >= bad + L) {
                        // This rules out a running sum that adds the new product and subtracts the
                        // old: once NaN is in such a sum, subtracting cannot remove it.
                        ASSERT_TRUE(std::isfinite(out(i, 0))) << t;
                    }
                }
            }
        }
    }
}

// A copy goes on from its original's history, and apart from it.
TEST_F(FilterFiles, FirCopiesCarryTheirHistory)
{
    // With 255 taps and blocks of 207 samples, each output depends on earlier blocks, so a copy
    // without the history would give other values.
    std::vector<double> taps(255);
    for (std::size_t k = 0; k < taps.size(); ++k)
        taps[k] = std::sin(0.1 * double(k + 1));
    VelkFIRFilter first;
    first.init(write(element("FIR", "t", set(207, taps))), "t", 207, R(1), 2, false);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    ublas_matrix_fc in = block(207, 2), rin = block(207, 2, 1.0f), rout = block(207, 2);
    const auto next = [&] {
        for (float& v : in.data())
            v = u(rng);
    };
    // One complete cycle, returned as a flat vector. Each call moves the history of f on by a
    // block, so the number of calls per filter matters below.
    const auto run = [&](VelkFIRFilter& f) {
        ublas_matrix_fc out = block(207, 2);
        f.calculate(in, out, rin, rout);
        f.cyclic();
        return std::vector<float>(out.data().begin(), out.data().end());
    };
    next();
    // Gives the original some history before it is copied; copying a filter that had seen no input
    // would prove little.
    run(first);
    // Both ways of copying are covered. The assignment goes to a filter on which init was never
    // called, so taps and settings have to come over together with the history.
    VelkFIRFilter second(first);
    VelkFIRFilter third;
    third = first;
    next();
    // The original moves on first. The copies must then give exactly the same output for the same
    // block, so they cannot be sharing a history that has already moved.
    const std::vector<float> expected = run(first);
    EXPECT_EQ(run(second), expected);
    EXPECT_EQ(run(third), expected);
    // A block of zeros through one copy leaves the other's history alone.
    const ublas_matrix_fc kept = in;
    in = block(207, 2);
    // Only this copy receives the extra block, so its history now differs from that of the other
    // two.
    run(second);
    in = kept;
    next();
    // Each filter runs once on the same input, and they are separate objects, so the order in
    // which the arguments are evaluated does not matter.
    EXPECT_EQ(run(third), run(first));
    // The original now sees the same block for a second time, while this copy has the zero block
    // just before it, so the outputs must differ.
    EXPECT_NE(run(second), run(first));
}
