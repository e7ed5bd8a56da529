// The network layer's own layer for constant paddings along the height, which OpenCV computes
// in two passes (the whole output filled, then the input copied into it).
#pragma once

#include "ColumnConvolution.h"
#include "LayerBlobs.h"
#include "OwnLayerBeside.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tfbridge {

// A constant padding of a 4-D float blob (batch, channels, height, width) along the height
// only: each plane's rows before and after the input hold the padding value, the rows between
// them the input's rows, as OpenCV's padding gives them, in one pass. Any other padding stays
// OpenCV's, which this layer holds and hands it to.
class ColumnPadding final : public OwnLayerBeside<cv::dnn::PaddingLayer>
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::Ptr<cv::dnn::Layer>(new ColumnPadding(params));
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays internalsArray) override
    {
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
        m_source = inputs.empty() ? nullptr : inputs[0].data;
        m_stored = true;
        if (m_conv) {
            // Fused: the output is the convolution's, which reads the padding where it needs it.
            // The runtime may have placed it in the memory of the input (whose last reader this
            // layer is); the padded blob is then formed first.
            CV_Assert(inputs.size() == 1 && outputs.size() == 1 && inputs[0].dims == 4);
            const cv::Mat& in = inputs[0];
            if (overlap(outputs[0], in)) {
                const int padded[] = {in.size[0], in.size[1], in.size[2] + m_paddings[2].first + m_paddings[2].second,
                                      in.size[3]};
                m_padded.create(4, padded, CV_32F);
                CV_Assert(heightOnly(in, m_padded));
                pad(in, m_padded);
                m_conv->convolve(m_padded, outputs[0]);
            } else {
                m_conv->convolvePadded(in, m_paddings[2].first, m_paddings[2].second, m_value, outputs[0]);
            }
            return;
        }
        if (inputs.size() == 1 && outputs.size() == 1 && heightOnly(inputs[0], outputs[0])) {
            m_stored = !m_leftToReader;
            if (m_stored)
                pad(inputs[0], outputs[0]);
            return;
        }
        m_own->forward(inputsArray, outputsArray, internalsArray);
    }

    // A constant padding along the height whose only reader is our own height convolution (and whose
    // result no run fetches) is read by the convolution where it lies; the padded blob is then
    // never stored. The runtime undoes the fusion (unsetAttached) whenever it sets the net up
    // again.
    // A padding whose only reader is the reader set by leaveToReader (and whose result no run
    // fetches) is not stored at all: that reader computes from another padding of the same input.
    // The layers stay apart for the runtime (no fusion).
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        if (m_conv || !heightOnlyParams())
            return false;
        if (top.get() == m_reader) {
            m_leftToReader = true;
            return false;
        }
        cv::Ptr<ColumnConvolution> conv = top.dynamicCast<ColumnConvolution>();
        if (!conv)
            return false;
        m_conv = conv;
        return true;
    }

    void unsetAttached() override
    {
        m_conv.release();
        m_leftToReader = false;
        OwnLayerBeside::unsetAttached();
    }

    // The layer that may read this padding without its being stored (see tryFuse); it must check
    // stored() at every run and then compute the padded blob itself.
    void leaveToReader(const cv::dnn::Layer* reader) { m_reader = reader; }
    // Whether the last run stored the padded blob; the memory of its input then.
    bool stored() const { return m_stored; }
    const void* source() const { return m_source; }
    int before() const { return m_paddings[2].first; }
    int after() const { return m_paddings[2].second; }

    // Into out, the padded blob of the input that `other` holds, a padding of the same input with
    // `otherBefore` rows in front and of out's shape.
    void padFrom(const cv::Mat& other, int otherBefore, cv::Mat& out) const
    {
        CV_Assert(heightOnlyParams() && other.type() == CV_32F && out.type() == CV_32F && other.isContinuous()
                  && out.isContinuous() && other.dims == 4 && out.dims == 4
                  && std::equal(out.size.p, out.size.p + 4, other.size.p));
        const size_t width = static_cast<size_t>(out.size[3]), rows = static_cast<size_t>(out.size[2]);
        padPlanes(other.ptr<float>() + static_cast<size_t>(otherBefore) * width, rows * width,
                  rows - static_cast<size_t>(m_paddings[2].first + m_paddings[2].second), out);
    }

    float value() const { return m_value; }

private:
    explicit ColumnPadding(const cv::dnn::LayerParams& params)
        : OwnLayerBeside(params)
    {
        m_value = params.get<float>("value", 0.0f);
        m_inputDims = params.get<int>("input_dims", -1);
        m_constant = params.get<cv::String>("type", "constant") == "constant";
        const cv::dnn::DictValue& p = params.get("paddings");
        for (int i = 0; i + 1 < p.size(); i += 2)
            m_paddings.emplace_back(p.get<int>(i), p.get<int>(i + 1));
    }

    // The padding of in into out (heightOnly).
    void pad(const cv::Mat& in, cv::Mat& out) const
    {
        padPlanes(in.ptr<float>(), static_cast<size_t>(in.size[2]) * in.size[3], static_cast<size_t>(in.size[2]), out);
    }

    // Each plane of out (4-D, continuous): the padding value, `bodyRows` rows of the input from
    // `from` on (its planes `fromPlane` floats apart), the padding value.
    void padPlanes(const float* from, size_t fromPlane, size_t bodyRows, cv::Mat& out) const
    {
        const size_t planes = static_cast<size_t>(out.size[0]) * out.size[1];
        const size_t width = static_cast<size_t>(out.size[3]), rows = static_cast<size_t>(out.size[2]);
        const size_t before = static_cast<size_t>(m_paddings[2].first) * width;
        const size_t body = bodyRows * width;
        const size_t after = rows * width - before - body;
        for (size_t p = 0; p < planes; ++p) {
            const float* x = from + p * fromPlane;
            float* y = out.ptr<float>() + p * rows * width;
            std::fill_n(y, before, m_value);
            std::memcpy(y + before, x, body * sizeof(float));
            std::fill_n(y + before + body, after, m_value);
        }
    }

    // A constant padding of the height of a 4-D blob only.
    bool heightOnlyParams() const
    {
        if (!m_constant || !(m_inputDims == -1 || m_inputDims == 4) || m_paddings.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            const auto [before, after] = m_paddings[static_cast<size_t>(i)];
            if (before < 0 || after < 0 || (i != 2 && (before != 0 || after != 0)))
                return false;
        }
        return true;
    }

    static bool overlap(const cv::Mat& a, const cv::Mat& b)
    {
        const uchar *a0 = a.datastart, *a1 = a.dataend, *b0 = b.datastart, *b1 = b.dataend;
        return a0 < b1 && b0 < a1;
    }

    // Constant padding of the height of a continuous 4-D float blob only, the paddings counted
    // from the first dimension, the output of the padded shape.
    bool heightOnly(const cv::Mat& in, const cv::Mat& out) const
    {
        if (!heightOnlyParams() || in.dims != 4 || out.dims != 4 || in.type() != CV_32F || out.type() != CV_32F
            || !in.isContinuous() || !out.isContinuous())
            return false;
        for (int i = 0; i < 4; ++i)
            if (out.size[i] != in.size[i] + m_paddings[static_cast<size_t>(i)].first + m_paddings[static_cast<size_t>(i)].second)
                return false;
        return true;
    }

    cv::Ptr<ColumnConvolution> m_conv; // the convolution fused with the padding
    const cv::dnn::Layer* m_reader = nullptr; // may compute the padding itself (leaveToReader)
    bool m_leftToReader = false;              // ... and is its only reader
    bool m_stored = true;                     // the last run stored the padded blob
    const void* m_source = nullptr;           // the last run's input
    cv::Mat m_padded;                  // the padded blob, when the output lies on the input
    std::vector<std::pair<int, int>> m_paddings; // before and after, per dimension
    float m_value = 0.0f;
    int m_inputDims = -1;
    bool m_constant = true;
};

} // namespace tfbridge
