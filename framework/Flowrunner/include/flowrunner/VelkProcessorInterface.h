/*
 * Flat interface of the processor library (libFlowrunner.so), interface version "1.4".
 *
 * A processor runs one algorithm description synchronously: create it from a setup document,
 * configure its inputs, set the start time, initialise, then send sample or byte blocks and read
 * what each block produced. A processor is addressed by an opaque handle.
 *
 * Conventions of every function:
 * - Integer results are 0 for success and -1 for failure; functions returning a pointer return
 *   NULL on failure. Every failure is logged at critical level through the host's Qt message log.
 * - Every function checks its handle and its pointer arguments: NULL where a value is needed, a
 *   negative count or size, or a zero denominator gives -1 (or NULL) and a logged message.
 *   A handle that is neither NULL nor a live processor cannot be detected.
 * - Texts passed in are zero-terminated UTF-8.
 * - Sample arrays are column-major: element (row i, column j) of a block of R rows (samples,
 *   oldest first) and C columns (channels) is at index i + R * j.
 * - Rationals are two ints {numerator, denominator}.
 * - Memory handed out belongs to the processor and is never freed by the caller; how long it
 *   stays valid is given per function, and at the latest until velkDestroyVelkProcessor.
 * - Once the processor's engine has failed fatally, every later call fails: destroy the
 *   processor and create a new one.
 * - A handle is used only from the thread that created it; no function locks.
 */
#ifndef FLOWRUNNER_VELKPROCESSORINTERFACE_H
#define FLOWRUNNER_VELKPROCESSORINTERFACE_H

#include <stdbool.h>

#if defined(VX_BUILDING_FLOWRUNNER)
#define VELK_API __attribute__((visibility("default")))
#else
#define VELK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a processor from a setup document: the document itself when setup begins with '<',
 * otherwise a file name to which ".xml" is appended. With redirectLog the document's
 * LogFilePath (a file in the machine-wide Log folder) receives the process's log until the
 * processor is destroyed. Returns the handle, or NULL when the setup fails or setup is NULL. */
VELK_API void* velkCreateVelkProcessor(const char* setup, bool redirectLog);

/* Destroys the processor; all memory it handed out becomes invalid. NULL only logs a warning. */
VELK_API void velkDestroyVelkProcessor(void* handle);

/* "1.4"; valid while the library is loaded. */
VELK_API const char* velkGetInterfaceVersion(void);

/* Configures a time-series input: samples per second {num, den}, channelCount entries of the
 * three label arrays (positive label, reference label, type text such as "EEG", "ECG", "EKG",
 * "EOG"), effective delay {num, den} or NULL for 1/2.
 * 0; -1 for a NULL handle, name or array, a zero denominator, or a refusal of the processor. */
VELK_API int velkConfigureInput(void* handle, const char* inputName, const int samplesPerSecond[2],
                                const int channelCount, char* posChannelLabels[], char* negChannelLabels[],
                                char* channelTypes[], const int effDelay[2]);

/* Configures a byte-block input with its sub type and parameter block (length bytes; none when
 * length <= 0). 0; -1 for a NULL handle, name or sub type, a NULL block with length > 0, or a
 * refusal of the processor. */
VELK_API int velkConfigureInputBF(void* handle, const char* inputName, const char* subType, int length,
                                  const void* parameterBlock);

/* Starts the engine (initialises every module). 0; -1 for a NULL handle (not logged) or a
 * failure. */
VELK_API int velkInit(void* handle);

/* Start of the time axis, "YYYY-MM-DDTHH:MM:SS" with an optional fraction (a blank in place of
 * the 'T' is accepted). 0; -1 for a NULL handle or text, a text that does not parse, or a
 * refusal of the processor. */
VELK_API int velkSetStartTime(void* handle, const char* startTime);

/* Sends rows x cols samples (column-major) on a time-series input, with a reliability array of
 * the same size or NULL; skip != 0 asks that the cycles completed be skipped. Runs every cycle
 * the block completes before it returns. 0; -1 for a NULL handle or name, negative sizes, NULL
 * data with rows x cols > 0, or a failure. */
VELK_API int velkSend(void* handle, const char* inputName, int rows, int cols, const float* data,
                      const float* reliab, int skip);

/* Sends blockCount byte blocks on a byte-block input: their lengths in blockLengths, their
 * bytes back to back in blocks. 0; -1 for a NULL handle or name, a negative length, NULL
 * arrays where bytes or lengths are needed, or a failure. */
VELK_API int velkSendBF(void* handle, const char* inputName, int blockCount, const int* blockLengths,
                        const void* blocks, int skip);

/* XML configuration document of a two-dimensional output ("OutputConfig_TSuBM_FC"); for an
 * unknown output the document of a default description. Valid until the next
 * velkGetOutputConfig, velkGetOutputConfigThreeD or velkGetResult on the handle.
 * NULL for a NULL handle or name. */
VELK_API const char* velkGetOutputConfig(void* handle, const char* outputName);

/* The same for a three-dimensional output ("OutputConfig_TSVuBM_FC"). */
VELK_API const char* velkGetOutputConfigThreeD(void* handle, const char* outputName);

/* Sub type and parameter block of a byte-block output, as byte ranges (the sub type is not
 * zero-terminated); valid until the processor is next initialised. 0; -1 for a NULL handle,
 * name or out-pointer, or when no configuration has arrived for that output. */
VELK_API int velkGetOutputConfigBF(void* handle, const char* outputName, int* subTypeLength, const void** subType,
                                   int* parameterBlockLength, const void** parameterBlock);

/* Samples a float two-dimensional output produced in the last send: rows x cols values,
 * column-major; reliab NULL when there is none. Valid until the next send on the handle.
 * 0; -1 for a NULL handle, name or out-pointer, or an unknown output. */
VELK_API int velkGetOutputStream(void* handle, const char* outputName, const float** data, const float** reliab,
                                 int* rows, int* cols);

/* The same for a double two-dimensional output. */
VELK_API int velkGetOutputStreamD(void* handle, const char* outputName, const double** data, const float** reliab,
                                  int* rows, int* cols);

/* A three-dimensional float output of the last send, flattened: size1 rows, size2 columns,
 * size3 matrices, element (i, k, l) at index i + size1 * (k + size2 * l); reliab NULL when
 * there is none. Valid until the next call of either three-dimensional stream function.
 * 0; -1 for a NULL handle, name or out-pointer, or an unknown output. */
VELK_API int velkGetOutputStreamThreeD(void* handle, const char* outputName, const float** data, const float** reliab,
                                       int* size1, int* size2, int* size3);

/* The same for a three-dimensional double output. */
VELK_API int velkGetOutputStreamThreeDD(void* handle, const char* outputName, const double** data,
                                        const float** reliab, int* size1, int* size2, int* size3);

/* Byte blocks a byte-block output produced in the last send: blockCount blocks back to back
 * in blocks, their lengths in blockLengths. Valid until the next send on the handle.
 * 0; -1 for a NULL handle, name or out-pointer, or an unknown output. */
VELK_API int velkGetOutputStreamBF(void* handle, const char* outputName, int* blockCount, const void** blocks,
                                   const int** blockLengths);

/* Result document ("getResult") of a marker output: the markers of the last send. Valid as
 * the text of velkGetOutputConfig. NULL for a NULL handle or name. */
VELK_API const char* velkGetResult(void* handle, const char* outputName);

/* Sets module parameters from a parameter document (root holding Parameter elements with
 * Name and ModuleName); they last until the next velkReset. 0; -1 for a NULL handle or text,
 * an invalid document, or a refusal. */
VELK_API int velkSetParameter(void* handle, const char* xml);

/* Alternates skipBlocks skipped sends with calcBlocks calculated ones. 0; -1 for a NULL handle
 * or a negative length. */
VELK_API int velkSetSkipRate(void* handle, int skipBlocks, int calcBlocks);

/* Stops the engine and empties every input; velkInit starts it again (with the description's
 * parameter values). Time-series inputs must be configured again before data are sent.
 * 0; -1 for a NULL handle or when the reset fails. */
VELK_API int velkReset(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* FLOWRUNNER_VELKPROCESSORINTERFACE_H */
