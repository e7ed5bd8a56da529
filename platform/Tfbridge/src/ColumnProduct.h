// The network layer's own layer for element-wise products of equal shapes (a square, a gate),
// which OpenCV computes slowly.
#pragma once

#include "ColumnKernels.h"

#include "OwnLayerBeside.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tfbridge {

// The product of two float blobs of one shape, element by element, as OpenCV's product of two
// inputs computes it (one multiplication each). Any other element-wise operation, and a product
// of more inputs or of other shapes, stays OpenCV's: the layer hands those to OpenCV's own.
// Like OpenCV's layer without a fused activation, it takes none.
class ColumnProduct final : public OwnLayerBeside<cv::dnn::EltwiseLayer>
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        std::string operation = params.get<cv::String>("operation", "sum");
        std::transform(operation.begin(), operation.end(), operation.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (operation == "prod" && !params.has("coeff") && !params.has("output_channels_mode"))
            return cv::Ptr<cv::dnn::Layer>(new ColumnProduct(params));
        return cv::dnn::EltwiseLayer::create(params);
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays internalsArray) override
    {
        std::vector<cv::Mat> inputs, outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        if (inputs.size() == 2 && outputs.size() == 1 && plain(inputs[0], outputs[0]) && plain(inputs[1], outputs[0])) {
            multiplyElements(inputs[0].ptr<float>(), inputs[1].ptr<float>(), outputs[0].ptr<float>(),
                             outputs[0].total());
            return;
        }
        m_own->forward(inputsArray, outputsArray, internalsArray);
    }

private:
    explicit ColumnProduct(const cv::dnn::LayerParams& params)
        : OwnLayerBeside(params)
    {
    }

    // A continuous float blob of the output's shape.
    static bool plain(const cv::Mat& in, const cv::Mat& out)
    {
        return in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous()
            && in.dims == out.dims && std::equal(in.size.p, in.size.p + in.dims, out.size.p);
    }
};

} // namespace tfbridge
