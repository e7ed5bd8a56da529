// The network layer on small generated graphs, checked against values computed by hand.
#include <tfbridge/tf_bridge.h>
#include <tfgraph/GraphBuilder.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>

namespace {

// These deleters let StatusPtr and GraphPtr free their C objects on every way out of a scope. That
// matters here because a failing ASSERT_* returns from the test at once and would skip
// hand-written delete calls further down.
struct StatusDeleter { void operator()(TF_Status* s) const { TF_DeleteStatus(s); } };
struct GraphDeleter { void operator()(TF_Graph* g) const { TF_DeleteGraph(g); } };
using StatusPtr = std::unique_ptr<TF_Status, StatusDeleter>;
using GraphPtr = std::unique_ptr<TF_Graph, GraphDeleter>;

// Imports bytes into a new graph; the status tells how it went.
GraphPtr import(const std::string& bytes, TF_Status* status)
{
    // The graph is returned whether or not the import succeeded, so a caller has to read the
    // status before it uses the graph. One test relies on this: it looks into the graph of a
    // refused import to see that no operation was added.
    GraphPtr g(TF_NewGraph());
    TF_Buffer* buffer = TF_NewBuffer();
    // The buffer only borrows the string's memory, and no deallocator is set here, so deleting the
    // buffer leaves the bytes with the caller. They need to stay alive for the import call and not
    // longer than this function.
    buffer->data = bytes.data();
    buffer->length = bytes.size();
    TF_ImportGraphDefOptions* options = TF_NewImportGraphDefOptions();
    TF_GraphImportGraphDef(g.get(), buffer, options, status);
    TF_DeleteImportGraphDefOptions(options);
    TF_DeleteBuffer(buffer);
    return g;
}

// Copies `data` into a new tensor, so callers may pass local arrays that go away before the run.
// `bytes` must be the size of the shape in the given type, for example 12 for a float tensor of
// {1, 3}, and `data` must have that many bytes to read. The result belongs to the caller, who in
// these tests hands it on to Runner::run.
TF_Tensor* tensor(TF_DataType type, std::vector<int64_t> dims, const void* data, size_t bytes)
{
    TF_Tensor* t = TF_AllocateTensor(type, dims.data(), static_cast<int>(dims.size()), bytes);
    std::memcpy(TF_TensorData(t), data, bytes);
    return t;
}

// One run of a session on the graph; the outputs go to `out` (the caller deletes them).
struct Runner
{
    // Borrowed, not owned: the graph has to outlive the runner. The tests get this by declaring
    // the GraphPtr before the Runner, since locals are destroyed in reverse order.
    TF_Graph* graph;
    TF_Session* session = nullptr;
    // One status serves the constructor, each run and the destructor, so it holds the outcome of
    // the latest call. A message has to be read before the next call overwrites it.
    StatusPtr status{TF_NewStatus()};

    // A failed session does not throw. `session` is then null and `status` says why, so the tests
    // check `session` before the first run.
    explicit Runner(TF_Graph* g) : graph(g)
    {
        TF_SessionOptions* options = TF_NewSessionOptions();
        session = TF_NewSession(graph, options, status.get());
        TF_DeleteSessionOptions(options);
    }
    // The session is closed before it is deleted. The status is still alive at this point because
    // members are destroyed after the destructor's body. A test that closed the session itself has
    // it closed a second time here.
    ~Runner()
    {
        if (session) {
            TF_CloseSession(session, status.get());
            TF_DeleteSession(session, status.get());
        }
    }
    // Looks up each name as output 0 of the operation so called and runs the session once.
    // `inNames` and `in` are matched by position and must have equal lengths, since the count
    // passed on is that of `in`. A name that the graph lacks is not stopped here: the lookup
    // result goes on to TF_SessionRun, which reports it through the status.
    TF_Code run(const std::vector<std::string>& inNames, const std::vector<TF_Tensor*>& in,
                const std::vector<std::string>& outNames, std::vector<TF_Tensor*>& out)
    {
        std::vector<TF_Output> ins, outs;
        for (const std::string& n : inNames)
            ins.push_back(TF_Output{TF_GraphOperationByName(graph, n.c_str()), 0});
        for (const std::string& n : outNames)
            outs.push_back(TF_Output{TF_GraphOperationByName(graph, n.c_str()), 0});
        // Resets `out` to one null per requested output, so after a failed run the tests can check
        // that nothing was written. Tensors still held in `out` are not deleted by this, so a
        // vector that is reused needs deleteAll first.
        out.assign(outs.size(), nullptr);
        TF_SessionRun(session, nullptr, ins.data(), in.data(), static_cast<int>(in.size()), outs.data(), out.data(),
                      static_cast<int>(outs.size()), nullptr, 0, nullptr, status.get());
        // The run consumes its inputs: they are deleted after a success and after a failure alike.
        // The calls can therefore create tensors right in the argument list, but must not use the
        // same tensor for two runs.
        for (TF_Tensor* t : in)
            TF_DeleteTensor(t);
        return TF_GetCode(status.get());
    }
};

// A session on a graph imported from `bytes`, the graph kept for it.
struct GraphRunner
{
    // The order of these members matters. `importStatus` comes first because the initializer of
    // `graph` already writes to it, and `runner` comes last so that its session is destroyed
    // before the graph it runs on.
    StatusPtr importStatus{TF_NewStatus()};
    GraphPtr graph;
    std::unique_ptr<Runner> runner;

    explicit GraphRunner(const std::string& bytes) : graph(import(bytes, importStatus.get()))
    {
        // After a refused import there is no runner at all, so `runner` stays null. A test has to
        // see an empty failure() before it dereferences `runner`.
        if (TF_GetCode(importStatus.get()) == TF_OK)
            runner = std::make_unique<Runner>(graph.get());
    }
    // Empty when the graph was imported and its session made; else what failed.
    std::string failure() const
    {
        // The import is checked first because `runner` exists only when it succeeded; asking for
        // the session earlier would dereference a null pointer.
        if (TF_GetCode(importStatus.get()) != TF_OK)
            return std::string("import: ") + TF_Message(importStatus.get());
        if (!runner->session)
            return std::string("session: ") + TF_Message(runner->status.get());
        // An empty string means success. The tests compare with "" and not with a flag so that a
        // failing assertion prints the stage and the message of the status.
        return std::string();
    }
};

// Frees the outputs of a run and empties the vector, so the same vector can be handed to the next
// run without a pointer to freed memory left in it.
void deleteAll(std::vector<TF_Tensor*>& ts)
{
    for (TF_Tensor* t : ts)
        TF_DeleteTensor(t);
    ts.clear();
}

// x [1, 3] -> x W + b -> sigmoid, with an input nothing uses (b: b0, -0.2).
std::string denseGraph(float b0 = 0.1f)
{
    // W is stored row by row, so output 0 uses the weights 1, 0.5, -2 and output 1 uses -1, 2,
    // 0.25. `b0` shifts output 0 alone, which lets a test build two graphs that differ in one
    // number and tell their sessions apart.
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, 3});
    b.placeholder("unused", TF_INT32, {1, 1});
    b.constFloat("W", {3, 2}, {1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 0.25f});
    b.constFloat("b", {2}, {b0, -0.2f});
    b.op("mm", "MatMul", {"x", "W"});
    b.attrType("mm", "T", TF_FLOAT);
    b.attrBool("mm", "transpose_a", false);
    b.attrBool("mm", "transpose_b", false);
    b.op("lin", "BiasAdd", {"mm", "b"});
    b.attrType("lin", "T", TF_FLOAT);
    b.op("act", "Sigmoid", {"lin"});
    b.attrType("act", "T", TF_FLOAT);
    b.op("Identity", "Identity", {"act"});
    b.attrType("Identity", "T", TF_FLOAT);
    return b.serialize();
}

TEST(Tfbridge, DenseLayerMatchesHandValuesAndIgnoresUnusedInput)
{
    const GraphRunner imported(denseGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const float x[3] = {1.0f, 2.0f, 3.0f};
    const int32_t unused = 7;
    const int64_t one[2] = {1, 1};
    (void)one;
    std::vector<TF_Tensor*> out;
    ASSERT_EQ(r.run({"x", "unused"},
                    {tensor(TF_FLOAT, {1, 3}, x, sizeof x), tensor(TF_INT32, {1, 1}, &unused, sizeof unused)},
                    {"Identity"}, out),
              TF_OK)
        << TF_Message(r.status.get());
    // The count, type and size are assertions that end the test, because the lines below read two
    // floats straight from the tensor's memory.
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(TF_TensorType(out[0]), TF_FLOAT);
    ASSERT_EQ(TF_TensorByteSize(out[0]), 2 * sizeof(float));
    const float* y = static_cast<const float*>(TF_TensorData(out[0]));
    const double z0 = 1 * 1.0 + 2 * 0.5 + 3 * -2.0 + 0.1;  // -3.9
    const double z1 = 1 * -1.0 + 2 * 2.0 + 3 * 0.25 - 0.2; // 3.55
    // The expected values are computed in double while the layer returns floats, so they are
    // compared within 1e-6 and not by their bits.
    EXPECT_NEAR(y[0], 1.0 / (1.0 + std::exp(-z0)), 1e-6);
    EXPECT_NEAR(y[1], 1.0 / (1.0 + std::exp(-z1)), 1e-6);
    EXPECT_EQ(TF_NumDims(out[0]), 2);
    deleteAll(out);

    // The same session runs again, without the unused input too.
    ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, 3}, x, sizeof x)}, {"Identity"}, out), TF_OK) << TF_Message(r.status.get());
    deleteAll(out);
}

// Sessions of graphs imported one after the other, made in another order, and two sessions of
// one graph each compute their own graph.
TEST(Tfbridge, EverySessionComputesItsOwnGraph)
{
    // With the input (1, 2, 3) the first sum is -4 plus the bias, so -3.9 or 1.0, and the first
    // output about 0.020 or 0.731. A session that computed the other graph would miss the
    // tolerance by far.
    const float biases[] = {0.1f, 5.0f};
    StatusPtr status(TF_NewStatus());
    GraphPtr graphs[2] = {import(denseGraph(biases[0]), status.get()), import(denseGraph(biases[1]), status.get())};
    ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << TF_Message(status.get());
    // All three sessions exist before the first one runs, and the second graph serves two of them.
    // The runners are declared after `graphs` and so are destroyed before the graphs they borrow.
    Runner first(graphs[0].get()), second(graphs[1].get()), secondAgain(graphs[1].get());
    const float x[3] = {1.0f, 2.0f, 3.0f};
    const std::pair<Runner*, float> sessions[] = {{&first, biases[0]}, {&second, biases[1]}, {&secondAgain, biases[1]}};
    for (const auto& [runner, bias] : sessions) {
        ASSERT_NE(runner->session, nullptr) << TF_Message(runner->status.get());
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(runner->run({"x"}, {tensor(TF_FLOAT, {1, 3}, x, sizeof x)}, {"Identity"}, out), TF_OK)
            << TF_Message(runner->status.get());
        const double z0 = 1 * 1.0 + 2 * 0.5 + 3 * -2.0 + bias;
        EXPECT_NEAR(static_cast<const float*>(TF_TensorData(out[0]))[0], 1.0 / (1.0 + std::exp(-z0)), 1e-6) << bias;
        deleteAll(out);
    }
}

TEST(Tfbridge, IntInputTravelsAsFloatAndOutputsKeepTheNodeType)
{
    // n (int32) * 3 + x: int32 arithmetic returned as int32, and a float sum beside it.
    tfgraph::GraphBuilder b;
    b.placeholder("n", TF_INT32, {1, 1});
    b.placeholder("x", TF_FLOAT, {1, 1});
    // The empty shape makes `k` a scalar, which the product spreads over the [1, 1] input.
    b.constInt32("k", {}, {3});
    b.op("scaled", "Mul", {"n", "k"});
    b.attrType("scaled", "T", TF_INT32);
    b.op("asInt", "Identity", {"scaled"});
    b.attrType("asInt", "T", TF_INT32);
    // Reads `x` for both operands, so the expected output is 2 * 1.25 = 2.5. It shares no node
    // with the integer branch, yet both are fetched in the same run.
    b.op("sum", "AddV2", {"x", "x"});
    b.attrType("sum", "T", TF_FLOAT);
    const GraphRunner imported(b.serialize());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const int32_t n = 6;
    const float x = 1.25f;
    std::vector<TF_Tensor*> out;
    ASSERT_EQ(r.run({"n", "x"}, {tensor(TF_INT32, {1, 1}, &n, sizeof n), tensor(TF_FLOAT, {1, 1}, &x, sizeof x)},
                    {"asInt", "sum"}, out),
              TF_OK)
        << TF_Message(r.status.get());
    // The output must come back in the type that the node declares. 6 * 3 = 18 is read as a
    // four-byte int32, so a float 18 in the same four bytes would show as a quite different
    // integer.
    ASSERT_EQ(TF_TensorType(out[0]), TF_INT32);
    ASSERT_EQ(TF_TensorByteSize(out[0]), sizeof(int32_t));
    EXPECT_EQ(*static_cast<const int32_t*>(TF_TensorData(out[0])), 18);
    ASSERT_EQ(TF_TensorType(out[1]), TF_FLOAT);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(TF_TensorData(out[1])), 2.5f);
    deleteAll(out);
}

TEST(Tfbridge, ArgMaxGivesInt64)
{
    // The index is taken along axis 1, the five values of the single row. The largest is 4.5 at
    // index 2, with 4.0 right behind it. The result must be an eight-byte int64 although the axis
    // constant is an int32.
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, 5});
    b.constInt32("axis", {}, {1});
    b.op("am", "ArgMax", {"x", "axis"});
    b.attrType("am", "T", TF_FLOAT);
    b.attrType("am", "Tidx", TF_INT32);
    b.attrType("am", "output_type", TF_INT64);
    b.op("Identity", "Identity", {"am"});
    b.attrType("Identity", "T", TF_INT64);
    const GraphRunner imported(b.serialize());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const float x[5] = {0.1f, -3.0f, 4.5f, 4.0f, 2.0f};
    std::vector<TF_Tensor*> out;
    ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, 5}, x, sizeof x)}, {"Identity"}, out), TF_OK)
        << TF_Message(r.status.get());
    ASSERT_EQ(TF_TensorType(out[0]), TF_INT64);
    ASSERT_EQ(TF_TensorByteSize(out[0]), sizeof(int64_t));
    EXPECT_EQ(*static_cast<const int64_t*>(TF_TensorData(out[0])), 2);
    deleteAll(out);
}

TEST(Tfbridge, Conv2DOnNhwcDataMatchesHandValues)
{
    // Height, width and kernel sides differ from each other, and so do the input and output
    // channel counts. An axis swapped in the layout conversion therefore changes the values and
    // not just their names.
    const int H = 5, W = 4, C = 2, KH = 3, KW = 2, F = 3;
    // The weights follow a fixed pattern from -1.25 to 1.25 in quarters: index 0 gives (0 - 5) / 4
    // = -1.25 and index 1 gives (7 - 5) / 4 = 0.5. Neighbours differ, so a shifted index shows in
    // the sums.
    std::vector<float> filter(KH * KW * C * F);
    for (size_t i = 0; i < filter.size(); ++i)
        filter[i] = static_cast<float>((static_cast<int>(i) * 7 % 11) - 5) / 4.0f;
    // The samples run from -2 to 2 in thirds: index 0 gives -6 / 3 = -2 and index 1 gives -1 / 3.
    std::vector<float> x(H * W * C);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>((static_cast<int>(i) * 5 % 13) - 6) / 3.0f;
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, H, W, C});
    b.constFloat("f", {KH, KW, C, F}, filter);
    b.conv2d("conv", "x", "f", 1, 1);
    b.op("out", "Identity", {"conv"});
    b.attrType("out", "T", TF_FLOAT);
    const GraphRunner imported(b.serialize());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    std::vector<TF_Tensor*> out;
    ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, H, W, C}, x.data(), x.size() * 4)}, {"out"}, out), TF_OK)
        << TF_Message(r.status.get());
    // Without padding, the output has one position for each place where the kernel fits
    // completely: 5 - 3 + 1 = 3 rows and 4 - 2 + 1 = 3 columns.
    const int OH = H - KH + 1, OW = W - KW + 1;
    ASSERT_EQ(TF_NumDims(out[0]), 4);
    EXPECT_EQ(TF_Dim(out[0], 1), OH);
    EXPECT_EQ(TF_Dim(out[0], 2), OW);
    EXPECT_EQ(TF_Dim(out[0], 3), F);
    const float* y = static_cast<const float*>(TF_TensorData(out[0]));
    for (int oy = 0; oy < OH; ++oy)
        for (int ox = 0; ox < OW; ++ox)
            for (int f = 0; f < F; ++f) {
                // Samples are indexed as row, column, channel, and weights as kernel row, kernel
                // column, input channel, filter, with the last one varying fastest. The output is
                // laid out like the input: row 1, column 2, filter 1 lies at (1 * 3 + 2) * 3 + 1 =
                // 16.
                double s = 0.0;
                for (int ky = 0; ky < KH; ++ky)
                    for (int kx = 0; kx < KW; ++kx)
                        for (int c = 0; c < C; ++c)
                            s += x[((oy + ky) * W + ox + kx) * C + c] * filter[((ky * KW + kx) * C + c) * F + f];
                EXPECT_NEAR(y[(oy * OW + ox) * F + f], s, 1e-4) << oy << "," << ox << "," << f;
            }
    deleteAll(out);
}

// Depthwise convolutions (the band filter of the designed networks: a filter along the height
// of each channel) on NHWC data: along the height, with multipliers, widths above one, a
// bias (seen through a sigmoid), and with padding (which OpenCV's general convolution computes), against sums by hand.
TEST(Tfbridge, DepthwiseConvolutionsMatchHandValues)
{
    // H, W and C are the input's height, width and channels, KH and KW the kernel's sides. M is
    // the number of filters per input channel, so the output has C * M channels.
    struct Case {
        int H, W, C, M, KH, KW;
        bool bias;
        const char* padding;
    };
    const Case cases[] = {{300, 1, 2, 1, 83, 1, false, "VALID"}, {40, 3, 2, 2, 7, 1, true, "VALID"},
                          {25, 1, 1, 3, 5, 1, false, "VALID"},  {20, 1, 2, 1, 5, 1, false, "SAME"},
                          {12, 4, 2, 1, 3, 2, false, "VALID"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.H << "x" << c.W << "x" << c.C << " multiplier " << c.M << " kernel "
                                        << c.KH << "x" << c.KW << " " << c.padding << (c.bias ? " bias" : ""));
        // Depthwise filters do not mix channels, so the output count is a product: 2 input
        // channels with multiplier 2 give 4 outputs.
        const int F = c.C * c.M;
        std::vector<float> filter(static_cast<size_t>(c.KH * c.KW * F));
        for (size_t i = 0; i < filter.size(); ++i)
            filter[i] = static_cast<float>((static_cast<int>(i) * 7 % 11) - 5) / 8.0f;
        std::vector<float> x(static_cast<size_t>(c.H * c.W * c.C));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>((static_cast<int>(i) * 5 % 13) - 6) / 3.0f;
        // Each output channel gets a bias of its own, -0.25, 0.25, 0.75 and 1.25 for four
        // channels, so a bias added to the wrong channel is noticed.
        std::vector<float> bias(static_cast<size_t>(F));
        for (int f = 0; f < F; ++f)
            bias[static_cast<size_t>(f)] = 0.5f * static_cast<float>(f) - 0.25f;
        tfgraph::GraphBuilder b;
        b.placeholder("x", TF_FLOAT, {1, c.H, c.W, c.C});
        b.constFloat("f", {c.KH, c.KW, c.C, c.M}, filter);
        b.op("dw", "DepthwiseConv2dNative", {"x", "f"});
        b.attrType("dw", "T", TF_FLOAT);
        b.attrString("dw", "padding", c.padding);
        b.attrString("dw", "data_format", "NHWC");
        b.attrInts("dw", "strides", {1, 1, 1, 1});
        b.attrInts("dw", "dilations", {1, 1, 1, 1});
        // Names the node that the final Identity reads. The bias branch moves it on to the
        // sigmoid, so one line below can close the graph in both forms.
        std::string last = "dw";
        if (c.bias) {
            b.constFloat("bias", {F}, bias);
            b.op("biased", "BiasAdd", {"dw", "bias"});
            b.attrType("biased", "T", TF_FLOAT);
            b.attrString("biased", "data_format", "NHWC");
            // The runtime folds the bias into the convolution: a layer after it shows the sum.
            b.op("squashed", "Sigmoid", {"biased"});
            b.attrType("squashed", "T", TF_FLOAT);
            last = "squashed";
        }
        b.op("out", "Identity", {last});
        b.attrType("out", "T", TF_FLOAT);
        StatusPtr status(TF_NewStatus());
        GraphPtr g = import(b.serialize(), status.get());
        ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << TF_Message(status.get());
        Runner r(g.get());
        ASSERT_NE(r.session, nullptr) << TF_Message(r.status.get());
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, c.H, c.W, c.C}, x.data(), x.size() * 4)}, {"out"}, out), TF_OK)
            << TF_Message(r.status.get());
        // With stride 1, SAME keeps the input's size by padding KH - 1 rows in total, of which (KH
        // - 1) / 2 go in front. The kernel of 5 gets 2 rows in front and keeps all 20 output rows;
        // VALID would leave 16.
        const bool same = std::string(c.padding) == "SAME";
        const int OH = same ? c.H : c.H - c.KH + 1, OW = same ? c.W : c.W - c.KW + 1;
        const int top = same ? (c.KH - 1) / 2 : 0, left = same ? (c.KW - 1) / 2 : 0;
        ASSERT_EQ(TF_NumDims(out[0]), 4);
        ASSERT_EQ(TF_Dim(out[0], 1), OH);
        ASSERT_EQ(TF_Dim(out[0], 2), OW);
        ASSERT_EQ(TF_Dim(out[0], 3), F);
        const float* y = static_cast<const float*>(TF_TensorData(out[0]));
        int wrong = 0;
        for (int oy = 0; oy < OH; ++oy)
            for (int ox = 0; ox < OW; ++ox)
                for (int ch = 0; ch < c.C; ++ch)
                    for (int m = 0; m < c.M; ++m) {
                        // The filters of one input channel lie next to each other in the output:
                        // channel 1 with multiplier 2 and m = 1 is output 1 * 2 + 1 = 3. The
                        // weight index ends in the same pair, `ch` and then `m`.
                        const int f = ch * c.M + m;
                        double sum = c.bias ? bias[static_cast<size_t>(f)] : 0.0;
                        for (int ky = 0; ky < c.KH; ++ky)
                            for (int kx = 0; kx < c.KW; ++kx) {
                                const int iy = oy + ky - top, ix = ox + kx - left;
                                // Positions outside the input count as zeros and are left out of
                                // the sum. Just the SAME case gets there: at output row 0, kernel
                                // row 0 reads row 0 + 0 - 2 = -2.
                                if (iy >= 0 && iy < c.H && ix >= 0 && ix < c.W)
                                    sum += x[static_cast<size_t>((iy * c.W + ix) * c.C + ch)]
                                        * filter[static_cast<size_t>(((ky * c.KW + kx) * c.C + ch) * c.M + m)];
                            }
                        // The graph with a bias ends in a sigmoid, so the expected sum has to pass
                        // through one as well before the comparison.
                        if (c.bias)
                            sum = 1.0 / (1.0 + std::exp(-sum));
                        const float got = y[(oy * OW + ox) * F + f];
                        // The allowed error grows with the value: 1e-4 near zero and 1.1e-3 for a
                        // sum of 10. The counter sits behind the && so that it counts mismatches
                        // only, and details are printed for the first five. The check after the
                        // loops then reports the full number.
                        if (std::fabs(got - sum) > 1e-4 * (1.0 + std::fabs(sum)) && ++wrong <= 5)
                            ADD_FAILURE() << "at " << oy << "," << ox << "," << f << ": " << got << " for " << sum;
                    }
        EXPECT_EQ(wrong, 0);
        deleteAll(out);
    }
}

// Convolutions along the height over several channels (the sleep network's band filters:
// kernel width 1, some filters of zeros on a channel) and one with a stride, against sums by
// hand.
TEST(Tfbridge, HeightConvolutionsOverChannelsMatchHandValues)
{
    // C is the number of input channels and F the number of filters, each of which spans all C
    // channels. The kernel is KH rows high and one column wide.
    struct Case {
        int H, W, C, F, KH, stride;
    };
    // The three cases give 200 - 31 + 1 = 170, 30 - 1 + 1 = 30 and (30 - 4) / 2 + 1 = 14 output
    // rows. A kernel of height 1 mixes channels and no rows.
    for (const Case& c : {Case{200, 1, 2, 10, 31, 1}, Case{30, 2, 3, 4, 1, 1}, Case{30, 1, 2, 3, 4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.H << "x" << c.W << "x" << c.C << " to " << c.F << " kernel " << c.KH
                                        << " stride " << c.stride);
        std::vector<float> filter(static_cast<size_t>(c.KH * c.C * c.F));
        // Every third weight is zero. How the zeros fall depends on F, because the filter number
        // varies fastest: with F = 3 they all land on filter 1, whose output is then zero
        // throughout, while with 4 or 10 filters they are scattered over filters, channels and
        // taps.
        for (size_t i = 0; i < filter.size(); ++i)
            filter[i] = i % 3 == 1 ? 0.0f : static_cast<float>((static_cast<int>(i) * 7 % 11) - 5) / 8.0f;
        std::vector<float> x(static_cast<size_t>(c.H * c.W * c.C));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>((static_cast<int>(i) * 5 % 13) - 6) / 3.0f;
        tfgraph::GraphBuilder b;
        b.placeholder("x", TF_FLOAT, {1, c.H, c.W, c.C});
        b.constFloat("f", {c.KH, 1, c.C, c.F}, filter);
        b.conv2d("conv", "x", "f", c.stride, 1);
        b.op("out", "Identity", {"conv"});
        b.attrType("out", "T", TF_FLOAT);
        StatusPtr status(TF_NewStatus());
        GraphPtr g = import(b.serialize(), status.get());
        ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << TF_Message(status.get());
        Runner r(g.get());
        ASSERT_NE(r.session, nullptr) << TF_Message(r.status.get());
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, c.H, c.W, c.C}, x.data(), x.size() * 4)}, {"out"}, out), TF_OK)
            << TF_Message(r.status.get());
        const int OH = (c.H - c.KH) / c.stride + 1;
        ASSERT_EQ(TF_Dim(out[0], 1), OH);
        ASSERT_EQ(TF_Dim(out[0], 2), c.W);
        ASSERT_EQ(TF_Dim(out[0], 3), c.F);
        const float* y = static_cast<const float*>(TF_TensorData(out[0]));
        int wrong = 0;
        for (int oy = 0; oy < OH; ++oy)
            for (int ox = 0; ox < c.W; ++ox)
                for (int f = 0; f < c.F; ++f) {
                    double sum = 0.0;
                    // Output row `oy` starts at input row oy * stride; with stride 2, row 3 reads
                    // the input rows 6 to 9. The width is not reduced, so `ox` is used as it is.
                    for (int ky = 0; ky < c.KH; ++ky)
                        for (int ch = 0; ch < c.C; ++ch)
                            sum += x[static_cast<size_t>(((oy * c.stride + ky) * c.W + ox) * c.C + ch)]
                                * filter[static_cast<size_t>((ky * c.C + ch) * c.F + f)];
                    const float got = y[(oy * c.W + ox) * c.F + f];
                    if (std::fabs(got - sum) > 1e-4 * (1.0 + std::fabs(sum)) && ++wrong <= 5)
                        ADD_FAILURE() << "at " << oy << "," << ox << "," << f << ": " << got << " for " << sum;
                }
        EXPECT_EQ(wrong, 0);
        deleteAll(out);
    }
}

// Average and max pools along the height (the designed networks' units and windows: kernel
// width 1, strides of the kernel or 1, a rest that fits no window) and across the width,
// against means and maxima by hand.
TEST(Tfbridge, PoolsMatchHandValues)
{
    // H, W and C describe the input, KH and KW the window and SH and SW its steps. Pools keep the
    // channels apart, so the output has C channels too.
    struct Case {
        const char* type;
        int H, W, C, KH, KW, SH, SW;
    };
    // The first case has (677 - 265) / 265 + 1 = 2 windows, which cover 530 rows; the other 147
    // fit no window and must not count. In the third, 4 windows of 5 cover 20 of 23 rows. The
    // second has overlapping windows, 33 of them.
    const Case cases[] = {{"AvgPool", 677, 1, 2, 265, 1, 265, 1}, {"AvgPool", 40, 1, 2, 8, 1, 1, 1},
                          {"AvgPool", 23, 3, 2, 5, 1, 5, 1},     {"AvgPool", 12, 4, 1, 3, 2, 3, 2},
                          {"MaxPool", 30, 1, 2, 6, 1, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.H << "x" << c.W << "x" << c.C << " kernel " << c.KH << "x"
                                        << c.KW << " stride " << c.SH << "x" << c.SW);
        std::vector<float> x(static_cast<size_t>(c.H * c.W * c.C));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>((static_cast<int>(i) * 5 % 13) - 6) / 3.0f;
        tfgraph::GraphBuilder b;
        b.placeholder("x", TF_FLOAT, {1, c.H, c.W, c.C});
        b.pool("pool", c.type, "x", c.KH, c.KW, c.SH, c.SW);
        b.op("out", "Identity", {"pool"});
        b.attrType("out", "T", TF_FLOAT);
        StatusPtr status(TF_NewStatus());
        GraphPtr g = import(b.serialize(), status.get());
        ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << TF_Message(status.get());
        Runner r(g.get());
        ASSERT_NE(r.session, nullptr) << TF_Message(r.status.get());
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, c.H, c.W, c.C}, x.data(), x.size() * 4)}, {"out"}, out), TF_OK)
            << TF_Message(r.status.get());
        const int OH = (c.H - c.KH) / c.SH + 1, OW = (c.W - c.KW) / c.SW + 1;
        ASSERT_EQ(TF_Dim(out[0], 1), OH);
        ASSERT_EQ(TF_Dim(out[0], 2), OW);
        ASSERT_EQ(TF_Dim(out[0], 3), c.C);
        const bool average = std::string(c.type) == "AvgPool";
        const float* y = static_cast<const float*>(TF_TensorData(out[0]));
        int wrong = 0;
        for (int oy = 0; oy < OH; ++oy)
            for (int ox = 0; ox < OW; ++ox)
                for (int ch = 0; ch < c.C; ++ch) {
                    // The maximum starts at -1e30, far below the samples, which lie between -2 and
                    // 2. The mean starts at zero and collects a sum that is divided after the
                    // loops.
                    double v = average ? 0.0 : -1e30;
                    for (int ky = 0; ky < c.KH; ++ky)
                        for (int kx = 0; kx < c.KW; ++kx) {
                            const double e = x[static_cast<size_t>(((oy * c.SH + ky) * c.W + ox * c.SW + kx) * c.C + ch)];
                            v = average ? v + e : std::max(v, e);
                        }
                    // A window lies fully inside the input, so the divisor is the whole window
                    // size, for example 3 * 2 = 6 in the fourth case.
                    if (average)
                        v /= c.KH * c.KW;
                    const float got = y[(oy * OW + ox) * c.C + ch];
                    if (std::fabs(got - v) > 1e-5 * (1.0 + std::fabs(v)) && ++wrong <= 5)
                        ADD_FAILURE() << "at " << oy << "," << ox << "," << ch << ": " << got << " for " << v;
                }
        EXPECT_EQ(wrong, 0);
        deleteAll(out);
    }
}

// One height convolution ("conv", "depthwise") or average pool ("pool") of KH taps and stride SH
// over x (1 x H x 1 x C) through an imported graph; its output (1 x OH x 1 x F) in order, empty
// after a failure (reported).
std::vector<float> runHeightOperation(const std::string& op, const std::vector<float>& x,
                                      const std::vector<float>& filter, int H, int C, int F, int KH, int SH)
{
    // `SH` reaches the graph for a pool alone: both convolutions are built with stride 1, so they
    // must be called with SH = 1 or the expected output length below is wrong. For "depthwise" and
    // "pool", F must equal C, and a pool ignores `filter`.
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, H, 1, C});
    if (op == "pool") {
        b.pool("y", "AvgPool", "x", KH, 1, SH, 1);
    } else {
        // The last filter dimension is the number of filters for a convolution, but the number per
        // input channel for a depthwise one, where it is fixed at 1 here.
        b.constFloat("f", {KH, 1, C, op == "conv" ? F : 1}, filter);
        if (op == "conv") {
            b.conv2d("y", "x", "f", 1, 1);
        } else {
            b.op("y", "DepthwiseConv2dNative", {"x", "f"});
            b.attrType("y", "T", TF_FLOAT);
            b.attrString("y", "padding", "VALID");
            b.attrString("y", "data_format", "NHWC");
            b.attrInts("y", "strides", {1, 1, 1, 1});
            b.attrInts("y", "dilations", {1, 1, 1, 1});
        }
    }
    b.op("out", "Identity", {"y"});
    b.attrType("out", "T", TF_FLOAT);
    StatusPtr status(TF_NewStatus());
    GraphPtr g = import(b.serialize(), status.get());
    // A fatal gtest assertion can be used only in a function that returns void. Failures are
    // therefore recorded with ADD_FAILURE and an empty vector is returned, on which the callers'
    // size check then ends the test.
    if (TF_GetCode(status.get()) != TF_OK) {
        ADD_FAILURE() << TF_Message(status.get());
        return {};
    }
    Runner r(g.get());
    if (r.session == nullptr) {
        ADD_FAILURE() << TF_Message(r.status.get());
        return {};
    }
    std::vector<TF_Tensor*> out;
    if (r.run({"x"}, {tensor(TF_FLOAT, {1, H, 1, C}, x.data(), x.size() * 4)}, {"out"}, out) != TF_OK) {
        ADD_FAILURE() << TF_Message(r.status.get());
        return {};
    }
    const int OH = (H - KH) / SH + 1;
    std::vector<float> y;
    // The shape is checked before the copy, since the copy reads OH * F floats from the tensor. On
    // a mismatch `y` stays empty, like after any other failure.
    if (TF_Dim(out[0], 1) != OH || TF_Dim(out[0], 3) != F)
        ADD_FAILURE() << "output " << TF_Dim(out[0], 1) << " x " << TF_Dim(out[0], 3) << " for " << OH << " x " << F;
    else
        y.assign(static_cast<const float*>(TF_TensorData(out[0])),
                 static_cast<const float*>(TF_TensorData(out[0])) + static_cast<size_t>(OH * F));
    deleteAll(out);
    return y;
}

// The height convolutions and average pools give, in every CPU variant, the float sums in the
// order of a plain loop: over the input channels, then the taps (a pool: its window from the top,
// then times the reciprocal of its size). Inexact values make a fused multiply-add or another
// order show; the output counts run over and beside the vector lengths.
TEST(Tfbridge, HeightConvolutionsAndPoolsGiveTheOrderedFloatSums)
{
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same numbers in each
    // run, so a mismatch can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which fit an int without a sign change. The values lie between
        // about -1.26 and 1.26, and most quotients by 7919 have no exact float, so that the
        // rounding of each step matters.
        return static_cast<float>(static_cast<int>(seed >> 8) % 20011 - 10005) / 7919.0f;
    };
    struct Case {
        const char* op; // "depthwise", "conv" or "pool"
        int H, C, F, KH, SH;
    };
    // The cases give from 1 to 196 output rows: a kernel as long as its input leaves 8 - 8 + 1 =
    // 1, and the long pool has (5820 - 785) / 265 + 1 = 20 windows that overlap, because 785 is
    // more than the step of 265.
    const Case cases[] = {{"depthwise", 300, 2, 2, 105, 1}, {"depthwise", 8, 1, 1, 8, 1}, {"conv", 70, 2, 4, 3, 1},
                          {"conv", 46, 3, 2, 31, 1},         {"conv", 98, 2, 1, 3, 1},   {"pool", 5820, 2, 2, 785, 265},
                          {"pool", 40, 2, 2, 5, 5},          {"pool", 30, 1, 1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.H << "x" << c.C << " to " << c.F << " kernel " << c.KH
                                        << " stride " << c.SH);
        const std::string op = c.op;
        std::vector<float> x(static_cast<size_t>(c.H * c.C));
        for (float& v : x)
            v = next();
        std::vector<float> filter(static_cast<size_t>(c.KH * c.C * (op == "conv" ? c.F : 1)));
        for (float& v : filter)
            v = next();
        const std::vector<float> y = runHeightOperation(op, x, filter, c.H, c.C, c.F, c.KH, c.SH);
        const int OH = (c.H - c.KH) / c.SH + 1;
        ASSERT_EQ(y.size(), static_cast<size_t>(OH * c.F));
        int wrong = 0;
        for (int oy = 0; oy < OH; ++oy)
            for (int f = 0; f < c.F; ++f) {
                // The expected value is summed in float and in the tested order, since a double
                // would round differently. A build that fuses the multiplication and addition here
                // into one rounding can change the expected bits themselves.
                float sum = 0.0f;
                if (op == "pool") {
                    for (int k = 0; k < c.KH; ++k)
                        sum += x[static_cast<size_t>((oy * c.SH + k) * c.C + f)];
                    // Multiplying by the rounded reciprocal is not the same as dividing by the
                    // window size: the last bit can differ, and the comparison below would show
                    // it.
                    sum *= 1.0f / static_cast<float>(c.KH);
                } else {
                    // A convolution sums over all input channels and finds its weight at (k * C +
                    // ch) * F + f. The other branch reads the one channel `f`, so `stride` becomes
                    // 1 and the index shrinks to k * C + f.
                    const int first = op == "conv" ? 0 : f, last = op == "conv" ? c.C : f + 1;
                    const int stride = op == "conv" ? c.F : 1;
                    for (int ch = first; ch < last; ++ch)
                        for (int k = 0; k < c.KH; ++k)
                            sum += filter[static_cast<size_t>((k * c.C + ch) * stride + (op == "conv" ? f : 0))]
                                * x[static_cast<size_t>((oy + k) * c.C + ch)];
                }
                const float got = y[oy * c.F + f];
                // Comparing the bytes asks for the same bits, so even 0 and -0 count as different.
                // The difference is printed because two such floats may look equal as text.
                if (std::memcmp(&got, &sum, sizeof sum) != 0 && ++wrong <= 5)
                    ADD_FAILURE() << "at " << oy << "," << f << ": " << got << " for " << sum << " (" << got - sum << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Zero weights (an identity or a high-pass channel of a split, a mean over part of a window) add
// zeros that leave finite sums as they are, signed zeros included; an infinity or a NaN among
// the samples makes 0 * x a NaN that the sums must show.
TEST(Tfbridge, ConvolutionsWithZeroWeightsGiveTheFullOrderedSums)
{
    const float inf = std::numeric_limits<float>::infinity();
    uint32_t seed = 99;
    // The same kind of generator with a smaller range: whole numbers from -1000 to 1000 over 97,
    // so about -10.3 to 10.3.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(seed >> 8) % 2001 - 1000) / 97.0f;
    };
    struct Case {
        const char* what;
        bool depthwise;
        float special; // placed at sample 20 of channel 0 (0: none)
    };
    const Case cases[] = {{"conv, finite", false, 0.0f}, {"conv, an infinity", false, inf},
                          {"conv, a NaN", false, std::nanf("")}, {"depthwise, finite", true, 0.0f},
                          {"depthwise, an infinity", true, -inf}};
    const int H = 70, C = 2, KH = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int F = c.depthwise ? C : 4;
        std::vector<float> x(static_cast<size_t>(H * C));
        // Every fifth sample is -0 and the multiples of 7 among the others are +0, so index 35 is
        // -0. Sums made of zeros alone then test the sign of the result as well.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i % 5 == 0 ? -0.0f : i % 7 == 0 ? 0.0f : next();
        // A NaN compares unequal to 0, so it passes this test like the infinities do. With two
        // channels, the value lands at index 40, which is row 20 of channel 0.
        if (c.special != 0.0f)
            x[20 * C] = c.special;
        // Filter layout (KH, 1, C, F) for conv, (KH, 1, C, 1) depthwise; a third of the weights 0,
        // filter 1 of the conv all zeros.
        std::vector<float> filter(static_cast<size_t>(KH * C * (c.depthwise ? 1 : F)));
        // For the convolution F is 4, so index % 4 == 1 picks the weights of filter 1 on all
        // channels and taps. That filter gives NaN where a row it covers holds the special value,
        // as 0 times infinity is NaN, and skipping it as empty would lose that.
        for (size_t i = 0; i < filter.size(); ++i)
            filter[i] = i % 3 == 0 || (!c.depthwise && i % static_cast<size_t>(F) == 1) ? 0.0f : next();
        const std::vector<float> y =
            runHeightOperation(c.depthwise ? "depthwise" : "conv", x, filter, H, C, F, KH, 1);
        const int OH = H - KH + 1;
        ASSERT_EQ(y.size(), static_cast<size_t>(OH * F));
        int wrong = 0, nans = 0;
        for (int oy = 0; oy < OH; ++oy)
            for (int f = 0; f < F; ++f) {
                float sum = 0.0f;
                const int first = c.depthwise ? f : 0, last = c.depthwise ? f + 1 : C;
                for (int ch = first; ch < last; ++ch)
                    for (int k = 0; k < KH; ++k)
                        sum += filter[static_cast<size_t>((k * C + ch) * (c.depthwise ? 1 : F) + (c.depthwise ? 0 : f))]
                            * x[static_cast<size_t>((oy + k) * C + ch)];
                const float got = y[oy * F + f];
                // Counts the NaNs that the plain loop expects, not those that the layer returned.
                nans += std::isnan(sum) ? 1 : 0;
                // Where a NaN is expected, any NaN is accepted, because its sign and payload are
                // not part of the rule. Elsewhere the bits have to agree.
                const bool same = std::isnan(sum) ? std::isnan(got) : std::memcmp(&got, &sum, sizeof sum) == 0;
                if (!same && ++wrong <= 5)
                    ADD_FAILURE() << "at " << oy << "," << f << ": " << got << " for " << sum;
            }
        EXPECT_EQ(wrong, 0);
        // Checks the test data: the finite cases must expect no NaN, and each special value must
        // lead to at least one. For the depthwise case that is row 20, where tap 0 has weight 0
        // and meets -infinity.
        EXPECT_EQ(nans > 0, c.special != 0.0f);
    }
}

// Each refused import must give TF_INVALID_ARGUMENT, and most must also name the culprit in the
// message. One status is used throughout, which works because each import writes its own result
// over the last.
TEST(Tfbridge, ImportRefusesBadBuffersAndUnknownOperations)
{
    StatusPtr status(TF_NewStatus());
    const char junkBytes[] = "\x0a\xff\xff\xff\xff\x0f garbage";
    // The length is given so that the string holds the listed bytes without the closing zero of
    // the literal.
    const std::string junk(junkBytes, sizeof junkBytes - 1);
    import(junk, status.get());
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
    EXPECT_NE(std::string(TF_Message(status.get())).find("no graph file"), std::string::npos) << TF_Message(status.get());

    // The first half of a valid graph and an empty buffer are refused as well. Just the code is
    // checked here, not the wording.
    const std::string whole = denseGraph();
    import(whole.substr(0, whole.size() / 2), status.get());
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);

    import(std::string(), status.get());
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);

    // This graph is well formed apart from an operation type that does not exist, and the message
    // must name that type.
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, 3});
    b.op("odd", "FrobnicateV7", {"x"});
    b.attrType("odd", "T", TF_FLOAT);
    GraphPtr g = import(b.serialize(), status.get());
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
    EXPECT_NE(std::string(TF_Message(status.get())).find("FrobnicateV7"), std::string::npos) << TF_Message(status.get());
    // A refused import adds nothing to the graph: even the valid placeholder `x` cannot be found.
    EXPECT_EQ(TF_GraphOperationByName(g.get(), "x"), nullptr);

    // The sigmoid reads a node that the graph does not define. The message must name the missing
    // input.
    tfgraph::GraphBuilder dangling;
    dangling.placeholder("x", TF_FLOAT, {1, 3});
    dangling.op("s", "Sigmoid", {"nowhere"});
    import(dangling.serialize(), status.get());
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
    EXPECT_NE(std::string(TF_Message(status.get())).find("nowhere"), std::string::npos);
}

TEST(Tfbridge, RunReportsMissingNamesAndWrongShapes)
{
    StatusPtr status(TF_NewStatus());
    GraphPtr g = import(denseGraph(), status.get());
    ASSERT_EQ(TF_GetCode(status.get()), TF_OK);
    EXPECT_EQ(TF_GraphOperationByName(g.get(), "nope"), nullptr);
    // An imported node can be found by its name and keeps the operation type it was given.
    EXPECT_STREQ(TF_OperationOpType(TF_GraphOperationByName(g.get(), "mm")), "MatMul");
    Runner r(g.get());
    ASSERT_NE(r.session, nullptr);
    const float x4[4] = {1, 2, 3, 4};
    const float x3[3] = {1, 2, 3};
    struct Case
    {
        const char* what;
        std::vector<std::string> in;
        // These tensors are made once, when the table is built, and Runner::run deletes them. A
        // case can therefore be run one time only.
        std::vector<TF_Tensor*> tensors;
        std::vector<std::string> out;
        const char* message;
    };
    // Each case breaks one rule, and `message` is the part of the error text that identifies it.
    // The wrong-type case reuses the bytes of the floats: int32 has the same size, so the type is
    // the only thing that does not match. In the last case a known input is fed, but not the one
    // the output depends on.
    std::vector<Case> cases = {
        {"wrong shape", {"x"}, {tensor(TF_FLOAT, {1, 4}, x4, sizeof x4)}, {"Identity"}, "does not fit"},
        {"wrong rank", {"x"}, {tensor(TF_FLOAT, {3}, x3, sizeof x3)}, {"Identity"}, "does not fit"},
        {"wrong type", {"x"}, {tensor(TF_INT32, {1, 3}, x3, sizeof x3)}, {"Identity"}, "expects type"},
        {"missing input name", {"nope"}, {tensor(TF_FLOAT, {1, 3}, x3, sizeof x3)}, {"Identity"}, "no operation"},
        {"missing output name", {"x"}, {tensor(TF_FLOAT, {1, 3}, x3, sizeof x3)}, {"nope"}, "no operation"},
        {"input no placeholder", {"mm"}, {tensor(TF_FLOAT, {1, 3}, x3, sizeof x3)}, {"Identity"}, "no Placeholder"},
        {"needed input not fed", {"unused"}, {tensor(TF_INT32, {1, 1}, x3, 4)}, {"Identity"}, "no tensor for Placeholder \"x\""},
    };
    for (Case& c : cases) {
        std::vector<TF_Tensor*> out;
        EXPECT_EQ(r.run(c.in, c.tensors, c.out, out), TF_INVALID_ARGUMENT) << c.what;
        EXPECT_NE(std::string(TF_Message(r.status.get())).find(c.message), std::string::npos)
            << c.what << ": " << TF_Message(r.status.get());
        // A failed run hands out no tensors: each slot still holds the null that Runner::run put
        // there.
        for (TF_Tensor* t : out)
            EXPECT_EQ(t, nullptr) << c.what;
    }

    // After closing, the session pointer is still valid until it is deleted, but a run must be
    // refused as a failed precondition and not as a bad argument. The runner's destructor deletes
    // the session later.
    TF_CloseSession(r.session, r.status.get());
    std::vector<TF_Tensor*> out;
    EXPECT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, 3}, x3, sizeof x3)}, {"Identity"}, out), TF_FAILED_PRECONDITION);
}

TEST(Tfbridge, TensorsAndBuffers)
{
    const int64_t dims[2] = {2, 3};
    TF_Tensor* t = TF_AllocateTensor(TF_INT64, dims, 2, 6 * sizeof(int64_t));
    ASSERT_NE(t, nullptr);
    // 2 * 3 values of 8 bytes are 48 bytes. A dimension index past the last one gives -1, and the
    // last element reads 0 although nothing was written, so the memory must come zeroed.
    EXPECT_EQ(TF_TensorByteSize(t), 48u);
    EXPECT_EQ(TF_Dim(t, 1), 3);
    EXPECT_EQ(TF_Dim(t, 2), -1);
    EXPECT_EQ(static_cast<const int64_t*>(TF_TensorData(t))[5], 0);
    TF_DeleteTensor(t);
    // A negative dimension, a rank of 2 without dimensions and an unknown type each give a null
    // pointer. There is no status argument, so null is the only sign of failure.
    const int64_t negative[1] = {-2};
    EXPECT_EQ(TF_AllocateTensor(TF_FLOAT, negative, 1, 4), nullptr);
    EXPECT_EQ(TF_AllocateTensor(TF_FLOAT, nullptr, 2, 4), nullptr);
    EXPECT_EQ(TF_AllocateTensor(static_cast<TF_DataType>(77), dims, 2, 4), nullptr);
    EXPECT_EQ(TF_DataTypeSize(TF_INT32), 4u);
    EXPECT_EQ(TF_DataTypeSize(TF_DOUBLE), 8u);

    // The counter is static because the deallocator is a plain function pointer: a lambda converts
    // to one only without captures, and a static variable needs no capture. It adds up the
    // lengths, so 8 means one call with the right length and 16 would mean two.
    static int freed = 0;
    TF_Buffer* b = TF_NewBuffer();
    b->data = std::malloc(8);
    b->length = 8;
    b->data_deallocator = [](void* data, size_t length) {
        std::free(data);
        freed += static_cast<int>(length);
    };
    TF_DeleteBuffer(b);
    EXPECT_EQ(freed, 8);

    StatusPtr status(TF_NewStatus());
    // A null graph and a graph into which nothing was imported are both refused, with a null
    // session and a code in the status.
    EXPECT_EQ(TF_NewSession(nullptr, nullptr, status.get()), nullptr);
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
    GraphPtr empty(TF_NewGraph());
    EXPECT_EQ(TF_NewSession(empty.get(), nullptr, status.get()), nullptr);
    EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
}

// --- Loading the runtime --------------------------------------------------------------------
// These checks need a process in which the runtime has not been loaded yet: the test runs
// itself again as a child (kChildMode names what the child checks) and reads its result.

constexpr const char* kChildMode = "VX_TFBRIDGE_TEST_CHILD";

// Linux lists one directory per thread of the process here. Names that begin with a dot are
// skipped, as "." and ".." are no threads. The result is 0 if the directory cannot be opened.
int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// Looks for the name anywhere in a line of the process's memory map, so a path in front or a
// version behind it does not matter.
bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

// Keeps an unset variable (nullopt) apart from one set to an empty string, which a comparison of
// the environment before and after needs.
std::optional<std::string> env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// OpenBLAS's thread count when OpenBLAS is loaded, else -1.
int blasThreads()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it and spoil the check. The handle still counts as a reference, which dlclose gives
    // back.
    void* lib = dlopen("libopenblas.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return -1;
    auto get = reinterpret_cast<int (*)()>(dlsym(lib, "openblas_get_num_threads"));
    const int n = get ? get() : -1;
    dlclose(lib);
    return n;
}

// Runs this test in `program` (this executable or a copy) with the child mode and `vars` set.
void runChild(const QString& program, const char* mode, const std::vector<std::pair<QString, QString>>& vars)
{
    // The name of the running test becomes the child's filter, so the child executes the same test
    // and takes its other branch. This function therefore has to be called from inside a test.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Thread counts inherited from the user's shell are removed first, so that `vars` alone
    // decides what the child sees. The insertions have to follow the removals.
    e.remove("OPENBLAS_NUM_THREADS");
    e.remove("OMP_NUM_THREADS");
    e.insert(kChildMode, mode);
    for (const auto& [name, value] : vars)
        e.insert(name, value);
    QProcess child;
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    // Gives up after 60 seconds. The assertion ends this function before the output of an
    // unfinished child is judged.
    ASSERT_TRUE(child.waitForFinished(60000)) << mode;
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code does not prove that the test ran, since a filter that matches nothing can also
    // end with 0. The summary line shows that exactly one test passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// In the child: linking the network layer loads neither OpenCV nor a BLAS; importing and running
// a graph loads them, with `expectedBlas` BLAS threads, and leaves the environment as it was.
void checkLoadInFreshProcess(int expectedBlas)
{
    // This one is an assertion because the rest has no meaning if the runtime is already in the
    // process: a load at first import could not be seen any more.
    ASSERT_FALSE(mapped("libTfbridgeCv.so"));
    EXPECT_FALSE(mapped("libopencv_core"));
    EXPECT_FALSE(mapped("libopenblas"));
    EXPECT_FALSE(mapped("libblas"));
    // Taken before the first import, which is what loads the runtime. The checks at the end
    // compare against these three values.
    const auto openblasBefore = env("OPENBLAS_NUM_THREADS");
    const auto ompBefore = env("OMP_NUM_THREADS");
    const int threadsBefore = threadCount();

    const GraphRunner imported(denseGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const float x[3] = {1.0f, 2.0f, 3.0f};
    std::vector<TF_Tensor*> out;
    ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, 3}, x, sizeof x)}, {"Identity"}, out), TF_OK)
        << TF_Message(r.status.get());
    EXPECT_NEAR(static_cast<const float*>(TF_TensorData(out[0]))[0], 1.0f / (1.0f + std::exp(-(-3.9f))), 1e-5f);
    deleteAll(out);

    EXPECT_TRUE(mapped("libTfbridgeCv.so"));
    EXPECT_TRUE(mapped("libopencv_core"));
    const int blas = blasThreads();
    // The count can be asked from OpenBLAS alone. With another BLAS the result is -1 and this
    // check is skipped.
    if (blas >= 0) {
        EXPECT_EQ(blas, expectedBlas);
    }
    // With one BLAS thread, loading and running must leave no additional threads behind. For the
    // larger counts more threads are expected, so nothing is checked.
    if (expectedBlas == 1) {
        EXPECT_LE(threadCount(), threadsBefore);
    }
    EXPECT_EQ(env("OPENBLAS_NUM_THREADS"), openblasBefore);
    EXPECT_EQ(env("OMP_NUM_THREADS"), ompBefore);
}

TEST(TfbridgeRuntime, LoadsAtFirstImportWithoutBlasThreadsUnlessTheUserChoseACount)
{
    // In the child the mode is the expected thread count as text. The return is essential: without
    // it the child would start children of its own, and these again.
    if (const auto mode = env(kChildMode)) {
        checkLoadInFreshProcess(std::atoi(mode->c_str()));
        return;
    }
    // The link is resolved here, in the parent, because the same path read by another process
    // would name that process's own executable.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // Three fresh processes: with no variable set the BLAS must use 1 thread, and a count chosen
    // through either variable must be kept, 3 for the first and 2 for the second.
    runChild(self, "1", {});
    runChild(self, "3", {{"OPENBLAS_NUM_THREADS", "3"}});
    runChild(self, "2", {{"OMP_NUM_THREADS", "2"}});
}

TEST(TfbridgeRuntime, MissingRuntimeIsAnInternalError)
{
    if (env(kChildMode)) {
        StatusPtr status(TF_NewStatus());
        // The second attempt shows that a failed load is reported again in the same way, and is
        // not taken for done after the first try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            GraphPtr g = import(denseGraph(), status.get());
            EXPECT_EQ(TF_GetCode(status.get()), TF_INTERNAL);
            const std::string message = TF_Message(status.get());
            EXPECT_NE(message.find("TF_GraphImportGraphDef: the runtime cannot be loaded: "), std::string::npos) << message;
            EXPECT_NE(message.find("libTfbridgeCv.so"), std::string::npos) << message;
            EXPECT_EQ(TF_GraphOperationByName(g.get(), "x"), nullptr);
            // The failed import left the graph empty, so making a session fails as it does for any
            // empty graph: as a bad argument, not as an internal error.
            EXPECT_EQ(TF_NewSession(g.get(), nullptr, status.get()), nullptr);
            EXPECT_EQ(TF_GetCode(status.get()), TF_INVALID_ARGUMENT);
        }
        // runChild removed this variable from the child's environment, so it must still be unset
        // after a load that failed.
        EXPECT_EQ(env("OPENBLAS_NUM_THREADS"), std::nullopt);
        return;
    }
    // This executable and the network layer in a folder without the runtime library.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString bin = QFileInfo(self).absolutePath();
    const QString copy = dir.filePath(QStringLiteral("TfbridgeTests"));
    ASSERT_TRUE(QFile::copy(self, copy));
    // The owner needs the right to execute the copy, since it is started as a program.
    QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // These two libraries go beside the copy, but libTfbridgeCv.so does not. The child then fails
    // on that library when it imports its first graph, which is the error it checks. The mode's
    // text is of no importance to this test; it only has to be set.
    for (const char* lib : {"libTfbridge.so", "libTfbridgeProto.so"})
        ASSERT_TRUE(QFile::copy(bin + "/" + lib, dir.filePath(lib))) << lib;
    runChild(copy, "missing", {});
}

} // namespace

namespace {

// a, b [1, n, 1, 2] and their product "ab", the square "aa" of a and the sum "sum".
void addProductsAndSum(tfgraph::GraphBuilder& b)
{
    // The dimension -1 leaves the number of rows open, so one session can be run at many lengths.
    // It also lets `a` and `b` arrive with different lengths, which the test of failed runs uses.
    b.placeholder("a", TF_FLOAT, {1, -1, 1, 2});
    b.placeholder("b", TF_FLOAT, {1, -1, 1, 2});
    b.op("ab", "Mul", {"a", "b"});
    b.attrType("ab", "T", TF_FLOAT);
    b.op("aa", "Mul", {"a", "a"});
    b.attrType("aa", "T", TF_FLOAT);
    b.op("sum", "AddV2", {"a", "b"});
    b.attrType("sum", "T", TF_FLOAT);
}

// a, b [1, n, 1, 2]: their product, a square of a, and a sum that OpenCV fuses with a sigmoid.
std::string elementGraph()
{
    tfgraph::GraphBuilder b;
    addProductsAndSum(b);
    b.op("gate", "Sigmoid", {"sum"});
    b.attrType("gate", "T", TF_FLOAT);
    return b.serialize();
}

// The runtime computes with subnormal inputs and results taken as zero (OpenCV's setting for
// its runs).
float flushed(float x)
{
    // The sign survives: 1e-40 becomes 0 and -1e-40 becomes -0. Other values, infinities and NaN
    // pass through unchanged.
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

float runtimeProduct(float x, float y)
{
    // The inputs are flushed before the product is formed, which can change more than the last
    // bits: 1e-40 times infinity is infinity in plain arithmetic, but here it is 0 times infinity
    // and thus NaN.
    return flushed(flushed(x) * flushed(y));
}

bool sameFloat(float x, float y)
{
    // Any NaN matches any other NaN. Apart from that the bits are compared, so 0 and -0 differ,
    // which == would hide.
    return std::isnan(x) ? std::isnan(y) : std::memcmp(&x, &y, sizeof x) == 0;
}

} // namespace

// Products of equal shapes run through the layer's own loop: each value is the float product,
// bit for bit (signed zeros, infinities, NaN and subnormals included), at lengths around the
// vector widths; the sum with its sigmoid stays OpenCV's.
TEST(Tfbridge, ProductsOfEqualShapesAreTheFloatProducts)
{
    const GraphRunner imported(elementGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const float special[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, -3.5f, 1e30f};
    // With two channels these lengths mean 2, 14, 16, 18, 66 and 200 values, so the product loop
    // ends at and beside multiples of 8.
    for (int n : {1, 7, 8, 9, 33, 100}) {
        std::vector<float> a(static_cast<size_t>(2 * n)), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // The special values are paired with the same list read backwards, so index 2
            // multiplies infinity by 1e-40 and index 3 multiplies -infinity by NaN. The shortest
            // run has two values and reaches just the first two pairs.
            a[i] = i < 8 ? special[i] : 0.37f * static_cast<float>(i) - 5.0f;
            b[i] = i < 8 ? special[7 - i] : 1.0f / (1.0f + static_cast<float>(i));
        }
        std::vector<TF_Tensor*> out;
        const size_t bytes = a.size() * sizeof(float);
        ASSERT_EQ(r.run({"a", "b"}, {tensor(TF_FLOAT, {1, n, 1, 2}, a.data(), bytes), tensor(TF_FLOAT, {1, n, 1, 2}, b.data(), bytes)},
                        {"ab", "aa", "gate"}, out),
                  TF_OK)
            << TF_Message(r.status.get());
        const float* ab = static_cast<const float*>(TF_TensorData(out[0]));
        const float* aa = static_cast<const float*>(TF_TensorData(out[1]));
        const float* gate = static_cast<const float*>(TF_TensorData(out[2]));
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(sameFloat(ab[i], runtimeProduct(a[i], b[i]))) << n << " " << i << ": " << ab[i];
            EXPECT_TRUE(sameFloat(aa[i], runtimeProduct(a[i], a[i]))) << n << " " << i << ": " << aa[i];
            const double sum = static_cast<double>(a[i]) + b[i];
            // The sigmoid is compared where the sum is finite. For a sum that is infinite or NaN
            // nothing is asked of `gate`.
            if (std::isfinite(sum)) {
                EXPECT_NEAR(gate[i], 1.0 / (1.0 + std::exp(-sum)), 1e-6) << n << " " << i;
            }
        }
        deleteAll(out);
    }
}

// a, b [1, n, 1, 2]: average pools (windows of 7, every 3 values) of the products a b and a a and
// of the square of the sum a + b (a product whose input the runtime may free before the pool's
// output is placed); the products themselves can be fetched too.
std::string productPoolGraph()
{
    tfgraph::GraphBuilder b;
    addProductsAndSum(b);
    b.op("ss", "Mul", {"sum", "sum"});
    b.attrType("ss", "T", TF_FLOAT);
    // The test derives a pool's product from its name by cutting off "pool_", so this prefix has
    // to stay as it is.
    for (const char* product : {"ab", "aa", "ss"})
        b.pool(std::string("pool_") + product, "AvgPool", product, 7, 1, 3, 1);
    return b.serialize();
}

// A product read only by a pool is pooled as it is formed, each product rounded first: the pools
// are the pools of the stored products bit for bit, whether a run fetches the products as well
// (then they are stored) or not, in any order of such runs and of session lengths.
TEST(Tfbridge, PoolsOfProductsAreThePoolsOfTheStoredProducts)
{
    const GraphRunner imported(productPoolGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const std::vector<std::string> pools = {"pool_ab", "pool_aa", "pool_ss"},
                                   mixed = {"ab", "pool_ab", "pool_aa", "ss", "pool_ss"},
                                   reordered = {"pool_ss", "pool_ab", "pool_aa"};
    // All runs use one session, so each one follows a run with other outputs or another length.
    // The lengths 61, 40, 7 and 100 give 19, 12, 1 and 32 windows; 7 is the shortest input that
    // fills one.
    const std::vector<std::pair<int, std::vector<std::string>>> runs = {
        {61, pools}, {61, mixed}, {61, reordered}, {40, pools}, {7, mixed}, {100, reordered}};
    for (const auto& [n, fetch] : runs) {
        SCOPED_TRACE(testing::Message() << n << " values, " << fetch.size() << " fetched");
        const int outputs = (n - 7) / 3 + 1;
        std::vector<float> a(static_cast<size_t>(2 * n)), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // The pattern of `a` shifts with the length, so values left over from a run of another
            // length would not match.
            a[i] = 0.37f * static_cast<float>((i + static_cast<size_t>(n)) % 29) - 5.1f;
            b[i] = 1.0f / (1.0f + static_cast<float>(i)) - 0.3f;
        }
        std::vector<float> ab(a.size()), aa(a.size()), ss(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // Each product is stored as a float first and so is rounded before it is summed. This
            // is what the fused product and pool must reproduce.
            ab[i] = a[i] * b[i];
            aa[i] = a[i] * a[i];
            const float sum = a[i] + b[i];
            ss[i] = sum * sum;
        }
        // Window `o` starts at row 3 * o, and the two channels alternate in memory: o = 2, k = 1,
        // c = 1 reads index (6 + 1) * 2 + 1 = 15. The sum is multiplied by the rounded reciprocal
        // of 7, not divided by 7.
        const auto pooled = [&](const std::vector<float>& p, int o, int c) {
            float s = 0.0f;
            for (int k = 0; k < 7; ++k)
                s += p[static_cast<size_t>((3 * o + k) * 2 + c)];
            return s * (1.0f / 7.0f);
        };
        const size_t bytes = a.size() * sizeof(float);
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"a", "b"}, {tensor(TF_FLOAT, {1, n, 1, 2}, a.data(), bytes), tensor(TF_FLOAT, {1, n, 1, 2}, b.data(), bytes)},
                        fetch, out),
                  TF_OK)
            << TF_Message(r.status.get());
        ASSERT_EQ(out.size(), fetch.size());
        for (size_t f = 0; f < fetch.size(); ++f) {
            const std::string& name = fetch[f];
            const bool pool = name.rfind("pool_", 0) == 0;
            const std::string product = pool ? name.substr(5) : name;
            const std::vector<float>& p = product == "ab" ? ab : product == "aa" ? aa : ss;
            const float* v = static_cast<const float*>(TF_TensorData(out[f]));
            // The size tells whether the right blob came back: with 61 rows a pool has 19 * 2
            // floats, 152 bytes, and a stored product has 122 floats, 488 bytes.
            ASSERT_EQ(TF_TensorByteSize(out[f]), static_cast<size_t>(pool ? outputs * 2 : 2 * n) * sizeof(float)) << name;
            if (pool) {
                for (int o = 0; o < outputs; ++o)
                    for (int c = 0; c < 2; ++c)
                        EXPECT_TRUE(sameFloat(v[o * 2 + c], pooled(p, o, c))) << name << " " << o << " " << c;
            } else {
                for (size_t i = 0; i < p.size(); ++i)
                    EXPECT_TRUE(sameFloat(v[i], p[i])) << name << " " << i;
            }
        }
        deleteAll(out);
    }
}

// x [1, n, 1, 2] padded behind by 5 rows ("ahead") and shifted by lags 2 and 5 in front (the rest
// behind), the products of each shifted padding and "ahead" (lag 3 with "ahead" first) and their
// average pools (windows of 7, every 3 rows, reaching into the paddings at both ends).
std::string shiftedProductGraph()
{
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, -1, 1, 2});
    const auto pad = [&b](const std::string& name, int front, int back) {
        // The constant holds a pair for each dimension in the order batch, height, width,
        // channels, so `front` and `back` pad the height and nothing else.
        b.constInt32(name + "_p", {4, 2}, {0, 0, front, back, 0, 0, 0, 0});
        b.op(name, "Pad", {"x", name + "_p"});
        b.attrType(name, "T", TF_FLOAT);
        b.attrType(name, "Tpaddings", TF_INT32);
    };
    pad("ahead", 0, 5);
    // Front and back add up to 5 for each lag: lag 2 has 2 rows in front and 3 behind. All
    // paddings are thus as long as "ahead", n + 5 rows, and can be multiplied value by value.
    for (int lag : {2, 3, 5}) {
        const std::string at = std::to_string(lag);
        pad("shifted" + at, lag, 5 - lag);
        b.op("product" + at, "Mul", lag == 3 ? std::vector<std::string>{"ahead", "shifted" + at}
                                             : std::vector<std::string>{"shifted" + at, "ahead"});
        b.attrType("product" + at, "T", TF_FLOAT);
        b.pool("pool" + at, "AvgPool", "product" + at, 7, 1, 3, 1);
    }
    return b.serialize();
}

// A padding read only by a product with another padding of the same blob is not stored: the
// products, pooled or fetched, are those of the stored paddings bit for bit (the padding's zeros
// times an infinity or a NaN of the input included), whether a run fetches the padding, the
// product or only the pools, at several session lengths.
TEST(Tfbridge, ProductsOfPaddingsOfOneBlobAreThoseOfTheStoredPaddings)
{
    const GraphRunner imported(shiftedProductGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const std::vector<std::string> pools = {"pool2", "pool3", "pool5"};
    // With 5 rows of padding, 40 rows give 13 windows and 9 rows give 3. The shortest run has 2
    // rows, which make 7 and fill a single window that consists mostly of padding.
    const std::vector<std::pair<int, std::vector<std::string>>> runs = {
        {40, pools}, {40, {"pool2", "product3", "pool3", "pool5"}}, {9, pools}, {100, {"shifted5", "pool5", "pool2"}},
        {100, pools}, {2, pools}};
    for (const auto& [n, fetch] : runs) {
        SCOPED_TRACE(testing::Message() << n << " rows, " << fetch.size() << " fetched");
        // Channel 0 with an infinity and a NaN among the rows that meet the front paddings' zeros;
        // channel 1 finite, so that those zeros show.
        std::vector<float> x(static_cast<size_t>(2 * n));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.37f * static_cast<float>((i + static_cast<size_t>(n)) % 29) - 5.1f;
        // Indexes 6 and 8 are rows 3 and 4 of channel 0, and index 5 is row 2 of channel 1. The
        // bound skips positions that the shortest input, with 4 values, does not have.
        for (const auto& [i, v] : {std::pair<size_t, float>(6, INFINITY), {8, NAN}, {5, -0.0f}})
            if (i < x.size())
                x[i] = v;
        if (n > 10)
            x[x.size() - 2] = -INFINITY; // the last row meets the zeros behind
        const int rows = n + 5, outputs = (rows - 7) / 3 + 1;
        // Gives what a stored padding would hold: row 0 with 5 rows in front maps to source row -5
        // and is 0. With lag 5, row 3 of the product is therefore infinity times 0, which has to
        // come out as NaN.
        const auto padded = [&](int front, int row, int c) {
            const int source = row - front;
            return source >= 0 && source < n ? x[static_cast<size_t>(source * 2 + c)] : 0.0f;
        };
        const auto product = [&](int lag, int row, int c) {
            return lag == 3 ? padded(0, row, c) * padded(lag, row, c) : padded(lag, row, c) * padded(0, row, c);
        };
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, n, 1, 2}, x.data(), x.size() * sizeof(float))}, fetch, out), TF_OK)
            << TF_Message(r.status.get());
        ASSERT_EQ(out.size(), fetch.size());
        for (size_t f = 0; f < fetch.size(); ++f) {
            const std::string& name = fetch[f];
            // The lag is read from the last character of the output's name, so the lags have to
            // stay single digits and the fetched names have to end in one.
            const int lag = name.back() - '0';
            const float* v = static_cast<const float*>(TF_TensorData(out[f]));
            const bool pool = name.rfind("pool", 0) == 0;
            ASSERT_EQ(TF_TensorByteSize(out[f]), static_cast<size_t>(pool ? outputs : rows) * 2 * sizeof(float)) << name;
            for (int o = 0; o < (pool ? outputs : rows); ++o)
                for (int c = 0; c < 2; ++c) {
                    float want = 0.0f;
                    if (pool) {
                        for (int k = 0; k < 7; ++k)
                            want += product(lag, 3 * o + k, c);
                        want *= 1.0f / 7.0f;
                    } else {
                        // Names that begin with "s" are the shifted paddings, fetched as they are;
                        // the remaining names here are products.
                        want = name[0] == 's' ? padded(lag, o, c) : product(lag, o, c);
                    }
                    EXPECT_TRUE(sameFloat(v[o * 2 + c], want)) << name << " " << o << " " << c << ": " << v[o * 2 + c];
                }
        }
        deleteAll(out);
    }
}

// A session refills its inputs at every run: a run takes this run's tensors only, whatever the
// runs before it fed (a longer or shorter session, an input fed before and missing now).
TEST(Tfbridge, EveryRunTakesOnlyItsOwnInputs)
{
    const GraphRunner imported(elementGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    // The short run after the long one would show leftovers of the 100 values before it in its
    // size or values, and the last run has to grow again. Since `a` begins at n, equal positions
    // hold different values in runs of different length.
    for (int n : {50, 3, 50}) {
        std::vector<float> a(static_cast<size_t>(2 * n)), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<float>(n) + static_cast<float>(i);
            b[i] = -0.5f * static_cast<float>(i);
        }
        std::vector<TF_Tensor*> out;
        const size_t bytes = a.size() * sizeof(float);
        ASSERT_EQ(r.run({"a", "b"}, {tensor(TF_FLOAT, {1, n, 1, 2}, a.data(), bytes), tensor(TF_FLOAT, {1, n, 1, 2}, b.data(), bytes)},
                        {"ab"}, out),
                  TF_OK)
            << TF_Message(r.status.get());
        ASSERT_EQ(TF_TensorByteSize(out[0]), bytes) << n;
        const float* ab = static_cast<const float*>(TF_TensorData(out[0]));
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(ab[i], a[i] * b[i]) << n << " " << i;
        deleteAll(out);
    }
    // `b` was fed in each run before. Leaving it out now must be refused, since computing with the
    // old tensor would look like a valid result.
    const float a[2] = {1.0f, 2.0f};
    std::vector<TF_Tensor*> out;
    EXPECT_EQ(r.run({"a"}, {tensor(TF_FLOAT, {1, 1, 1, 2}, a, sizeof a)}, {"ab"}, out), TF_INVALID_ARGUMENT);
    EXPECT_NE(std::string(TF_Message(r.status.get())).find("no tensor for Placeholder \"b\""), std::string::npos)
        << TF_Message(r.status.get());
    for (TF_Tensor* t : out)
        EXPECT_EQ(t, nullptr);
}

// Zero paddings: along the height through the layer's own copy, along the width through
// OpenCV's; every value the input's bits (signed zero, infinity, NaN, subnormal) or 0.
TEST(Tfbridge, PaddingsKeepTheInputAndFillThePaddingValue)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> paddings; // NHWC, before and after per dimension
    };
    const std::vector<Case> cases = {
        {"height", {0, 0, 3, 2, 0, 0, 0, 0}},
        {"height in front only", {0, 0, 5, 0, 0, 0, 0, 0}},
        {"width", {0, 0, 0, 0, 1, 2, 0, 0}},
    };
    // 12 values in two channels. The first six are the special ones, so the subnormal 1e-40 is
    // among them: a padding copies and does not compute, and must not turn it into zero.
    const int h = 6, w = 1, c = 2;
    const float special[] = {-0.0f, INFINITY, NAN, 1e-40f, -3.5f, 7.0f};
    std::vector<float> x(static_cast<size_t>(h * w * c));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 6 ? special[i] : 0.25f * static_cast<float>(i);
    for (const Case& k : cases) {
        tfgraph::GraphBuilder b;
        b.placeholder("x", TF_FLOAT, {1, h, w, c});
        b.constInt32("pads", {4, 2}, k.paddings);
        b.op("padded", "Pad", {"x", "pads"});
        b.attrType("padded", "T", TF_FLOAT);
        b.attrType("padded", "Tpaddings", TF_INT32);
        b.op("Identity", "Identity", {"padded"});
        b.attrType("Identity", "T", TF_FLOAT);
        StatusPtr status(TF_NewStatus());
        GraphPtr g = import(b.serialize(), status.get());
        ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << k.what << ": " << TF_Message(status.get());
        Runner r(g.get());
        ASSERT_NE(r.session, nullptr) << k.what << ": " << TF_Message(r.status.get());
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, h, w, c}, x.data(), x.size() * sizeof(float))}, {"Identity"}, out), TF_OK)
            << k.what << ": " << TF_Message(r.status.get());
        // The height pair stands at positions 2 and 3 and the width pair at 4 and 5. The first
        // case gives 6 + 3 + 2 = 11 rows, and the width case gives 1 + 1 + 2 = 4 columns.
        const int top = k.paddings[2], ho = h + k.paddings[2] + k.paddings[3];
        const int left = k.paddings[4], wo = w + k.paddings[4] + k.paddings[5];
        ASSERT_EQ(TF_NumDims(out[0]), 4) << k.what;
        ASSERT_EQ(TF_Dim(out[0], 1), ho) << k.what;
        ASSERT_EQ(TF_Dim(out[0], 2), wo) << k.what;
        const float* y = static_cast<const float*>(TF_TensorData(out[0]));
        for (int i = 0; i < ho; ++i)
            for (int j = 0; j < wo; ++j)
                for (int q = 0; q < c; ++q) {
                    // Maps an output position back to the input; outside of it the padding's 0 is
                    // expected. In the first case output row 3 is input row 0, and rows 0 to 2 are
                    // padding.
                    const int si = i - top, sj = j - left;
                    const bool inside = si >= 0 && si < h && sj >= 0 && sj < w;
                    const float want = inside ? x[static_cast<size_t>((si * w + sj) * c + q)] : 0.0f;
                    EXPECT_TRUE(sameFloat(y[(i * wo + j) * c + q], want)) << k.what << " " << i << " " << j << " " << q;
                }
        deleteAll(out);
    }
}

// A padding along the height read only by a height convolution is read by the convolution where
// it lies: the outputs at both edges, an input shorter than the kernel, sparse filters on
// non-finite samples, a padded product whose memory the runtime gives to the convolution's
// output, runs of one session at other lengths, and a run that also fetches the padded blob (no
// fusion) give the ordered sums of the padded blob, bit for bit.
TEST(Tfbridge, PaddedConvolutionsGiveTheSumsOfThePaddedBlob)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        bool depthwise;
        int C, F, KH, top, bottom;
        bool sparse;
        bool squared; // the padding's input is the product x * x, not x
    };
    // A padding of 8 in front of a kernel of 9 gives as many outputs as input rows, and output row
    // t reads no input after row t. In the last case the paddings of 6 and 7 exceed the kernel of
    // 2, so the first five outputs and the last six read padding alone.
    const Case cases[] = {{"causal depthwise", true, 2, 2, 9, 8, 0, false, false},
                          {"causal depthwise of a product", true, 2, 2, 9, 8, 0, false, true},
                          {"both edges conv", false, 2, 4, 3, 1, 2, true, false},
                          {"bottom only depthwise", true, 2, 2, 4, 0, 5, true, false},
                          {"padding past the kernel", false, 1, 2, 2, 6, 7, false, false}};
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int>(seed >> 8) % 20011 - 10005) / 7919.0f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last filter dimension: filters per input channel for a depthwise convolution, and
        // all filters for a general one.
        const int mult = c.depthwise ? c.F / c.C : c.F;
        std::vector<float> filter(static_cast<size_t>(c.KH * c.C * mult));
        for (size_t i = 0; i < filter.size(); ++i)
            filter[i] = c.sparse && i % 3 == 1 ? 0.0f : next();
        tfgraph::GraphBuilder b;
        b.placeholder("x", TF_FLOAT, {1, -1, 1, c.C});
        if (c.squared) {
            b.op("xx", "Mul", {"x", "x"});
            b.attrType("xx", "T", TF_FLOAT);
        }
        b.constInt32("pads", {4, 2}, {0, 0, c.top, c.bottom, 0, 0, 0, 0});
        b.op("padded", "Pad", {c.squared ? "xx" : "x", "pads"});
        b.attrType("padded", "T", TF_FLOAT);
        b.attrType("padded", "Tpaddings", TF_INT32);
        b.constFloat("w", {c.KH, 1, c.C, mult}, filter);
        b.op("y", c.depthwise ? "DepthwiseConv2dNative" : "Conv2D", {"padded", "w"});
        b.attrType("y", "T", TF_FLOAT);
        b.attrString("y", "padding", "VALID");
        b.attrString("y", "data_format", "NHWC");
        b.attrInts("y", "strides", {1, 1, 1, 1});
        b.attrInts("y", "dilations", {1, 1, 1, 1});
        b.op("out", "Identity", {"y"});
        b.attrType("out", "T", TF_FLOAT);
        StatusPtr status(TF_NewStatus());
        GraphPtr g = import(b.serialize(), status.get());
        ASSERT_EQ(TF_GetCode(status.get()), TF_OK) << TF_Message(status.get());
        Runner r(g.get());
        ASSERT_NE(r.session, nullptr) << TF_Message(r.status.get());
        // Lengths: long, shorter than the kernel (where the padding allows), long again; the last
        // run fetches the padded blob too.
        const int shortest = std::max(1, c.KH - c.top - c.bottom);
        // The last two runs have the same length and differ in whether the padded blob is fetched,
        // so the stored blob and the fused reading are both held to the same sums.
        const std::vector<std::pair<int, bool>> runs = {{200, false}, {shortest, false}, {37, false}, {37, true}};
        for (const auto& [H, alsoPadded] : runs) {
            SCOPED_TRACE(testing::Message() << H << " rows" << (alsoPadded ? ", the padded blob fetched" : ""));
            std::vector<float> x(static_cast<size_t>(H * c.C));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = i % 5 == 0 ? -0.0f : next();
            // The sparse filters have weights of zero that meet this value in row 3 of channel 0.
            // The length picks the kind: 200 rows get a NaN and 37 rows an infinity. The one-row
            // run is too short to hold it.
            if (c.sparse && H > 3)
                x[static_cast<size_t>(3 * c.C)] = H % 2 ? inf : std::nanf("");
            std::vector<TF_Tensor*> out;
            std::vector<std::string> fetch = {"out"};
            if (alsoPadded)
                fetch.push_back("padded");
            ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, H, 1, c.C}, x.data(), x.size() * sizeof(float))}, fetch, out),
                      TF_OK)
                << TF_Message(r.status.get());
            const int PH = H + c.top + c.bottom, OH = PH - c.KH + 1;
            ASSERT_EQ(TF_Dim(out[0], 1), OH);
            ASSERT_EQ(TF_Dim(out[0], 3), c.F);
            // The padded blob as the plain loop sees it: 0 outside the input, and for the squared
            // case each sample squared in float before it is weighted.
            const auto padded = [&](int row, int ch) {
                const int source = row - c.top;
                if (source < 0 || source >= H)
                    return 0.0f;
                const float v = x[static_cast<size_t>(source * c.C + ch)];
                return c.squared ? v * v : v;
            };
            const float* y = static_cast<const float*>(TF_TensorData(out[0]));
            int wrong = 0;
            for (int oy = 0; oy < OH; ++oy)
                for (int f = 0; f < c.F; ++f) {
                    float sum = 0.0f;
                    // In a depthwise convolution output `f` belongs to input channel f / mult and
                    // is filter f % mult of it. In a general one `f` is the filter's number and
                    // all channels are read.
                    const int first = c.depthwise ? f / mult : 0, last = c.depthwise ? first + 1 : c.C;
                    for (int ch = first; ch < last; ++ch)
                        for (int k = 0; k < c.KH; ++k)
                            sum += filter[static_cast<size_t>((k * c.C + ch) * mult + (c.depthwise ? f % mult : f))]
                                * padded(oy + k, ch);
                    const float got = y[oy * c.F + f];
                    const bool same = std::isnan(sum) ? std::isnan(got) : std::memcmp(&got, &sum, sizeof sum) == 0;
                    if (!same && ++wrong <= 5)
                        ADD_FAILURE() << "at " << oy << "," << f << ": " << got << " for " << sum;
                }
            EXPECT_EQ(wrong, 0);
            // The fetched blob itself is compared too, because in this run it has to exist in
            // memory with its paddings filled.
            if (alsoPadded) {
                ASSERT_EQ(TF_Dim(out[1], 1), PH);
                const float* p = static_cast<const float*>(TF_TensorData(out[1]));
                for (int row = 0; row < PH; ++row)
                    for (int ch = 0; ch < c.C; ++ch)
                        EXPECT_TRUE(sameFloat(p[row * c.C + ch], padded(row, ch))) << row << " " << ch;
            }
            deleteAll(out);
        }
    }
}

// A resize to the input's own size gives the input's bits: of a net input (whose memory its
// readers then read) and of a blob whose memory the runtime gives to later layers while the
// resize's readers still read (its own reader among them), in runs of one session where the
// size makes it a resize or not; a run at another size gives what a fresh session gives.
TEST(Tfbridge, ResizesToTheInputsOwnSizeGiveTheInput)
{
    const int rows = 12;
    tfgraph::GraphBuilder b;
    b.placeholder("x", TF_FLOAT, {1, -1, 1, 2});
    const auto resize = [&b](const std::string& name, const std::string& input) {
        // The target size is a constant of 12 rows and 1 column. Whether the node changes anything
        // thus depends on the length of each run: 12 rows pass through unchanged and 5 rows are
        // really resized.
        b.constInt32(name + "/size", {2}, {rows, 1});
        b.op(name, "ResizeBilinear", {input, name + "/size"});
        b.attrType(name, "T", TF_FLOAT);
        b.attrBool(name, "align_corners", false);
        b.attrBool(name, "half_pixel_centers", false);
    };
    const auto product = [&b](const std::string& name, const std::string& p, const std::string& q) {
        b.op(name, "Mul", {p, q});
        b.attrType(name, "T", TF_FLOAT);
    };
    // `r` resizes the net's input and `s` resizes the computed blob `sq`, which has 12 rows at any
    // input length. `t`, `u` and `v` are formed between `s` and its last reader `sr`, so memory of
    // `sq` reused too early would change `sr`.
    resize("r", "x");
    product("rr", "r", "r");
    product("rx", "rr", "r");
    product("sq", "rr", "rx");
    resize("s", "sq");
    product("t", "sq", "s");
    product("u", "t", "t");
    product("v", "u", "t");
    product("ss", "s", "s");
    product("sr", "s", "v");
    for (const char* out : {"ss", "sr", "r"}) {
        b.op(std::string(out) + "_out", "Identity", {out});
        b.attrType(std::string(out) + "_out", "T", TF_FLOAT);
    }
    const std::string graph = b.serialize();
    const GraphRunner imported(graph);
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    const std::vector<std::string> fetch = {"ss_out", "sr_out"}, withResize = {"ss_out", "sr_out", "r_out"};
    const auto input = [](int n) {
        std::vector<float> x(static_cast<size_t>(2 * n));
        // A -0 and a subnormal sit among values between about n - 1.1 and n + 1.1. Adding n makes
        // runs of different length use different numbers.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = i == 3 ? -0.0f : i == 5 ? 1e-40f : 0.37f * static_cast<float>(i % 7) - 1.1f + static_cast<float>(n);
        return x;
    };
    // The first two runs have the resize's own size, the third makes it a real resize, and the
    // fourth goes back. A choice remembered from an earlier run would show in the one after it.
    const std::vector<std::pair<int, const std::vector<std::string>*>> runs = {
        {rows, &fetch}, {rows, &withResize}, {5, &fetch}, {rows, &fetch}};
    for (const auto& [n, names] : runs) {
        SCOPED_TRACE(testing::Message() << n << " rows, " << names->size() << " fetched");
        const std::vector<float> x = input(n);
        std::vector<TF_Tensor*> out;
        ASSERT_EQ(r.run({"x"}, {tensor(TF_FLOAT, {1, n, 1, 2}, x.data(), x.size() * sizeof(float))}, *names, out), TF_OK)
            << TF_Message(r.status.get());
        ASSERT_EQ(TF_TensorByteSize(out[0]), static_cast<size_t>(2 * rows) * sizeof(float));
        const float* ss = static_cast<const float*>(TF_TensorData(out[0]));
        const float* sr = static_cast<const float*>(TF_TensorData(out[1]));
        if (n == rows) {
            for (size_t i = 0; i < x.size(); ++i) {
                // The grouping follows the nodes, `rx` = rr * r and then `sq` = rr * rx, because
                // float products round differently when grouped otherwise.
                const float rr = x[i] * x[i], sq = rr * (rr * x[i]);
                EXPECT_TRUE(sameFloat(ss[i], sq * sq)) << i;
                const float t = sq * sq, u = t * t;
                // This is the 35th power of the input. For the largest value, 13.12, it exceeds
                // the float range and both sides become infinity, which sameFloat accepts as
                // equal.
                EXPECT_TRUE(sameFloat(sr[i], sq * (u * t))) << i;
                if (names->size() == 3) {
                    // The resized input itself must keep its bits, the subnormal 1e-40 included,
                    // since nothing is computed on this path.
                    EXPECT_TRUE(sameFloat(static_cast<const float*>(TF_TensorData(out[2]))[i], x[i])) << i;
                }
            }
        } else {
            // Another size: the products of the resized input, as a session of its own gives them.
            const GraphRunner fresh(graph);
            // The real resize has no hand values here. The reference is a new session on the same
            // graph that has seen no other run, and the outputs must agree byte for byte.
            ASSERT_EQ(fresh.failure(), "");
            Runner& once = *fresh.runner;
            std::vector<TF_Tensor*> want;
            ASSERT_EQ(once.run({"x"}, {tensor(TF_FLOAT, {1, n, 1, 2}, x.data(), x.size() * sizeof(float))}, *names, want),
                      TF_OK)
                << TF_Message(once.status.get());
            for (size_t f = 0; f < names->size(); ++f) {
                ASSERT_EQ(TF_TensorByteSize(out[f]), TF_TensorByteSize(want[f]));
                EXPECT_EQ(std::memcmp(TF_TensorData(out[f]), TF_TensorData(want[f]), TF_TensorByteSize(want[f])), 0)
                    << (*names)[f];
            }
            deleteAll(want);
        }
        deleteAll(out);
    }
}

// A session keeps serving after runs that fail, before the runtime (an output that is no layer)
// and in it (inputs whose shapes do not fit each other): the next runs, with the outputs of the
// failed run or others, give their own values.
TEST(Tfbridge, SessionServesAfterFailedRuns)
{
    const GraphRunner imported(productPoolGraph());
    ASSERT_EQ(imported.failure(), "");
    Runner& r = *imported.runner;
    // Runs the session with matching inputs and checks the values against plain loops. It knows
    // the outputs "ab" and "pool_aa" and fails on other names. A fatal assertion inside returns
    // from this lambda only, so the sequence of runs below goes on.
    const auto good = [&r](int n, const std::vector<std::string>& fetch) {
        SCOPED_TRACE(testing::Message() << n << " rows, " << fetch.size() << " fetched");
        std::vector<float> a(static_cast<size_t>(2 * n)), b(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = 0.5f * static_cast<float>(i) - static_cast<float>(n);
            b[i] = 1.0f / (2.0f + static_cast<float>(i));
        }
        std::vector<TF_Tensor*> out;
        const size_t bytes = a.size() * sizeof(float);
        ASSERT_EQ(r.run({"a", "b"}, {tensor(TF_FLOAT, {1, n, 1, 2}, a.data(), bytes), tensor(TF_FLOAT, {1, n, 1, 2}, b.data(), bytes)},
                        fetch, out),
                  TF_OK)
            << TF_Message(r.status.get());
        for (size_t f = 0; f < fetch.size(); ++f) {
            const float* v = static_cast<const float*>(TF_TensorData(out[f]));
            if (fetch[f] == "ab") {
                ASSERT_EQ(TF_TensorByteSize(out[f]), bytes);
                for (size_t i = 0; i < a.size(); ++i)
                    EXPECT_TRUE(sameFloat(v[i], a[i] * b[i])) << i;
            } else {
                ASSERT_EQ(fetch[f], "pool_aa");
                const int outputs = (n - 7) / 3 + 1;
                ASSERT_EQ(TF_TensorByteSize(out[f]), static_cast<size_t>(2 * outputs) * sizeof(float));
                for (int o = 0; o < outputs; ++o)
                    for (int c = 0; c < 2; ++c) {
                        float s = 0.0f;
                        for (int k = 0; k < 7; ++k) {
                            const float x = a[static_cast<size_t>((3 * o + k) * 2 + c)];
                            // The square is rounded to a float and then added, in the order of the
                            // window's rows, as for a stored product.
                            s += x * x;
                        }
                        EXPECT_TRUE(sameFloat(v[o * 2 + c], s * (1.0f / 7.0f))) << o << " " << c;
                    }
            }
        }
        deleteAll(out);
    };
    // Feeds `a` with na rows and `b` with nb rows and expects the given code. Placeholders with an
    // open length accept both, so unequal lengths are noticed first when the runtime computes.
    const auto bad = [&r](int na, int nb, const std::vector<std::string>& fetch, TF_Code code) {
        std::vector<float> a(static_cast<size_t>(2 * na), 1.0f), b(static_cast<size_t>(2 * nb), 2.0f);
        std::vector<TF_Tensor*> out;
        EXPECT_EQ(r.run({"a", "b"}, {tensor(TF_FLOAT, {1, na, 1, 2}, a.data(), a.size() * sizeof(float)),
                                     tensor(TF_FLOAT, {1, nb, 1, 2}, b.data(), b.size() * sizeof(float))},
                        fetch, out),
                  code)
            << TF_Message(r.status.get());
        // Also in the runs that ask for one valid output next to a bad one, no output may be
        // handed out.
        for (TF_Tensor* t : out)
            EXPECT_EQ(t, nullptr);
    };
    good(40, {"ab", "pool_aa"});
    bad(40, 40, {"ab", "a"}, TF_INVALID_ARGUMENT); // a Placeholder is no layer
    good(40, {"ab", "pool_aa"});
    bad(40, 41, {"ab", "pool_aa"}, TF_INTERNAL);
    good(40, {"ab", "pool_aa"});
    // The valid output now comes first, so a run that fills its outputs one by one before it meets
    // the bad name would be noticed.
    bad(40, 40, {"pool_aa", "a"}, TF_INVALID_ARGUMENT);
    good(25, {"pool_aa"});
    // The failing run asks for the same output as the good run before it, and the next one asks
    // for another. What the failure leaves behind must not depend on the outputs staying the same.
    bad(25, 30, {"pool_aa"}, TF_INTERNAL);
    good(25, {"ab"});
}
