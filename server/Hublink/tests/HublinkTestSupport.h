#pragma once

// What the client library's tests share: the library loaded by name with its 19 functions, key
// material made by the installation script, and a scripted TLS server that plays the
// distributor's part in the cases the real one never produces.
#include <hublink/HublinkApi.h>

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QSslSocket;

namespace hublinktest {

// libHublink.so from the program folder, resolved by name as its clients do.
struct Api
{
    Api();
    bool ok = false;
    QString error;
    QLibrary library;
    velkCreateVelkInterfaceObj_t create = nullptr;
    velkDestroyVelkInterfaceObj_t destroy = nullptr;
    velkConnectToDistributor_t connect = nullptr;
    velkDisconnectFromDistributor_t disconnect = nullptr;
    velkIsConnected_t isConnected = nullptr;
    velkStartUpPlugin_t startUp = nullptr;
    velkStartUpPluginV2_t startUpV2 = nullptr;
    velkSendData_t sendData = nullptr;
    velkSendMarker_t sendMarker = nullptr;
    velkSendPluginSpecificMessage_t sendMessage = nullptr;
    velkPausePlugin_t pause = nullptr;
    velkContinuePlugin_t resume = nullptr;
    velkResetPlugin_t reset = nullptr;
    velkExitPlugin_t exit = nullptr;
    velkRequestPluginInfo_t info = nullptr;
    velkPollResult_t poll = nullptr;
    velkReadResultString_t readString = nullptr;
    velkReadResultBinary_t readBinary = nullptr;
    velkFreeMemory_t freeMemory = nullptr;
};

// A folder of key material written by the installation script (one per name and process).
QString keyFolder(const QString& name = QStringLiteral("main"));
// Puts the pinned certificate and the client pair of `keys` where the library looks first.
bool installClientKeys(const QString& keys, bool certificate = true, bool clientPair = true);

// Text of one OSC packet ("/address i:1 h:2 s:text c:255"), or "unparsable <hex>".
std::string describe(const QByteArray& packet);
QByteArray frame(const QByteArray& packet);
// The first two integer arguments of a request.
bool pairOf(const QByteArray& packet, int& sourceID, int& targetID);

class ScriptedConnection
{
public:
    explicit ScriptedConnection(QSslSocket& s, int number) : socket(s), index(number) {}
    // The next frame's packet; false when none came within the time.
    bool readFrame(QByteArray& packet, int timeoutMs = 5000);
    void send(const QByteArray& raw);
    void sendFrame(const QByteArray& packet) { send(frame(packet)); }
    static void pause(int ms);
    void close();
    // Reads the plug-in list request and answers with `text` and its zero byte.
    bool answerList(const QByteArray& text);
    QSslSocket& socket;
    const int index;
    QList<QByteArray> frames; // every packet read so far

private:
    QByteArray buffer;
};

// A TLS server on a free loopback port presenting the certificate of `keys` and requiring a
// client certificate of that folder's CA. Each accepted connection runs `script` in the
// server's own thread; afterwards its frames are kept until the client closes.
class ScriptedServer
{
public:
    using Script = std::function<void(ScriptedConnection&)>;
    ScriptedServer(const QString& keys, Script script);
    ~ScriptedServer();
    quint16 port() const { return portNumber; }
    // Packets received on connection `index` (after its script and the client's close).
    QList<QByteArray> frames(int index = 0) const;
    bool clientCertificatePresented() const { return clientCertificate; }
    int connections() const { return accepted; }
    // Waits until `count` connections have ended.
    bool waitForClosed(int count = 1, int timeoutMs = 10000) const;

private:
    void run(const QString& keys);
    Script script;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<quint16> portNumber{0};
    std::atomic<bool> clientCertificate{false};
    std::atomic<int> accepted{0};
    std::atomic<int> closed{0};
    mutable QMutex mutex;
    QList<QList<QByteArray>> received;
};

} // namespace hublinktest
