#ifndef HUBLINK_HUBLINKAPI_H
#define HUBLINK_HUBLINKAPI_H

/* The flat interface of the distributor client library (libHublink.so). A client loads the
 * library by its file name and resolves these functions by name; this header only documents
 * them and gives their pointer types. It compiles as C.
 *
 * A handle is one client of the distributor. It belongs to the thread that created it.
 * Unless stated otherwise a function returns HUBLINK_OK (0) on success and HUBLINK_FAILED (-1)
 * on failure or for a null handle; failures are written to the host process's Qt message log.
 * Texts handed in are zero-terminated UTF-8. Every buffer handed out (the plug-in list, event
 * texts, results) belongs to the handle until it is returned through velkFreeMemory. */

#ifdef __cplusplus
extern "C" {
#endif

#define HUBLINK_OK 0
#define HUBLINK_FAILED (-1)

/* A new handle, or null when it cannot be created. */
typedef void* (*velkCreateVelkInterfaceObj_t)(void);
/* Destroys the handle; a null handle is ignored. Buffers not yet returned are logged as a leak. */
typedef void (*velkDestroyVelkInterfaceObj_t)(void* handle);
/* Opens the pinned TLS connection and hands out the plug-in type names separated by ";". */
typedef int (*velkConnectToDistributor_t)(void* handle, const char* host, unsigned int port, char** availablePlugins);
/* Closes the connection; 0 for every valid handle. */
typedef int (*velkDisconnectFromDistributor_t)(void* handle);
/* 0 while the connection stands, -1 otherwise. */
typedef int (*velkIsConnected_t)(void* handle);
/* Draw the pair of a new plug-in instance and send its start request. */
typedef int (*velkStartUpPlugin_t)(void* handle, unsigned int* sourceID, unsigned int* targetID, const char* productName);
typedef int (*velkStartUpPluginV2_t)(void* handle, unsigned int* sourceID, unsigned int* targetID,
                                     const char* productName);
/* Data of `bytes` bytes with `numdims` dimensions; refused while 100 or more results wait. */
typedef int (*velkSendData_t)(void* handle, unsigned int sourceID, unsigned int targetID, const char* dataName,
                              unsigned int numdims, const unsigned int* dimensions, unsigned int bytes, char* data);
typedef int (*velkSendMarker_t)(void* handle, unsigned int sourceID, unsigned int targetID, const char* markerType,
                                const char* markerString);
typedef int (*velkSendPluginSpecificMessage_t)(void* handle, unsigned int sourceID, unsigned int targetID,
                                               const char* messageType, const char* message);
typedef int (*velkPausePlugin_t)(void* handle, unsigned int sourceID, unsigned int targetID);
typedef int (*velkContinuePlugin_t)(void* handle, unsigned int sourceID, unsigned int targetID);
typedef int (*velkResetPlugin_t)(void* handle, unsigned int sourceID, unsigned int targetID);
typedef int (*velkExitPlugin_t)(void* handle, unsigned int sourceID, unsigned int targetID);
typedef int (*velkRequestPluginInfo_t)(void* handle, unsigned int sourceID, unsigned int targetID);
/* The oldest event of the pair ("acknowledge:<text>", "waitabit:<seconds>", "error:<message>",
 * "string", "binary", "requestExit"), or null after reading at most one packet. */
typedef int (*velkPollResult_t)(void* handle, unsigned int sourceID, unsigned int targetID, char** result);
/* The oldest string or binary result of the pair; null (and 0 bytes) when none is queued at all. */
typedef int (*velkReadResultString_t)(void* handle, unsigned int sourceID, unsigned int targetID, char** result);
typedef int (*velkReadResultBinary_t)(void* handle, unsigned int sourceID, unsigned int targetID,
                                      unsigned int* byteCount, char** data);
/* Returns a buffer handed out by this handle; null is accepted. */
typedef int (*velkFreeMemory_t)(void* handle, void* memory);

#ifdef __cplusplus
}
#endif

#endif
