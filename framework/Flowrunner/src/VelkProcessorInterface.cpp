// The flat exported functions over VelkProcessor.
#include <flowrunner/VelkProcessorInterface.h>

#include "ProcessorText.h"
#include "VelkProcessor.h"

#include <QDebug>

#include <exception>
#include <limits>
#include <new>

namespace bpt = boost::posix_time;
using RationalI = Rational::Rational<int>;

namespace {

// Handles cross the C boundary as void*. The cast checks nothing, so the exported functions test
// for null first, and the pointer has to be one that velkCreateVelkProcessor returned and
// velkDestroyVelkProcessor has not yet deleted.
VelkProcessor* processorOf(void* handle)
{
    return static_cast<VelkProcessor*>(handle);
}

// For log text only. It accepts null because the null-handle branches log the name before the name
// itself has been checked.
QString nameText(const char* name)
{
    return name ? QString::fromUtf8(name) : QStringLiteral("(null)");
}

// Runs f, turning any exception into a logged failure: nothing is thrown to a C caller.
template <class R, class F>
R guarded(const char* function, R failure, F&& f)
{
    try {
        // Whatever f returns, its own failure codes included, goes straight back to the caller.
        return f();
    } catch (const std::exception& e) {
        qCritical().noquote() << QString::fromLatin1(function) + ": unexpected error: " + QString::fromUtf8(e.what());
    } catch (...) {
        qCritical().noquote() << QString::fromLatin1(function) + ": unexpected error.";
    }
    // Reached only after a caught exception; the caller picks the value that means failure for its
    // return type, -1 or nullptr in this file.
    return failure;
}

// Converts a C array of UTF-8 strings. A null entry becomes an empty string instead of being
// dropped, so the result has exactly count entries and the positive, negative and type lists stay
// aligned by channel index. With a count of 0 the array is not touched and may be null.
std::vector<QString> textsOf(char* texts[], int count)
{
    std::vector<QString> result;
    for (int i = 0; i < count; ++i)
        result.push_back(QString::fromUtf8(texts[i] ? texts[i] : ""));
    return result;
}

} // namespace

// Each function has C linkage from its declaration in the header.

VELK_API void* velkCreateVelkProcessor(const char* setup, bool redirectLog)
{
    if (!setup) {
        qCritical() << "velkCreateVelkProcessor: the setup text is NULL.";
        qCritical() << "Failed to setup VelkProcessor.";
        return nullptr;
    }
    // The return type is spelled out because the lambda returns both nullptr and a VelkProcessor*,
    // from which no common type would be deduced.
    return guarded<void*>("velkCreateVelkProcessor", nullptr, [&]() -> void* {
        // The nothrow form covers only a failed allocation, which gives null. An exception from
        // the constructor still propagates and is turned into a null handle by guarded.
        auto* processor = new (std::nothrow) VelkProcessor(redirectLog);
        if (!processor) {
            qCritical() << "velkCreateVelkProcessor - allocation of VelkProcessor failed.";
            return nullptr;
        }
        // The constructor reports trouble through the error flag, so it has to be read before
        // setup is attempted on the object.
        if (processor->getErrorFlag()) {
            qCritical() << "Failed to instatiate VelkProcessor.";
            delete processor;
            return nullptr;
        }
        // Until setup has returned 0 the object belongs to this function, and both failure
        // branches delete it. After that, ownership passes to the caller, who gives it back
        // through velkDestroyVelkProcessor.
        if (processor->setup(QString::fromUtf8(setup)) != 0) {
            qCritical() << "Failed to setup VelkProcessor.";
            delete processor;
            return nullptr;
        }
        return processor;
    });
}

VELK_API void velkDestroyVelkProcessor(void* handle)
{
    // A null handle is only worth a warning here, so cleanup code may pass on the result of a
    // failed create.
    if (!handle) {
        qWarning() << "velkDestroyVelkProcessor: VelkProcessor pointer is already NULL. Nothing to destroy.";
        return;
    }
    // The int exists only because guarded needs a value to return; it is dropped, and an exception
    // during destruction shows up in the log alone.
    guarded<int>("velkDestroyVelkProcessor", -1, [&] {
        delete processorOf(handle);
        return 0;
    });
}

// Needs no handle, so the version can be queried before a processor is created.
VELK_API const char* velkGetInterfaceVersion(void)
{
    return VelkProcessor::getInterfaceVersion().constData();
}

// Rate and delay arrive as numerator and denominator pairs, so {512, 3} means 512/3 samples per
// second without rounding. The label and type arrays run in parallel, one entry per channel. All
// argument checks come before guarded, and any nonzero status from the processor is reported as
// -1.
VELK_API int velkConfigureInput(void* handle, const char* inputName, const int samplesPerSecond[2],
                                const int channelCount, char* posChannelLabels[], char* negChannelLabels[],
                                char* channelTypes[], const int effDelay[2])
{
    if (!handle) {
        qCritical().noquote() << "velkConfigureInput: configuring input failed. VelkProcessor pointer in NULL. Input-name:"
                + nameText(inputName);
        return -1;
    }
    // Logs the specific reason, then the general line with the input name, and yields -1 so that
    // each check below can return in one statement.
    const auto fail = [&](const char* why) {
        qCritical().noquote() << QString::fromLatin1(why);
        qCritical().noquote() << "velkConfigureInput: Failed to configure input. Input-name:" + nameText(inputName);
        return -1;
    };
    if (!inputName)
        return fail("velkConfigureInput: the input name is NULL.");
    if (!samplesPerSecond)
        return fail("velkConfigureInput: samplesPerSecond is NULL.");
    // Has to come before the RationalI objects are built, since a fraction with denominator 0 has
    // no value.
    if (samplesPerSecond[1] == 0)
        return fail("velkConfigureInput: samplesPerSecond has a zero denominator.");
    // effDelay is optional: null skips this check and selects the default further down.
    if (effDelay && effDelay[1] == 0)
        return fail("velkConfigureInput: effDelay has a zero denominator.");
    // The arrays may be null when there are no channels, because nothing is then read from them.
    if (channelCount > 0 && (!posChannelLabels || !negChannelLabels || !channelTypes))
        return fail("velkConfigureInput: a channel array is NULL.");
    return guarded<int>("velkConfigureInput", -1, [&] {
        const RationalI rate(samplesPerSecond[0], samplesPerSecond[1]);
        // Without a given delay, 1/2 is used.
        const RationalI delay = effDelay ? RationalI(effDelay[0], effDelay[1]) : RationalI(1, 2);
        // A negative count is treated like 0, which matches the array check above: it lets null
        // arrays through for both.
        const int n = channelCount > 0 ? channelCount : 0;
        if (processorOf(handle)->configureInput(QString::fromUtf8(inputName), rate, textsOf(posChannelLabels, n),
                                                textsOf(negChannelLabels, n), textsOf(channelTypes, n), delay)
            != 0) {
            qCritical().noquote() << "velkConfigureInput: Failed to configure input. Input-name:" + nameText(inputName);
            return -1;
        }
        return 0;
    });
}

// Configures an input that carries opaque byte blocks. The parameter block is passed on as length
// raw bytes and is not interpreted here.
VELK_API int velkConfigureInputBF(void* handle, const char* inputName, const char* subType, int length,
                                  const void* parameterBlock)
{
    if (!handle) {
        qCritical().noquote()
                << "velkConfigureInputBF: Failed to configure BF input. VelkProcessor pointer is NULL. Input-name:"
                        + nameText(inputName);
        return -1;
    }
    if (!inputName) {
        qCritical() << "velkConfigureInputBF: Failed to configure BF input. Input-name is NULL.";
        return -1;
    }
    if (!subType) {
        qCritical().noquote() << "Failed to configure BF input. SubType is NULL. Input-name:" + nameText(inputName);
        return -1;
    }
    // A null block is accepted when length is 0 or negative; it then stands for an empty parameter
    // block.
    if (length > 0 && !parameterBlock) {
        qCritical().noquote() << "velkConfigureInputBF: the parameter block is NULL. Input-name:" + nameText(inputName);
        return -1;
    }
    return guarded<int>("velkConfigureInputBF", -1, [&] {
        // This QByteArray constructor copies the bytes, so zero bytes inside the block survive and
        // the caller may reuse the buffer after the call. The length test matters because Qt takes
        // a negative size as a request to measure a zero-terminated string.
        const QByteArray block = length > 0 ? QByteArray(static_cast<const char*>(parameterBlock), length) : QByteArray();
        if (processorOf(handle)->configureInputBF(QString::fromUtf8(inputName), QString::fromUtf8(subType), block) != 0) {
            qCritical().noquote() << "velkConfigureInputBF: Failed to configure BF input. Input-name:"
                    + nameText(inputName);
            return -1;
        }
        return 0;
    });
}

VELK_API int velkInit(void* handle)
{
    if (!handle)
        return -1;
    // Any nonzero status from init is reduced to -1, so the detailed cause is to be found in the
    // log and not in the return value.
    return guarded<int>("velkInit", -1, [&] {
        if (processorOf(handle)->init() != 0) {
            qCritical() << "velkInit: Failed to init VelkProcessor.";
            return -1;
        }
        return 0;
    });
}

VELK_API int velkSetStartTime(void* handle, const char* startTime)
{
    if (!handle) {
        qCritical() << "velkSetStartTime: setting start time failed. VelkProcessor pointer in NULL.";
        return -1;
    }
    // A null text is mapped to a default ptime, which is not_a_date_time, so the single is_special
    // test below rejects both a missing text and one that parses to a special value.
    const bpt::ptime t = startTime ? flowrunner::parseStartTime(QByteArray(startTime)) : bpt::ptime();
    if (t.is_special()) {
        qCritical() << "velkSetStartTime: Invalid format for start time (use [YYYY-MM-DDTHH:MM:SS.fffffffff]!).";
        return -1;
    }
    return guarded<int>("velkSetStartTime", -1, [&] {
        if (processorOf(handle)->setStartTime(t) != 0) {
            qCritical() << "velkSetStartTime: Failed to set start time.";
            return -1;
        }
        return 0;
    });
}

// Passes one block of rows by cols floats to the named input. reliab is handed on unchecked, null
// included, and any nonzero skip counts as true.
VELK_API int velkSend(void* handle, const char* inputName, int rows, int cols, const float* data, const float* reliab,
                      int skip)
{
    if (!handle) {
        qCritical().noquote() << "velkSend: sending data failed. VelkProcessor pointer in NULL. Input-name:"
                + nameText(inputName);
        return -1;
    }
    const auto fail = [&](const char* why) {
        qCritical().noquote() << QString::fromLatin1(why);
        qCritical().noquote() << "velkSend: Failed to send data on input '" + nameText(inputName) + "'.";
        return -1;
    };
    if (!inputName)
        return fail("velkSend: the input name is NULL.");
    // Must precede the multiplication: a negative int converted to size_t would become a huge
    // count.
    if (rows < 0 || cols < 0)
        return fail("velkSend: rows and cols must not be negative.");
    // Multiplied as size_t and not as int: with a 64-bit size_t, 70000 by 70000 gives
    // 4,900,000,000, which an int could not hold. A block with no rows or no columns gives 0 and
    // may come with null data.
    const size_t count = size_t(rows) * size_t(cols);
    if (count > 0 && !data)
        return fail("velkSend: data is NULL.");
    return guarded<int>("velkSend", -1, [&] {
        if (processorOf(handle)->send(QString::fromUtf8(inputName), rows, cols, data, reliab, skip != 0) != 0) {
            qCritical().noquote() << "velkSend: Failed to send data on input '" + nameText(inputName) + "'.";
            return -1;
        }
        return 0;
    });
}

// Sends several byte blocks that lie back to back in one buffer. Only the lengths mark the
// borders: {3, 0, 5} describes 8 bytes with the blocks starting at offsets 0, 3 and 3.
VELK_API int velkSendBF(void* handle, const char* inputName, int blockCount, const int* blockLengths,
                        const void* blocks, int skip)
{
    if (!handle) {
        qCritical().noquote() << "velkSendBF: Failed to configure BF input. VelkProcessor pointer in NULL. Input-name:"
                + nameText(inputName);
        return -1;
    }
    const auto fail = [&](const char* why) {
        qCritical().noquote() << QString::fromLatin1(why);
        qCritical().noquote() << "velkSendBF: Failed to send data on input '" + nameText(inputName) + "'.";
        return -1;
    };
    if (!inputName)
        return fail("velkSendBF: the input name is NULL.");
    if (blockCount > 0 && !blockLengths)
        return fail("velkSendBF: blockLengths is NULL.");
    QList<int> lengths;
    // Summed in 64 bits so that the limit test below sees the true total. Two blocks of
    // 1,500,000,000 bytes give 3,000,000,000, which is refused, where an int sum would already
    // have overflowed.
    qint64 total = 0;
    // A blockCount of 0 or less skips the loop and sends an empty list with no bytes.
    for (int i = 0; i < blockCount; ++i) {
        // Each length is tested before it is added, so the total cannot be pulled down by a
        // negative entry and understate the bytes to read.
        if (blockLengths[i] < 0)
            return fail("velkSendBF: a block length is negative.");
        lengths.append(blockLengths[i]);
        total += blockLengths[i];
    }
    if (total > 0 && !blocks)
        return fail("velkSendBF: blocks is NULL.");
    // Guards the narrowing to int in the copy below.
    if (total > std::numeric_limits<int>::max())
        return fail("velkSendBF: the blocks are too large.");
    return guarded<int>("velkSendBF", -1, [&] {
        QByteArray bytes = total > 0 ? QByteArray(static_cast<const char*>(blocks), int(total)) : QByteArray();
        if (processorOf(handle)->send(QString::fromUtf8(inputName), bytes, lengths, skip != 0) != 0) {
            qCritical().noquote() << "velkSendBF: Failed to send data on input '" + nameText(inputName) + "'.";
            return -1;
        }
        return 0;
    });
}

// The returned text lives in a buffer of the processor that velkGetOutputConfig,
// velkGetOutputConfigThreeD and velkGetResult all share. The next call to any of them on the same
// handle replaces it, so a caller has to copy the text before asking for another and must not free
// it.
VELK_API const char* velkGetOutputConfig(void* handle, const char* outputName)
{
    if (!handle) {
        qCritical().noquote()
                << "velkGetOutputConfig: Getting 2D connector config failed. VelkProcessor pointer in NULL. Output-name:"
                        + nameText(outputName);
        return nullptr;
    }
    if (!outputName) {
        qCritical() << "velkGetOutputConfig: the output name is NULL.";
        return nullptr;
    }
    return guarded<const char*>("velkGetOutputConfig", nullptr, [&] {
        return processorOf(handle)->getOutputConfig(QString::fromUtf8(outputName)).constData();
    });
}

VELK_API const char* velkGetOutputConfigThreeD(void* handle, const char* outputName)
{
    if (!handle) {
        qCritical().noquote() << "velkGetOutputConfigThreeD: Getting ThreeD connector config failed. VelkProcessor "
                                 "pointer in NULL. Output-name:"
                        + nameText(outputName);
        return nullptr;
    }
    if (!outputName) {
        qCritical() << "velkGetOutputConfigThreeD: the output name is NULL.";
        return nullptr;
    }
    // Uses the same buffer as the 2D variant, so fetching both configurations in a row leaves only
    // the second one readable.
    return guarded<const char*>("velkGetOutputConfigThreeD", nullptr, [&] {
        return processorOf(handle)->getOutputConfigThreeD(QString::fromUtf8(outputName)).constData();
    });
}

// Hands out pointers into the processor's own stores together with their lengths. A caller should
// go by the lengths, because the parameter block is raw bytes and may contain zeros.
VELK_API int velkGetOutputConfigBF(void* handle, const char* outputName, int* subTypeLength, const void** subType,
                                   int* parameterBlockLength, const void** parameterBlock)
{
    if (!handle) {
        qCritical().noquote() << "velkGetOutputConfigBF: Getting BF connector parameters failed. VelkProcessor pointer "
                                 "in NULL. Output-name:"
                        + nameText(outputName);
        return -1;
    }
    if (!outputName || !subTypeLength || !subType || !parameterBlockLength || !parameterBlock) {
        qCritical().noquote() << "velkGetOutputConfigBF: the output name or an out-pointer is NULL. Output-name:"
                + nameText(outputName);
        return -1;
    }
    return guarded<int>("velkGetOutputConfigBF", -1, [&] {
        const QByteArray* st = nullptr;
        const QByteArray* pb = nullptr;
        // The out-parameters are written only after this succeeds, so on failure they keep the
        // values the caller had put there.
        if (processorOf(handle)->getOutputConfigBF(QString::fromUtf8(outputName), &st, &pb) != 0) {
            qCritical().noquote() << "velkGetOutputConfigBF: Getting BF connector parameters failed. Error in "
                                     "getOutputConfig() call. Output-name:"
                            + nameText(outputName);
            return -1;
        }
        *subTypeLength = st->size();
        *subType = st->constData();
        *parameterBlockLength = pb->size();
        *parameterBlock = pb->constData();
        return 0;
    });
}

// Common body of the float and double exports, which remain separate functions because a template
// cannot have C linkage. Nothing is copied: data and reliab point into the processor's matrices.
// Storage is column by column, so with 4 rows the element at row 1, column 2 is data[1 + 4 * 2] =
// data[9].
template <class T>
static int outputStream(void* handle, const char* outputName, const T** data, const float** reliab, int* rows,
                        int* cols)
{
    if (!handle) {
        qCritical() << "velkGetOutputStream: pVelkProcessor is NULL.";
        return -1;
    }
    if (!outputName || !data || !reliab || !rows || !cols) {
        qCritical().noquote() << "velkGetOutputStream: the output name or an out-pointer is NULL. Output-name:"
                + nameText(outputName);
        return -1;
    }
    return guarded<int>("velkGetOutputStream", -1, [&] {
        // The element type of d selects the float or the double overload of getOutputStream.
        // Reliability is float for both, and an empty reliability matrix is given to the caller as
        // a null pointer.
        const ublas::matrix<T, ublas::column_major>* d = nullptr;
        const ublas_matrix_fc* r = nullptr;
        if (processorOf(handle)->getOutputStream(QString::fromUtf8(outputName), &d, &r) != 0) {
            qCritical() << "velkGetOutputStream: getOutputStream failed.";
            return -1;
        }
        *data = d->data().begin();
        *reliab = (r->size1() == 0 || r->size2() == 0) ? nullptr : r->data().begin();
        *rows = static_cast<int>(d->size1());
        *cols = static_cast<int>(d->size2());
        return 0;
    });
}

VELK_API int velkGetOutputStream(void* handle, const char* outputName, const float** data, const float** reliab,
                                 int* rows, int* cols)
{
    return outputStream<float>(handle, outputName, data, reliab, rows, cols);
}

VELK_API int velkGetOutputStreamD(void* handle, const char* outputName, const double** data, const float** reliab,
                                  int* rows, int* cols)
{
    return outputStream<double>(handle, outputName, data, reliab, rows, cols);
}

// Common body of the two 3D exports. The values form one flat array in which element (i, k, l)
// sits at i + size1 * (k + size2 * l). A null reliab on return means the output has no reliability
// values.
template <class T>
static int outputStreamThreeD(void* handle, const char* outputName, const T** data, const float** reliab, int* size1,
                              int* size2, int* size3)
{
    if (!handle || !outputName || !data || !reliab || !size1 || !size2 || !size3) {
        qCritical() << "velkGetOutputStreamThreeD: getOutputStream failed.";
        return -1;
    }
    return guarded<int>("velkGetOutputStreamThreeD", -1, [&] {
        const ublas::vector<T>* d = nullptr;
        const ublas::vector<float>* r = nullptr;
        // The three size pointers go straight to the processor, which sets them to 0 when no block
        // is stored. That still counts as success, so callers must look at the sizes and not at
        // data to see whether there is anything to read.
        if (processorOf(handle)->getOutputStreamThreeD(QString::fromUtf8(outputName), &d, &r, size1, size2, size3)
            != 0) {
            qCritical() << "velkGetOutputStreamThreeD: getOutputStream failed.";
            return -1;
        }
        *data = d->data().begin();
        *reliab = r->size() == 0 ? nullptr : r->data().begin();
        return 0;
    });
}

// The values lie in a work vector that the next float 3D call on the same processor overwrites,
// even one for another output.
VELK_API int velkGetOutputStreamThreeD(void* handle, const char* outputName, const float** data, const float** reliab,
                                       int* size1, int* size2, int* size3)
{
    return outputStreamThreeD<float>(handle, outputName, data, reliab, size1, size2, size3);
}

// Has its own vector for the double values but shares the reliability vector with the float
// variant, so either call replaces the reliability of the other.
VELK_API int velkGetOutputStreamThreeDD(void* handle, const char* outputName, const double** data,
                                        const float** reliab, int* size1, int* size2, int* size3)
{
    return outputStreamThreeD<double>(handle, outputName, data, reliab, size1, size2, size3);
}

// The counterpart of velkSendBF: blocks points to the concatenated bytes, and block n begins at
// the sum of the lengths before it.
VELK_API int velkGetOutputStreamBF(void* handle, const char* outputName, int* blockCount, const void** blocks,
                                   const int** blockLengths)
{
    if (!handle) {
        qCritical().noquote() << "velkGetOutputStreamBF: Getting BF connector parameters failed. VelkProcessor pointer "
                                 "in NULL. Output-name:"
                        + nameText(outputName);
        return -1;
    }
    if (!outputName || !blockCount || !blocks || !blockLengths) {
        qCritical().noquote() << "velkGetOutputStreamBF: the output name or an out-pointer is NULL. Output-name:"
                + nameText(outputName);
        return -1;
    }
    return guarded<int>("velkGetOutputStreamBF", -1, [&] {
        const int* count = nullptr;
        const QByteArray* bytes = nullptr;
        const QList<int>* lengths = nullptr;
        // Once this has returned 0 the three pointers refer to the stored stream, and only then
        // are they dereferenced. The lengths list is not itself handed to the caller.
        if (processorOf(handle)->getOutputStreamBF(QString::fromUtf8(outputName), &count, &bytes, &lengths) != 0) {
            qCritical() << "velkGetOutputStreamBF: getOutputStreamBF failed.";
            return -1;
        }
        *blockCount = *count;
        *blocks = bytes->constData();
        // QList<int> keeps its ints in pointer-sized slots; hand out a contiguous array kept
        // beside the lengths until the next send.
        *blockLengths = processorOf(handle)->blockLengthArray(QString::fromUtf8(outputName));
        return 0;
    });
}

VELK_API const char* velkGetResult(void* handle, const char* outputName)
{
    if (!handle) {
        qCritical().noquote() << "velkGetResult: Getting result failed. VelkProcessor pointer in NULL. Output-name:"
                + nameText(outputName);
        return nullptr;
    }
    if (!outputName) {
        qCritical() << "velkGetResult: the output name is NULL.";
        return nullptr;
    }
    // The document goes into the buffer shared with the configuration getters, so an earlier
    // configuration text is gone after this call.
    return guarded<const char*>("velkGetResult", nullptr, [&] {
        return processorOf(handle)->getResult(QString::fromUtf8(outputName)).constData();
    });
}

VELK_API int velkSetParameter(void* handle, const char* xml)
{
    if (!handle) {
        qCritical() << "velkSetParameter: velkSetParameter failed. VelkProcessor pointer is NULL.";
        return -1;
    }
    // Null is refused here, whereas an empty string is passed on for setParameter to judge.
    if (!xml) {
        qCritical() << "velkSetParameter: the parameter document is NULL.";
        qCritical() << "velkSetParameter: Failed to set parameter.";
        return -1;
    }
    return guarded<int>("velkSetParameter", -1, [&] {
        if (processorOf(handle)->setParameter(QString::fromUtf8(xml)) != 0) {
            qCritical() << "velkSetParameter: Failed to set parameter.";
            return -1;
        }
        return 0;
    });
}

VELK_API int velkSetSkipRate(void* handle, int skipBlocks, int calcBlocks)
{
    if (!handle) {
        qCritical() << "velkSetSkipRate: 'pVelkProcessor' is NULL.";
        return -1;
    }
    // Zero is allowed for either value; only negative counts are turned away.
    if (skipBlocks < 0 || calcBlocks < 0) {
        qCritical() << "velkSetSkipRate: skipBlocks and calcBlocks must not be negative.";
        return -1;
    }
    // setSkipRate yields no status here, so the result of this function depends on the argument
    // checks alone.
    processorOf(handle)->setSkipRate(skipBlocks, calcBlocks);
    return 0;
}

// The handle stays owned by the caller whether or not the reset succeeds, and still has to be
// destroyed.
VELK_API int velkReset(void* handle)
{
    if (!handle) {
        qCritical() << "velkReset: velkReset failed. VelkProcessor pointer is NULL.";
        return -1;
    }
    return guarded<int>("velkReset", -1, [&] {
        if (processorOf(handle)->reset() != 0) {
            qCritical() << "velkReset: Failed to reset VelkProcessor.";
            return -1;
        }
        return 0;
    });
}

