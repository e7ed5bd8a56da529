#pragma once

#include <tfbridge/tf_bridge.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Writes frozen graph files node by node (the designed networks and the layer's tests).
namespace tfgraph {

class GraphBuilder
{
public:
    GraphBuilder();
    ~GraphBuilder();
    GraphBuilder(const GraphBuilder&) = delete;
    GraphBuilder& operator=(const GraphBuilder&) = delete;

    // A Placeholder; a shape entry of -1 leaves that dimension free. Returns the node's name.
    std::string placeholder(const std::string& name, TF_DataType type, const std::vector<int64_t>& shape);
    // Constants, values in row-major order.
    std::string constFloat(const std::string& name, const std::vector<int64_t>& shape, const std::vector<float>& values);
    std::string constInt32(const std::string& name, const std::vector<int64_t>& shape, const std::vector<int32_t>& values);
    // Any operation with its inputs; attributes follow with the setters below. Returns the name.
    std::string op(const std::string& name, const std::string& type, const std::vector<std::string>& inputs);

    void attrType(const std::string& node, const std::string& key, TF_DataType type);
    void attrInt(const std::string& node, const std::string& key, int64_t value);
    void attrFloat(const std::string& node, const std::string& key, float value);
    void attrBool(const std::string& node, const std::string& key, bool value);
    void attrString(const std::string& node, const std::string& key, const std::string& value);
    void attrInts(const std::string& node, const std::string& key, const std::vector<int64_t>& values);

    // Common attribute sets.
    // Conv2D over NHWC data with a filter of (height, width, in, out), "VALID" padding.
    std::string conv2d(const std::string& name, const std::string& input, const std::string& filter, int strideH, int strideW);
    // AvgPool/MaxPool over NHWC data, "VALID" padding.
    std::string pool(const std::string& name, const std::string& type, const std::string& input, int kh, int kw, int sh, int sw);

    // The serialised graph file; the same graph always gives the same bytes.
    std::string serialize() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace tfgraph
