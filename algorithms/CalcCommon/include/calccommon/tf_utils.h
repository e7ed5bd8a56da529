#pragma once

#include <tfbridge/tf_bridge.h>

#include <cstdint>
#include <cstring>
#include <vector>

// Helpers over the network layer's C functions: read and import a graph file, open and close a
// session, make, run, copy and delete tensors. Failures are logged at critical level and
// answered with null (or a status code).
namespace tf_utils {

// The file's bytes in a buffer whose deallocator frees them; null on failure. A path that holds
// ".dat" is deciphered with the network-model key and cut to modelByteSize bytes (0, or more
// than the deciphered length, fails); other files are taken whole.
TF_Buffer* ReadBufferFromFile(const char* path, unsigned int modelByteSize);
// The graph of the file, or null (a half-made graph is deleted).
TF_Graph* ImportGraphFromFile(const char* path, int modelByteSize);
// A session with default options, or null.
TF_Session* OpenSession(TF_Graph* graph);
// A tensor of that type and shape holding a copy of min(its byte size, length) bytes of data.
// Null for null dims or data, or when the tensor cannot be made.
TF_Tensor* MakeTensor(TF_DataType type, const int64_t* dims, int numDims, const void* data, size_t length);
// TF_INVALID_ARGUMENT without running when the session is null or a list is empty; otherwise
// the run's status code (TF_OK = 0). outputTensors (one slot per output) receives the run's
// tensors; tensors already in the slots are deleted first.
TF_Code RunGraph(TF_Session* session, const std::vector<TF_Output>& inputs, const std::vector<TF_Tensor*>& inputTensors,
                 const std::vector<TF_Output>& outputs, std::vector<TF_Tensor*>& outputTensors);
// Deletes every tensor of the list (null entries are skipped); the list keeps its length.
void DeleteTensorList(std::vector<TF_Tensor*>& tensors);
// Each tensor's elements as 64-bit integers; empty for a tensor without data.
std::vector<std::vector<int64_t>> CopyTensorsData(const std::vector<TF_Tensor*>& tensors);
void DeleteGraph(TF_Graph* graph);
// Closes the session (a second time when the first close reports an error) and deletes it.
void CloseAndDeleteSession(TF_Session* session);

// Each tensor's bytes read as elements of T (count = byte size / sizeof(T)).
template <typename T>
std::vector<std::vector<T>> TensorsToVectors(const std::vector<TF_Tensor*>& tensors)
{
    std::vector<std::vector<T>> out;
    out.reserve(tensors.size());
    for (const TF_Tensor* t : tensors) {
        const void* data = TF_TensorData(t);
        const size_t count = data ? TF_TensorByteSize(t) / sizeof(T) : 0;
        std::vector<T> values(count);
        if (count > 0)
            std::memcpy(values.data(), data, count * sizeof(T));
        out.push_back(std::move(values));
    }
    return out;
}

} // namespace tf_utils
