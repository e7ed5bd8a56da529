// The network layer's runtime on OpenCV's deep-network module. Nothing here throws: every
// failure of the runtime comes back as its message.
#include "Runtime.h"
#include "ColumnConvolution.h"
#include "ColumnPadding.h"
#include "ColumnPooling.h"
#include "ColumnProduct.h"
#include "ColumnResize.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <string>

namespace {

// One thread unless the user chose a count; the runtime's own log stays quiet (its failures
// reach the caller in the status); convolutions and pools go through our layers, which
// compute those along the height themselves; products of equal shapes, paddings along the
// height and resizes go through ours as well.
void configureRuntime()
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::dnn::LayerFactory::registerLayer("Convolution", tfbridge::ColumnConvolution::create);
    cv::dnn::LayerFactory::registerLayer("Pooling", tfbridge::ColumnPooling::create);
    cv::dnn::LayerFactory::registerLayer("Eltwise", tfbridge::ColumnProduct::create);
    cv::dnn::LayerFactory::registerLayer("Padding", tfbridge::ColumnPadding::create);
    cv::dnn::LayerFactory::registerLayer("Resize", tfbridge::ColumnResize::create);
    if (std::getenv("OPENCV_FOR_THREADS_NUM"))
        return;
    int threads = 1;
    if (const char* omp = std::getenv("OMP_NUM_THREADS")) {
        const int n = std::atoi(omp);
        if (n > 0)
            threads = n;
    }
    cv::setNumThreads(threads);
}

cv::dnn::Net readNet(const std::string& graph)
{
    return cv::dnn::readNetFromTensorflow(graph.data(), graph.size());
}

// A product of two of our paddings of one blob computes the one of them that it alone reads from
// the other (which must be stored).
void leavePaddingToProduct(cv::dnn::Net& net, const cv::Ptr<tfbridge::ColumnProduct>& product,
                           const std::vector<cv::Ptr<cv::dnn::Layer>>& inputs,
                           std::map<const cv::dnn::Layer*, int>& readers)
{
    if (inputs.size() != 2 || inputs[0] == inputs[1])
        return;
    cv::Ptr<tfbridge::ColumnPadding> pads[2];
    for (int i = 0; i < 2; ++i) {
        pads[i] = inputs[static_cast<size_t>(i)].dynamicCast<tfbridge::ColumnPadding>();
        if (!pads[i])
            return;
    }
    const std::vector<cv::Ptr<cv::dnn::Layer>> first = net.getLayerInputs(net.getLayerId(pads[0]->name));
    const std::vector<cv::Ptr<cv::dnn::Layer>> second = net.getLayerInputs(net.getLayerId(pads[1]->name));
    if (first.size() != 1 || second.size() != 1 || first[0] != second[0])
        return;
    const int left = readers[pads[0].get()] == 1 ? 0 : readers[pads[1].get()] == 1 ? 1 : -1;
    if (left < 0)
        return;
    product->readsPaddings(pads[0].get(), pads[1].get());
    pads[left]->leaveToReader(product.get());
}

class CvNet final : public tfbridge::RuntimeNet
{
public:
    explicit CvNet(cv::dnn::Net net) : m_net(std::move(net)) {}

    bool hasLayer(const std::string& name) const override
    {
        try {
            return m_net.getLayerId(name) >= 0;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool run(const std::map<std::string, tfbridge::Blob>& feeds, const std::vector<std::string>& layers,
             std::vector<tfbridge::Blob>& results, std::string& error) override
    {
        try {
            for (const auto& [name, blob] : feeds) {
                cv::Mat m(static_cast<int>(blob.sizes.size()), blob.sizes.data(), CV_32F,
                          const_cast<float*>(blob.values.data()));
                m_net.setInput(m, name);
            }
            m_net.forward(m_out, layers);
            // The results are written over the last run's (their storage is reused).
            results.resize(m_out.size());
            for (size_t i = 0; i < m_out.size(); ++i) {
                cv::Mat blob = m_out[i];
                if (blob.depth() != CV_32F)
                    blob.convertTo(blob, CV_32F);
                if (!blob.isContinuous())
                    blob = blob.clone();
                tfbridge::Blob& r = results[i];
                r.sizes.assign(blob.size.p, blob.size.p + blob.dims);
                const float* p = blob.ptr<float>();
                r.values.assign(p, p + blob.total());
            }
            m_out.clear();
        } catch (const std::exception& e) {
            m_out.clear();
            results.clear();
            error = e.what();
            return false;
        }
        return true;
    }

private:
    cv::dnn::Net m_net;
    std::vector<cv::Mat> m_out; // the forward's outputs (released after each run)
};

class CvRuntime final : public tfbridge::Runtime
{
public:
    CvRuntime() { configureRuntime(); }

    // The net of the graph accepted last is kept for the first session of that graph (a graph is
    // read once for its import and its session).
    bool accepts(const std::string& graph, std::string& error) const override
    {
        try {
            cv::dnn::Net net = readNet(graph);
            if (net.empty()) {
                error = "the runtime made no net of the graph";
                return false;
            }
            for (const cv::String& layer : net.getLayerNames())
                net.getLayer(layer);
            const std::lock_guard<std::mutex> lock(m_acceptedMutex);
            m_acceptedGraph = graph;
            m_accepted = std::move(net);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        return true;
    }

    std::unique_ptr<tfbridge::RuntimeNet> prepare(const std::string& graph, std::string& error) const override
    {
        try {
            cv::dnn::Net net = acceptedNet(graph);
            if (net.empty())
                net = readNet(graph);
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            // Our resizes of a net input may give that input itself.
            const cv::Ptr<cv::dnn::Layer> netInput = net.getLayer(0);
            std::map<const cv::dnn::Layer*, int> readers;
            for (const cv::String& name : net.getLayerNames())
                for (const cv::Ptr<cv::dnn::Layer>& input : net.getLayerInputs(net.getLayerId(name)))
                    ++readers[input.get()];
            for (const cv::String& name : net.getLayerNames()) {
                const int id = net.getLayerId(name);
                const cv::Ptr<cv::dnn::Layer> layer = net.getLayer(id);
                const std::vector<cv::Ptr<cv::dnn::Layer>> inputs = net.getLayerInputs(id);
                if (const cv::Ptr<tfbridge::ColumnResize> resize = layer.dynamicCast<tfbridge::ColumnResize>()) {
                    if (inputs.size() == 1 && inputs[0] == netInput)
                        resize->readsNetInput();
                } else if (const cv::Ptr<tfbridge::ColumnProduct> product = layer.dynamicCast<tfbridge::ColumnProduct>()) {
                    leavePaddingToProduct(net, product, inputs, readers);
                }
            }
            return std::make_unique<CvNet>(std::move(net));
        } catch (const std::exception& e) {
            error = e.what();
            return nullptr;
        }
    }

private:
    // The net that accepts() made of this graph, handed over once; else an empty net.
    cv::dnn::Net acceptedNet(const std::string& graph) const
    {
        const std::lock_guard<std::mutex> lock(m_acceptedMutex);
        cv::dnn::Net net;
        if (!m_accepted.empty() && m_acceptedGraph == graph) {
            net = std::move(m_accepted);
            m_accepted = cv::dnn::Net();
            m_acceptedGraph.clear();
        }
        return net;
    }

    mutable std::mutex m_acceptedMutex;
    mutable std::string m_acceptedGraph;
    mutable cv::dnn::Net m_accepted;
};

} // namespace

extern "C" __attribute__((visibility("default"))) const tfbridge::Runtime* tfbridgeRuntime()
{
    static const CvRuntime runtime;
    return &runtime;
}
