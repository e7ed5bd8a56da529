// The helpers over the network layer: graph files plain and enciphered, sessions, tensors.
#include <calccommon/NetworkModelCipher.h>
#include <calccommon/tf_utils.h>
#include <commonconfig/CommonConfig.h>
#include <tfgraph/GraphBuilder.h>
#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// y = 2 x + 1 over x [1, 3], returned as "Identity".
std::string affineGraph()
{
    // The chain is x -> m = x * k -> a = m + one -> Identity. The scalar constants broadcast, so
    // the result keeps the shape [1, 3]. runAffine() looks up "x" and "Identity" by name, so these
    // two names must stay.
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, 3});
    b.constFloat("k", {}, {2.0f});
    b.op("m", "Mul", {"x", "k"});
    b.attrType("m", "T", TF_FLOAT);
    b.constFloat("one", {}, {1.0f});
    b.op("a", "AddV2", {"m", "one"});
    b.attrType("a", "T", TF_FLOAT);
    b.op("Identity", "Identity", {"a"});
    b.attrType("Identity", "T", TF_FLOAT);
    return b.serialize();
}

// False when the file can't be opened or takes fewer bytes than given. The QFile closes on return,
// so the content is complete on disk when the caller reads it.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs the affine graph once on a fixed input and returns its first output, or an empty vector if
// there is none. The graph stays with the caller, who deletes it after the session made here is
// closed.
std::vector<float> runAffine(TF_Graph* graph)
{
    TF_Session* session = tf_utils::OpenSession(graph);
    // An ASSERT would not compile here: it returns without a value, and this function has to
    // return one.
    EXPECT_NE(session, nullptr);
    const float x[3] = {1.0f, -2.0f, 0.5f};
    const int64_t dims[2] = {1, 3};
    std::vector<TF_Tensor*> in = {tf_utils::MakeTensor(TF_FLOAT, dims, 2, x, sizeof x)};
    // One empty slot per requested output; RunGraph() puts the result tensors there, and they have
    // to be deleted here.
    std::vector<TF_Tensor*> out = {nullptr};
    std::vector<TF_Output> ins = {{TF_GraphOperationByName(graph, "x"), 0}};
    std::vector<TF_Output> outs = {{TF_GraphOperationByName(graph, "Identity"), 0}};
    EXPECT_EQ(tf_utils::RunGraph(session, ins, in, outs, out), TF_OK);
    // The values are copied out before the tensors holding them are deleted.
    const auto values = tf_utils::TensorsToVectors<float>(out);
    tf_utils::DeleteTensorList(in);
    tf_utils::DeleteTensorList(out);
    tf_utils::CloseAndDeleteSession(session);
    return values.empty() ? std::vector<float>() : values[0];
}

} // namespace

TEST(TfUtils, ImportsPlainAndEncipheredGraphFiles)
{
    QTemporaryDir dir;
    const QByteArray graph = QByteArray::fromStdString(affineGraph());
    const QString plain = dir.filePath("affine.pb");
    const QString sealed = dir.filePath("affine.dat");
    ASSERT_TRUE(writeBytes(plain, graph));
    ASSERT_TRUE(writeBytes(sealed, encipherNetworkModel(graph, networkModelKey())));
    for (const QString& path : {plain, sealed}) {
        // The length handed over is that of the plain graph for both files: the enciphered form
        // needs it to know where the graph ends.
        TF_Graph* g = tf_utils::ImportGraphFromFile(path.toUtf8().constData(), graph.size());
        ASSERT_NE(g, nullptr) << path.toStdString();
        // 2 * 1 + 1 = 3, 2 * -2 + 1 = -3 and 2 * 0.5 + 1 = 2; all are exact in float, so the
        // vectors can be compared for equality.
        EXPECT_EQ(runAffine(g), (std::vector<float>{3.0f, -3.0f, 2.0f}));
        tf_utils::DeleteGraph(g);
    }
}

TEST(TfUtils, ImportFailuresAreLoggedAndGiveNoGraph)
{
    QTemporaryDir dir;
    const QByteArray graph = QByteArray::fromStdString(affineGraph());
    const QString sealed = dir.filePath("affine.dat");
    ASSERT_TRUE(writeBytes(sealed, encipherNetworkModel(graph, networkModelKey())));
    const QString wrongKey = dir.filePath("wrongkey.dat");
    ASSERT_TRUE(writeBytes(wrongKey, encipherNetworkModel(graph, QByteArray(32, 'k'))));
    const QString empty = dir.filePath("empty.pb");
    ASSERT_TRUE(writeBytes(empty, QByteArray()));
    const QString junk = dir.filePath("junk.pb");
    ASSERT_TRUE(writeBytes(junk, QByteArray("\xff\xff\xff\xff not a graph")));
    struct Case
    {
        QString path;
        int byteSize;
        const char* message;
    };
    // For the enciphered file a length of 0 and one 17 bytes too long must be reported as a
    // misfit. A length 5 bytes too short and a wrong key only have to leave a line naming
    // ImportGraphFromFile.
    const Case cases[] = {
        {dir.filePath("missing.pb"), 0, "error opening file"},
        {empty, 0, "is empty."},
        {junk, 0, "no graph file"},
        {sealed, 0, "does not fit the deciphered length"},
        {sealed, graph.size() + 17, "does not fit the deciphered length"},
        {sealed, graph.size() - 5, "ImportGraphFromFile"},
        {wrongKey, graph.size(), "ImportGraphFromFile"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that a message from an earlier case can't satisfy this
        // one.
        vx::test::LogCapture log;
        EXPECT_EQ(tf_utils::ImportGraphFromFile(c.path.toUtf8().constData(), c.byteSize), nullptr) << c.message;
        EXPECT_TRUE(log.joined().contains(QLatin1String(c.message))) << c.message << ": " << log.joined().toStdString();
    }
    EXPECT_EQ(tf_utils::ImportGraphFromFile(nullptr, 10), nullptr);
}

TEST(TfUtils, TensorsRunsAndCopies)
{
    const int64_t dims[1] = {3};
    const int32_t values[3] = {4, -5, 6};
    EXPECT_EQ(tf_utils::MakeTensor(TF_INT32, nullptr, 1, values, sizeof values), nullptr);
    EXPECT_EQ(tf_utils::MakeTensor(TF_INT32, dims, 1, nullptr, sizeof values), nullptr);
    // Only as many bytes as the tensor holds are copied; a short source fills the front.
    std::vector<TF_Tensor*> ts = {tf_utils::MakeTensor(TF_INT32, dims, 1, values, 100),
                                  tf_utils::MakeTensor(TF_INT32, dims, 1, values, 4)};
    // The copies are widened to int64_t whatever the tensor's type; the -5 shows that the sign
    // survives.
    const auto copied = tf_utils::CopyTensorsData(ts);
    EXPECT_EQ(copied[0], (std::vector<int64_t>{4, -5, 6}));
    // A source of 4 bytes holds one int32 value; the two values behind it read as 0.
    EXPECT_EQ(copied[1], (std::vector<int64_t>{4, 0, 0}));
    EXPECT_EQ(tf_utils::TensorsToVectors<int32_t>(ts)[0], (std::vector<int32_t>{4, -5, 6}));
    tf_utils::DeleteTensorList(ts);
    // Deleting a list nulls its entries but keeps its length, so ts[0] can still be read.
    EXPECT_EQ(ts[0], nullptr);

    std::vector<TF_Output> none;
    std::vector<TF_Tensor*> noTensors;
    // Without a session the run is refused with a status; opening without a graph gives null, and
    // closing null does nothing.
    EXPECT_EQ(tf_utils::RunGraph(nullptr, none, noTensors, none, noTensors), TF_INVALID_ARGUMENT);
    EXPECT_EQ(tf_utils::OpenSession(nullptr), nullptr);
    tf_utils::CloseAndDeleteSession(nullptr);
}

TEST(TfUtils, NetworkKeyFromTheSetting)
{
    const QByteArray key = QByteArray::fromHex("1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
    // Expects a start without the setting; the key then falls back to the built-in one.
    EXPECT_EQ(networkModelKey(), defaultNetworkModelKey());
    EXPECT_EQ(defaultNetworkModelKey().size(), 32);
    {
        // The block ends the life of the settings object, and sync() writes the value out, so that
        // the next reader finds it.
        auto settings = openCommonSettings();
        settings->setValue(QLatin1String(kNetworkModelKeySetting), QString::fromLatin1(key.toHex()));
        settings->sync();
    }
    // The key follows the setting at the next call, so it must not be held from the earlier one.
    EXPECT_EQ(networkModelKey(), key);
    QTemporaryDir dir;
    const QByteArray graph = QByteArray::fromStdString(affineGraph());
    const QString own = dir.filePath("own.dat"), builtIn = dir.filePath("builtin.dat");
    ASSERT_TRUE(writeBytes(own, encipherNetworkModel(graph, key)));
    ASSERT_TRUE(writeBytes(builtIn, encipherNetworkModel(graph, defaultNetworkModelKey())));
    TF_Graph* g = tf_utils::ImportGraphFromFile(own.toUtf8().constData(), graph.size());
    EXPECT_NE(g, nullptr);
    tf_utils::DeleteGraph(g);
    {
        vx::test::LogCapture log;
        // The configured key replaces the built-in one and is not tried in addition to it: a file
        // under the built-in key no longer opens.
        EXPECT_EQ(tf_utils::ImportGraphFromFile(builtIn.toUtf8().constData(), graph.size()), nullptr);
    }
    {
        auto settings = openCommonSettings();
        // Tests that run later in the same settings store count on the built-in key, so the
        // setting has to go again.
        settings->remove(QLatin1String(kNetworkModelKeySetting));
        settings->sync();
    }
    EXPECT_EQ(networkModelKey(), defaultNetworkModelKey());
}
