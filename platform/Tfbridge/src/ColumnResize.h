// The network layer's own layer for resizes to the input's own size, which OpenCV computes as a
// copy of the whole blob.
#pragma once

#include "LayerBlobs.h"
#include "OwnLayerBeside.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <vector>

namespace tfbridge {

// A resize whose output has the input's shape gives the input itself. On a net input (which the
// runtime keeps as it is for the whole run) the output is the input's memory; elsewhere the
// layer offers the runtime to place the output on the input, which it does where this layer is
// the input's only reader, and OpenCV's layer copies it otherwise. Every other resize stays
// OpenCV's, which this layer holds and hands it to.
class ColumnResize final : public OwnLayerBeside<cv::dnn::ResizeLayer>
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::Ptr<cv::dnn::Layer>(new ColumnResize(params));
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs, std::vector<cv::dnn::MatShape>& internals) const override
    {
        m_own->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
        return inputs.size() == 1 && outputs.size() == 1 && outputs[0] == inputs[0];
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays internalsArray) override
    {
        std::vector<cv::Mat> inputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        if (inputs.size() == 1 && outputsArray.kind() == cv::_InputArray::STD_VECTOR_MAT) {
            // The runtime's own headers of the outputs (the readers of the output read them).
            std::vector<cv::Mat>& outputs = *static_cast<std::vector<cv::Mat>*>(outputsArray.getObj());
            if (outputs.size() == 1 && sameShape(inputs[0], outputs[0])) {
                if (outputs[0].data == inputs[0].data)
                    return;
                if (m_onNetInput) {
                    // The readers of the output read it through the runtime's header of it.
                    outputs[0] = inputs[0];
                    return;
                }
            }
        }
        m_own->forward(inputsArray, outputsArray, internalsArray);
    }

    // The input is a net input.
    void readsNetInput() { m_onNetInput = true; }

private:
    explicit ColumnResize(const cv::dnn::LayerParams& params) : OwnLayerBeside(params) {}

    static bool sameShape(const cv::Mat& in, const cv::Mat& out)
    {
        return in.type() == out.type() && in.dims == out.dims && std::equal(in.size.p, in.size.p + in.dims, out.size.p);
    }

    bool m_onNetInput = false;
};

} // namespace tfbridge
