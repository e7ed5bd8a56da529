// The flat exported interface: each function checks the handle, calls one method of the
// Hublink object and turns its bool into 0 or -1. No exception leaves an export.
#include "Hublink.h"

#include <new>

// The C linkage keeps the plain function name as the symbol, so a program can look it up at run
// time; it also rules out overloads, hence the separate V2 name. Default visibility keeps the
// symbol exported even when the library is built with hidden symbols.
#define HUBLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;

// The handle must be the very pointer velkCreateVelkInterfaceObj returned. A cast from void*
// adjusts nothing, so with two base classes a pointer to one of the bases could yield a wrong
// address.
Hublink* object(void* handle) { return static_cast<Hublink*>(handle); }

// A null handle, a method returning false and an exception all give -1, so the caller cannot tell
// them apart. The method runs before this returns, which is why the lambdas may capture parameters
// by reference.
template <typename F>
int call(void* handle, F method) noexcept
{
    if (!handle)
        return kFailed;
    // The function is noexcept, so an exception not caught here would end the host process.
    try {
        return method(object(handle)) ? kOk : kFailed;
    } catch (...) {
        return kFailed;
    }
}

} // namespace

// Null means failure either way: nothrow covers a failed allocation of the object, the catch
// covers an exception from its constructor.
HUBLINK_EXPORT void* velkCreateVelkInterfaceObj()
{
    try {
        return new (std::nothrow) Hublink();
    } catch (...) {
        return nullptr;
    }
}

// Deleting null does nothing, so a null handle needs no check here.
HUBLINK_EXPORT void velkDestroyVelkInterfaceObj(void* handle)
{
    try {
        delete object(handle);
    } catch (...) {
    }
}

HUBLINK_EXPORT int velkConnectToDistributor(void* handle, const char* host, unsigned int port, char** availablePlugins)
{
    return call(handle, [&](Hublink* h) { return h->connectToDistributor(host, port, availablePlugins); });
}

HUBLINK_EXPORT int velkDisconnectFromDistributor(void* handle)
{
    return call(handle, [](Hublink* h) { return h->disconnectFromDistributor(); });
}

// The result is a status, not a truth value: 0 means connected, -1 means not connected.
HUBLINK_EXPORT int velkIsConnected(void* handle)
{
    return call(handle, [](Hublink* h) { return h->isConnected(); });
}

// The id pointers are checked before the call because the lambda dereferences them to pass
// references.
HUBLINK_EXPORT int velkStartUpPlugin(void* handle, unsigned int* sourceID, unsigned int* targetID,
                                     const char* productName)
{
    if (!sourceID || !targetID)
        return kFailed;
    return call(handle, [&](Hublink* h) { return h->startUpPlugin(*sourceID, *targetID, productName); });
}

HUBLINK_EXPORT int velkStartUpPluginV2(void* handle, unsigned int* sourceID, unsigned int* targetID,
                                       const char* productName)
{
    if (!sourceID || !targetID)
        return kFailed;
    return call(handle, [&](Hublink* h) { return h->startUpPluginV2(*sourceID, *targetID, productName); });
}

HUBLINK_EXPORT int velkSendData(void* handle, unsigned int sourceID, unsigned int targetID, const char* dataName,
                                unsigned int numdims, const unsigned int* dimensions, unsigned int bytes, char* data)
{
    return call(handle, [&](Hublink* h) {
        return h->sendData(sourceID, targetID, dataName, numdims, dimensions, bytes, data);
    });
}

HUBLINK_EXPORT int velkSendMarker(void* handle, unsigned int sourceID, unsigned int targetID, const char* markerType,
                                  const char* markerString)
{
    return call(handle, [&](Hublink* h) { return h->sendMarker(sourceID, targetID, markerType, markerString); });
}

HUBLINK_EXPORT int velkSendPluginSpecificMessage(void* handle, unsigned int sourceID, unsigned int targetID,
                                                 const char* messageType, const char* message)
{
    return call(handle,
                [&](Hublink* h) { return h->sendPluginSpecificMessage(sourceID, targetID, messageType, message); });
}

// A 0 says the request was accepted, not that the plug-in has paused; that shows later as
// "acknowledge:pausePlugin" from velkPollResult.
HUBLINK_EXPORT int velkPausePlugin(void* handle, unsigned int sourceID, unsigned int targetID)
{
    return call(handle, [&](Hublink* h) { return h->pausePlugin(sourceID, targetID); });
}

HUBLINK_EXPORT int velkContinuePlugin(void* handle, unsigned int sourceID, unsigned int targetID)
{
    return call(handle, [&](Hublink* h) { return h->continuePlugin(sourceID, targetID); });
}

HUBLINK_EXPORT int velkResetPlugin(void* handle, unsigned int sourceID, unsigned int targetID)
{
    return call(handle, [&](Hublink* h) { return h->resetPlugin(sourceID, targetID); });
}

HUBLINK_EXPORT int velkExitPlugin(void* handle, unsigned int sourceID, unsigned int targetID)
{
    return call(handle, [&](Hublink* h) { return h->exitPlugin(sourceID, targetID); });
}

HUBLINK_EXPORT int velkRequestPluginInfo(void* handle, unsigned int sourceID, unsigned int targetID)
{
    return call(handle, [&](Hublink* h) { return h->requestPluginInfo(sourceID, targetID); });
}

// No event waiting is not a failure: the call returns 0 and leaves a null result, so callers test
// both. After a lost connection it returns -1.
HUBLINK_EXPORT int velkPollResult(void* handle, unsigned int sourceID, unsigned int targetID, char** result)
{
    return call(handle, [&](Hublink* h) { return h->pollResult(sourceID, targetID, result); });
}

HUBLINK_EXPORT int velkReadResultString(void* handle, unsigned int sourceID, unsigned int targetID, char** result)
{
    return call(handle, [&](Hublink* h) { return h->readResultString(sourceID, targetID, result); });
}

HUBLINK_EXPORT int velkReadResultBinary(void* handle, unsigned int sourceID, unsigned int targetID,
                                        unsigned int* byteCount, char** data)
{
    if (!byteCount)
        return kFailed;
    return call(handle, [&](Hublink* h) { return h->readResultBinary(sourceID, targetID, *byteCount, data); });
}

// Needs the handle the buffer came from, since each object keeps its own list of buffers handed
// out.
HUBLINK_EXPORT int velkFreeMemory(void* handle, void* memory)
{
    return call(handle, [&](Hublink* h) { return h->freeMemory(memory); });
}
