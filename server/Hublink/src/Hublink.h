/*
 * Carries a client's requests to the distributor as OSC packets and holds what comes back until
 * the caller fetches it. A connection comes first, then a start-up call, which fills in the source
 * and target id that later requests for that instance must carry. Requests do not return their
 * replies: these arrive later as events from pollResult, with text and binary payloads fetched
 * separately by the two readResult methods. Buffers received this way go back through freeMemory.
 */
#pragma once

#include <hubcommands/Commands.h>

#include <oscpack/osc/OscPacketListener.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QVarLengthArray>

#include <memory>

// A forward declaration is enough because the class holds just a pointer to the socket; code that
// uses the socket must include its header.
class QSslSocket;

// One client of the distributor: at most one pinned TLS connection, the plug-in instances it
// started, and the queues of what the distributor answered. Used by one thread; no locks.
class Hublink : public QObject, public osc::OscPacketListener
{
    Q_OBJECT

public:
    Hublink();
    ~Hublink() override;

    // Connection and frames.
    bool connectToDistributor(const char* host, unsigned int port, char** availablePlugins);
    bool askAvailablePlugins(QByteArray& list);
    bool disconnectFromDistributor();
    bool isConnected() const;
    bool SendOscMessage(commandBase* command);
    int readOSCData();
    void readAndLogSocketErrors();

    // Requests.
    bool startUpPlugin(unsigned int& sourceID, unsigned int& targetID, const char* productName);
    // The ids are outputs. A first start can give a target one above its source; starting another
    // plug-in on the same object keeps the source id, so replies are told apart by the pair, not
    // by the source alone.
    bool startUpPluginV2(unsigned int& sourceID, unsigned int& targetID, const char* productName);
    bool sendData(unsigned int sourceID, unsigned int targetID, const char* dataName, unsigned int numdims,
                  const unsigned int* dimensions, unsigned int bytes, const char* data);
    bool sendMarker(unsigned int sourceID, unsigned int targetID, const char* markerType, const char* markerString);
    bool sendPluginSpecificMessage(unsigned int sourceID, unsigned int targetID, const char* messageType,
                                   const char* message);
    bool pausePlugin(unsigned int sourceID, unsigned int targetID);
    bool continuePlugin(unsigned int sourceID, unsigned int targetID);
    bool resetPlugin(unsigned int sourceID, unsigned int targetID);
    // Once the exit has been acknowledged the pair is no longer known, and further requests with
    // it, such as pausePlugin, return false.
    bool exitPlugin(unsigned int sourceID, unsigned int targetID);
    bool requestPluginInfo(unsigned int sourceID, unsigned int targetID);
    bool checkIfPluginIsKnownByMe(unsigned int sourceID, unsigned int targetID);
    // The packet of a command in a new buffer (released by the caller with delete[]); its
    // length, or -1 when nothing was built.
    int createOscFromCmd(commandBase* command, char** buffer);
    static bool parseInitConfigMessageDatabaseConfig(const QString& input, QString& output);

    // Replies and the queues.
    bool pollResult(unsigned int sourceID, unsigned int targetID, char** result);
    // A "string" event from pollResult announces a text, but the text itself is fetched here with
    // the same pair.
    bool readResultString(unsigned int sourceID, unsigned int targetID, char** result);
    bool readResultBinary(unsigned int sourceID, unsigned int targetID, unsigned int& byteCount, char** data);
    bool freeMemory(void* memory);

protected:
    // Called by oscpack while it walks through a packet, once for each message in it.
    void ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName& remoteEndpoint) override;

private slots:
    void slot_disconnected();
    void slot_sslErrors(const QList<QSslError>& errors);

private:
    struct Pair
    {
        quint32 sourceID;
        quint32 targetID;
    };
    // Serves two lists: in pollQueue the text is an event such as "acknowledge:pausePlugin", in
    // stringResults it is the result itself.
    struct Event
    {
        quint32 sourceID;
        quint32 targetID;
        QString text;
    };
    // Holds raw bytes, not a QString, because results may contain zeros or bytes that are not
    // valid text.
    struct BinaryResult
    {
        quint32 sourceID;
        quint32 targetID;
        QByteArray data;
    };

    bool startUp(unsigned int& sourceID, unsigned int& targetID, const char* productName, bool v2);
    bool sendSimple(int kind, unsigned int sourceID, unsigned int targetID, const char* sendError);
    void drawIds(quint32& sourceID, quint32& targetID);
    void closeSocket();
    // False when the packet closed the connection.
    bool processPacket(const char* data, int size);
    // Text leaves as a bare char pointer and needs a closing zero to mark its end; binary data
    // travels with its byte count instead.
    char* handOut(const QByteArray& bytes, bool terminate);
    void file(quint32 sourceID, quint32 targetID, const QString& text);

    void processAcknowledge(osc::ReceivedMessageArgumentStream& args);
    void processWaitABit(osc::ReceivedMessageArgumentStream& args);
    void processError(osc::ReceivedMessageArgumentStream& args);
    void processKeepAlive(osc::ReceivedMessageArgumentStream& args);
    void processAnswerGetResultString(osc::ReceivedMessageArgumentStream& args);
    void processAnswerGetResultBinary(const osc::ReceivedMessage& message);
    void processRequestExitPlugin(osc::ReceivedMessageArgumentStream& args);

    bool connected = false;
    bool stringResultsFull = false;
    bool binaryResultsFull = false;
    QSslSocket* socket = nullptr;
    QList<Pair> plugins;
    // Up to 256 bytes sit inside the object itself; a larger packet makes the array move to the
    // heap.
    QVarLengthArray<char, 256> packetBuffer;
    quint32 packetLength = 0;
    QByteArray pendingBytes;
    bool inPacket = false;
    bool packetReady = false; // the last read completed a packet
    qint32 receivedBytes = 0;
    quint32 sourceId = 0;
    qint64 messageCounter = 0;
    QList<Event> stringResults;
    QList<BinaryResult> binaryResults;
    QList<Event> pollQueue;
    QList<void*> handedOut;
    QList<QSslError> sslErrors;
};
