#include <calccommon/tf_utils.h>

#include <calccommon/NetworkModelCipher.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tf_utils {

namespace {

// A floating value as a 64-bit integer: truncated, not-a-number as 0, clamped to the range.
int64_t asInt64(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 9.2233720368547758e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

void freeBlock(void* data, size_t)
{
    std::free(data);
}

} // namespace

TF_Buffer* ReadBufferFromFile(const char* path, unsigned int modelByteSize)
{
    if (!path)
        return nullptr;
    const QString name = QString::fromUtf8(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow - error opening file \"" + name
                + "\" for read. Error: \"" + file.errorString() + "\"";
        return nullptr;
    }
    // The file is read once into the buffer handed on; a graph is deciphered where it lies.
    QByteArray streamed;
    qint64 size = 0;
    if (file.isSequential()) {
        streamed = file.readAll();
        size = streamed.size();
    } else {
        size = file.size();
    }
    if (size <= 0) {
        qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow -  file " + name + " is empty.";
        return nullptr;
    }
    if (static_cast<quint64>(size) > SIZE_MAX) {
        qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow -  unable to allocate buffer.";
        return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (!block) {
        qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow -  unable to allocate buffer.";
        streamed.fill('\0');
        return nullptr;
    }
    const auto discard = [&block, &size]() {
        std::memset(block, 0, static_cast<size_t>(size));
        std::free(block);
        block = nullptr;
    };
    if (!streamed.isNull()) {
        std::memcpy(block, streamed.constData(), static_cast<size_t>(size));
        streamed.fill('\0');
    } else {
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file.read(block + done, size - done);
            if (got <= 0)
                break;
            done += got;
        }
        if (done != size) {
            qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow - error opening file \"" + name
                    + "\" for read. Error: \"" + file.errorString() + "\"";
            discard();
            return nullptr;
        }
    }
    file.close();
    size_t length = static_cast<size_t>(size);
    if (name.contains(QLatin1String(".dat"))) {
        const qint64 plain = decipherNetworkModelInPlace(block, size, networkModelKey());
        if (modelByteSize == 0 || plain < 0 || modelByteSize > static_cast<quint64>(plain)) {
            qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow -  model byte size " + QString::number(modelByteSize)
                    + " does not fit the deciphered length " + QString::number(plain < 0 ? 0 : plain) + " of file " + name + ".";
            discard();
            return nullptr;
        }
        // The deciphered bytes past the graph (its padding) are wiped; the buffer ends at the graph.
        length = modelByteSize;
        std::memset(block + length, 0, static_cast<size_t>(size) - length);
    }
    TF_Buffer* buffer = TF_NewBuffer();
    if (!buffer) {
        qCritical().noquote() << "tf_utils - Nevrion::initTensorFlow -  unable to allocate buffer with TF_NewBuffer.";
        discard();
        return nullptr;
    }
    buffer->data = block;
    buffer->length = length;
    buffer->data_deallocator = freeBlock;
    return buffer;
}

TF_Graph* ImportGraphFromFile(const char* path, int modelByteSize)
{
    if (!path)
        return nullptr;
    TF_Buffer* buffer = ReadBufferFromFile(path, modelByteSize < 0 ? 0u : static_cast<unsigned int>(modelByteSize));
    if (!buffer)
        return nullptr;
    TF_Graph* graph = TF_NewGraph();
    TF_Status* status = TF_NewStatus();
    TF_ImportGraphDefOptions* options = TF_NewImportGraphDefOptions();
    if (!graph || !status || !options) {
        TF_DeleteImportGraphDefOptions(options);
        TF_DeleteStatus(status);
        TF_DeleteGraph(graph);
        TF_DeleteBuffer(buffer);
        return nullptr;
    }
    TF_GraphImportGraphDef(graph, buffer, options, status);
    TF_DeleteImportGraphDefOptions(options);
    TF_DeleteBuffer(buffer);
    if (TF_GetCode(status) != TF_OK) {
        qCritical().noquote() << "tf_utils - ImportGraphFromFile - " + QString::fromUtf8(path) + ": "
                + QString::fromUtf8(TF_Message(status));
        TF_DeleteGraph(graph);
        TF_DeleteStatus(status);
        return nullptr;
    }
    TF_DeleteStatus(status);
    return graph;
}

TF_Session* OpenSession(TF_Graph* graph)
{
    TF_Status* status = TF_NewStatus();
    if (!status)
        return nullptr;
    TF_SessionOptions* options = TF_NewSessionOptions();
    TF_Session* session = TF_NewSession(graph, options, status);
    TF_DeleteSessionOptions(options);
    if (TF_GetCode(status) != TF_OK) {
        qCritical().noquote() << "tf_utils - OpenSession - " + QString::fromUtf8(TF_Message(status));
        TF_DeleteStatus(status);
        if (session) {
            TF_Status* closing = TF_NewStatus();
            TF_CloseSession(session, closing);
            if (TF_GetCode(closing) != TF_OK)
                TF_CloseSession(session, closing);
            TF_DeleteSession(session, closing);
            TF_DeleteStatus(closing);
        }
        return nullptr;
    }
    TF_DeleteStatus(status);
    return session;
}

TF_Tensor* MakeTensor(TF_DataType type, const int64_t* dims, int numDims, const void* data, size_t length)
{
    if (!dims || !data)
        return nullptr;
    int64_t count = 1;
    for (int i = 0; i < numDims; ++i)
        count *= dims[i];
    if (count < 0)
        return nullptr;
    TF_Tensor* tensor = TF_AllocateTensor(type, dims, numDims, static_cast<size_t>(count) * TF_DataTypeSize(type));
    if (!tensor)
        return nullptr;
    void* target = TF_TensorData(tensor);
    const size_t size = TF_TensorByteSize(tensor);
    if (!target && size > 0) {
        TF_DeleteTensor(tensor);
        return nullptr;
    }
    if (target)
        std::memcpy(target, data, std::min(length, size));
    return tensor;
}

TF_Code RunGraph(TF_Session* session, const std::vector<TF_Output>& inputs, const std::vector<TF_Tensor*>& inputTensors,
                 const std::vector<TF_Output>& outputs, std::vector<TF_Tensor*>& outputTensors)
{
    if (!session || inputs.empty() || inputTensors.empty() || outputs.empty() || outputTensors.empty())
        return TF_INVALID_ARGUMENT;
    if (inputs.size() != inputTensors.size() || outputs.size() != outputTensors.size())
        return TF_INVALID_ARGUMENT;
    TF_Status* status = TF_NewStatus();
    if (!status)
        return TF_RESOURCE_EXHAUSTED;
    // The run fills the slots with tensors of its own: what the caller put there would be lost.
    DeleteTensorList(outputTensors);
    TF_SessionRun(session, nullptr, inputs.data(), inputTensors.data(), static_cast<int>(inputs.size()), outputs.data(),
                  outputTensors.data(), static_cast<int>(outputs.size()), nullptr, 0, nullptr, status);
    const TF_Code code = TF_GetCode(status);
    if (code != TF_OK)
        qCritical().noquote() << "tf_utils - RunGraph - " + QString::fromUtf8(TF_Message(status));
    TF_DeleteStatus(status);
    return code;
}

void DeleteTensorList(std::vector<TF_Tensor*>& tensors)
{
    for (TF_Tensor*& t : tensors) {
        TF_DeleteTensor(t);
        t = nullptr;
    }
}

std::vector<std::vector<int64_t>> CopyTensorsData(const std::vector<TF_Tensor*>& tensors)
{
    std::vector<std::vector<int64_t>> out;
    out.reserve(tensors.size());
    for (const TF_Tensor* t : tensors) {
        std::vector<int64_t> values;
        const void* data = TF_TensorData(t);
        const size_t size = TF_DataTypeSize(TF_TensorType(t));
        const size_t count = data && size ? TF_TensorByteSize(t) / size : 0;
        values.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            switch (TF_TensorType(t)) {
            case TF_FLOAT: values.push_back(asInt64(static_cast<const float*>(data)[i])); break;
            case TF_DOUBLE: values.push_back(asInt64(static_cast<const double*>(data)[i])); break;
            case TF_INT32: values.push_back(static_cast<const int32_t*>(data)[i]); break;
            case TF_INT64: values.push_back(static_cast<const int64_t*>(data)[i]); break;
            case TF_INT16: values.push_back(static_cast<const int16_t*>(data)[i]); break;
            case TF_INT8: values.push_back(static_cast<const int8_t*>(data)[i]); break;
            case TF_UINT8: case TF_BOOL: values.push_back(static_cast<const uint8_t*>(data)[i]); break;
            }
        }
        out.push_back(std::move(values));
    }
    return out;
}

void DeleteGraph(TF_Graph* graph)
{
    TF_DeleteGraph(graph);
}

void CloseAndDeleteSession(TF_Session* session)
{
    TF_Status* status = TF_NewStatus();
    if (!status)
        return;
    TF_CloseSession(session, status);
    if (TF_GetCode(status) != TF_OK)
        TF_CloseSession(session, status);
    TF_DeleteSession(session, status);
    TF_DeleteStatus(status);
}

} // namespace tf_utils
