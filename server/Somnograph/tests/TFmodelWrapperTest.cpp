/*
 * Exercises the sleep-scoring wrapper from graph file to stage list. One test deciphers the graph
 * files by two routes and compares the bytes; the others drive the wrapper in the order it needs:
 * initialize, process, getResultData. The scoring tests feed synthetic interleaved two-channel
 * samples and check the stages against sleepdesign's own reference, shifted by the nine epochs of
 * context lost at either end. Return codes and error texts are compared literally, so rewording a
 * message in the wrapper breaks tests here.
 */
#include "TFmodelWrapper.h"

#include <sleepdesign/SleepNetwork.h>
#include <testsupport/LogCapture.h>

#include <calccommon/NetworkModelCipher.h>
#include <calccommon/tf_utils.h>
#include <commonconfig/AesCipher.h>
#include <platform/Folders.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// 207.03125 Hz, slightly above the 207.031 that initWrapper declares. It only sets the time axis
// of the synthetic signal.
constexpr double kFileRate = 265.0 / 1.28;

QByteArray modelPath()
{
    return (vx::programFolder() + QStringLiteral("/Resources/deep_sleep_c_api.dat")).toUtf8();
}

// Interleaved samples: alpha-dominated (wake) epochs, then delta-dominated (sleep) epochs.
std::vector<float> wakeThenSleep(int epochs, int wakeEpochs)
{
    // The length follows the declared 207.031 Hz, not kFileRate: 300 epochs give 9000 s * 207.031
    // = 1,863,279 samples per channel, where kFileRate would give 1,863,282. The scoring test
    // asserts the former.
    const int n = static_cast<int>(std::ceil(epochs * 30.0 * 207.031));
    std::vector<float> out(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        const double t = i / kFileRate;
        // The switch falls at a time, not at an epoch index: with 120 wake epochs it is t = 3600
        // s, so sample 745,313 is the first sleep sample.
        const bool wake = t < wakeEpochs * 30.0;
        for (int c = 0; c < 2; ++c) {
            // The channels differ on purpose, by frequency when awake (9.6 and 10.1 Hz) and by a
            // phase of one radian in the 1.1 Hz wave when asleep, so they are never plain copies.
            const double v = wake ? 18.0 * std::sin(2 * kPi * (9.6 + 0.5 * c) * t) + 2.0 * std::sin(2 * kPi * 1.1 * t)
                                  : 55.0 * std::sin(2 * kPi * 1.1 * t + c) + 30.0 * std::sin(2 * kPi * 0.6 * t)
                                        + 3.0 * std::sin(2 * kPi * 9.6 * t);
            out[static_cast<size_t>(i) * 2 + c] = static_cast<float>(v);
        }
    }
    return out;
}

int initWrapper(TFmodelWrapper& w, float rate = 207.031f, int groups = 1, int channels = 2, const char* path = nullptr)
{
    int values[2] = {2, 0};
    // The named local keeps the path bytes alive until initialize returns; a pointer taken from a
    // temporary in an earlier statement would dangle.
    const QByteArray model = modelPath();
    return w.initialize(path ? path : model.constData(), sleepdesign::kModelByteSize, rate, values, 2, groups, channels);
}

} // namespace

// The enciphered graphs the build lands in Resources, deciphered as the programs read them
// (OpenSSL, in place), against the block-by-block cipher; the sleep graph is the designed one.
TEST(TFmodelWrapper, LandedGraphsDecipherAsBlockByBlock)
{
    const QDir resources(vx::programFolder() + QStringLiteral("/Resources"));
    const QStringList graphs{QStringLiteral("deep_sleep_c_api.dat"), QStringLiteral("Ictanet_designed.dat"),
                             QStringLiteral("Vireonix_seizure.dat")};
    const QByteArray key = networkModelKey();
    // AesCipher gets only a raw pointer below, with no length, so a short key has to stop the test
    // here.
    ASSERT_EQ(key.size(), AesCipher::kKeySize);
    for (const QString& graph : graphs) {
        QFile file(resources.filePath(graph));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << graph.toStdString();
        const QByteArray sealed = file.readAll();
        ASSERT_GT(sealed.size(), 0) << graph.toStdString();
        // Only whole blocks are deciphered: with 16-byte blocks a 100-byte file would give 96.
        // Since the comparison covers size as well, decipherNetworkModel must leave out a trailing
        // partial block.
        const int whole = sealed.size() - sealed.size() % AesCipher::kBlockSize;
        QByteArray reference(whole, '\0');
        AesCipher cipher(reinterpret_cast<const std::uint8_t*>(key.constData()));
        for (int offset = 0; offset < whole; offset += AesCipher::kBlockSize)
            cipher.decrypt(reinterpret_cast<const std::uint8_t*>(sealed.constData()) + offset,
                           reinterpret_cast<std::uint8_t*>(reference.data()) + offset);
        EXPECT_TRUE(decipherNetworkModel(sealed, key) == reference) << graph.toStdString();
        const QByteArray path = file.fileName().toUtf8();
        // Asking for five bytes less than the whole blocks makes the read end inside a block, so
        // the reader must decipher that last block and still return exactly the requested length.
        TF_Buffer* buffer = tf_utils::ReadBufferFromFile(path.constData(), static_cast<unsigned int>(whole - 5));
        ASSERT_NE(buffer, nullptr) << graph.toStdString();
        EXPECT_TRUE(QByteArray(static_cast<const char*>(buffer->data), static_cast<int>(buffer->length)) == reference.left(whole - 5))
            << graph.toStdString();
        TF_DeleteBuffer(buffer);
    }
    TF_Buffer* sleep = tf_utils::ReadBufferFromFile(modelPath().constData(), sleepdesign::kModelByteSize);
    ASSERT_NE(sleep, nullptr);
    // Built as a std::string with explicit length because the graph is binary; the comparison
    // below covers embedded zero bytes and the length.
    const std::string designed = sleepdesign::sleepGraph();
    EXPECT_TRUE(std::string(static_cast<const char*>(sleep->data), sleep->length) == designed);
    TF_DeleteBuffer(sleep);
}

TEST(TFmodelWrapper, ChecksRateGroupsAndChannelsBeforeLoading)
{
    struct Case { float rate; int groups; int channels; int code; const char* message; };
    // The first two rows bracket the rate tolerance: 0.009 Hz off is accepted, 0.019 Hz off is
    // refused. The fourth row has both groups and channels wrong and expects the groups message,
    // which fixes the order of those checks.
    const Case cases[] = {
        {207.04f, 1, 2, 0, ""},
        {207.05f, 1, 2, 2, "TFmodelWrapper::initialize - The sample rate must be 207.031"},
        {256.0f, 1, 2, 2, "TFmodelWrapper::initialize - The sample rate must be 207.031"},
        {207.031f, 2, 3, 2, "TFmodelWrapper::initialize - The number of input groups must be 1"},
        {207.031f, 1, 3, 2, "TFmodelWrapper::initialize - The number of input channels must be 2"},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        // A fresh wrapper per row, so an error text left by one row can't satisfy the next.
        TFmodelWrapper w;
        EXPECT_EQ(initWrapper(w, c.rate, c.groups, c.channels), c.code) << c.rate << " " << c.groups;
        if (c.code != 0)
            EXPECT_EQ(w.getErrorText(), QString::fromLatin1(c.message));
    }
}

TEST(TFmodelWrapper, MissingModelFailsWithTheLoadChain)
{
    vx::test::LogCapture log;
    TFmodelWrapper w;
    EXPECT_EQ(initWrapper(w, 207.031f, 1, 2, "/nonexistent/deep_sleep_c_api.dat"), 2);
    // Only the start is compared; whatever the wrapper appends after the load error is left open.
    EXPECT_TRUE(w.getErrorText().startsWith(
        QStringLiteral("TFmodelWrapper::initialize - initTensorflow failed. TFmodelWrapper::initTensorFlow - Can't load graph.")));
    EXPECT_TRUE(log.contains(QStringLiteral("error opening file \"/nonexistent/deep_sleep_c_api.dat\""), QtCriticalMsg));
}

TEST(TFmodelWrapper, ScoresEveryEpochAndDropsTheContext)
{
    TFmodelWrapper w;
    ASSERT_EQ(initWrapper(w), 0) << w.getErrorText().toStdString();
    // 300 epochs: 120 wake, 180 sleep.
    std::vector<float> samples = wakeThenSleep(300, 120);
    // process takes samples per channel, not floats, hence half the vector's size.
    const int n = static_cast<int>(samples.size() / 2);
    ASSERT_EQ(n, 1863279);
    int count = 0, groups = 0, outputs = 0;
    ASSERT_EQ(w.process(samples.data(), n, &count, &groups, &outputs), 0) << w.getErrorText().toStdString();
    // 300 epochs less nine of context at each end leaves 282.
    EXPECT_EQ(count, 282);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(outputs, 1);
    // One slot too few must be refused with code 5, and the refusal must leave the result in
    // place, as the next call still fetches it.
    std::vector<int> small(281);
    EXPECT_EQ(w.getResultData(small.data(), 281), 5);
    // The -7 is no stage, so a slot the call failed to write fails the comparisons below.
    std::vector<int> stages(282, -7);
    ASSERT_EQ(w.getResultData(stages.data(), 282), 0);
    const std::vector<int> reference = sleepdesign::referenceStages(samples);
    ASSERT_EQ(reference.size(), 300u);
    for (int i = 0; i < 282; ++i)
        EXPECT_EQ(stages[i], reference[i + 9]) << "epoch " << i + 9;
    // Wake before epoch 120, asleep after it (one epoch of slack at the edge).
    for (int i = 0; i < 282; ++i) {
        // Result i belongs to epoch i + 9, so the results span epochs 9 to 290. Epochs 119 and 120
        // are held only to the reference, not to the wake or sleep expectation.
        const int epoch = i + 9;
        if (epoch < 119)
            EXPECT_EQ(stages[i], 0) << epoch;
        else if (epoch > 120)
            EXPECT_GE(stages[i], 1) << epoch;
    }
}

TEST(TFmodelWrapper, EighteenEpochsScoreNothingAndAWrongOutputLengthIsRefused)
{
    TFmodelWrapper w;
    ASSERT_EQ(initWrapper(w), 0);
    std::vector<float> samples = wakeThenSleep(18, 18);
    // Starting at -1 shows that process really writes the 0.
    int count = -1, groups = 0, outputs = 0;
    ASSERT_EQ(w.process(samples.data(), static_cast<int>(samples.size() / 2), &count, &groups, &outputs), 0);
    EXPECT_EQ(count, 0);
    // 124,210 samples: 20 windows of the network, 19.999 epochs for the wrapper.
    vx::test::LogCapture log;
    std::vector<float> odd(static_cast<size_t>(124210) * 2, 1.0f);
    // process itself succeeds here; the mismatch between the network's rows and the wrapper's
    // count only surfaces in getResultData. 124,210 / (30 * 207.031) is 19.9986, so 19 whole
    // epochs less 18 of context give the count of 1.
    ASSERT_EQ(w.process(odd.data(), 124210, &count, &groups, &outputs), 0);
    EXPECT_EQ(count, 1);
    int out = 0;
    EXPECT_EQ(w.getResultData(&out, 1), 3);
    EXPECT_EQ(w.getErrorText(), QStringLiteral("TFmodelWrapper::getResultData - The size of the result tensor shoud be 1 x 1. "
                                               "Tensorflow returned 20 x 1"));
}
