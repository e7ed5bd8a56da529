// The network layer's own layer for the average pools that OpenCV computes slowly.
#pragma once

#include "ColumnKernels.h"
#include "LayerBlobs.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <vector>

namespace tfbridge {

// Average pooling along the height only (kernel and stride width 1, no padding): each output
// is the sum of its window in order, times the reciprocal of the window's size, as OpenCV
// computes it, from the blob as it lies. Every other pool stays OpenCV's.
class ColumnPooling final : public cv::dnn::Layer
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        if (fits(params))
            return cv::Ptr<cv::dnn::Layer>(new ColumnPooling(params));
        return cv::dnn::PoolingLayer::create(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        cv::dnn::MatShape shape = inputs.at(0);
        CV_Assert(shape.size() == 4 && shape[2] >= m_kernel);
        shape[2] = (shape[2] - m_kernel) / m_stride + 1;
        outputs.assign(1, shape);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
        poolOf(inputs.at(0), nullptr, outputs.at(0));
    }

    // The pool of in, or of the float products in other (each rounded before it is added, as if
    // the products were stored first), other a blob of in's shape (in itself: squares). The
    // output must not overlap the inputs, or start where one does: each block of windows is read
    // before its outputs are written, and an output never lies behind a value that a window still
    // to come reads (a plane has no more outputs than rows).
    void poolOf(const cv::Mat& in, const cv::Mat* other, cv::Mat& out) const
    {
        CV_Assert(in.dims == 4 && in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous());
        CV_Assert(other == nullptr
                  || (other->type() == CV_32F && other->isContinuous() && other->dims == in.dims
                      && std::equal(in.size.p, in.size.p + in.dims, other->size.p)));
        const int planes = in.size[0] * in.size[1], height = in.size[2], width = in.size[3];
        CV_Assert(height >= m_kernel);
        const int outHeight = (height - m_kernel) / m_stride + 1;
        CV_Assert(out.total() == static_cast<size_t>(planes) * outHeight * width);
        const float scale = 1.0f / static_cast<float>(m_kernel);
        for (int p = 0; p < planes; ++p) {
            const size_t at = static_cast<size_t>(p) * height * width;
            const float* x = in.ptr<float>() + at;
            float* y = out.ptr<float>() + static_cast<size_t>(p) * outHeight * width;
            const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(m_stride) * width;
            if (other == nullptr) {
                for (int ox = 0; ox < width; ++ox)
                    heightPool(x + ox, stride, width, m_kernel, scale, y + ox, width, outHeight);
            } else {
                const float* z = other->ptr<float>() + at;
                for (int ox = 0; ox < width; ++ox)
                    heightPoolProducts(x + ox, z + ox, stride, width, m_kernel, scale, y + ox, width, outHeight);
            }
        }
    }

    // Windows [0, count) of one plane of width `width` of the pool of the float products x z, x and
    // z at the first window's top, y at its output; each output as poolOf gives it.
    void poolWindows(const float* x, const float* z, int width, int count, float* y) const
    {
        const float scale = 1.0f / static_cast<float>(m_kernel);
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(m_stride) * width;
        for (int ox = 0; ox < width; ++ox)
            heightPoolProducts(x + ox, z + ox, stride, width, m_kernel, scale, y + ox, width, count);
    }

    int kernel() const { return m_kernel; }
    int stride() const { return m_stride; }

private:
    explicit ColumnPooling(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params), m_kernel(params.get<int>("kernel_h")), m_stride(params.get<int>("stride_h"))
    {
    }

    static bool fits(const cv::dnn::LayerParams& p)
    {
        if (p.get<cv::String>("pool", "max") != "ave" || p.get<cv::String>("pad_mode", "") != "VALID"
            || p.get<bool>("global_pooling", false) || p.get<bool>("ceil_mode", false) || p.has("kernel_size")
            || p.has("stride") || p.has("pad") || p.has("pads_begin") || p.has("pads_end"))
            return false;
        for (const char* pad : {"pad_h", "pad_w", "pad_t", "pad_b", "pad_l", "pad_r"})
            if (p.get<int>(pad, 0) != 0)
                return false;
        return p.has("kernel_h") && p.has("stride_h") && p.get<int>("kernel_h") > 0 && p.get<int>("stride_h") > 0
            && p.get<int>("kernel_w", 0) == 1 && p.get<int>("stride_w", 0) == 1;
    }

    int m_kernel = 1;
    int m_stride = 1;
};

} // namespace tfbridge
