/*
 * Builds the distributor's reply commands and turns them into OSC packets. Each make function
 * fills a payload and its header and wraps a copy in a commandTemplate; encodeReply asks
 * replyBufferSize for the room needed, finds the payload again by its class and writes one
 * message, and frame puts the length in front for the stream. The command type in the header and
 * the payload class must belong together, because the type selects the class that is cast to. The
 * nesting check serves received packets and is independent of the encoding.
 */
#include <hubcommands/Commands.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QtEndian>

#include <exception>
#include <limits>
#include <vector>

namespace hubcommands {

namespace {

// The commandTemplate copies the payload, so the local one in the calling builder may go out of
// scope.
template <typename T>
std::unique_ptr<commandBase> wrap(const T& payload)
{
    return std::make_unique<commandTemplate<T>>(payload);
}

template <typename T>
const T* payloadOf(const commandBase& command)
{
    // The cast succeeds only for exactly this payload class. A command whose header names one type
    // but which carries another class gives null.
    const auto* typed = dynamic_cast<const commandTemplate<T>*>(&command);
    return typed ? &typed->payload() : nullptr;
}

// `bundle` lies `depth` bundles deep; the walk ends at the first bundle beyond the limit.
bool nestingWithin(const osc::ReceivedBundle& bundle, int depth)
{
    // Tested before any element is read, so the recursion stops on entering depth 33 however deep
    // the packet goes on.
    if (depth > kMaxBundleDepth)
        return false;
    for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it)
        if (it->IsBundle() && !nestingWithin(osc::ReceivedBundle(*it), depth + 1))
            return false;
    return true;
}

} // namespace

std::unique_ptr<commandBase> makeResultString(int sourceID, int targetID, const QString& text)
{
    dataAnswerGetResultString p;
    // Assigns only the base part of the payload, the header; the text member is set on its own.
    static_cast<dataCommandBase&>(p) = dataCommandBase(AnswerGetResultString, sourceID, targetID);
    p.resultString = text;
    return wrap(p);
}

std::unique_ptr<commandBase> makeResultBinary(int sourceID, int targetID, int byteCount, char* data)
{
    dataAnswerGetResultBinary p;
    static_cast<dataCommandBase&>(p) = dataCommandBase(AnswerGetResultBinary, sourceID, targetID);
    p.byteCount = byteCount;
    // Only the pointer is stored. The bytes are read in encodeReply, not here.
    p.data = data;
    return wrap(p);
}

std::unique_ptr<commandBase> makeAcknowledge(int sourceID, int targetID, qint64 messageID, const QString& messageType)
{
    dataAcknowledge p;
    // The one reply built here with a message id; the other builders leave it at 0.
    static_cast<dataCommandBase&>(p) = dataCommandBase(Acknowledge, sourceID, targetID, messageID);
    p.messageType = messageType;
    return wrap(p);
}

std::unique_ptr<commandBase> makeWaitABit(int sourceID, int targetID, int seconds)
{
    dataWaitABit p;
    static_cast<dataCommandBase&>(p) = dataCommandBase(WaitABit, sourceID, targetID);
    p.seconds = seconds;
    return wrap(p);
}

std::unique_ptr<commandBase> makeError(int sourceID, int targetID, const QString& errorMessage)
{
    dataError p;
    static_cast<dataCommandBase&>(p) = dataCommandBase(Error, sourceID, targetID);
    p.errorMessage = errorMessage;
    return wrap(p);
}

std::unique_ptr<commandBase> makeRequestExit(int sourceID, int targetID)
{
    dataRequestExitPlugin p;
    static_cast<dataCommandBase&>(p) = dataCommandBase(RequestExitPlugin, sourceID, targetID);
    return wrap(p);
}

std::unique_ptr<commandBase> makeKeepAlive(int sourceID, int targetID)
{
    dataKeepAlive p;
    static_cast<dataCommandBase&>(p) = dataCommandBase(KeepAlive, sourceID, targetID);
    return wrap(p);
}

// Allows 8 bytes per UTF-16 unit or data byte plus 1000 for the address, ids and padding. A data
// byte needs 5, a 4-byte argument and its type tag, and a UTF-16 unit at most 3 in UTF-8. For
// example, 100 data bytes give 1800. The 8LL keeps the product in 64 bits, so a large count cannot
// overflow before encodeReply compares it with the int limit.
qint64 replyBufferSize(const commandBase& command)
{
    switch (command.commandType()) {
    case AnswerGetResultString:
        if (const auto* p = payloadOf<dataAnswerGetResultString>(command))
            return 8LL * p->resultString.size() + 1000;
        break;
    case AnswerGetResultBinary:
        // A negative count is taken as 0, so it cannot shrink the size below 1000.
        if (const auto* p = payloadOf<dataAnswerGetResultBinary>(command))
            return 8LL * qMax(0, p->byteCount) + 1000;
        break;
    case Acknowledge:
        if (const auto* p = payloadOf<dataAcknowledge>(command))
            return 8LL * p->messageType.size() + 1000;
        break;
    case Error:
        if (const auto* p = payloadOf<dataError>(command))
            return 8LL * p->errorMessage.size() + 1000;
        break;
    case WaitABit:
    case RequestExitPlugin:
    case KeepAlive:
        return 1000;
    default:
        break;
    }
    return 0;
}

bool encodeReply(const commandBase& command, QByteArray& packet, QString& error)
{
    packet.clear();
    error.clear();
    const qint64 size = replyBufferSize(command);
    if (size <= 0) {
        error = QStringLiteral("Unable to create OSC message from command. Stream N.I.Y.");
        return false;
    }
    // The packet size is returned as an int. With 8 bytes per unit plus 1000, the largest text or
    // data that passes has 268435330 units.
    if (size > std::numeric_limits<int>::max()) {
        error = QStringLiteral("out of buffer memory");
        return false;
    }
    try {
        std::vector<char> buffer(static_cast<size_t>(size));
        osc::OutboundPacketStream stream(buffer.data(), buffer.size());
        const dataCommandBase& h = command.header();
        const osc::int32 source = h.sourceID;
        const osc::int32 target = h.targetID;
        switch (command.commandType()) {
        case AnswerGetResultString: {
            // The payload cannot be null here, since replyBufferSize gives 0 when this cast fails.
            // The UTF-8 copy has a name so that its pointer stays valid while the stream reads it.
            const QByteArray text = payloadOf<dataAnswerGetResultString>(command)->resultString.toUtf8();
            stream << osc::BeginMessage("/answerGetResultString") << source << target << text.constData()
                   << osc::EndMessage;
            break;
        }
        case AnswerGetResultBinary: {
            const auto* p = payloadOf<dataAnswerGetResultBinary>(command);
            stream << osc::BeginMessage("/answerGetResultBinary") << source << target
                   << static_cast<osc::int32>(p->byteCount);
            // Each byte is an OSC char argument of its own, written as 4 bytes, which is why the
            // reply is much larger than its data.
            for (int i = 0; i < p->byteCount; ++i)
                stream << p->data[i];
            stream << osc::EndMessage;
            break;
        }
        case Acknowledge: {
            const auto* p = payloadOf<dataAcknowledge>(command);
            const QByteArray type = p->messageType.toUtf8();
            stream << osc::BeginMessage("/acknowledge") << source << target << static_cast<osc::int64>(h.messageID)
                   << type.constData() << osc::EndMessage;
            break;
        }
        case WaitABit:
            stream << osc::BeginMessage("/waitABit") << source << target
                   << static_cast<osc::int32>(payloadOf<dataWaitABit>(command)->seconds) << osc::EndMessage;
            break;
        case Error: {
            const QByteArray text = payloadOf<dataError>(command)->errorMessage.toUtf8();
            stream << osc::BeginMessage("/error") << source << target << text.constData() << osc::EndMessage;
            break;
        }
        case RequestExitPlugin:
            stream << osc::BeginMessage("/requestExit") << source << target << osc::EndMessage;
            break;
        case KeepAlive:
            stream << osc::BeginMessage("/keepalive") << source << target << osc::EndMessage;
            break;
        default:
            error = QStringLiteral("Unable to create OSC message from command. Stream N.I.Y.");
            return false;
        }
        // Copies the finished bytes out, because the buffer ends with this block.
        packet = QByteArray(stream.Data(), static_cast<int>(stream.Size()));
        return true;
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Leaves the text empty so that the general message below is used, as it is for an
        // exception without a text.
        error.clear();
    }
    packet.clear();
    if (error.isEmpty())
        error = QStringLiteral("encoding failed");
    return false;
}

QByteArray frame(const QByteArray& packet)
{
    QByteArray out(4, '\0');
    // A packet of 28 bytes gets the header 00 00 00 1c; the 4 header bytes are not counted.
    qToBigEndian<qint32>(packet.size(), out.data());
    out += packet;
    return out;
}

bool bundleNestingWithinLimit(const char* data, int size)
{
    const osc::ReceivedPacket packet(data, static_cast<osc::osc_bundle_element_size_t>(size));
    // A plain message passes at once; an outermost bundle counts as depth 1, so 32 nested bundles
    // pass and 33 do not.
    return !packet.IsBundle() || nestingWithin(osc::ReceivedBundle(packet), 1);
}

} // namespace hubcommands
