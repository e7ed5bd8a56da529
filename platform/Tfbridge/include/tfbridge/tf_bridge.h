/* The network layer: frozen computation graphs (serialised graph files), sessions that run them,
 * and tensors, through plain C functions. Graphs are run on OpenCV's deep-network module; the
 * layer reads the graph file's nodes itself, so names resolve to nodes, the inputs' data types
 * and shapes are checked against their Placeholder nodes and results come back in the output
 * node's data type. Compiles as C and as C++.
 *
 * Tensors are dense, row-major, with the dimension order of the graph (a 4-D image tensor is
 * batch, height, width, channels). Integer inputs are carried to the graph as float values.
 *
 * Threads: one graph and its session are used from one thread at a time; different sessions
 * may run in different threads. Runs use one thread unless the environment sets a count
 * (OPENCV_FOR_THREADS_NUM, or OMP_NUM_THREADS).
 *
 * The runtime (libTfbridgeCv.so, beside this library) is loaded at the first graph import, with
 * one BLAS thread unless the environment sets a count (OPENBLAS_NUM_THREADS or OMP_NUM_THREADS);
 * programs that link this library load neither the runtime nor a BLAS before that. */
#ifndef TFBRIDGE_TF_BRIDGE_H
#define TFBRIDGE_TF_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#if defined(VX_BUILDING_TFBRIDGE)
#define TFBRIDGE_API __attribute__((visibility("default")))
#else
#define TFBRIDGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
typedef enum TF_Code {
    TF_OK = 0,
    TF_CANCELLED = 1,
    TF_UNKNOWN = 2,
    TF_INVALID_ARGUMENT = 3,
    TF_DEADLINE_EXCEEDED = 4,
    TF_NOT_FOUND = 5,
    TF_ALREADY_EXISTS = 6,
    TF_PERMISSION_DENIED = 7,
    TF_RESOURCE_EXHAUSTED = 8,
    TF_FAILED_PRECONDITION = 9,
    TF_ABORTED = 10,
    TF_OUT_OF_RANGE = 11,
    TF_UNIMPLEMENTED = 12,
    TF_INTERNAL = 13,
    TF_UNAVAILABLE = 14,
    TF_DATA_LOSS = 15
} TF_Code;

/* Element types (the graph file's type codes). */
typedef enum TF_DataType {
    TF_FLOAT = 1,
    TF_DOUBLE = 2,
    TF_INT32 = 3,
    TF_UINT8 = 4,
    TF_INT16 = 5,
    TF_INT8 = 6,
    TF_INT64 = 9,
    TF_BOOL = 10
} TF_DataType;

typedef struct TF_Status TF_Status;
typedef struct TF_Graph TF_Graph;
typedef struct TF_Operation TF_Operation;
typedef struct TF_ImportGraphDefOptions TF_ImportGraphDefOptions;
typedef struct TF_SessionOptions TF_SessionOptions;
typedef struct TF_Session TF_Session;
typedef struct TF_Tensor TF_Tensor;

/* A block of bytes; data_deallocator (when set) releases data when the buffer is deleted. */
typedef struct TF_Buffer {
    const void* data;
    size_t length;
    void (*data_deallocator)(void* data, size_t length);
} TF_Buffer;

/* Output `index` of an operation. */
typedef struct TF_Output {
    TF_Operation* oper;
    int index;
} TF_Output;

/* --- Status ---------------------------------------------------------------------------------
 * A new status holds TF_OK and an empty message; null only when memory runs out. */
TFBRIDGE_API TF_Status* TF_NewStatus(void);
TFBRIDGE_API void TF_DeleteStatus(TF_Status* status);
/* TF_OK for a null status. */
TFBRIDGE_API TF_Code TF_GetCode(const TF_Status* status);
/* The message of the last failure ("" for TF_OK or a null status); valid until the status
 * changes or is deleted. */
TFBRIDGE_API const char* TF_Message(const TF_Status* status);

/* --- Buffers ---------------------------------------------------------------------------------
 * An empty buffer (data null, length 0, no deallocator). */
TFBRIDGE_API TF_Buffer* TF_NewBuffer(void);
/* Calls the deallocator (when set) on data, then frees the buffer. Null is ignored. */
TFBRIDGE_API void TF_DeleteBuffer(TF_Buffer* buffer);

/* --- Graphs ----------------------------------------------------------------------------------
 * An empty graph. */
TFBRIDGE_API TF_Graph* TF_NewGraph(void);
/* Deletes the graph; sessions on it must be deleted first. Null is ignored. */
TFBRIDGE_API void TF_DeleteGraph(TF_Graph* graph);
TFBRIDGE_API TF_ImportGraphDefOptions* TF_NewImportGraphDefOptions(void);
TFBRIDGE_API void TF_DeleteImportGraphDefOptions(TF_ImportGraphDefOptions* options);
/* Imports a serialised graph into an empty graph. status:
 *   TF_OK                  imported;
 *   TF_INVALID_ARGUMENT    a null argument, a buffer that is no graph file, a graph without
 *                          nodes, a node input that names no node, or an operation (or
 *                          attribute) that the runtime cannot import (its message follows);
 *   TF_ALREADY_EXISTS      the graph already holds an imported graph;
 *   TF_INTERNAL            the runtime cannot be loaded (its message follows, with the
 *                          loader's reason).
 * On failure the graph stays empty. */
TFBRIDGE_API void TF_GraphImportGraphDef(TF_Graph* graph, const TF_Buffer* graph_def,
                                         const TF_ImportGraphDefOptions* options, TF_Status* status);
/* The node of that name, or null (no such node, or a null argument). Owned by the graph. */
TFBRIDGE_API TF_Operation* TF_GraphOperationByName(TF_Graph* graph, const char* oper_name);
/* The node's name and operation type; valid as long as the graph. */
TFBRIDGE_API const char* TF_OperationName(TF_Operation* oper);
TFBRIDGE_API const char* TF_OperationOpType(TF_Operation* oper);

/* --- Sessions --------------------------------------------------------------------------------*/
TFBRIDGE_API TF_SessionOptions* TF_NewSessionOptions(void);
TFBRIDGE_API void TF_DeleteSessionOptions(TF_SessionOptions* options);
/* A session that runs the graph. status: TF_OK; TF_INVALID_ARGUMENT for a null graph or a
 * graph without an imported graph file; TF_INTERNAL when the runtime cannot prepare it (its
 * message follows). Null on failure. */
TFBRIDGE_API TF_Session* TF_NewSession(TF_Graph* graph, const TF_SessionOptions* options, TF_Status* status);
/* Ends the session's runs: TF_OK, or TF_INVALID_ARGUMENT for a null session. A closed session
 * refuses runs with TF_FAILED_PRECONDITION. Closing twice is harmless. */
TFBRIDGE_API void TF_CloseSession(TF_Session* session, TF_Status* status);
/* Frees the session (closed or not): TF_OK. Null is ignored. */
TFBRIDGE_API void TF_DeleteSession(TF_Session* session, TF_Status* status);
/* Runs the graph once: the input tensors are fed to the given Placeholder outputs (inputs
 * that nothing in the graph uses are accepted and ignored) and the given outputs are
 * computed into new tensors in output_values (the caller deletes them with TF_DeleteTensor;
 * on failure every slot is null). run_options, target_opers and run_metadata are not used
 * (pass null and 0). status:
 *   TF_OK;
 *   TF_INVALID_ARGUMENT    a null session, input, tensor or slot list with a non-zero count,
 *                          an input that is no Placeholder or has an index other than 0, an
 *                          input tensor whose type or shape the Placeholder does not accept,
 *                          an output with an index other than 0, or a Placeholder the graph
 *                          needs that gets no tensor;
 *   TF_FAILED_PRECONDITION the session is closed;
 *   TF_INTERNAL            the runtime failed (its message follows). */
TFBRIDGE_API void TF_SessionRun(TF_Session* session, const TF_Buffer* run_options,
                                const TF_Output* inputs, TF_Tensor* const* input_values, int ninputs,
                                const TF_Output* outputs, TF_Tensor** output_values, int noutputs,
                                const TF_Operation* const* target_opers, int ntargets,
                                TF_Buffer* run_metadata, TF_Status* status);

/* --- Tensors ---------------------------------------------------------------------------------
 * A tensor of the given type and shape with `len` bytes of zeroed storage; null for a null
 * dims with num_dims > 0, a negative size or count, or an unknown type. */
TFBRIDGE_API TF_Tensor* TF_AllocateTensor(TF_DataType type, const int64_t* dims, int num_dims, size_t len);
TFBRIDGE_API void TF_DeleteTensor(TF_Tensor* tensor);
TFBRIDGE_API TF_DataType TF_TensorType(const TF_Tensor* tensor);
TFBRIDGE_API int TF_NumDims(const TF_Tensor* tensor);
TFBRIDGE_API int64_t TF_Dim(const TF_Tensor* tensor, int dim_index);
TFBRIDGE_API size_t TF_TensorByteSize(const TF_Tensor* tensor);
/* The tensor's storage, null when it has no bytes. */
TFBRIDGE_API void* TF_TensorData(const TF_Tensor* tensor);
/* Bytes of one element; 0 for an unknown type. */
TFBRIDGE_API size_t TF_DataTypeSize(TF_DataType dt);

#ifdef __cplusplus
}
#endif

#endif
