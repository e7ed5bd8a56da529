// The network layer on OpenCV's deep-network module. The graph file is parsed here (our own
// subset of the format) to know every node's name, operation, inputs, type and declared shape;
// OpenCV gets the same graph without the Placeholders that nothing uses (it fails every run of
// a net with such an input) and computes the layers. OpenCV lives in the runtime library
// (libTfbridgeCv.so beside this one), loaded at the first import: OpenCV brings in the system's
// BLAS, which starts its threads when it is loaded.
#include <tfbridge/tf_bridge.h>

#include <mkl_orv/BlasLoad.h>
#include <vectorclones/VectorClones.h>

#include "Runtime.h"
#include "graph_subset.pb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>


// Offers a C interface for loading a TensorFlow graph file and running it, with the layers
// computed by a runtime library opened on demand. Import checks the nodes, records them as
// operations and keeps a trimmed, serialised graph; a session has the runtime prepare that graph.
// Each run turns the input tensors into float blobs in channel-first order, maps the requested
// outputs to runtime layers, and turns the results back into tensors of the nodes' types.
// Operations belong to the graph and sessions point into it, so a graph must outlive its sessions.
// Failures are reported through the status object.
struct TF_Status
{
    TF_Code code = TF_OK;
    std::string message;
};

// One node of the imported graph, as the checks in TF_SessionRun need it. The caller's TF_Output
// holds a plain pointer to it, so its address must stay the same for as long as the graph lives.
struct TF_Operation
{
    std::string name;
    std::string op;
    std::vector<std::string> inputs; // node names (output index and control marks removed)
    TF_DataType type = TF_FLOAT;     // type of output 0
    bool hasShape = false;           // Placeholder with a declared shape of known rank
    std::vector<int64_t> shape;      // declared shape, -1 for a free dimension
    std::vector<int64_t> reshapeTo;  // Reshape to a constant shape: that shape
    bool used = false;               // some node takes it as input
};

// Filled once by TF_GraphImportGraphDef and not changed after that. Sessions rely on this, because
// they keep pointers to operations and to their reshapeTo vectors.
struct TF_Graph
{
    bool imported = false;
    // Owns the nodes. Each one is allocated on its own, so moving the vector from the import's
    // local graph into the caller's leaves the pointers in byName valid.
    std::vector<std::unique_ptr<TF_Operation>> operations;
    std::map<std::string, TF_Operation*> byName;
    std::string runtimeGraph; // the serialised graph OpenCV reads
};

// Carries no settings; the import only requires that the pointer is not null.
struct TF_ImportGraphDefOptions
{
    int unused = 0;
};

// Carries no settings; TF_NewSession ignores the argument, so null is accepted there.
struct TF_SessionOptions
{
    int unused = 0;
};

// A prepared net with the buffers that its runs reuse. Runs write to feeds, results and the
// resolved outputs without a lock, so one session must not run on two threads at once.
struct TF_Session
{
    // Not owned: the graph has to be deleted after the session.
    TF_Graph* graph = nullptr;
    std::unique_ptr<tfbridge::RuntimeNet> net;
    std::vector<std::string> netInputs; // the Placeholders OpenCV kept
    bool closed = false;
    // The last run's inputs as blobs: a run refills them in place, so that a session's runs do
    // not allocate their inputs anew.
    std::map<std::string, tfbridge::Blob> feeds;
    // The outputs of the last run that resolved them, as the runtime's layers with each output's
    // shape hint: a run that asks for the same outputs takes them as they are.
    std::vector<const TF_Operation*> fetched;
    // Runs parallel to fetched and reshapes: entry i of all three describes output i. They are
    // filled and cleared together.
    std::vector<std::string> layers;
    // Points into the graph's operations; an empty vector there means that no constant shape
    // applies.
    std::vector<const std::vector<int64_t>*> reshapes;
    std::vector<tfbridge::Blob> results; // the runtime's results (their storage is reused)
};

// Owns its data block, which TF_AllocateTensor takes from calloc and TF_DeleteTensor gives back
// with free. The length is in bytes, not elements.
struct TF_Tensor
{
    TF_DataType type = TF_FLOAT;
    std::vector<int64_t> dims;
    size_t length = 0;
    void* data = nullptr;
};

namespace {

// Overwrites whatever the status held, so the last call decides. Leaving out the message clears an
// older one, which is how a success wipes an earlier failure. A null status is ignored.
void setStatus(TF_Status* status, TF_Code code, std::string message = std::string())
{
    if (!status)
        return;
    status->code = code;
    status->message = std::move(message);
}

// Takes an int so that both the graph file's type numbers and TF_DataType values can be tested.
// The eight types here are the ones that elementAt, storeElement and TF_DataTypeSize handle; a new
// type has to be added to all four.
bool knownType(int t)
{
    switch (t) {
    case TF_FLOAT: case TF_DOUBLE: case TF_INT32: case TF_UINT8: case TF_INT16: case TF_INT8:
    case TF_INT64: case TF_BOOL:
        return true;
    default:
        return false;
    }
}

// The node name of an input reference: "name", "name:1" or "^name".
std::string nodeOf(const std::string& input)
{
    std::string n = input;
    if (!n.empty() && n[0] == '^')
        n.erase(0, 1);
    // Only a colon followed by nothing but digits is an output index: "conv:1" gives "conv", while
    // "a:b" stays whole. The size test keeps "a:" whole too, since searching an empty rest would
    // also find no other character.
    const auto colon = n.rfind(':');
    if (colon != std::string::npos && colon + 1 < n.size()
        && n.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        n.erase(colon);
    return n;
}

// Output type of a node from its attributes (the attribute that names it differs by operation).
TF_DataType outputType(const vxgraph::NodeDef& node)
{
    const auto& attr = node.attr();
    // The order matters: "T" often names the type of the operands, so the attributes that name the
    // result come first. An ArgMax with T float and output_type int64 is thus recorded as int64.
    // An attribute with a type that knownType refuses is passed over, and float is the answer when
    // no key fits.
    for (const char* key : {"dtype", "output_type", "DstT", "out_type", "T"}) {
        const auto it = attr.find(key);
        if (it != attr.end() && it->second.value_case() == vxgraph::AttrValue::kType && knownType(it->second.type()))
            return static_cast<TF_DataType>(it->second.type());
    }
    return TF_FLOAT;
}

// Values of a constant integer tensor (shape operands).
bool constInts(const vxgraph::NodeDef& node, std::vector<int64_t>& values)
{
    // A false result means that the node is no Const, holds no tensor, or holds one that is
    // neither int32 nor int64. Callers take that as "not a constant shape" or "nothing to
    // convert", not as an error.
    const auto it = node.attr().find("value");
    if (node.op() != "Const" || it == node.attr().end() || it->second.value_case() != vxgraph::AttrValue::kTensor)
        return false;
    const vxgraph::TensorProto& t = it->second.tensor();
    values.clear();
    if (t.dtype() == vxgraph::DT_INT32) {
        // The values may come as raw bytes or as a list of numbers; the raw bytes win when there
        // are any. Eight bytes of int32 give 8 / 4 = 2 values.
        if (!t.tensor_content().empty()) {
            const size_t n = t.tensor_content().size() / 4;
            for (size_t i = 0; i < n; ++i) {
                int32_t v;
                // Copied byte by byte because the string's buffer need not be aligned for an
                // integer.
                std::memcpy(&v, t.tensor_content().data() + 4 * i, 4);
                values.push_back(v);
            }
        } else {
            for (int32_t v : t.int_val())
                values.push_back(v);
        }
        return true;
    }
    if (t.dtype() == vxgraph::DT_INT64) {
        if (!t.tensor_content().empty()) {
            const size_t n = t.tensor_content().size() / 8;
            for (size_t i = 0; i < n; ++i) {
                int64_t v;
                std::memcpy(&v, t.tensor_content().data() + 8 * i, 8);
                values.push_back(v);
            }
        } else {
            for (int64_t v : t.int64_val())
                values.push_back(v);
        }
        return true;
    }
    return false;
}

// Element-wise operations whose integer constant operands travel as float, as integer inputs do.
bool elementWise(const std::string& op)
{
    // Reshape is not in this list, so its shape operand stays an integer constant.
    for (const char* e : {"Mul", "Add", "AddV2", "Sub", "RealDiv", "Maximum", "Minimum", "BiasAdd"})
        if (op == e)
            return true;
    return false;
}

// An integer constant as a float constant of the same shape.
void constToFloat(vxgraph::NodeDef& node)
{
    std::vector<int64_t> values;
    // A node that is no integer constant stays as it is. This also makes a second call harmless: a
    // constant shared by two element-wise nodes is already float when the second one reaches it.
    if (!constInts(node, values))
        return;
    vxgraph::TensorProto* t = (*node.mutable_attr())["value"].mutable_tensor();
    std::vector<float> f(values.begin(), values.end());
    // Both integer lists are emptied so that the tensor holds its values in one form only, the raw
    // float bytes set below.
    t->clear_int_val();
    t->clear_int64_val();
    t->set_dtype(vxgraph::DT_FLOAT);
    t->set_tensor_content(std::string(reinterpret_cast<const char*>(f.data()), f.size() * sizeof(float)));
    (*node.mutable_attr())["dtype"].set_type(vxgraph::DT_FLOAT);
}

// The runtime, from the library beside this one, loaded once; null with the reason in `error`.
const tfbridge::Runtime* loadedRuntime(std::string& error)
{
    // These statics are written inside call_once only, and call_once returns after that write is
    // visible, so the reads below need no lock. The outcome is final: after a failed load, later
    // calls report the same reason and do not try again.
    static const tfbridge::Runtime* loaded = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self;
        // Asks the loader which file this very function came from; the runtime library is expected
        // in the same folder.
        if (!dladdr(reinterpret_cast<void*>(&loadedRuntime), &self) || !self.dli_fname) {
            failure = "the folder of the network layer is unknown";
            return;
        }
        std::string path = self.dli_fname;
        const auto slash = path.rfind('/');
        // The folder keeps its trailing slash: "/opt/x/libA.so" gives "/opt/x/" plus the library
        // name. Without a slash the bare name is left, and dlopen then searches its usual places.
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + TFBRIDGE_RUNTIME_LIBRARY;
        // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of
        // a run. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later. The
        // handle is not closed after success, since the runtime is used until the process ends.
        void* lib = velk::loadWithSingleThreadedBlas([&path] { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); });
        if (!lib) {
            const char* why = dlerror();
            failure = why ? why : "cannot load " + path;
            return;
        }
        const auto entry = reinterpret_cast<TfbridgeRuntimeEntry>(dlsym(lib, TFBRIDGE_RUNTIME_ENTRY));
        if (!entry) {
            const char* why = dlerror();
            failure = why ? why : path + " has no entry point";
            return;
        }
        loaded = entry();
        if (!loaded)
            failure = path + " gave no runtime";
    });
    // Empty after a successful load, so whatever the caller had in error is replaced either way.
    error = failure;
    return loaded;
}

// A scalar has no dimensions and counts as one element; a zero dimension gives 0. A free dimension
// of -1 must be settled before the result means anything.
int64_t elementCount(const std::vector<int64_t>& dims)
{
    int64_t n = 1;
    for (int64_t d : dims)
        n *= d;
    return n;
}

std::string shapeText(const std::vector<int64_t>& dims)
{
    std::string s = "[";
    for (size_t i = 0; i < dims.size(); ++i)
        s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

// The caller keeps i below the element count; nothing is checked here. Its caller toBlob narrows
// the value to float, which holds whole numbers exactly up to 2^24, so 16777217 arrives as
// 16777216.
double elementAt(const TF_Tensor* t, int64_t i)
{
    switch (t->type) {
    case TF_FLOAT: return static_cast<const float*>(t->data)[i];
    case TF_DOUBLE: return static_cast<const double*>(t->data)[i];
    case TF_INT32: return static_cast<const int32_t*>(t->data)[i];
    case TF_INT64: return static_cast<double>(static_cast<const int64_t*>(t->data)[i]);
    case TF_INT16: return static_cast<const int16_t*>(t->data)[i];
    case TF_INT8: return static_cast<const int8_t*>(t->data)[i];
    case TF_UINT8: return static_cast<const uint8_t*>(t->data)[i];
    case TF_BOOL: return static_cast<const uint8_t*>(t->data)[i] ? 1.0 : 0.0;
    }
    return 0.0;
}

// The reverse of elementAt. Integer types are rounded to the nearest value, halves away from zero,
// and not cut off: 2.9999 becomes 3 and -0.5 becomes -1. For bool, any value other than zero is
// true.
void storeElement(TF_Tensor* t, int64_t i, float v)
{
    switch (t->type) {
    case TF_FLOAT: static_cast<float*>(t->data)[i] = v; break;
    case TF_DOUBLE: static_cast<double*>(t->data)[i] = v; break;
    case TF_INT32: static_cast<int32_t*>(t->data)[i] = static_cast<int32_t>(std::lround(v)); break;
    case TF_INT64: static_cast<int64_t*>(t->data)[i] = std::llround(v); break;
    case TF_INT16: static_cast<int16_t*>(t->data)[i] = static_cast<int16_t>(std::lround(v)); break;
    case TF_INT8: static_cast<int8_t*>(t->data)[i] = static_cast<int8_t>(std::lround(v)); break;
    case TF_UINT8: static_cast<uint8_t*>(t->data)[i] = static_cast<uint8_t>(std::lround(v)); break;
    case TF_BOOL: static_cast<uint8_t*>(t->data)[i] = v != 0.0f ? 1 : 0; break;
    }
}

// The channels of `count` interleaved pairs, each written in one contiguous run.
VX_VECTOR_CLONES_AVX2 void splitPairs(const float* from, float* to0, float* to1, int64_t count)
{
    typedef float Floats __attribute__((vector_size(32)));
    typedef int Lanes __attribute__((vector_size(32)));
    int64_t i = 0;
    // Each step takes eight pairs, 16 floats: a holds pairs i to i+3 and b pairs i+4 to i+7. With
    // count 19, two steps cover 16 pairs and the loop at the end does the other three.
    for (; i + 8 <= count; i += 8) {
        Floats a, b;
        // memcpy is an unaligned load here; the tensor's floats need not start on a 32-byte
        // boundary.
        std::memcpy(&a, from + 2 * i, sizeof a);
        std::memcpy(&b, from + 2 * i + 8, sizeof b);
        // Shuffle indices 0 to 7 pick from a and 8 to 15 from b, so the even ones gather the first
        // member of each pair and the odd ones the second.
        const Floats even = __builtin_shuffle(a, b, Lanes{0, 2, 4, 6, 8, 10, 12, 14});
        const Floats odd = __builtin_shuffle(a, b, Lanes{1, 3, 5, 7, 9, 11, 13, 15});
        std::memcpy(to0 + i, &even, sizeof even);
        std::memcpy(to1 + i, &odd, sizeof odd);
    }
    for (; i < count; ++i) {
        to0[i] = from[2 * i];
        to1[i] = from[2 * i + 1];
    }
}

// A tensor as OpenCV's blob, written over `blob` (its storage is reused): a 4-D tensor (batch,
// height, width, channels) becomes a blob of (batch, channels, height, width); lower ranks keep
// their order (at least two dimensions).
void toBlob(const TF_Tensor* t, tfbridge::Blob& blob)
{
    const std::vector<int64_t>& d = t->dims;
    if (d.size() == 4) {
        // The blob's sizes are ints, so each dimension has to fit one. TF_SessionRun has already
        // made sure that the element count is positive and matches the tensor's bytes.
        const int n = static_cast<int>(d[0]), h = static_cast<int>(d[1]), w = static_cast<int>(d[2]),
                  c = static_cast<int>(d[3]);
        blob.sizes = {n, c, h, w};
        blob.values.resize(static_cast<size_t>(elementCount(d)));
        float* out = blob.values.data();
        if (t->type == TF_FLOAT) {
            // Channel by channel, each written in one contiguous run; two channels (the implant's
            // pair) split in one pass, in the CPU's vectors.
            const float* in = static_cast<const float*>(t->data);
            // A plane is one channel of one image. For a tensor of shape [1, 2, 3, 2] it is 2 * 3
            // = 6 floats, so channel 1 starts at out + 6.
            const int64_t plane = static_cast<int64_t>(h) * w;
            for (int64_t b = 0; b < n; ++b) {
                if (c == 2) {
                    float* to0 = out + b * 2 * plane;
                    splitPairs(in + b * plane * 2, to0, to0 + plane, plane);
                    continue;
                }
                for (int64_t k = 0; k < c; ++k) {
                    // Starts at channel k of the first pixel of image b and steps c floats per
                    // pixel. In a [1, 2, 3, 4] tensor, channel 1 reads elements 1, 5, 9 and so on.
                    const float* from = in + b * plane * c + k;
                    float* to = out + (b * c + k) * plane;
                    for (int64_t i = 0; i < plane; ++i)
                        to[i] = from[i * c];
                }
            }
            return;
        }
        // src just counts up, so the loops must run in the tensor's memory order: batch, row,
        // column, channel. With h = 2, w = 3 and c = 2, the element at row 1, column 2, channel 0
        // is number 10 in the tensor and goes to (0 * 2 + 1) * 3 + 2 = 5 in the blob.
        int64_t src = 0;
        for (int b = 0; b < n; ++b)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < c; ++k)
                        out[((static_cast<int64_t>(b) * c + k) * h + y) * w + x] = static_cast<float>(elementAt(t, src++));
        return;
    }
    std::vector<int>& sizes = blob.sizes;
    sizes.clear();
    for (int64_t v : d)
        sizes.push_back(static_cast<int>(v));
    // Padding with leading ones up to two dimensions: a scalar becomes {1, 1} and a shape of [5]
    // becomes {1, 5}. The element count is unaffected, so the count below can use the tensor's own
    // dimensions.
    if (sizes.empty())
        sizes = {1, 1};
    else if (sizes.size() == 1)
        sizes.insert(sizes.begin(), 1);
    const int64_t count = elementCount(d);
    blob.values.resize(static_cast<size_t>(count));
    float* out = blob.values.data();
    if (t->type == TF_FLOAT) {
        std::copy_n(static_cast<const float*>(t->data), count, out);
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(elementAt(t, i));
}

// OpenCV's result as a tensor of the output node's type; a 4-D blob goes back to the graph's
// order; the output of a Reshape to a constant shape (`reshapeTo`, empty for other nodes) takes
// that shape.
TF_Tensor* fromBlob(const tfbridge::Blob& blob, const TF_Operation* node, const std::vector<int64_t>& reshapeTo,
                    TF_Status* status)
{
    std::vector<int64_t> dims(blob.sizes.begin(), blob.sizes.end());
    // Taken from the values that really came back; a constant shape is adopted below only if it
    // accounts for exactly this many.
    const int64_t count = static_cast<int64_t>(blob.values.size());
    bool transpose = false;
    if (!reshapeTo.empty()) {
        std::vector<int64_t> target = reshapeTo;
        int64_t known = 1;
        int free = -1;
        for (size_t i = 0; i < target.size(); ++i) {
            if (target[i] < 0)
                free = static_cast<int>(i);
            else
                known *= target[i];
        }
        // The free dimension gets what the known ones leave: [-1, 4] with 12 values gives 12 / 4 =
        // 3, hence [3, 4]. A zero among the known dimensions makes known 0, and the test avoids
        // dividing by it.
        if (free >= 0 && known > 0)
            target[static_cast<size_t>(free)] = count / known;
        // A shape that does not fit is dropped and the blob's own sizes stay. With 10 values, [-1,
        // 4] would become [2, 4], which is only 8 elements. On this path the values keep the
        // blob's order even for four dimensions.
        if (elementCount(target) == count)
            dims = target;
    } else if (dims.size() == 4) {
        transpose = true;
        // Blob sizes are batch, channels, height, width; the tensor gets batch, height, width,
        // channels, which undoes the order toBlob made.
        dims = {blob.sizes[0], blob.sizes[2], blob.sizes[3], blob.sizes[1]};
    }
    const size_t bytes = static_cast<size_t>(count) * TF_DataTypeSize(node->type);
    // The new tensor passes to the caller, who must release it with TF_DeleteTensor. On null the
    // status is already set.
    TF_Tensor* t = TF_AllocateTensor(node->type, dims.data(), static_cast<int>(dims.size()), bytes);
    if (!t) {
        setStatus(status, TF_RESOURCE_EXHAUSTED, "no memory for the output of " + node->name);
        return nullptr;
    }
    const float* in = blob.values.data();
    if (node->type == TF_FLOAT) {
        float* out = static_cast<float*>(t->data);
        if (!transpose) {
            std::copy_n(in, count, out);
            return t;
        }
        const int64_t n = dims[0], c = dims[3], plane = dims[1] * dims[2];
        for (int64_t b = 0; b < n; ++b)
            for (int64_t k = 0; k < c; ++k) {
                // The mirror of toBlob's float path: a contiguous channel is read and spread over
                // the pixels, c floats apart.
                const float* from = in + (b * c + k) * plane;
                float* to = out + b * plane * c + k;
                for (int64_t i = 0; i < plane; ++i)
                    to[i * c] = from[i];
            }
        return t;
    }
    if (transpose) {
        const int64_t n = dims[0], h = dims[1], w = dims[2], c = dims[3];
        // As in toBlob, dst only counts up, so the loops follow the tensor's memory order and the
        // blob's position is worked out from the indices.
        int64_t dst = 0;
        for (int64_t b = 0; b < n; ++b)
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    for (int64_t k = 0; k < c; ++k)
                        storeElement(t, dst++, in[((b * c + k) * h + y) * w + x]);
    } else {
        for (int64_t i = 0; i < count; ++i)
            storeElement(t, i, in[i]);
    }
    return t;
}

} // namespace

extern "C" {

// The constructors with nothrow answer null when this allocation fails, so that no exception from
// it crosses into C callers.
TF_Status* TF_NewStatus(void)
{
    return new (std::nothrow) TF_Status;
}

void TF_DeleteStatus(TF_Status* status)
{
    delete status;
}

// A null status reads as TF_OK, so a caller has to check the result of TF_NewStatus itself.
TF_Code TF_GetCode(const TF_Status* status)
{
    return status ? status->code : TF_OK;
}

// The text belongs to the status: it lasts until the status is set again or deleted.
const char* TF_Message(const TF_Status* status)
{
    return status ? status->message.c_str() : "";
}

TF_Buffer* TF_NewBuffer(void)
{
    auto* b = new (std::nothrow) TF_Buffer;
    if (b) {
        b->data = nullptr;
        b->length = 0;
        b->data_deallocator = nullptr;
    }
    return b;
}

// The data is released only through the deallocator that the buffer carries; without one it stays
// the caller's to free.
void TF_DeleteBuffer(TF_Buffer* buffer)
{
    if (!buffer)
        return;
    if (buffer->data_deallocator)
        buffer->data_deallocator(const_cast<void*>(buffer->data), buffer->length);
    delete buffer;
}

TF_Graph* TF_NewGraph(void)
{
    return new (std::nothrow) TF_Graph;
}

// Operations found by name and the sessions' pointers die with the graph, so sessions have to be
// deleted first.
void TF_DeleteGraph(TF_Graph* graph)
{
    delete graph;
}

TF_ImportGraphDefOptions* TF_NewImportGraphDefOptions(void)
{
    return new (std::nothrow) TF_ImportGraphDefOptions;
}

void TF_DeleteImportGraphDefOptions(TF_ImportGraphDefOptions* options)
{
    delete options;
}

void TF_GraphImportGraphDef(TF_Graph* graph, const TF_Buffer* graph_def, const TF_ImportGraphDefOptions* options,
                            TF_Status* status)
{
    if (!graph || !graph_def || !options || !status) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_GraphImportGraphDef: null argument");
        return;
    }
    // A second import would replace operations that callers and sessions already point to, so it
    // is refused.
    if (graph->imported) {
        setStatus(status, TF_ALREADY_EXISTS, "TF_GraphImportGraphDef: the graph already holds a graph file");
        return;
    }
    // The upper limit is there because the parser takes the length as an int.
    if (!graph_def->data || graph_def->length == 0 || graph_def->length > static_cast<size_t>(INT32_MAX)) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_GraphImportGraphDef: empty or oversized buffer");
        return;
    }
    vxgraph::GraphDef def;
    if (!def.ParseFromArray(graph_def->data, static_cast<int>(graph_def->length))) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_GraphImportGraphDef: the buffer is no graph file");
        return;
    }
    if (def.node_size() == 0) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_GraphImportGraphDef: the graph file holds no nodes");
        return;
    }

    // Everything is built in this local graph and moved into the caller's at the very end. A
    // failure at any step before that leaves the caller's graph empty and open to another import.
    TF_Graph parsed;
    for (const vxgraph::NodeDef& node : def.node()) {
        if (node.name().empty() || node.op().empty() || parsed.byName.count(node.name())) {
            setStatus(status, TF_INVALID_ARGUMENT,
                      "TF_GraphImportGraphDef: node without name or operation, or a name used twice: \"" + node.name() + "\"");
            return;
        }
        auto op = std::make_unique<TF_Operation>();
        op->name = node.name();
        op->op = node.op();
        op->type = outputType(node);
        for (const std::string& in : node.input())
            op->inputs.push_back(nodeOf(in));
        if (node.op() == "Placeholder") {
            const auto it = node.attr().find("shape");
            // With no shape attribute or an unknown rank, hasShape stays false and a run accepts
            // any shape for this Placeholder.
            if (it != node.attr().end() && it->second.value_case() == vxgraph::AttrValue::kShape
                && !it->second.shape().unknown_rank()) {
                op->hasShape = true;
                for (const auto& dim : it->second.shape().dim())
                    op->shape.push_back(dim.size());
            }
        }
        parsed.byName[op->name] = op.get();
        parsed.operations.push_back(std::move(op));
    }
    // A second pass, because a node may name an input that stands later in the file; only now are
    // all names known.
    for (const vxgraph::NodeDef& node : def.node()) {
        TF_Operation* op = parsed.byName[node.name()];
        for (const std::string& in : op->inputs) {
            const auto it = parsed.byName.find(in);
            if (it == parsed.byName.end()) {
                setStatus(status, TF_INVALID_ARGUMENT,
                          "TF_GraphImportGraphDef: node \"" + op->name + "\" takes input \"" + in + "\", which is no node of the graph");
                return;
            }
            it->second->used = true;
        }
        // The target is read from the file's graph, before constants are turned into float in the
        // runtime's copy. fromBlob uses it to give the result its shape.
        if (op->op == "Reshape" && op->inputs.size() == 2) {
            std::vector<int64_t> target;
            for (const vxgraph::NodeDef& other : def.node())
                if (other.name() == op->inputs[1] && constInts(other, target))
                    op->reshapeTo = target;
        }
    }

    // An unused Placeholder is left out of this copy but stays in the operations, so callers can
    // still look it up and even feed it; TF_SessionRun checks such a tensor and then ignores it.
    vxgraph::GraphDef runtime;
    *runtime.mutable_versions() = def.versions();
    std::map<std::string, int> runtimeIndex;
    for (const vxgraph::NodeDef& node : def.node())
        if (!(node.op() == "Placeholder" && !parsed.byName[node.name()]->used)) {
            runtimeIndex[node.name()] = runtime.node_size();
            *runtime.add_node() = node;
        }
    // Only the runtime's copy is changed. The index lookup finds each input: all names were
    // checked above, and a Placeholder that some node takes as input is marked used and was
    // therefore copied.
    for (const vxgraph::NodeDef& node : def.node())
        if (elementWise(node.op()))
            for (const std::string& in : parsed.byName[node.name()]->inputs)
                constToFloat(*runtime.mutable_node(runtimeIndex[in]));
    std::string bytes;
    if (!runtime.SerializeToString(&bytes)) {
        setStatus(status, TF_INTERNAL, "TF_GraphImportGraphDef: the graph could not be passed on");
        return;
    }

    // The runtime must accept every node now, not at the first run.
    std::string error;
    const tfbridge::Runtime* rt = loadedRuntime(error);
    if (!rt) {
        setStatus(status, TF_INTERNAL, "TF_GraphImportGraphDef: the runtime cannot be loaded: " + error);
        return;
    }
    // Has to come before the moves below, so that a graph the runtime refuses is not marked as
    // imported.
    if (!rt->accepts(bytes, error)) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_GraphImportGraphDef: " + error);
        return;
    }

    graph->operations = std::move(parsed.operations);
    graph->byName = std::move(parsed.byName);
    graph->runtimeGraph = std::move(bytes);
    graph->imported = true;
    setStatus(status, TF_OK);
}

// The result belongs to the graph and must not be freed. Unknown names, and a graph without an
// import, give null.
TF_Operation* TF_GraphOperationByName(TF_Graph* graph, const char* oper_name)
{
    if (!graph || !oper_name)
        return nullptr;
    const auto it = graph->byName.find(oper_name);
    return it == graph->byName.end() ? nullptr : it->second;
}

const char* TF_OperationName(TF_Operation* oper)
{
    return oper ? oper->name.c_str() : "";
}

const char* TF_OperationOpType(TF_Operation* oper)
{
    return oper ? oper->op.c_str() : "";
}

TF_SessionOptions* TF_NewSessionOptions(void)
{
    return new (std::nothrow) TF_SessionOptions;
}

void TF_DeleteSessionOptions(TF_SessionOptions* options)
{
    delete options;
}

TF_Session* TF_NewSession(TF_Graph* graph, const TF_SessionOptions* options, TF_Status* status)
{
    (void)options;
    if (!graph || !graph->imported) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_NewSession: no imported graph");
        return nullptr;
    }
    std::string error;
    const tfbridge::Runtime* rt = loadedRuntime(error);
    if (!rt) {
        setStatus(status, TF_INTERNAL, "TF_NewSession: the runtime cannot be loaded: " + error);
        return nullptr;
    }
    auto session = std::make_unique<TF_Session>();
    session->graph = graph;
    // Each session has a net of its own, prepared from the graph's stored bytes, so several
    // sessions can share one graph.
    session->net = rt->prepare(graph->runtimeGraph, error);
    if (!session->net) {
        setStatus(status, TF_INTERNAL, "TF_NewSession: " + error);
        return nullptr;
    }
    // The same test by which the import kept Placeholders, so this list names exactly the inputs
    // of the runtime's graph.
    for (const auto& op : graph->operations)
        if (op->op == "Placeholder" && op->used)
            session->netInputs.push_back(op->name);
    setStatus(status, TF_OK);
    return session.release();
}

// Only bars further runs; the net and the buffers stay until TF_DeleteSession, which does not
// require a close first.
void TF_CloseSession(TF_Session* session, TF_Status* status)
{
    if (!session) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_CloseSession: null session");
        return;
    }
    session->closed = true;
    setStatus(status, TF_OK);
}

void TF_DeleteSession(TF_Session* session, TF_Status* status)
{
    delete session;
    setStatus(status, TF_OK);
}

// Checks and converts the inputs, resolves the outputs to layers, runs the net and converts the
// results. On success the caller owns the tensors in output_values; on failure, once the status
// has been found non-null, those entries are null and there is nothing to free.
void TF_SessionRun(TF_Session* session, const TF_Buffer* run_options, const TF_Output* inputs,
                   TF_Tensor* const* input_values, int ninputs, const TF_Output* outputs, TF_Tensor** output_values,
                   int noutputs, const TF_Operation* const* target_opers, int ntargets, TF_Buffer* run_metadata,
                   TF_Status* status)
{
    (void)run_options;
    (void)target_opers;
    (void)ntargets;
    (void)run_metadata;
    if (!status)
        return;
    // Done before the other checks, so that each error return below leaves null pointers and not
    // whatever the caller's array held.
    if (output_values)
        for (int i = 0; i < noutputs; ++i)
            output_values[i] = nullptr;
    if (!session || ninputs < 0 || noutputs < 0 || (ninputs > 0 && (!inputs || !input_values))
        || (noutputs > 0 && (!outputs || !output_values))) {
        setStatus(status, TF_INVALID_ARGUMENT, "TF_SessionRun: null session or list");
        return;
    }
    if (session->closed) {
        setStatus(status, TF_FAILED_PRECONDITION, "TF_SessionRun: the session is closed");
        return;
    }

    std::map<std::string, tfbridge::Blob>& feeds = session->feeds;
    std::vector<const std::string*> fed; // this run's feeds; the others are dropped below
    for (int i = 0; i < ninputs; ++i) {
        const TF_Operation* op = inputs[i].oper;
        const TF_Tensor* t = input_values[i];
        if (!op || !t) {
            setStatus(status, TF_INVALID_ARGUMENT, "TF_SessionRun: input " + std::to_string(i) + " has no operation or no tensor");
            return;
        }
        if (op->op != "Placeholder" || inputs[i].index != 0) {
            setStatus(status, TF_INVALID_ARGUMENT,
                      "TF_SessionRun: input \"" + op->name + ":" + std::to_string(inputs[i].index) + "\" is no Placeholder output");
            return;
        }
        // Integer types may stand in for each other, since the values travel as float anyway: an
        // int64 tensor fits an int32 Placeholder. Float, double and bool must match exactly.
        const bool typeOk = t->type == op->type || (op->type != TF_FLOAT && op->type != TF_DOUBLE && op->type != TF_BOOL
                                                    && t->type != TF_FLOAT && t->type != TF_DOUBLE && t->type != TF_BOOL);
        if (!typeOk) {
            setStatus(status, TF_INVALID_ARGUMENT,
                      "TF_SessionRun: input \"" + op->name + "\" expects type " + std::to_string(op->type) + ", got "
                          + std::to_string(t->type));
            return;
        }
        bool shapeOk = !op->hasShape || op->shape.size() == t->dims.size();
        // The loop stops at the first mismatch and does not start when the ranks differ, so dims
        // is not read past its end. A declared -1 accepts any size.
        for (size_t d = 0; shapeOk && op->hasShape && d < op->shape.size(); ++d)
            shapeOk = op->shape[d] < 0 || op->shape[d] == t->dims[d];
        // toBlob reads as many elements as the dimensions say, so they must match the bytes: a
        // float tensor of [1, 2, 3, 2] needs 12 * 4 = 48. Empty tensors are refused; a scalar
        // counts as one element.
        const int64_t count = elementCount(t->dims);
        if (!shapeOk || count <= 0 || static_cast<size_t>(count) * TF_DataTypeSize(t->type) != t->length) {
            setStatus(status, TF_INVALID_ARGUMENT,
                      "TF_SessionRun: input \"" + op->name + "\" of shape " + shapeText(t->dims) + " and "
                          + std::to_string(t->length) + " bytes does not fit the Placeholder's shape "
                          + (op->hasShape ? shapeText(op->shape) : std::string("(any)")));
            return;
        }
        if (op->used) {
            // The map entry from an earlier run is refilled, so a tensor of the same size needs no
            // new value storage.
            toBlob(t, feeds[op->name]);
            fed.push_back(&op->name);
        }
    }
    // Entries left from an earlier run have to go before the check below; otherwise a Placeholder
    // that this run forgot would silently get its old values.
    for (auto it = feeds.begin(); it != feeds.end();)
        if (std::none_of(fed.begin(), fed.end(), [&](const std::string* name) { return *name == it->first; }))
            it = feeds.erase(it);
        else
            ++it;
    for (const std::string& needed : session->netInputs)
        if (!feeds.count(needed)) {
            setStatus(status, TF_INVALID_ARGUMENT, "TF_SessionRun: no tensor for Placeholder \"" + needed + "\"");
            return;
        }

    // Outputs resolve to layers; an Identity that the runtime folded away stands for its input.
    // The resolution holds for the session's graph and net: a run with the outputs of the run
    // before takes it as it is.
    const bool resolved = session->fetched.size() == static_cast<size_t>(noutputs)
        && std::equal(session->fetched.begin(), session->fetched.end(), outputs,
                      [](const TF_Operation* op, const TF_Output& out) { return op == out.oper && out.index == 0; });
    if (!resolved) {
        const auto forget = [session] {
            session->fetched.clear();
            session->layers.clear();
            session->reshapes.clear();
        };
        // Cleared before resolving and again on each error, so that a half-filled list cannot
        // match the outputs of a later run.
        forget();
        for (int i = 0; i < noutputs; ++i) {
            const TF_Operation* op = outputs[i].oper;
            if (!op || outputs[i].index != 0) {
                forget();
                setStatus(status, TF_INVALID_ARGUMENT, "TF_SessionRun: output " + std::to_string(i) + " has no operation or an index other than 0");
                return;
            }
            const TF_Operation* layer = op;
            // Follows the first input through Identity nodes until the runtime knows the layer: if
            // "out" is an Identity of "a" and only "a" is a layer, "a" is computed. The limit of
            // 64 hops ends the walk if the nodes form a circle; the test after the loop then
            // refuses the output.
            for (int hops = 0; layer && !session->net->hasLayer(layer->name) && hops < 64; ++hops) {
                if (layer->op != "Identity" || layer->inputs.empty()) {
                    layer = nullptr;
                    break;
                }
                const auto it = session->graph->byName.find(layer->inputs[0]);
                layer = it == session->graph->byName.end() ? nullptr : it->second;
            }
            if (!layer || !session->net->hasLayer(layer->name)) {
                forget();
                setStatus(status, TF_INVALID_ARGUMENT, "TF_SessionRun: output \"" + op->name + "\" is no layer the runtime computes");
                return;
            }
            // The output keeps the requested node's type, its shape hint that of the layer's node.
            session->fetched.push_back(op);
            session->layers.push_back(layer->name);
            // The requested node's own constant shape comes first; that of the layer found is used
            // when the requested node has none.
            session->reshapes.push_back(op->reshapeTo.empty() ? &layer->reshapeTo : &op->reshapeTo);
        }
    }
    // With no outputs the inputs have been checked and converted, but the net is not run.
    if (noutputs == 0) {
        setStatus(status, TF_OK);
        return;
    }

    std::vector<tfbridge::Blob>& results = session->results;
    std::string error;
    if (!session->net->run(feeds, session->layers, results, error)) {
        setStatus(status, TF_INTERNAL, "TF_SessionRun: " + error);
        return;
    }
    // The loop below uses the index of a result for fetched and reshapes as well, so the counts
    // must agree.
    if (results.size() != session->layers.size()) {
        setStatus(status, TF_INTERNAL, "TF_SessionRun: the runtime returned " + std::to_string(results.size()) + " results");
        return;
    }
    for (size_t i = 0; i < results.size(); ++i) {
        output_values[i] = fromBlob(results[i], session->fetched[i], *session->reshapes[i], status);
        // fromBlob has already set the status. The tensors made so far are deleted and their
        // entries cleared, so the caller gets all outputs or none.
        if (!output_values[i]) {
            for (size_t j = 0; j < i; ++j) {
                TF_DeleteTensor(output_values[j]);
                output_values[j] = nullptr;
            }
            return;
        }
    }
    setStatus(status, TF_OK);
}

// Copies the dimensions and gives zeroed memory. The length is taken as given and not compared
// with the dimensions; TF_SessionRun does that for inputs. Unknown types, negative sizes and a
// failed allocation give null, and a length of 0 leaves data null.
TF_Tensor* TF_AllocateTensor(TF_DataType type, const int64_t* dims, int num_dims, size_t len)
{
    if (!knownType(type) || num_dims < 0 || (num_dims > 0 && !dims))
        return nullptr;
    auto* t = new (std::nothrow) TF_Tensor;
    if (!t)
        return nullptr;
    t->type = type;
    for (int i = 0; i < num_dims; ++i) {
        if (dims[i] < 0) {
            delete t;
            return nullptr;
        }
        t->dims.push_back(dims[i]);
    }
    t->length = len;
    if (len > 0) {
        t->data = std::calloc(1, len);
        if (!t->data) {
            delete t;
            return nullptr;
        }
    }
    return t;
}

void TF_DeleteTensor(TF_Tensor* tensor)
{
    if (!tensor)
        return;
    std::free(tensor->data);
    delete tensor;
}

TF_DataType TF_TensorType(const TF_Tensor* tensor)
{
    return tensor ? tensor->type : TF_FLOAT;
}

int TF_NumDims(const TF_Tensor* tensor)
{
    return tensor ? static_cast<int>(tensor->dims.size()) : 0;
}

// Answers -1 for a null tensor or an index outside the rank, which no real dimension can be, since
// TF_AllocateTensor refuses negative sizes.
int64_t TF_Dim(const TF_Tensor* tensor, int dim_index)
{
    if (!tensor || dim_index < 0 || dim_index >= static_cast<int>(tensor->dims.size()))
        return -1;
    return tensor->dims[static_cast<size_t>(dim_index)];
}

size_t TF_TensorByteSize(const TF_Tensor* tensor)
{
    return tensor ? tensor->length : 0;
}

// Points to the tensor's own memory, writable and valid until TF_DeleteTensor; null for a tensor
// of zero bytes.
void* TF_TensorData(const TF_Tensor* tensor)
{
    return tensor ? tensor->data : nullptr;
}

// Bytes per element, used both to check the inputs and to size the outputs. A type outside the
// list gives 0.
size_t TF_DataTypeSize(TF_DataType dt)
{
    switch (dt) {
    case TF_FLOAT: case TF_INT32: return 4;
    case TF_DOUBLE: case TF_INT64: return 8;
    case TF_INT16: return 2;
    case TF_INT8: case TF_UINT8: case TF_BOOL: return 1;
    }
    return 0;
}

} // extern "C"
