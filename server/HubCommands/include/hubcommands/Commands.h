#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// The command objects that the distributor and its client library share: a payload header,
// the payload classes and the command wrapper that carries one payload. Numbers 0 to 13 are
// the client's request types, 14 to 20 the distributor's replies.
namespace hubcommands {

enum CommandType : int {
    StartupPlugin = 0,
    StartupPluginV2 = 1,
    SendData = 2,
    SendPluginSpecificMessage = 3,
    SendMarker = 4,
    PausePlugin = 8,
    ContinuePlugin = 9,
    ResetPlugin = 10,
    ExitPlugin = 11,
    AskAvailablePlugins = 12,
    RequestPluginInfo = 13,
    AnswerGetResultString = 14,
    AnswerGetResultBinary = 15,
    Acknowledge = 16,
    WaitABit = 17,
    Error = 18,
    RequestExitPlugin = 19,
    KeepAlive = 20
};

// Largest frame either side writes or reads (the workers' message limit as well).
constexpr int kMaxFrameBytes = 10000000;

// Deepest nesting of OSC bundles either side accepts in one packet; a deeper packet closes its
// connection.
constexpr int kMaxBundleDepth = 32;

} // namespace hubcommands

class dataCommandBase
{
public:
    dataCommandBase() = default;
    dataCommandBase(int type, int source, int target, qint64 message = 0)
        : commandType(type), sourceID(source), targetID(target), messageID(message)
    {
    }
    virtual ~dataCommandBase() = default;
    dataCommandBase(const dataCommandBase&) = default;
    dataCommandBase& operator=(const dataCommandBase&) = default;

    int commandType = 0;
    int sourceID = 0;
    int targetID = 0;
    qint64 messageID = 0;
};

// The client's requests without data (the payload classes of types 0, 1 and 8 to 13).
class dataStartupPlugin : public dataCommandBase
{
public:
    QString productName;
};

class dataStartupPluginV2 : public dataCommandBase
{
public:
    QString productName;
};

class dataPausePlugin : public dataCommandBase
{
};

class dataContinuePlugin : public dataCommandBase
{
};

class dataResetPlugin : public dataCommandBase
{
};

class dataExitPlugin : public dataCommandBase
{
};

class dataAskAvailablePlugins : public dataCommandBase
{
};

class dataRequestPluginInfo : public dataCommandBase
{
};

// Both arrays belong to whoever filled them.
class dataSendData : public dataCommandBase
{
public:
    QString dataType;
    int numdims = 0;
    int* dimensions = nullptr;
    int bytes = 0;
    char* data = nullptr;
};

class dataSendPluginSpecificMessage : public dataCommandBase
{
public:
    QString messageType;
    QString xmlString;
};

class dataSendMarker : public dataCommandBase
{
public:
    QString markerString;
    QString markerType;
};

class dataAnswerGetResultString : public dataCommandBase
{
public:
    QString resultString;
};

// The byte buffer belongs to the sender.
class dataAnswerGetResultBinary : public dataCommandBase
{
public:
    int byteCount = 0;
    char* data = nullptr;
};

class dataAcknowledge : public dataCommandBase
{
public:
    QString messageType;
};

class dataWaitABit : public dataCommandBase
{
public:
    int seconds = 0;
};

class dataError : public dataCommandBase
{
public:
    QString errorMessage;
};

class dataRequestExitPlugin : public dataCommandBase
{
};

class dataKeepAlive : public dataCommandBase
{
};

// The base of every command: a copy of the payload's header, from which an encoder reads the
// command type. Not copyable; clone() makes a heap copy.
class commandBase
{
public:
    explicit commandBase(const dataCommandBase& header) : m_header(header) {}
    virtual ~commandBase() = default;
    commandBase(const commandBase&) = delete;
    commandBase& operator=(const commandBase&) = delete;

    virtual commandBase* clone() const = 0;
    const dataCommandBase& header() const { return m_header; }
    int commandType() const { return m_header.commandType; }

private:
    dataCommandBase m_header;
};

// A command holding a full copy of its payload T. clone() copies strings; a binary payload's
// data pointer is copied, not the bytes it points to.
template <typename T>
class commandTemplate : public commandBase
{
public:
    explicit commandTemplate(const T& payload) : commandBase(payload), m_payload(payload) {}
    commandBase* clone() const override { return new commandTemplate<T>(m_payload); }
    const T& payload() const { return m_payload; }

private:
    T m_payload;
};

namespace hubcommands {

// Builders of the replies, each with its header filled in.
std::unique_ptr<commandBase> makeResultString(int sourceID, int targetID, const QString& text);
// `data` must stay valid until the command is encoded.
std::unique_ptr<commandBase> makeResultBinary(int sourceID, int targetID, int byteCount, char* data);
std::unique_ptr<commandBase> makeAcknowledge(int sourceID, int targetID, qint64 messageID, const QString& messageType);
std::unique_ptr<commandBase> makeWaitABit(int sourceID, int targetID, int seconds);
std::unique_ptr<commandBase> makeError(int sourceID, int targetID, const QString& errorMessage);
std::unique_ptr<commandBase> makeRequestExit(int sourceID, int targetID);
std::unique_ptr<commandBase> makeKeepAlive(int sourceID, int targetID);

// Stream buffer size of a reply's OSC message (32-bit arithmetic); 0 for a type without one.
qint64 replyBufferSize(const commandBase& command);

// Encodes a reply (types 14 to 20) as one OSC message. False with the reason in `error` for
// another type or an encoding failure; `packet` is then empty.
bool encodeReply(const commandBase& command, QByteArray& packet, QString& error);

// Whether no bundle of the OSC packet lies more than kMaxBundleDepth bundles deep (a message is
// depth 0, a bundle holding it depth 1). Walks no deeper than the limit; throws the OSC
// library's exception for a malformed bundle met on the way.
bool bundleNestingWithinLimit(const char* data, int size);

// The frame of a packet: its length as 4-byte big-endian signed integer, then the bytes.
QByteArray frame(const QByteArray& packet);

} // namespace hubcommands
