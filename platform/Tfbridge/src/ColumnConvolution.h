// The network layer's own layer for the convolutions that OpenCV computes slowly.
#pragma once

#include "ColumnKernels.h"
#include "LayerBlobs.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tfbridge {

// Convolution along the height only: kernel width 1, no padding, stride and dilation 1, any
// number of input channels per filter (depthwise ones included; OpenCV groups the inputs as
// many times as the filters' channels go into them). OpenCV's general convolution gathers
// every output's whole kernel into a row buffer first, a strided scalar copy of kernel-size
// times the data; this layer computes the sums from the blob as it lies, channel by channel
// and tap by tap in order (ColumnKernels). Every other convolution stays OpenCV's.
class ColumnConvolution final : public cv::dnn::Layer
{
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        if (fits(params))
            return cv::Ptr<cv::dnn::Layer>(new ColumnConvolution(params));
        return cv::dnn::ConvolutionLayer::create(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        cv::dnn::MatShape shape = inputs.at(0);
        CV_Assert(shape.size() == 4 && shape[2] >= m_taps && groupsOf(shape[1]) > 0);
        shape[1] = m_filters;
        shape[2] -= m_taps - 1;
        outputs.assign(1, shape);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray, cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
        convolve(inputs.at(0), outputs.at(0));
    }

    // The convolution of in into out (which must not overlap in).
    void convolve(const cv::Mat& in, cv::Mat& out) const
    {
        CV_Assert(in.dims == 4 && in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous());
        const int batch = in.size[0], inChannels = in.size[1], height = in.size[2], width = in.size[3];
        CV_Assert(groupsOf(inChannels) > 0 && height >= m_taps
                  && out.total() == static_cast<size_t>(batch) * m_filters * (height - m_taps + 1) * width);
        const size_t plane = static_cast<size_t>(height) * width;
        const size_t outCount = static_cast<size_t>(height - m_taps + 1) * width;
        const bool skipZeros = m_sparse && allFinite(in.ptr<float>(), in.total());
        for (int b = 0; b < batch; ++b)
            convolveRows(in.ptr<float>() + static_cast<size_t>(b) * inChannels * plane, plane, inChannels, width,
                         skipZeros, out.ptr<float>() + static_cast<size_t>(b) * m_filters * outCount, outCount,
                         outCount);
    }

    // The convolution of in with `before` rows of `value` above each plane and `after` rows below
    // it, into out (which must not overlap in), as of the padded blob: the outputs whose window
    // lies in the input read it as it lies, the few at the edges a copy of their padded rows.
    void convolvePadded(const cv::Mat& in, int before, int after, float value, cv::Mat& out)
    {
        CV_Assert(in.dims == 4 && in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous());
        CV_Assert(before >= 0 && after >= 0);
        const int batch = in.size[0], inChannels = in.size[1], height = in.size[2], width = in.size[3];
        const int padded = height + before + after;
        CV_Assert(groupsOf(inChannels) > 0 && padded >= m_taps
                  && out.total() == static_cast<size_t>(batch) * m_filters * (padded - m_taps + 1) * width);
        const int outRows = padded - m_taps + 1;
        const size_t plane = static_cast<size_t>(height) * width;
        const size_t outPlane = static_cast<size_t>(outRows) * width;
        const bool skipZeros = m_sparse && std::isfinite(value) && allFinite(in.ptr<float>(), in.total());
        // Output rows [0, lead) and [tail, outRows) reach into the padding.
        const int lead = std::min(outRows, before);
        const int tail = std::max(lead, std::min(outRows, before + height - m_taps + 1));
        for (int b = 0; b < batch; ++b) {
            const float* x = in.ptr<float>() + static_cast<size_t>(b) * inChannels * plane;
            float* y = out.ptr<float>() + static_cast<size_t>(b) * m_filters * outPlane;
            if (tail > lead)
                convolveRows(x + static_cast<size_t>(lead - before) * width, plane, inChannels, width, skipZeros,
                             y + static_cast<size_t>(lead) * width, outPlane, static_cast<size_t>(tail - lead) * width);
            for (const auto& [from, to] : {std::pair<int, int>(0, lead), std::pair<int, int>(tail, outRows)}) {
                if (to <= from)
                    continue;
                const int rows = to - from + m_taps - 1;
                const size_t edgePlane = static_cast<size_t>(rows) * width;
                m_edge.resize(edgePlane * static_cast<size_t>(inChannels));
                for (int c = 0; c < inChannels; ++c)
                    for (int r = 0; r < rows; ++r) {
                        const int source = from + r - before;
                        float* row = m_edge.data() + c * edgePlane + static_cast<size_t>(r) * width;
                        if (source >= 0 && source < height)
                            std::copy_n(x + c * plane + static_cast<size_t>(source) * width, width, row);
                        else
                            std::fill_n(row, width, value);
                    }
                convolveRows(m_edge.data(), edgePlane, inChannels, width, skipZeros, y + static_cast<size_t>(from) * width,
                             outPlane, static_cast<size_t>(to - from) * width);
            }
        }
    }

private:
    explicit ColumnConvolution(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params)
    {
        const cv::Mat& w = params.blobs[0]; // filters x inputs per filter x taps x 1
        m_filters = w.size[0];
        m_inputsPerFilter = w.size[1];
        m_taps = w.size[2];
        m_weights = w.reshape(1, m_filters).clone();
        if (params.blobs.size() > 1)
            m_bias = params.blobs[1].reshape(1, 1).clone();
        // Each filter's terms of non-zero weight: input, tap and weight.
        const float* weights = m_weights.ptr<float>();
        m_termStart.assign(1, 0);
        for (int f = 0; f < m_filters; ++f) {
            for (int i = 0; i < m_inputsPerFilter; ++i)
                for (int k = 0; k < m_taps; ++k) {
                    const float v = weights[(static_cast<size_t>(f) * m_inputsPerFilter + i) * m_taps + k];
                    if (v == 0.0f) {
                        m_sparse = true;
                        continue;
                    }
                    m_termInput.push_back(i);
                    m_termTap.push_back(k);
                    m_termWeight.push_back(v);
                }
            m_termStart.push_back(m_termWeight.size());
        }
    }

    // `count` outputs of every filter of one batch item: the input channels from x, `plane`
    // apart, filter f's outputs at y + f * outPlane.
    void convolveRows(const float* x, size_t plane, int inChannels, int width, bool skipZeros, float* y,
                      size_t outPlane, size_t count) const
    {
        const int filtersPerGroup = m_filters / groupsOf(inChannels);
        const float* weights = m_weights.ptr<float>();
        // A zero weight adds a zero to a sum that never is -0 (it starts at a bias other than -0,
        // and rounding to nearest gives -0 only as -0 + -0), which leaves the sum as it is, as
        // long as the sample it meets is finite: such filters sum their other terms only.
        const float* in[kMaxInputs];
        std::vector<const float*> spill;
        const size_t inputs = static_cast<size_t>(std::max(m_inputsPerFilter * m_taps, m_inputsPerFilter));
        const float** rows = in;
        if (inputs > kMaxInputs) {
            spill.resize(inputs);
            rows = spill.data();
        }
        for (int f = 0; f < m_filters; ++f) {
            float* out = y + static_cast<size_t>(f) * outPlane;
            const float* first = x + static_cast<size_t>(f / filtersPerGroup * m_inputsPerFilter) * plane;
            const float start = m_bias.empty() ? 0.0f : m_bias.at<float>(f);
            const size_t from = m_termStart[static_cast<size_t>(f)], to = m_termStart[static_cast<size_t>(f) + 1];
            if (skipZeros && !(start == 0.0f && std::signbit(start))
                && to - from < static_cast<size_t>(m_inputsPerFilter) * m_taps) {
                // Each remaining term a one-tap input, in the order of inputs and taps.
                for (size_t t = from; t < to; ++t)
                    rows[t - from] = first + static_cast<size_t>(m_termInput[t]) * plane
                        + static_cast<size_t>(m_termTap[t]) * static_cast<size_t>(width);
                heightConvolution(rows, static_cast<int>(to - from), m_termWeight.data() + from, 1, width, start, out,
                                  static_cast<std::ptrdiff_t>(count));
                continue;
            }
            for (int i = 0; i < m_inputsPerFilter; ++i)
                rows[i] = first + static_cast<size_t>(i) * plane;
            // Tap by tap over contiguous samples, the sums of a run of outputs in registers.
            heightConvolution(rows, m_inputsPerFilter, weights + static_cast<size_t>(f) * m_inputsPerFilter * m_taps,
                              m_taps, width, start, out, static_cast<std::ptrdiff_t>(count));
        }
    }

    // The number of input groups for that many input channels; 0 when they do not fit.
    int groupsOf(int inChannels) const
    {
        if (inChannels <= 0 || inChannels % m_inputsPerFilter != 0)
            return 0;
        const int groups = inChannels / m_inputsPerFilter;
        return m_filters % groups == 0 ? groups : 0;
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
        const int filters = w.size[0];
        if (w.size[3] != 1 || p.has("group") || p.get<int>("num_output", filters) != filters)
            return false;
        if (p.blobs.size() > 1 && (p.blobs[1].total() != static_cast<size_t>(filters) || p.blobs[1].type() != CV_32F))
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

    int m_filters = 0;
    int m_inputsPerFilter = 0;
    bool m_sparse = false; // some weight is 0
    std::vector<size_t> m_termStart; // filter f's terms: [m_termStart[f], m_termStart[f + 1])
    std::vector<int> m_termInput, m_termTap;
    std::vector<float> m_termWeight;
    int m_taps = 0;
    cv::Mat m_weights;
    std::vector<float> m_edge; // the padded rows at an edge
    static constexpr size_t kMaxInputs = 128; // term rows held on the stack
    cv::Mat m_bias;
};

} // namespace tfbridge
