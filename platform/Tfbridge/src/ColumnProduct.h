// The network layer's own layer for element-wise products of equal shapes (a square, a gate),
// which OpenCV computes slowly.
#pragma once

#include "ColumnKernels.h"
#include "ColumnPadding.h"
#include "ColumnPooling.h"
#include "LayerBlobs.h"

#include "OwnLayerBeside.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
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
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
        if (const int left = unstoredInput(); left >= 0) {
            // One input is a padding left to this layer: read from the other padding of its input,
            // or stored into its memory here first.
            const ColumnPadding& pad = *m_pads[left];
            const ColumnPadding& other = *m_pads[1 - left];
            CV_Assert(inputs.size() == 2 && outputs.size() == 1 && other.stored() && pad.source() == other.source()
                      && plain(inputs[0], inputs[0]) && plain(inputs[1], inputs[0]));
            const cv::Mat& padded = inputs[static_cast<size_t>(1 - left)];
            if (m_pool && !overlap(outputs[0], padded)) {
                poolPadded(left, padded, other.before(), outputs[0]);
                return;
            }
            cv::Mat own = inputs[static_cast<size_t>(left)];
            pad.padFrom(padded, other.before(), own);
        }
        if (m_pool) {
            // Fused: the output is the pool's. The runtime may have placed it in the memory of an
            // input (whose last reader this layer is): at its start the pool writes over it as it
            // reads it; anywhere else the products are stored first.
            CV_Assert(inputs.size() == 2 && outputs.size() == 1 && plain(inputs[0], inputs[0])
                      && plain(inputs[1], inputs[0]));
            if (!poolable(outputs[0], inputs[0]) || !poolable(outputs[0], inputs[1])) {
                m_products.create(inputs[0].dims, inputs[0].size.p, CV_32F);
                multiplyElements(inputs[0].ptr<float>(), inputs[1].ptr<float>(), m_products.ptr<float>(),
                                 m_products.total());
                m_pool->poolOf(m_products, nullptr, outputs[0]);
            } else {
                m_pool->poolOf(inputs[0], &inputs[1], outputs[0]);
            }
            return;
        }
        if (inputs.size() == 2 && outputs.size() == 1 && plain(inputs[0], outputs[0]) && plain(inputs[1], outputs[0])) {
            multiplyElements(inputs[0].ptr<float>(), inputs[1].ptr<float>(), outputs[0].ptr<float>(),
                             outputs[0].total());
            return;
        }
        m_own->forward(inputsArray, outputsArray, internalsArray);
    }

    // Our own products of two blobs of the output's shape record that in finalize().
    void finalize(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray) override
    {
        OwnLayerBeside::finalize(inputsArray, outputsArray);
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
        m_plain = inputs.size() == 2 && outputs.size() == 1 && plain(inputs[0], outputs[0])
            && plain(inputs[1], outputs[0]);
    }

    // A product of plain blobs whose only reader is our own pool (and whose result no run
    // fetches: the runtime fuses nothing else) is pooled as it is formed; the products are
    // then never stored. The runtime undoes the fusion (unsetAttached) whenever it sets the
    // net up again, e.g. for a run that fetches the products themselves.
    bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override
    {
        if (m_pool || !m_plain)
            return false;
        cv::Ptr<ColumnPooling> pool = top.dynamicCast<ColumnPooling>();
        if (!pool)
            return false;
        m_pool = pool;
        return true;
    }

    void unsetAttached() override
    {
        m_pool.release();
        OwnLayerBeside::unsetAttached();
    }

    // The inputs are two of our paddings of one blob (first and second input); whichever of them
    // is left to this layer (ColumnPadding::leaveToReader) need not be stored.
    void readsPaddings(const ColumnPadding* first, const ColumnPadding* second)
    {
        m_pads[0] = first;
        m_pads[1] = second;
    }

private:
    explicit ColumnProduct(const cv::dnn::LayerParams& params)
        : OwnLayerBeside(params)
    {
    }

    cv::Ptr<ColumnPooling> m_pool; // the pool fused with the product
    cv::Mat m_products;            // the products, when the pool's output lies on an input
    bool m_plain = false;
    const ColumnPadding* m_pads[2] = {nullptr, nullptr}; // the inputs, when readsPaddings
    std::vector<float> m_window;                         // a window's rows of an unstored padding

    // The input whose padding this run did not store; -1 when both are stored.
    int unstoredInput() const
    {
        for (int i = 0; i < 2; ++i)
            if (m_pads[i] && !m_pads[i]->stored())
                return i;
        return -1;
    }

    // The fused pool of the products with the unstored padding `left` (of the input of `padded`,
    // the other input, which holds that input after `otherBefore` rows), into out (which must not
    // overlap `padded`). The unstored padding's rows of the input are `padded`'s rows; windows
    // that reach into its own padding rows take a copy of their rows. Each product is formed with
    // its operands in the inputs' order, as from the stored blobs.
    void poolPadded(int left, const cv::Mat& padded, int otherBefore, cv::Mat& out)
    {
        const ColumnPadding& pad = *m_pads[left];
        const int planes = padded.size[0] * padded.size[1], rows = padded.size[2], width = padded.size[3];
        const int kernel = m_pool->kernel(), stride = m_pool->stride();
        const int first = pad.before(), last = rows - pad.after();
        CV_Assert(rows >= kernel && first <= last && last - first <= rows - otherBefore);
        const int outRows = (rows - kernel) / stride + 1;
        CV_Assert(out.total() == static_cast<size_t>(planes) * outRows * width);
        // Windows [lead, tail) lie in the input's rows of the unstored padding, [first, last).
        const int lead = std::min(outRows, (first + stride - 1) / stride);
        const int tail = last - kernel < first ? lead : std::max(lead, std::min(outRows, (last - kernel) / stride + 1));
        const size_t plane = static_cast<size_t>(rows) * width, outPlane = static_cast<size_t>(outRows) * width;
        const size_t w = static_cast<size_t>(width);
        const auto pool = [&](const float* unstored, const float* stored, int count, float* y) {
            if (left == 0)
                m_pool->poolWindows(unstored, stored, width, count, y);
            else
                m_pool->poolWindows(stored, unstored, width, count, y);
        };
        for (int p = 0; p < planes; ++p) {
            const float* x = padded.ptr<float>() + static_cast<size_t>(p) * plane;
            float* y = out.ptr<float>() + static_cast<size_t>(p) * outPlane;
            // Row r of the unstored padding, for r in [first, last), is row r - first + otherBefore of x.
            if (tail > lead) {
                const size_t top = static_cast<size_t>(lead) * stride;
                pool(x + (top - first + otherBefore) * w, x + top * w, tail - lead, y + static_cast<size_t>(lead) * w);
            }
            m_window.resize(static_cast<size_t>(kernel) * w);
            for (const auto& [from, to] : {std::pair<int, int>(0, lead), std::pair<int, int>(tail, outRows)})
                for (int o = from; o < to; ++o) {
                    for (int k = 0; k < kernel; ++k) {
                        const int r = o * stride + k;
                        float* row = m_window.data() + static_cast<size_t>(k) * w;
                        if (r >= first && r < last)
                            std::copy_n(x + static_cast<size_t>(r - first + otherBefore) * w, w, row);
                        else
                            std::fill_n(row, w, pad.value());
                    }
                    pool(m_window.data(), x + static_cast<size_t>(o) * stride * w, 1, y + static_cast<size_t>(o) * w);
                }
        }
    }

    static bool overlap(const cv::Mat& a, const cv::Mat& b)
    {
        const uchar *a0 = a.datastart, *a1 = a.dataend, *b0 = b.datastart, *b1 = b.dataend;
        return a0 < b1 && b0 < a1;
    }

    // The pool's output out may be written while it reads in (ColumnPooling::poolOf).
    static bool poolable(const cv::Mat& out, const cv::Mat& in)
    {
        return !overlap(out, in) || out.data == in.data;
    }

    // A continuous float blob of the output's shape.
    static bool plain(const cv::Mat& in, const cv::Mat& out)
    {
        return in.type() == CV_32F && out.type() == CV_32F && in.isContinuous() && out.isContinuous()
            && in.dims == out.dims && std::equal(in.size.p, in.size.p + in.dims, out.size.p);
    }
};

} // namespace tfbridge
