// Delivery of two-dimensional results: a send of many cycles gives every row in order, with
// its reliability, in an output sized once for the whole send.
#include "VelkProcessor.h"

#include <flowbase/ConnectorTSuBMfc.h>

#include <testsupport/AllocationCounter.h>

#include <QCoreApplication>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cstring>
#include <map>
#include <thread>

#include <gtest/gtest.h>

using RationalI = Rational::Rational<int>;

namespace {

QString passThroughSetup()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>"
                          "<Input Name=\"EEG\" Type=\"TSuBM_FC\"/><AlgorithmDefinition Inline=\"true\">"
                          "<Module name=\"P1\" library=\"PassThrough\"><Param name=\"Gain\" value=\"2\"/>"
                          "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/></Module>"
                          "</AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"2\"/>"
                          "<Output Name=\"Out\" Type=\"TSuBM_FC\"><ModuleName>P1</ModuleName>"
                          "<ConnectorName>Out</ConnectorName></Output>"
                          "<ModulePath Path=\"%1/\"/></VelkProcessorSetup>")
        .arg(QCoreApplication::applicationDirPath());
}

} // namespace

// 400 cycles of 125 rows and two channels in one send: the rows are the doubled samples in
// order with the reliabilities sent; a second send of that size allocates the output's blocks
// once (a growing output would allocate anew on every cycle) and shows only its own rows.
TEST(ProcessorDelivery, LongSendIsDeliveredWholeInBlocksSizedOnce)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(passThroughSetup()), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    const int rows = 400 * 125;
    std::vector<float> samples(size_t(rows) * 2), reliab(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(i % 100003);
        reliab[i] = float(i % 7) / 8.0f;
    }
    long largeAllocations = 0;
    for (int send = 0; send < 2; ++send) {
        int result = -1;
        {
            const vx::test::AllocationCounter counter(vx::test::AllocationCounter::Threads::All,
                                                      size_t(rows) * 2 * sizeof(float) / 4);
            result = p.send("EEG", rows, 2, samples.data(), reliab.data(), false);
            if (send == 1)
                largeAllocations = counter.count();
        }
        ASSERT_EQ(result, 0);
        const ublas_matrix_fc* out = nullptr;
        const ublas_matrix_fc* outReliab = nullptr;
        ASSERT_EQ(p.getOutputStream("Out", &out, &outReliab), 0);
        ASSERT_EQ(int(out->size1()), rows);
        ASSERT_EQ(out->size2(), 2u);
        ASSERT_EQ(outReliab->size1(), out->size1());
        ASSERT_EQ(outReliab->size2(), 2u);
        int wrong = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t r = 0; r < size_t(rows); ++r) {
                const size_t i = c * size_t(rows) + r;
                wrong += (*out)(r, c) != 2.0f * samples[i] || (*outReliab)(r, c) != reliab[i];
            }
        EXPECT_EQ(wrong, 0) << "send " << send;
    }
    // The sent block copied in, the output and its reliability: a handful, not one per cycle.
    EXPECT_LE(largeAllocations, 8);
}

// A block sent through the array form without reliabilities: the send reads it where it lies
// (no copy of the block, no block of ones beside it) and assembles no output that nobody asks
// for; asked for afterwards, the output holds the doubled samples with reliability 1.
TEST(ProcessorDelivery, ArraySendCopiesNoBlockAndAssemblesOutputsWhenAskedFor)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(passThroughSetup()), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    const int rows = 400 * 125;
    std::vector<float> samples(size_t(rows) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 100003);
    for (int send = 0; send < 3; ++send) {
        int result = -1;
        long largeAllocations = 0;
        {
            const vx::test::AllocationCounter counter(vx::test::AllocationCounter::Threads::All,
                                                      size_t(rows) * sizeof(float) / 2);
            result = p.send("EEG", rows, 2, samples.data(), nullptr, false);
            largeAllocations = counter.count();
        }
        ASSERT_EQ(result, 0);
        // The cycles' rows are kept in storage of the first send's size.
        if (send > 0)
            EXPECT_EQ(largeAllocations, 0) << "send " << send;
        if (send == 1)
            continue; // not asked for
        const ublas_matrix_fc* out = nullptr;
        const ublas_matrix_fc* outReliab = nullptr;
        ASSERT_EQ(p.getOutputStream("Out", &out, &outReliab), 0);
        ASSERT_EQ(int(out->size1()), rows);
        ASSERT_EQ(outReliab->size1(), out->size1());
        int wrong = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t r = 0; r < size_t(rows); ++r)
                wrong += (*out)(r, c) != 2.0f * samples[c * size_t(rows) + r] || (*outReliab)(r, c) != 1.0f;
        EXPECT_EQ(wrong, 0) << "send " << send;
    }
}

// Each cycle's result reaches the controller's result signal as the algorithm's output
// connector holds it: the signal passes the connector's own matrices on (no copy of the block
// on the way: the signal took its blocks by value, and the connector sent a copy of its matrix),
// and the blocks of one cycle carry one time stamp.
TEST(ProcessorDelivery, CyclesReachTheResultSignalWithoutCopies)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(passThroughSetup()), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    auto* out = dynamic_cast<ConnectorTSuBMfc*>(p.getOutput("Out"));
    ASSERT_NE(out, nullptr);
    std::vector<const void*> seen;
    std::vector<boost::posix_time::ptime> stamps;
    QObject::connect(&p,
                     QOverload<const ublas_matrix_fc&, const ublas_matrix_fc&, const QString&,
                               const boost::posix_time::ptime&>::of(&EngineController::sig_result),
                     [&](const ublas_matrix_fc& data, const ublas_matrix_fc& reliab, const QString&,
                         const boost::posix_time::ptime& t) {
                         seen.push_back(&data);
                         seen.push_back(&reliab);
                         stamps.push_back(t);
                     });
    std::vector<float> samples(3 * 125 * 2, 1.0f), reliab(samples.size(), 0.5f);
    ASSERT_EQ(p.send("EEG", 3 * 125, 2, samples.data(), reliab.data(), false), 0);
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_EQ(seen[i], static_cast<const void*>(&out->data)) << "cycle " << i / 2;
        EXPECT_EQ(seen[i + 1], static_cast<const void*>(&out->reliab)) << "cycle " << i / 2;
    }
    EXPECT_FALSE(stamps.front().is_special());
}

// Results of many outputs arriving in changing orders, under names of one length built anew for
// every result, more names than the processor remembers: every output holds its own results in
// the order they came, Bin blocks and matrix rows alike.
TEST(ProcessorDelivery, ResultsOfManyOutputsLandInTheirOwnOutputs)
{
    VelkProcessor p(false);
    const int outputs = 70;
    const auto nameOf = [](int k) { return QStringLiteral("O%1").arg(k, 2, 10, QLatin1Char('0')); };
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 1, 0, 2}, {0, 2}, {2, 0, 1, 2}};
    std::map<int, std::vector<float>> sent;
    const boost::posix_time::ptime stamp(boost::gregorian::date(2026, 3, 14));
    float value = 1.0f;
    for (int round = 0; round < 3; ++round) {
        for (const auto& order : orders) {
            std::vector<int> ks;
            for (int k : order)
                ks.push_back(k);
            for (int k = 3 + round; k < outputs; k += 2)
                ks.push_back(k);
            for (int k : ks) {
                ublas_matrix_fc data(1, 1), reliab(1, 1);
                data(0, 0) = value;
                reliab(0, 0) = 0.5f;
                p.result(data, reliab, nameOf(k), stamp);
                const QByteArray block(reinterpret_cast<const char*>(&value), sizeof value);
                p.result(block, nameOf(k), stamp);
                sent[k].push_back(value);
                value += 1.0f;
            }
        }
    }
    for (const auto& [k, values] : sent) {
        const ublas_matrix_fc* out = nullptr;
        const ublas_matrix_fc* outReliab = nullptr;
        ASSERT_EQ(p.getOutputStream(nameOf(k), &out, &outReliab), 0) << k;
        ASSERT_EQ(out->size1(), values.size()) << k;
        const int* count = nullptr;
        const QByteArray* blocks = nullptr;
        const QList<int>* lengths = nullptr;
        ASSERT_EQ(p.getOutputStreamBF(nameOf(k), &count, &blocks, &lengths), 0) << k;
        ASSERT_EQ(*count, int(values.size())) << k;
        ASSERT_EQ(blocks->size(), int(values.size() * sizeof(float))) << k;
        for (size_t i = 0; i < values.size(); ++i) {
            float fromBlock = 0.0f;
            std::memcpy(&fromBlock, blocks->constData() + i * sizeof(float), sizeof fromBlock);
            EXPECT_EQ((*out)(i, 0), values[i]) << k << " row " << i;
            EXPECT_EQ(fromBlock, values[i]) << k << " block " << i;
        }
    }
}

// A module output that feeds the next module and an output of the algorithm, and the engine's
// input that feeds the first module and an output too: over sends of different lengths every
// output holds each send's rows in order, the last cycle of the last send included.
TEST(ProcessorDelivery, FedModulesAndOutputsGetEveryCycleInOrder)
{
    VelkProcessor p(false);
    const QString setup = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>"
        "<Input Name=\"EEG\" Type=\"TSuBM_FC\"/><AlgorithmDefinition Inline=\"true\">"
        "<Module name=\"P1\" library=\"PassThrough\"><Param name=\"Gain\" value=\"2\"/>"
        "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/></Module>"
        "<Module name=\"P2\" library=\"PassThrough\"><Param name=\"Gain\" value=\"3\"/>"
        "<Connect module=\"P1\" source=\"Out\" destination=\"In\"/></Module>"
        "</AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"2\"/>"
        "<Output Name=\"Raw\" Type=\"TSuBM_FC\"><ModuleName>Engine</ModuleName><ConnectorName>EEG</ConnectorName></Output>"
        "<Output Name=\"Mid\" Type=\"TSuBM_FC\"><ModuleName>P1</ModuleName><ConnectorName>Out</ConnectorName></Output>"
        "<Output Name=\"Out\" Type=\"TSuBM_FC\"><ModuleName>P2</ModuleName><ConnectorName>Out</ConnectorName></Output>"
        "<ModulePath Path=\"%1/\"/></VelkProcessorSetup>")
                              .arg(QCoreApplication::applicationDirPath());
    ASSERT_EQ(p.setup(setup), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    float next = 1.0f;
    for (int cycles : {1, 7, 3}) {
        const int rows = cycles * 125;
        std::vector<float> samples(size_t(rows) * 2);
        for (float& v : samples)
            v = next++;
        ASSERT_EQ(p.send("EEG", rows, 2, samples.data(), nullptr, false), 0);
        for (const auto& [name, gain] : {std::pair<const char*, float>{"Raw", 1.0f}, {"Mid", 2.0f}, {"Out", 6.0f}}) {
            const ublas_matrix_fc* out = nullptr;
            const ublas_matrix_fc* outReliab = nullptr;
            ASSERT_EQ(p.getOutputStream(name, &out, &outReliab), 0) << name;
            ASSERT_EQ(int(out->size1()), rows) << name;
            ASSERT_EQ(out->size2(), 2u) << name;
            int wrong = 0;
            for (size_t c = 0; c < 2; ++c)
                for (size_t r = 0; r < size_t(rows); ++r)
                    wrong += (*out)(r, c) != gain * samples[c * size_t(rows) + r];
            EXPECT_EQ(wrong, 0) << name << " after a send of " << cycles << " cycles";
        }
    }
}

// A block sent through the array form is read where it lies only while the send runs: cycles it
// cannot run yet (the other input has no data) are kept, so that the caller may reuse its array
// at once. Sent again later, the block's rows come out in order after the kept ones.
TEST(ProcessorDelivery, ArrayBlockWaitingForAnotherInputIsKept)
{
    VelkProcessor p(false);
    const QString setup =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>"
                           "<Input Name=\"A\" Type=\"TSuBM_FC\"/><Input Name=\"B\" Type=\"TSuBM_FC\"/>"
                           "<AlgorithmDefinition Inline=\"true\">"
                           "<Module name=\"PA\" library=\"PassThrough\"><Param name=\"Gain\" value=\"2\"/>"
                           "<Connect module=\"Engine\" source=\"A\" destination=\"In\"/></Module>"
                           "<Module name=\"PB\" library=\"PassThrough\"><Param name=\"Gain\" value=\"3\"/>"
                           "<Connect module=\"Engine\" source=\"B\" destination=\"In\"/></Module>"
                           "</AlgorithmDefinition><SecondsPerCycle num=\"1\" den=\"2\"/>"
                           "<Output Name=\"OA\" Type=\"TSuBM_FC\"><ModuleName>PA</ModuleName>"
                           "<ConnectorName>Out</ConnectorName></Output>"
                           "<Output Name=\"OB\" Type=\"TSuBM_FC\"><ModuleName>PB</ModuleName>"
                           "<ConnectorName>Out</ConnectorName></Output>"
                           "<ModulePath Path=\"%1/\"/></VelkProcessorSetup>")
                    .arg(QCoreApplication::applicationDirPath());
    ASSERT_EQ(p.setup(setup), 0);
    for (const char* input : {"A", "B"})
        ASSERT_EQ(p.configureInput(input, RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    // 2.5 cycles on A, overwritten as soon as the send returns; then 4 cycles on B, of which two
    // run with A's kept cycles; then 1.5 more on A (its rest and the new rows make two cycles).
    const auto block = [](int rows, float first) {
        std::vector<float> v(size_t(rows) * 2);
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < rows; ++r)
                v[size_t(c * rows + r)] = first + float(r) + 1000.0f * float(c);
        return v;
    };
    // Rows 250 + r of an output of gain g, channel c hold g * (first + r + 1000 c).
    const auto check = [&p](const char* output, float gain, float first) {
        const ublas_matrix_fc* out = nullptr;
        const ublas_matrix_fc* outReliab = nullptr;
        ASSERT_EQ(p.getOutputStream(output, &out, &outReliab), 0);
        ASSERT_EQ(out->size1(), 2u * 125u);
        int wrong = 0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t r = 0; r < out->size1(); ++r)
                wrong += (*out)(r, c) != gain * (first + float(r) + 1000.0f * float(c));
        EXPECT_EQ(wrong, 0) << output;
    };
    std::vector<float> a = block(5 * 125 / 2, 0.0f);
    ASSERT_EQ(p.send("A", int(a.size() / 2), 2, a.data(), nullptr, false), 0);
    std::fill(a.begin(), a.end(), -1.0f);
    std::vector<float> b = block(4 * 125, 0.0f);
    ASSERT_EQ(p.send("B", 4 * 125, 2, b.data(), nullptr, false), 0);
    std::fill(b.begin(), b.end(), -1.0f);
    check("OA", 2.0f, 0.0f);
    check("OB", 3.0f, 0.0f);
    std::vector<float> more = block(3 * 125 / 2 + 1, 312.0f);
    ASSERT_EQ(p.send("A", int(more.size() / 2), 2, more.data(), nullptr, false), 0);
    check("OA", 2.0f, 250.0f);
    check("OB", 3.0f, 250.0f);
}

// Results from a thread other than the processor's reach it queued, with copies of the blocks
// (the sender's own are gone by then): after the processor's thread takes its events, each
// output holds them in order, matrices and Bin blocks alike.
TEST(ProcessorDelivery, ResultsFromAnotherThreadArriveQueuedAndWhole)
{
    VelkProcessor p(false);
    const boost::posix_time::ptime stamp(boost::gregorian::date(2026, 3, 14));
    std::thread engine([&] {
        for (int i = 0; i < 3; ++i) {
            ublas_matrix_fc data(1, 1), reliab(1, 1);
            data(0, 0) = float(i + 1);
            reliab(0, 0) = 0.25f;
            p.result(data, reliab, QStringLiteral("Rows"), stamp);
            const float value = float(10 * (i + 1));
            p.result(QByteArray(reinterpret_cast<const char*>(&value), sizeof value), QStringLiteral("Blocks"), stamp);
        }
    });
    engine.join();
    QCoreApplication::processEvents();
    const ublas_matrix_fc* out = nullptr;
    const ublas_matrix_fc* outReliab = nullptr;
    ASSERT_EQ(p.getOutputStream(QStringLiteral("Rows"), &out, &outReliab), 0);
    ASSERT_EQ(out->size1(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*out)(i, 0), float(i + 1));
        EXPECT_EQ((*outReliab)(i, 0), 0.25f);
    }
    const int* count = nullptr;
    const QByteArray* blocks = nullptr;
    const QList<int>* lengths = nullptr;
    ASSERT_EQ(p.getOutputStreamBF(QStringLiteral("Blocks"), &count, &blocks, &lengths), 0);
    ASSERT_EQ(*count, 3);
    ASSERT_EQ(blocks->size(), int(3 * sizeof(float)));
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        std::memcpy(&v, blocks->constData() + i * sizeof(float), sizeof v);
        EXPECT_EQ(v, float(10 * (i + 1)));
    }
}
