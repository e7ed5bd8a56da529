// The network layer's own layer for element-wise products of equal shapes (a square, a gate),
// which OpenCV computes slowly.
#pragma once

#include "ColumnKernels.h"
#include "LayerBlobs.h"
#include "ColumnPooling.h"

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
        std::vector<cv::Mat> inputCopies, outputCopies;
        const std::vector<cv::Mat>& inputs = blobsOf(inputsArray, inputCopies);
        std::vector<cv::Mat>& outputs = blobsOf(outputsArray, outputCopies);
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

private:
    explicit ColumnProduct(const cv::dnn::LayerParams& params)
        : OwnLayerBeside(params)
    {
    }

    cv::Ptr<ColumnPooling> m_pool; // the pool fused with the product
    cv::Mat m_products;            // the products, when the pool's output lies on an input
    bool m_plain = false;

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
