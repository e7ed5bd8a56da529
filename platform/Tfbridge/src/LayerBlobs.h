// The blobs a layer of the runtime gets, without copies of their headers.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tfbridge {

// The blobs of a layer's inputs or outputs as the runtime holds them (a vector of Mats, whose
// headers a copy would allocate anew for every blob of more than two dimensions); any other kind
// of array copied into `copy`.
inline const std::vector<cv::Mat>& blobsOf(cv::InputArrayOfArrays arrays, std::vector<cv::Mat>& copy)
{
    if (arrays.kind() == cv::_InputArray::STD_VECTOR_MAT)
        return *static_cast<const std::vector<cv::Mat>*>(arrays.getObj());
    arrays.getMatVector(copy);
    return copy;
}

inline std::vector<cv::Mat>& blobsOf(cv::OutputArrayOfArrays arrays, std::vector<cv::Mat>& copy)
{
    if (arrays.kind() == cv::_InputArray::STD_VECTOR_MAT)
        return *static_cast<std::vector<cv::Mat>*>(arrays.getObj());
    arrays.getMatVector(copy);
    return copy;
}

} // namespace tfbridge
