/*
 * Builds a graph definition in memory as protobuf nodes and turns it into bytes on request. Node
 * creators append a node and record its position under its name; the attribute setters find it
 * again through that name, so a node has to exist before its attributes are set. Creators return
 * the name, which can be passed straight on as an input of the next node. serialize() only reads
 * the definition, so building may go on after it.
 */
#include <tfgraph/GraphBuilder.h>

#include "graph_subset.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <map>

namespace tfgraph {

struct GraphBuilder::Data
{
    // Nodes stay in the order they were added; `index` maps a name to its position in this list.
    vxgraph::GraphDef def;
    std::map<std::string, int> index;

    // An unknown name makes at() throw std::out_of_range instead of creating a node.
    vxgraph::NodeDef& node(const std::string& name) { return *def.mutable_node(index.at(name)); }
    vxgraph::NodeDef& add(const std::string& name, const std::string& type)
    {
        // Taken before add_node(), when the node count equals the position the new node will get:
        // 0 for the first, 1 for the second.
        index[name] = def.node_size();
        vxgraph::NodeDef* n = def.add_node();
        n->set_name(name);
        n->set_op(type);
        return *n;
    }
};

GraphBuilder::GraphBuilder() : d(std::make_unique<Data>())
{
    // Creates the versions message up front, so that even a graph without nodes carries it.
    d->def.mutable_versions()->set_producer(1);
}

// Defined here because the unique_ptr can delete Data only where its type is complete.
GraphBuilder::~GraphBuilder() = default;

std::string GraphBuilder::placeholder(const std::string& name, TF_DataType type, const std::vector<int64_t>& shape)
{
    vxgraph::NodeDef& n = d->add(name, "Placeholder");
    (*n.mutable_attr())["dtype"].set_type(static_cast<vxgraph::DataType>(type));
    // Requested before the loop, so that an empty shape is still written as a shape with no
    // dimensions, a scalar, rather than left out.
    vxgraph::TensorShapeProto* s = (*n.mutable_attr())["shape"].mutable_shape();
    for (int64_t v : shape)
        s->add_dim()->set_size(v);
    return name;
}

std::string GraphBuilder::constFloat(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<float>& values)
{
    vxgraph::NodeDef& n = d->add(name, "Const");
    (*n.mutable_attr())["dtype"].set_type(vxgraph::DT_FLOAT);
    vxgraph::TensorProto* t = (*n.mutable_attr())["value"].mutable_tensor();
    t->set_dtype(vxgraph::DT_FLOAT);
    for (int64_t v : shape)
        t->mutable_tensor_shape()->add_dim()->set_size(v);
    // The values go in as raw bytes in the machine's own byte order: a shape of {2, 3} with 6
    // floats gives 24 bytes.
    t->set_tensor_content(std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
    return name;
}

std::string GraphBuilder::constInt32(const std::string& name, const std::vector<int64_t>& shape,
                                     const std::vector<int32_t>& values)
{
    vxgraph::NodeDef& n = d->add(name, "Const");
    (*n.mutable_attr())["dtype"].set_type(vxgraph::DT_INT32);
    vxgraph::TensorProto* t = (*n.mutable_attr())["value"].mutable_tensor();
    t->set_dtype(vxgraph::DT_INT32);
    for (int64_t v : shape)
        t->mutable_tensor_shape()->add_dim()->set_size(v);
    // Unlike the floats, these are stored as one repeated field entry per value.
    for (int32_t v : values)
        t->add_int_val(v);
    return name;
}

std::string GraphBuilder::op(const std::string& name, const std::string& type, const std::vector<std::string>& inputs)
{
    vxgraph::NodeDef& n = d->add(name, type);
    // The order of inputs is the operation's argument order. Names are stored unchecked, so
    // TensorFlow's forms such as "split:1" for a second output pass through.
    for (const std::string& in : inputs)
        n.add_input(in);
    return name;
}

// The cast carries the number over unchanged and so relies on both enumerations numbering their
// types alike.
void GraphBuilder::attrType(const std::string& node, const std::string& key, TF_DataType type)
{
    (*d->node(node).mutable_attr())[key].set_type(static_cast<vxgraph::DataType>(type));
}

void GraphBuilder::attrInt(const std::string& node, const std::string& key, int64_t value)
{
    (*d->node(node).mutable_attr())[key].set_i(value);
}

void GraphBuilder::attrFloat(const std::string& node, const std::string& key, float value)
{
    (*d->node(node).mutable_attr())[key].set_f(value);
}

void GraphBuilder::attrBool(const std::string& node, const std::string& key, bool value)
{
    (*d->node(node).mutable_attr())[key].set_b(value);
}

void GraphBuilder::attrString(const std::string& node, const std::string& key, const std::string& value)
{
    (*d->node(node).mutable_attr())[key].set_s(value);
}

void GraphBuilder::attrInts(const std::string& node, const std::string& key, const std::vector<int64_t>& values)
{
    // Fetched before the loop, so that an empty vector still leaves a list value under the key. A
    // second call with the same key appends to that list.
    vxgraph::AttrValue::ListValue* list = (*d->node(node).mutable_attr())[key].mutable_list();
    for (int64_t v : values)
        list->add_i(v);
}

std::string GraphBuilder::conv2d(const std::string& name, const std::string& input, const std::string& filter,
                                 int strideH, int strideW)
{
    // Has to come first: the setters below look the node up by name.
    op(name, "Conv2D", {input, filter});
    attrType(name, "T", TF_FLOAT);
    attrString(name, "padding", "VALID");
    attrString(name, "data_format", "NHWC");
    // One entry per NHWC dimension, with batch and channel fixed at 1: strideH 2 and strideW 1
    // give {1, 2, 1, 1}.
    attrInts(name, "strides", {1, strideH, strideW, 1});
    attrInts(name, "dilations", {1, 1, 1, 1});
    return name;
}

std::string GraphBuilder::pool(const std::string& name, const std::string& type, const std::string& input, int kh,
                               int kw, int sh, int sw)
{
    op(name, type, {input});
    attrType(name, "T", TF_FLOAT);
    attrString(name, "padding", "VALID");
    attrString(name, "data_format", "NHWC");
    // The window follows the same NHWC order: kh 3 and kw 2 give {1, 3, 2, 1}.
    attrInts(name, "ksize", {1, kh, kw, 1});
    attrInts(name, "strides", {1, sh, sw, 1});
    return name;
}

std::string GraphBuilder::serialize() const
{
    // Attributes are a map: the deterministic form writes them in key order, so that the same
    // graph gives the same bytes.
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        // Both streams must be gone before `out` is read: the coded stream hands back its unused
        // buffer space when destroyed, and until then the string may be longer than the data.
        // Being declared last, it is destroyed first.
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        d->def.SerializeToCodedStream(&coded);
    }
    return out;
}

} // namespace tfgraph
