// The network layer's own layer for one convolution that OpenCV computes slowly.
#pragma once

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <vector>

namespace tfbridge {

// Depthwise convolution along the height only (weights of one input channel each, kernel
// width 1, no padding, stride and dilation 1; output channel c reads input channel
// c / (outputs / inputs), as OpenCV groups such weights): OpenCV's general convolution gathers every output's
// whole kernel into a row buffer first (a strided scalar copy of kernel-size times the data);
// this computes the sums from the blob as it lies. Every other convolution stays OpenCV's.
class ColumnDepthwiseConvolution final : public cv::dnn::Layer
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        if (fits(params))
            return cv::Ptr<cv::dnn::Layer>(new ColumnDepthwiseConvolution(params));
        return cv::dnn::ConvolutionLayer::create(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        cv::dnn::MatShape shape = inputs.at(0);
        CV_Assert(shape.size() == 4 && shape[1] > 0 && m_channels % shape[1] == 0 && shape[2] >= m_taps);
        shape[1] = m_channels;
        shape[2] -= m_taps - 1;
        outputs.assign(1, shape);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs, outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        const cv::Mat& in = inputs.at(0);
        cv::Mat& out = outputs.at(0);
        CV_Assert(in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous());
        const int batch = in.size[0], inChannels = in.size[1], height = in.size[2], width = in.size[3];
        const int perInput = m_channels / inChannels;
        CV_Assert(in.dims == 4 && inChannels > 0 && m_channels % inChannels == 0 && height >= m_taps
                  && out.total() == static_cast<size_t>(batch) * m_channels * (height - m_taps + 1) * width);
        const size_t plane = static_cast<size_t>(height) * width;
        const size_t outCount = static_cast<size_t>(height - m_taps + 1) * width;
        const float* weights = m_weights.ptr<float>();
        for (int b = 0; b < batch; ++b)
            for (int c = 0; c < m_channels; ++c) {
                const float* x = in.ptr<float>() + (static_cast<size_t>(b) * inChannels + c / perInput) * plane;
                float* __restrict y = out.ptr<float>() + (static_cast<size_t>(b) * m_channels + c) * outCount;
                const float bias = m_bias.empty() ? 0.0f : m_bias.at<float>(c);
                std::fill(y, y + outCount, bias);
                // Tap by tap over the whole output: each sum runs in tap order, the inner loop
                // over contiguous samples.
                for (int k = 0; k < m_taps; ++k) {
                    const float w = weights[static_cast<size_t>(c) * m_taps + k];
                    const float* __restrict xk = x + static_cast<size_t>(k) * width;
                    for (size_t j = 0; j < outCount; ++j)
                        y[j] += w * xk[j];
                }
            }
    }

private:
    explicit ColumnDepthwiseConvolution(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params)
    {
        const cv::Mat& w = params.blobs[0];
        m_channels = w.size[0];
        m_taps = w.size[2];
        m_weights = w.reshape(1, m_channels).clone();
        if (params.blobs.size() > 1)
            m_bias = params.blobs[1].reshape(1, 1).clone();
    }

    static bool allOnes(const cv::dnn::LayerParams& p, const char* name)
    {
        if (!p.has(name))
            return true;
        const cv::dnn::DictValue& v = p.get(name);
        for (int i = 0; i < v.size(); ++i)
            if (v.get<int>(i) != 1)
                return false;
        return true;
    }

    static bool fits(const cv::dnn::LayerParams& p)
    {
        if (p.blobs.empty() || p.blobs[0].dims != 4 || p.blobs[0].type() != CV_32F)
            return false;
        const cv::Mat& w = p.blobs[0];
        const int channels = w.size[0];
        if (w.size[1] != 1 || w.size[3] != 1 || p.has("group") || p.get<int>("num_output", channels) != channels)
            return false;
        if (p.blobs.size() > 1 && (p.blobs[1].total() != static_cast<size_t>(channels) || p.blobs[1].type() != CV_32F))
            return false;
        if (p.has("pad_mode") && p.get<cv::String>("pad_mode") != "VALID")
            return false;
        for (const char* pad : {"pad", "pad_h", "pad_w", "pad_t", "pad_b", "pad_l", "pad_r", "adj", "adj_h", "adj_w"})
            if (p.has(pad)) {
                const cv::dnn::DictValue& v = p.get(pad);
                for (int i = 0; i < v.size(); ++i)
                    if (v.get<int>(i) != 0)
                        return false;
            }
        return allOnes(p, "stride") && allOnes(p, "stride_h") && allOnes(p, "stride_w") && allOnes(p, "dilation")
            && allOnes(p, "dilation_h") && allOnes(p, "dilation_w");
    }

    int m_channels = 0;
    int m_taps = 0;
    cv::Mat m_weights;
    cv::Mat m_bias;
};

} // namespace tfbridge
