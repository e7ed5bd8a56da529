// The runtime behind the network layer, as libTfbridge sees it: libTfbridgeCv (OpenCV's
// deep-network module) implements it and is loaded at the first call that needs it, so that
// programs linking the network layer do not load OpenCV and its BLAS at start.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tfbridge {

// A dense float block in the runtime's dimension order (row-major).
struct Blob
{
    std::vector<int> sizes;
    std::vector<float> values;
};

// A graph prepared for runs. One thread at a time.
class RuntimeNet
{
public:
    virtual ~RuntimeNet() = default;
    // True when the runtime computes a layer of that name.
    virtual bool hasLayer(const std::string& name) const = 0;
    // Feeds the inputs (by Placeholder name) and computes the layers, one result each. False
    // with the runtime's message in `error` when it fails.
    virtual bool run(const std::map<std::string, Blob>& feeds, const std::vector<std::string>& layers,
                     std::vector<Blob>& results, std::string& error) = 0;
};

class Runtime
{
public:
    // True when the runtime accepts every node of the serialised graph; otherwise why not.
    virtual bool accepts(const std::string& graph, std::string& error) const = 0;
    // The graph prepared for runs, or null with the runtime's message in `error`.
    virtual std::unique_ptr<RuntimeNet> prepare(const std::string& graph, std::string& error) const = 0;

protected:
    ~Runtime() = default;
};

} // namespace tfbridge

// The runtime library's only export: the runtime, which lives as long as the process.
#define TFBRIDGE_RUNTIME_LIBRARY "libTfbridgeCv.so"
#define TFBRIDGE_RUNTIME_ENTRY "tfbridgeRuntime"
extern "C" typedef const tfbridge::Runtime* (*TfbridgeRuntimeEntry)();
