// Base of the network layer's own layers: each computes the cases it is made for and hands every
// other case, and the shapes and finalisation, to OpenCV's layer of the same kind, which it holds.
#pragma once

#include <opencv2/dnn.hpp>

#include <vector>

namespace tfbridge {

template <typename OpenCvLayer>
class OwnLayerBeside : public cv::dnn::Layer
{
public:
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>& internals) const override
    {
        return m_own->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
    }

    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override
    {
        m_own->finalize(inputs, outputs);
    }

protected:
    explicit OwnLayerBeside(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params), m_own(OpenCvLayer::create(params))
    {
    }

    cv::Ptr<OpenCvLayer> m_own;
};

} // namespace tfbridge
