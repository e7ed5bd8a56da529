/*
 * Runs one client of the distributor over a TLS socket with a pinned certificate. Requests become
 * a commandTemplate, which SendOscMessage encodes through createOscFromCmd and writes as a 4-byte
 * length and the packet. After connecting, replies are read inside pollResult: readOSCData gathers
 * one frame over as many calls as it takes, and processPacket passes it to ProcessMessage, whose
 * handlers fill the event queue and the two result queues. connectToDistributor has to succeed
 * before requests can go out. Buffers given to the caller stay listed in handedOut until
 * freeMemory takes them back.
 */
#include "Hublink.h"

#include <platform/Folders.h>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace {

// Counted separately for string and binary results, and over all plug-in pairs together. The
// result that arrives when 100 are already waiting, the 101st, sets the full flag that makes
// sendData refuse.
constexpr int kResultLimit = 100;
// Starting size of packetBuffer in bytes. readOSCData enlarges the buffer for a longer frame and
// does not shrink it again.
constexpr int kInitialPacketBuffer = 100000;
// Longer frames are taken for a broken stream: the distributor's largest reply (a binary result
// of its largest worker record) stays far below.
constexpr quint32 kMaxReplyFrame = 256u * 1024u * 1024u;
// Both waits block the calling thread for up to this many milliseconds.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kDisconnectTimeoutMs = 5000;

// The first file holds the distributor's certificate that connectToDistributor pins; the other two
// are the pair with which this client identifies itself.
const char* const kCertificateFile = "Corvane.crt";
const char* const kClientCertificateFile = "CorvaneClient.crt";
const char* const kClientKeyFile = "CorvaneClient.key";

// The folders of the key material, in the order they are looked in.
QStringList keyFolders()
{
    // The machine-wide folder comes first, so a file there wins over one of the same name beside
    // the program.
    QStringList folders{vx::machineDataFolder() + QStringLiteral("/Velk")};
    const QString program = vx::programFolder();
    if (!program.isEmpty())
        folders << program;
    return folders;
}

// Returns the path from the first folder that holds the file, or an empty string when none does. A
// directory of that name does not count.
QString firstExisting(const QString& fileName)
{
    for (const QString& folder : keyFolders()) {
        const QString path = folder + "/" + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

template <typename T>
const T* payloadOf(commandBase* command)
{
    // Gives null for a null command and for one that carries another payload class than T.
    const auto* typed = dynamic_cast<const commandTemplate<T>*>(command);
    return typed ? &typed->payload() : nullptr;
}

QString describe(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

} // namespace

Hublink::Hublink()
{
    // The name has to match the one in the SIGNAL and SLOT strings; Qt needs the registration to
    // copy the argument for a queued delivery.
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    packetBuffer.resize(kInitialPacketBuffer);
}

Hublink::~Hublink()
{
    if (socket) {
        // Deleting an open socket can emit disconnected, which would call a slot of this
        // half-destroyed object.
        socket->disconnect(this);
        delete socket;
        socket = nullptr;
    }
    // Buffers still listed are reported and left allocated, so pointers the caller holds stay
    // readable.
    if (!handedOut.isEmpty())
        qWarning().noquote() << "Hublink::Destructor: not all memories allocated by this module were freed by the user. "
                                "Possible memory leak!";
}

// ---------------------------------------------------------------------------------------------
// Connection and frames

void Hublink::closeSocket()
{
    // Cleared before the wait below, so isConnected is false from the first step of closing.
    connected = false;
    if (!socket)
        return;
    // Sends what is still buffered and then waits up to 5 seconds for the orderly close. The wait
    // is skipped when disconnectFromHost has already finished, because waiting on an unconnected
    // socket only fails with a warning.
    if (socket->isValid()) {
        socket->flush();
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(kDisconnectTimeoutMs);
    }
    // The signals are cut first so that the deletion does not reach the slots.
    socket->disconnect(this);
    delete socket;
    socket = nullptr;
}

// Replaces any old connection, loads the three key files, connects and asks for the plug-in list;
// only when all of that has worked is the client marked as connected. On failure the result
// pointer is null and connected is false. A socket created before the failure stays in place until
// the next closeSocket or the destructor deletes it.
bool Hublink::connectToDistributor(const char* host, unsigned int port, char** availablePlugins)
{
    if (!availablePlugins) {
        qCritical().noquote() << "Hublink::connectToDistributor: please provide a valid 'availablePlugins' pointer!";
        return false;
    }
    *availablePlugins = nullptr;
    // Also run for a first connection, where it only clears the flag.
    closeSocket();

    socket = new (std::nothrow) QSslSocket();
    if (!socket) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to create socket.";
        return false;
    }
    // A new stream: nothing of the old one's frames is carried over.
    pendingBytes.clear();
    // A frame half read from the old connection would otherwise swallow the first bytes of the new
    // one.
    inPacket = false;
    packetReady = false;
    receivedBytes = 0;
    packetLength = 0;
    sslErrors.clear();

    const bool signalsOk = connect(socket, SIGNAL(disconnected()), this, SLOT(slot_disconnected()))
                           && connect(socket, SIGNAL(sslErrors(QList<QSslError>)), this,
                                      SLOT(slot_sslErrors(QList<QSslError>)));
    if (!signalsOk) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to connect signals.";
        return false;
    }

    const QString certificatePath = firstExisting(QString::fromLatin1(kCertificateFile));
    if (certificatePath.isEmpty())
        qCritical().noquote() << "Hublink::connectToDistributor: unable to find SSL certificate file.";
    // The path is taken as a fixed string, so characters such as * or [ in a folder name are not
    // read as a pattern. A file without a usable PEM certificate gives an empty list or a null
    // entry; both are caught below.
    const QList<QSslCertificate> certificates =
        certificatePath.isEmpty() ? QList<QSslCertificate>()
                                  : QSslCertificate::fromPath(certificatePath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty() || certificates.first().isNull()) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to load SSL certificate.";
        return false;
    }

    // The client's own pair, which the distributor requires: certificate and key from one folder.
    QString clientFolder;
    // The certificate alone decides the folder. When it lies in the first folder but the key does
    // not, the second folder is not tried and the connection fails at the key file.
    for (const QString& folder : keyFolders()) {
        if (QFileInfo(folder + "/" + kClientCertificateFile).isFile()) {
            clientFolder = folder;
            break;
        }
    }
    if (clientFolder.isEmpty()) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to find the client certificate file "
                                 + QString::fromLatin1(kClientCertificateFile) + ".";
        return false;
    }
    const QList<QSslCertificate> clientCertificates =
        QSslCertificate::fromPath(clientFolder + "/" + kClientCertificateFile, QSsl::Pem,
                                  QSslCertificate::PatternSyntax::FixedString);
    if (clientCertificates.isEmpty() || clientCertificates.first().isNull()) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to load the client certificate file "
                                 + clientFolder + "/" + kClientCertificateFile + ".";
        return false;
    }
    QFile keyFile(clientFolder + "/" + kClientKeyFile);
    if (!keyFile.exists()) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to find the client key file " + keyFile.fileName()
                                 + ".";
        return false;
    }
    QByteArray keyBytes;
    // A file that cannot be opened leaves keyBytes empty, which gives a null key and ends in the
    // message below.
    if (keyFile.open(QIODevice::ReadOnly))
        keyBytes = keyFile.readAll();
    const QSslKey clientKey(keyBytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // Overwrites the key text in this array as soon as the key object has been built from it.
    keyBytes.fill('\0');
    if (clientKey.isNull()) {
        qCritical().noquote() << "Hublink::connectToDistributor: unable to load the client key file " + keyFile.fileName()
                                 + ".";
        return false;
    }

    // sslConfiguration returns a copy, so the changes count only after setSslConfiguration. This
    // has to happen before connecting, because the handshake presents the certificate.
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(clientCertificates.first());
    configuration.setPrivateKey(clientKey);
    socket->setSslConfiguration(configuration);

    // Pinning: only these two errors, and only for the distributor's own certificate.
    const QList<QSslError> expected{QSslError(QSslError::HostNameMismatch, certificates.first()),
                                    QSslError(QSslError::SelfSignedCertificate, certificates.first())};
    // Given before the handshake begins. An error of another kind, or one for another certificate,
    // does not match the list and the handshake fails.
    socket->ignoreSslErrors(expected);

    socket->connectToHostEncrypted(QString::fromUtf8(host ? host : ""), static_cast<quint16>(port & 0xFFFFu),
                                   QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // Waits for the TCP connection, not for the end of the TLS handshake. The handshake goes on
    // during the reads and writes that follow, and QSslSocket holds back a request written earlier
    // until the connection is encrypted.
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        qCritical().noquote() << "Hublink::connectToDistributor: 'socket' state is still not connected.";
        return false;
    }
    // Socket options can only be set once the connection exists. Low delay sends small request
    // frames without waiting for more data to fill a segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (!socket->isValid()) {
        qCritical().noquote() << "Hublink::connectToDistributor: 'socket' is not valid.";
        return false;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        qCritical().noquote() << "Hublink::askAvailablePlugins: state of 'socket' is not 'connected'";
        readAndLogSocketErrors();
        return false;
    }

    QByteArray list;
    if (!askAvailablePlugins(list)) {
        qCritical().noquote() << "Hublink::connectToDistributor: 'askAvailablePlugins' returned with 'false'";
        return false;
    }
    // The list is copied into a tracked buffer, so the caller has to return it through freeMemory
    // like an event or a result.
    char* buffer = handOut(list, true);
    if (!buffer) {
        qCritical().noquote() << "Hublink::connectToDistributor: memory error.";
        return false;
    }
    *availablePlugins = buffer;
    // Set last, so that isConnected is true only after the distributor has answered.
    connected = true;
    return true;
}

// Sends the first request of a connection and waits for its answer. The answer has the same 4-byte
// length as other frames but carries plain text, not an OSC message, so it is read here directly
// and does not pass through readOSCData and processPacket. It blocks for up to about ten seconds
// when nothing arrives.
bool Hublink::askAvailablePlugins(QByteArray& list)
{
    list.clear();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        qCritical().noquote() << "Hublink::askAvailablePlugins: state of 'socket' is not 'connected'";
        readAndLogSocketErrors();
        return false;
    }
    dataAskAvailablePlugins request;
    // This request concerns no plug-in, so both ids are 0. It takes no number from messageCounter,
    // and its encoded form has no message id.
    static_cast<dataCommandBase&>(request) = dataCommandBase(hubcommands::AskAvailablePlugins, 0, 0);
    if (!SendOscMessage(new commandTemplate<dataAskAvailablePlugins>(request))) {
        qCritical().noquote() << "Hublink::askAvailablePlugins: unable to send an OSC message to socket.";
        return false;
    }

    // One whole frame, however TLS cuts it, within ten waits.
    auto frameComplete = [this] {
        // The size is tested first: with fewer than 4 bytes the length could not be read and the
        // subtraction would fall below zero.
        return pendingBytes.size() >= 4
               && static_cast<quint64>(pendingBytes.size()) - 4 >= qFromBigEndian<quint32>(pendingBytes.constData());
    };
    for (int wait = 0; wait < 10 && !frameComplete(); ++wait) {
        // A wait that times out on a standing connection merely uses up one of the ten rounds. The
        // loop ends early only when the connection is gone and no byte is left to read.
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(1000)
            && socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            break;
        pendingBytes += socket->readAll();
    }
    if (pendingBytes.isEmpty()) {
        qCritical().noquote()
            << "Hublink::askAvailablePlugins: no answer received for the first message sent to VelkDistributor.";
        readAndLogSocketErrors();
        return false;
    }
    if (pendingBytes.size() < 4) {
        qCritical().noquote() << "Hublink::askAvailablePlugins: available bytes on socket is < 4, which indicates an "
                                 "invalid OSC header.";
        return false;
    }
    // A length field of 00 00 00 0c means 12 bytes of text, so the frame is complete at 16 bytes.
    const quint32 length = qFromBigEndian<quint32>(pendingBytes.constData());
    if (length > kMaxReplyFrame || !frameComplete()) {
        qCritical().noquote() << QStringLiteral("Hublink::askAvailablePlugins: the answer of VelkDistributor is "
                                                "incomplete (%1 of %2 bytes).")
                                     .arg(pendingBytes.size() - 4)
                                     .arg(length);
        pendingBytes.clear();
        return false;
    }
    // Takes exactly one frame. Bytes that arrived behind it stay in pendingBytes, where
    // readOSCData finds the start of the next frame.
    QByteArray bytes = pendingBytes.mid(4, static_cast<int>(length));
    pendingBytes.remove(0, 4 + static_cast<int>(length));
    // The list is handed out as a zero-terminated text, so it ends at the first NUL here as well.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString text = QString::fromUtf8(bytes);
    // The word counts in any case and at any place in the answer, so a plug-in type name
    // containing it would be taken for a refusal too.
    if (text.contains(QLatin1String("Error"), Qt::CaseInsensitive)) {
        qCritical().noquote() << "Hublink::askAvailablePlugins: VelkDistributor replied with an error.";
        return false;
    }
    // The longer endings go first: removing Plugin first would leave Calc and GUI behind. For
    // example, ACalcPlugin;BGUIPlugin;CPlugin becomes A;B;C.
    text.remove(QStringLiteral("CalcPlugin"));
    text.remove(QStringLiteral("GUIPlugin"));
    text.remove(QStringLiteral("Plugin"));
    list = text.toUtf8();
    return true;
}

bool Hublink::disconnectFromDistributor()
{
    closeSocket();
    return true;
}

bool Hublink::isConnected() const
{
    // Both are needed: the state shows that the socket is up, the flag that the opening exchange
    // was completed and no disconnect has been signalled since.
    return socket && socket->state() == QAbstractSocket::ConnectedState && connected;
}

// Takes over the command and deletes it on success and failure alike, so a caller must neither use
// nor delete it afterwards. False means that it could not be encoded or not be handed to the
// socket in full; true means only that the socket has taken the bytes, not that the distributor
// has read them.
bool Hublink::SendOscMessage(commandBase* command)
{
    const std::unique_ptr<commandBase> owned(command);
    if (!command)
        return false;
    char* raw = nullptr;
    const int length = createOscFromCmd(command, &raw);
    // createOscFromCmd allocates the packet with new[], which the array form of unique_ptr
    // matches.
    const std::unique_ptr<char[]> packet(raw);
    if (length < 0 || !raw)
        return false;
    if (!socket) {
        qCritical().noquote() << "Hublink::SendOscMessage: 'socket' is null. Please connect to VelkDistributor first.";
        return false;
    }
    char header[4];
    // The length counts the packet only, without these 4 bytes.
    qToBigEndian<quint32>(static_cast<quint32>(length), header);
    // The conditions run from left to right, so nothing is written to a closed socket, and the
    // packet is written only after its whole length field.
    if (socket->state() != QAbstractSocket::ConnectedState || !socket->isWritable() || socket->write(header, 4) != 4 || socket->write(raw, length) != length) {
        qCritical().noquote() << "Hublink::SendOscMessage: writing to socket failed.";
        return false;
    }
    // write only fills the socket's buffer. flush sends what it can at once and does not leave it
    // to the next turn of an event loop.
    socket->flush();
    return true;
}

// Moves the reading of the current frame on by one step. Returns -1 for a lost connection or an
// impossible length, 1 when there is nothing to go on with, and 0 when bytes were taken in. A 0
// does not mean a whole frame: only packetReady does, and then packetBuffer holds packetLength
// bytes. The caller must clear packetReady and use the packet before the next call, which may
// overwrite the buffer.
int Hublink::readOSCData()
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        qCritical().noquote()
            << "Hublink::readOSCData: state of 'socket' is not 'connected'. Unable to read from socket.";
        readAndLogSocketErrors();
        return -1;
    }
    // The wait of 1 ms also gives the socket a chance to fetch data from the network in a thread
    // that runs no event loop.
    if (socket->bytesAvailable() == 0)
        socket->waitForReadyRead(1);
    // Bytes left over from an earlier read count as well: several frames can arrive together, and
    // each call finishes at most one of them.
    if (socket->bytesAvailable() == 0 && pendingBytes.isEmpty())
        return 1;
    pendingBytes += socket->readAll();

    if (!inPacket) {
        // A length cut short by the transport waits for its other bytes.
        if (pendingBytes.size() < 4)
            return 1;
        // The length is taken out of pendingBytes once and kept in packetLength. While inPacket is
        // set, later calls skip this block and treat everything as packet bytes.
        packetLength = qFromBigEndian<quint32>(pendingBytes.constData());
        pendingBytes.remove(0, 4);
        // After an impossible length there is no way to find the start of the next frame, so the
        // stream is given up with abort, which closes it without waiting.
        if (packetLength > kMaxReplyFrame) {
            qCritical().noquote() << QStringLiteral("Hublink::readOSCData: read invalid OSC header (frame length %1). "
                                                    "The connection is closed.")
                                         .arg(packetLength);
            pendingBytes.clear();
            packetLength = 0;
            socket->abort();
            return -1;
        }
        inPacket = true;
        receivedBytes = 0;
    }
    // For a frame of 28 bytes of which 10 have arrived, n is 10 and the packet stays open. On the
    // next call 18 are missing, and if 30 bytes are pending, 18 are taken and 12 are left for the
    // following frame.
    const qint64 missing = static_cast<qint64>(packetLength) - receivedBytes;
    const int n = static_cast<int>(qMin<qint64>(pendingBytes.size(), missing));
    // The buffer grows with the bytes that really arrived, not with the announced length.
    if (receivedBytes + n > packetBuffer.size())
        packetBuffer.resize(receivedBytes + n);
    if (n > 0)
        std::memcpy(packetBuffer.data() + receivedBytes, pendingBytes.constData(), static_cast<size_t>(n));
    pendingBytes.remove(0, n);
    receivedBytes += n;
    // A frame of length 0 is complete at once; pollResult drops it without parsing.
    if (static_cast<quint32>(receivedBytes) == packetLength) {
        inPacket = false;
        packetReady = true;
    }
    return 0;
}

// Logs the socket's last error together with the TLS errors kept by slot_sslErrors. Without a
// socket the first part is empty, so it can be called in any state.
void Hublink::readAndLogSocketErrors()
{
    QString errors;
    for (const QSslError& error : sslErrors)
        errors += error.errorString() + "\n";
    const QString socketError = socket ? socket->errorString() : QString();
    qCritical().noquote() << "Hublink::readAndLogErrors - connection disconnected. Following Socket Error was received: "
                                 + socketError + " Following SSL Errors were received: " + errors;
}

// Only clears the flag. The socket is the sender of this signal and must not be deleted here;
// closeSocket does that later.
void Hublink::slot_disconnected() { connected = false; }

// Keeps the latest list for readAndLogSocketErrors; connectToDistributor empties it for a new
// connection.
void Hublink::slot_sslErrors(const QList<QSslError>& errors) { sslErrors = errors; }

// ---------------------------------------------------------------------------------------------
// Requests

bool Hublink::checkIfPluginIsKnownByMe(unsigned int sourceID, unsigned int targetID)
{
    // The pair 0 and 0 stands for no particular plug-in and is accepted without a look at the
    // list.
    if (sourceID == 0 && targetID == 0)
        return true;
    // Both ids have to match the same entry. Entries come from startUp and are taken out by
    // exitPlugin, so a pair is unknown again after its exit.
    for (const Pair& p : plugins)
        if (p.sourceID == sourceID && p.targetID == targetID)
            return true;
    qCritical().noquote() << "The last message sent for sourceID=" + QString::number(sourceID) + " and targetID="
                                 + QString::number(targetID) + " contains an unknown sourceID, or targetID.";
    return false;
}

// Draws the ids of a new plug-in. The source id is drawn once and then shared by every plug-in of
// this object, while the target id is new each time and must differ from the listed ones. With
// 4711 as the first draw the pair is 4711 and 4712; if the next draw is 83, the second plug-in
// gets 4711 and 83.
void Hublink::drawIds(quint32& sourceID, quint32& targetID)
{
    QRandomGenerator* random = QRandomGenerator::global();
    auto below10000 = [random] { return random->bounded(10000u); };
    auto collides = [this](quint32 target) {
        for (const Pair& p : plugins)
            if (p.targetID == target)
                return true;
        return false;
    };
    for (int draw = 0; draw < 1000; ++draw) {
        // 0 marks a source id that has not been drawn yet, which is one reason why 0 is not
        // accepted as an id.
        if (sourceId == 0) {
            const quint32 d = below10000();
            // A draw of 0 is replaced by a number from the full 32-bit range, so ids can be larger
            // than 9999.
            sourceId = d != 0 ? d : random->generate();
            targetID = sourceId + 1;
        } else {
            const quint32 d = below10000();
            targetID = d != 0 ? d : random->generate();
        }
        sourceID = sourceId;
        // Adding 1 to the largest 32-bit source id wraps the target to 0. The pair is then refused
        // here, and the next round keeps the source and draws another target.
        if (sourceID != 0 && targetID != 0 && !collides(targetID))
            return;
    }
}

// Common part of both start requests, which differ in their command type and payload class. The
// plug-in needs no earlier check because its pair is created here.
bool Hublink::startUp(unsigned int& sourceID, unsigned int& targetID, const char* productName, bool v2)
{
    const char* name = v2 ? "Hublink::startUpPluginV2" : "Hublink::startUpPlugin";
    quint32 source = 0;
    quint32 target = 0;
    drawIds(source, target);
    sourceID = source;
    targetID = target;
    // From here on requests with this pair pass checkIfPluginIsKnownByMe.
    plugins.append(Pair{source, target});
    const QString product = QString::fromUtf8(productName ? productName : "");
    commandBase* command = nullptr;
    try {
        if (v2) {
            dataStartupPluginV2 p;
            // The ids travel as signed 32-bit numbers, so one above 2147483647 is sent as a
            // negative value: 4294967295 goes out as -1. The reply handlers cast back to quint32
            // and get the same id again. The message number comes from one counter for all
            // requests of this object.
            static_cast<dataCommandBase&>(p) = dataCommandBase(hubcommands::StartupPluginV2, static_cast<int>(source),
                                                               static_cast<int>(target), ++messageCounter);
            p.productName = product;
            command = new commandTemplate<dataStartupPluginV2>(p);
        } else {
            dataStartupPlugin p;
            static_cast<dataCommandBase&>(p) = dataCommandBase(hubcommands::StartupPlugin, static_cast<int>(source),
                                                               static_cast<int>(target), ++messageCounter);
            p.productName = product;
            command = new commandTemplate<dataStartupPlugin>(p);
        }
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << QString::fromLatin1(name) + ": unable to create an OSC message.";
        return false;
    }
    // The command belongs to SendOscMessage from this call on, so the failure branch has nothing
    // to delete.
    if (!SendOscMessage(command)) {
        qCritical().noquote() << QString::fromLatin1(name) + ": unable to send an OSC message.";
        return false;
    }
    return true;
}

bool Hublink::startUpPlugin(unsigned int& sourceID, unsigned int& targetID, const char* productName)
{
    return startUp(sourceID, targetID, productName, false);
}

bool Hublink::startUpPluginV2(unsigned int& sourceID, unsigned int& targetID, const char* productName)
{
    return startUp(sourceID, targetID, productName, true);
}

// Sends one block of data with its dimensions. The checks run in a fixed order, pair, full queues,
// arguments, and the first that fails decides the log message. bytes is not compared with the
// product of the dimensions. A refused call for a known pair still uses up a message number, so
// the numbers sent can have gaps.
bool Hublink::sendData(unsigned int sourceID, unsigned int targetID, const char* dataName, unsigned int numdims,
                       const unsigned int* dimensions, unsigned int bytes, const char* data)
{
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return false;
    const qint64 messageID = ++messageCounter;
    // The flag covers the results of all pairs, so unread results of one plug-in stop the data for
    // the others too.
    if (stringResultsFull) {
        qCritical().noquote() << "Hublink::sendData : There are more than " + QString::number(kResultLimit)
                                     + "string results available for you. Please use 'velkReadResultString' to get "
                                       "them! Plugins do not accept any more data, until you request the existing "
                                       "results.";
        return false;
    }
    if (binaryResultsFull) {
        qCritical().noquote() << "Hublink::sendData : There are more than " + QString::number(kResultLimit)
                                     + "binary results available for you. Please use 'velkReadResultBinary' to get "
                                       "them! Plugins do not accept any more data, until you request the existing "
                                       "results.";
        return false;
    }
    if (numdims == 0) {
        qCritical().noquote() << "Hublink::sendData : received invalid 'numdims'.";
        return false;
    }
    if (!dimensions) {
        qWarning().noquote() << "Hublink::sendData : received 'dimensions' is null.";
        return false;
    }
    if (bytes == 0) {
        qCritical().noquote() << "Hublink::sendData : received invalid 'bytes'.";
        return false;
    }
    if (!data) {
        qCritical().noquote() << "Hublink::sendData : received 'data' is null.";
        return false;
    }
    // Both counts are carried as signed 32-bit numbers in the payload and in the message.
    if (numdims > static_cast<unsigned int>(std::numeric_limits<int>::max())
        || bytes > static_cast<unsigned int>(std::numeric_limits<int>::max())) {
        qCritical().noquote() << "Hublink::sendData : Unable to allocate enough memory.";
        return false;
    }
    commandBase* command = nullptr;
    // The payload holds only pointers into these two vectors, and the command copies the pointers
    // and not the contents. They are therefore declared outside the try block and must live until
    // SendOscMessage has encoded the command.
    std::vector<int> dimensionCopy;
    std::vector<char> dataCopy;
    try {
        dimensionCopy.assign(dimensions, dimensions + numdims);
        dataCopy.assign(data, data + bytes);
        dataSendData p;
        static_cast<dataCommandBase&>(p) = dataCommandBase(hubcommands::SendData, static_cast<int>(sourceID),
                                                           static_cast<int>(targetID), messageID);
        p.dataType = QString::fromUtf8(dataName ? dataName : "");
        p.numdims = static_cast<int>(numdims);
        p.dimensions = dimensionCopy.data();
        p.bytes = static_cast<int>(bytes);
        p.data = dataCopy.data();
        command = new commandTemplate<dataSendData>(p);
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::sendData : Unable to allocate enough memory.";
        return false;
    }
    if (!SendOscMessage(command)) {
        qCritical().noquote() << "Hublink::sendData : Unable to send an OSC message.";
        return false;
    }
    return true;
}

bool Hublink::sendMarker(unsigned int sourceID, unsigned int targetID, const char* markerType, const char* markerString)
{
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return false;
    commandBase* command = nullptr;
    try {
        dataSendMarker p;
        static_cast<dataCommandBase&>(p) = dataCommandBase(hubcommands::SendMarker, static_cast<int>(sourceID),
                                                           static_cast<int>(targetID), ++messageCounter);
        // A null text is sent as an empty one.
        p.markerString = QString::fromUtf8(markerString ? markerString : "");
        p.markerType = QString::fromUtf8(markerType ? markerType : "");
        command = new commandTemplate<dataSendMarker>(p);
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::sendMarker : unable to allocate enough memory.";
        return false;
    }
    if (!SendOscMessage(command)) {
        qCritical().noquote() << "Hublink::sendMarker : unable to send a message.";
        return false;
    }
    return true;
}

bool Hublink::sendPluginSpecificMessage(unsigned int sourceID, unsigned int targetID, const char* messageType,
                                        const char* message)
{
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return false;
    QString rewritten;
    // Every message passes through the rewriting, which leaves it unchanged unless it is a
    // configuration with packed database values. False stops the message before a number is used
    // or anything is sent.
    if (!parseInitConfigMessageDatabaseConfig(QString::fromUtf8(message ? message : ""), rewritten)) {
        qCritical().noquote() << "Hublink::parseInitConfigMessageDatabaseConfig: message contains format errors.";
        return false;
    }
    commandBase* command = nullptr;
    try {
        dataSendPluginSpecificMessage p;
        static_cast<dataCommandBase&>(p) = dataCommandBase(hubcommands::SendPluginSpecificMessage,
                                                           static_cast<int>(sourceID), static_cast<int>(targetID),
                                                           ++messageCounter);
        p.messageType = QString::fromUtf8(messageType ? messageType : "");
        p.xmlString = rewritten;
        command = new commandTemplate<dataSendPluginSpecificMessage>(p);
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::sendPluginSpecificMessage : unable to send a message";
        return false;
    }
    if (!SendOscMessage(command)) {
        qCritical().noquote() << "Hublink::sendPluginSpecificMessage : unable to send a message";
        return false;
    }
    return true;
}

// Builds and sends the requests that consist of a header only. The callers check the pair first,
// because this method does not. sendError is the log text for a failed send.
bool Hublink::sendSimple(int kind, unsigned int sourceID, unsigned int targetID, const char* sendError)
{
    commandBase* command = nullptr;
    const dataCommandBase header(kind, static_cast<int>(sourceID), static_cast<int>(targetID), ++messageCounter);
    // decltype picks the commandTemplate that matches the payload passed in. createOscFromCmd
    // casts by the kind in the header, so class and kind have to agree.
    auto make = [&header](auto payload) {
        static_cast<dataCommandBase&>(payload) = header;
        return static_cast<commandBase*>(new commandTemplate<decltype(payload)>(payload));
    };
    try {
        switch (kind) {
        case hubcommands::PausePlugin:
            command = make(dataPausePlugin());
            break;
        case hubcommands::ContinuePlugin:
            command = make(dataContinuePlugin());
            break;
        case hubcommands::ResetPlugin:
            command = make(dataResetPlugin());
            break;
        case hubcommands::ExitPlugin:
            command = make(dataExitPlugin());
            break;
        // Stands for RequestPluginInfo. A new kind needs a case of its own, or it would be given
        // this payload class.
        default:
            command = make(dataRequestPluginInfo());
            break;
        }
    } catch (const std::bad_alloc&) {
        const char* text = kind == hubcommands::PausePlugin      ? "Hublink::pausePlugin: unable to create an OSC message."
                           : kind == hubcommands::ContinuePlugin ? "Hublink::continuePlugin: unable to create an OSC message."
                           : kind == hubcommands::ResetPlugin    ? "Hublink::resetPlugin: unable to create an OSC message."
                           : kind == hubcommands::ExitPlugin     ? "Hublink::exitPlugin:  unable to send an OSC message."
                                                                 : "Hublink::requestPluginInfo: 'pDataInstance' is NULL.";
        qCritical().noquote() << text;
        return false;
    }
    if (!SendOscMessage(command)) {
        qCritical().noquote() << sendError;
        return false;
    }
    return true;
}

bool Hublink::pausePlugin(unsigned int sourceID, unsigned int targetID)
{
    // For an unknown pair the second part is not evaluated, so no message number is used and
    // nothing is sent.
    return checkIfPluginIsKnownByMe(sourceID, targetID)
           && sendSimple(hubcommands::PausePlugin, sourceID, targetID, "Hublink::pausePlugin: unable to send an OSC message.");
}

bool Hublink::continuePlugin(unsigned int sourceID, unsigned int targetID)
{
    return checkIfPluginIsKnownByMe(sourceID, targetID)
           && sendSimple(hubcommands::ContinuePlugin, sourceID, targetID,
                         "Hublink::continuePlugin: unable to send an OSC message.");
}

bool Hublink::resetPlugin(unsigned int sourceID, unsigned int targetID)
{
    return checkIfPluginIsKnownByMe(sourceID, targetID)
           && sendSimple(hubcommands::ResetPlugin, sourceID, targetID, "Hublink::resetPlugin: unable to send an OSC message.");
}

bool Hublink::requestPluginInfo(unsigned int sourceID, unsigned int targetID)
{
    return checkIfPluginIsKnownByMe(sourceID, targetID)
           && sendSimple(hubcommands::RequestPluginInfo, sourceID, targetID,
                         "Hublink::requestPluginInfo: unable to send an OSC message to socket.");
}

// Sends the exit request and then forgets the pair, without waiting for an answer. Afterwards
// readResultString and readResultBinary hand out nothing more for this pair, even if results are
// queued. pollResult does not check the pair and still delivers its events.
bool Hublink::exitPlugin(unsigned int sourceID, unsigned int targetID)
{
    qWarning().noquote() << "Hublink::exitPlugin : requesting exiting of plugin with sourceID: "
                                + QString::number(sourceID) + ", targetID: " + QString::number(targetID);
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return false;
    // When the request cannot be sent the pair stays listed, so the call can be repeated.
    if (!sendSimple(hubcommands::ExitPlugin, sourceID, targetID, "Hublink::exitPlugin:  unable to send an OSC message."))
        return false;
    for (int i = 0; i < plugins.size(); ++i) {
        if (plugins.at(i).sourceID == sourceID && plugins.at(i).targetID == targetID) {
            plugins.removeAt(i);
            return true;
        }
    }
    qCritical().noquote() << "Hublink::exitPlugin: unable to delete a plugin from the plugin list. sourceID: "
                                 + QString::number(sourceID) + ", targetID: " + QString::number(targetID);
    return false;
}

// Encodes a request as one OSC message. On success it returns the length, and *buffer is an array
// the caller must free with delete[]; otherwise it returns -1 and *buffer is null. The first
// switch checks the payload class and adds up the space, the second writes the arguments. A new
// command type needs a case in both, because the second default writes a requestPluginInfo
// message.
int Hublink::createOscFromCmd(commandBase* command, char** buffer)
{
    *buffer = nullptr;
    if (!command)
        return -1;
    const dataCommandBase& h = command->header();
    const int kind = command->commandType();

    // Capacity: 8 bytes per text character (UTF-16 units), dimension and data byte, plus 1000.
    qint64 capacity = 1000;
    const char* castName = nullptr;
    bool castOk = false;
    switch (kind) {
    case hubcommands::StartupPlugin:
        castName = "cmdStartupPlugin";
        if (const auto* p = payloadOf<dataStartupPlugin>(command)) {
            castOk = true;
            capacity += 8LL * p->productName.size();
        }
        break;
    case hubcommands::StartupPluginV2:
        castName = "cmdStartupPluginV2";
        if (const auto* p = payloadOf<dataStartupPluginV2>(command)) {
            castOk = true;
            capacity += 8LL * p->productName.size();
        }
        break;
    case hubcommands::SendData:
        castName = "cmdSendData";
        if (const auto* p = payloadOf<dataSendData>(command)) {
            // A count above 0 needs its pointer, and a negative count is refused. The writing
            // loops below rely on this and do not test again.
            castOk = p->numdims >= 0 && p->bytes >= 0 && (p->numdims == 0 || p->dimensions)
                     && (p->bytes == 0 || p->data);
            // The cast makes the whole sum 64 bits wide. A type name of 3 characters, 2 dimensions
            // and 1000 data bytes give 1000 + 8 * 1005 = 9040.
            capacity += 8LL * (p->dataType.size() + static_cast<qint64>(p->numdims) + p->bytes);
        }
        break;
    case hubcommands::SendPluginSpecificMessage:
        castName = "cmdSendPluginSpecificMessage";
        if (const auto* p = payloadOf<dataSendPluginSpecificMessage>(command)) {
            castOk = true;
            capacity += 8LL * (p->messageType.size() + static_cast<qint64>(p->xmlString.size()));
        }
        break;
    case hubcommands::SendMarker:
        castName = "cmdSendMarker";
        if (const auto* p = payloadOf<dataSendMarker>(command)) {
            castOk = true;
            capacity += 8LL * (p->markerString.size() + static_cast<qint64>(p->markerType.size()));
        }
        break;
    case hubcommands::PausePlugin:
        castName = "cmdPausePlugin";
        castOk = payloadOf<dataPausePlugin>(command) != nullptr;
        break;
    case hubcommands::ContinuePlugin:
        castName = "cmdContinuePlugin";
        castOk = payloadOf<dataContinuePlugin>(command) != nullptr;
        break;
    case hubcommands::ResetPlugin:
        castName = "cmdResetPlugin";
        castOk = payloadOf<dataResetPlugin>(command) != nullptr;
        break;
    case hubcommands::ExitPlugin:
        castName = "cmdExitPlugin";
        castOk = payloadOf<dataExitPlugin>(command) != nullptr;
        break;
    case hubcommands::AskAvailablePlugins:
        castName = "cmdAskAvailablePlugins";
        castOk = payloadOf<dataAskAvailablePlugins>(command) != nullptr;
        break;
    case hubcommands::RequestPluginInfo:
        castName = "cmdRequestPluginInfo";
        castOk = payloadOf<dataRequestPluginInfo>(command) != nullptr;
        break;
    default:
        qCritical().noquote() << "Hublink::createOscFromCmd: unknown command type " + QString::number(kind) + ".";
        return -1;
    }
    if (!castOk) {
        qCritical().noquote() << "Hublink::createOscFromCmd: unable to cast a " + QString::fromLatin1(castName) + ".";
        return -1;
    }
    // The length is returned as an int, so a message that might need more is refused before
    // anything is allocated.
    if (capacity > std::numeric_limits<int>::max()) {
        qCritical().noquote() << "Hublink::createOscFromCmd: memory error";
        return -1;
    }
    // Holds the array until the message is finished, so it is freed when the stream throws.
    std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<size_t>(capacity)]);
    if (!out) {
        qCritical().noquote() << "Hublink::createOscFromCmd: memory error";
        return -1;
    }

    const osc::int32 source = h.sourceID;
    const osc::int32 target = h.targetID;
    const osc::int64 id = h.messageID;
    try {
        osc::OutboundPacketStream s(out.get(), static_cast<std::size_t>(capacity));
        switch (kind) {
        case hubcommands::StartupPlugin:
            // The temporary UTF-8 array lives until the end of this statement, long enough for the
            // stream to copy the text. Splitting the statement would leave the pointer dangling.
            s << osc::BeginMessage("/startupPlugin") << source << target << id
              << payloadOf<dataStartupPlugin>(command)->productName.toUtf8().constData();
            break;
        case hubcommands::StartupPluginV2:
            s << osc::BeginMessage("/startupPluginV2") << source << target << id
              << payloadOf<dataStartupPluginV2>(command)->productName.toUtf8().constData();
            break;
        case hubcommands::SendData: {
            const auto* p = payloadOf<dataSendData>(command);
            // Each list follows its count, the dimensions first and then the data, so that a
            // reader knows how many arguments belong to it.
            s << osc::BeginMessage("/sendData") << source << target << id << p->dataType.toUtf8().constData()
              << static_cast<osc::int32>(p->numdims);
            for (int i = 0; i < p->numdims; ++i)
                s << static_cast<osc::int32>(p->dimensions[i]);
            s << static_cast<osc::int32>(p->bytes);
            // Each data byte becomes a char argument of 4 bytes with a type tag of its own, 5
            // bytes in all; the 8 bytes reserved for each cover that.
            for (int i = 0; i < p->bytes; ++i)
                s << p->data[i];
            break;
        }
        case hubcommands::SendPluginSpecificMessage: {
            const auto* p = payloadOf<dataSendPluginSpecificMessage>(command);
            s << osc::BeginMessage("/sendPluginSpecificMessage") << source << target << id
              << p->messageType.toUtf8().constData() << p->xmlString.toUtf8().constData();
            break;
        }
        case hubcommands::SendMarker: {
            const auto* p = payloadOf<dataSendMarker>(command);
            s << osc::BeginMessage("/sendMarker") << source << target << id << p->markerString.toUtf8().constData()
              << p->markerType.toUtf8().constData();
            break;
        }
        case hubcommands::PausePlugin:
            s << osc::BeginMessage("/pausePlugin") << source << target << id;
            break;
        case hubcommands::ContinuePlugin:
            s << osc::BeginMessage("/continuePlugin") << source << target << id;
            break;
        case hubcommands::ResetPlugin:
            s << osc::BeginMessage("/resetPlugin") << source << target << id;
            break;
        case hubcommands::ExitPlugin:
            s << osc::BeginMessage("/exitPlugin") << source << target << id;
            break;
        case hubcommands::AskAvailablePlugins:
            // The only request without a message id.
            s << osc::BeginMessage("/askAvailablePlugins") << source << target;
            break;
        default:
            s << osc::BeginMessage("/requestPluginInfo") << source << target << id;
            break;
        }
        s << osc::EndMessage;
        // Taken while the stream still exists; the next line then passes the array on to the
        // caller.
        const int size = static_cast<int>(s.Size());
        *buffer = out.release();
        return size;
    } catch (const std::exception& e) {
        qCritical().noquote() << "Hublink::createOscFromCmd: unable to build the message of a "
                                     + QString::fromLatin1(castName) + ": " + describe(e);
    }
    return -1;
}

// Unpacks database values from the storage location of a configuration message. In
// <ResultStorageLocation>srv;db;usr;pw</ResultStorageLocation> the text is cut to srv, and the
// elements DatabaseName with db, DatabaseUserName with usr and DatabasePassword with pw are added
// directly behind the closing tag. A message without such packed values is returned unchanged with
// true. False means that it mixes both forms or has no end of the closing tag.
bool Hublink::parseInitConfigMessageDatabaseConfig(const QString& input, QString& output)
{
    output = input;
    const QString tag = QStringLiteral("ResultStorageLocation");
    // The names are compared exactly as spelled here, apart from their case. A message in which
    // one of them is missing is no such configuration and passes unchanged.
    if (!input.contains(QLatin1String("IntialConfig"), Qt::CaseInsensitive)
        || !input.contains(tag, Qt::CaseInsensitive)
        || !input.contains(QLatin1String("/ResultStorageLocation"), Qt::CaseInsensitive))
        return true;
    const int p1 = input.indexOf(tag);
    if (p1 < 0)
        return true;
    // The search starts behind the first tag name, so it finds the one in the closing tag; p2 - 1
    // is then the position of its slash.
    const int p2 = input.indexOf(tag, p1 + tag.size(), Qt::CaseInsensitive);
    if (p2 < 1 || p2 - 1 <= p1)
        return true;
    // In the example this cuts out ResultStorageLocation>srv;db;usr;pw< and the removals leave
    // srv;db;usr;pw.
    QString value = input.mid(p1, p2 - 1 - p1);
    value.remove(QLatin1Char('<'));
    value.remove(QLatin1Char('>'));
    value.remove(tag, Qt::CaseInsensitive);
    // A plain location without a semicolon needs no unpacking.
    if (!value.contains(QLatin1Char(';')))
        return true;
    // Separate database elements next to packed values would give two sources for the same
    // setting, so the message is refused. Each of the four names is enough, wherever it appears in
    // the text.
    for (const char* element : {"DatabaseName", "DatabasePort", "DatabaseUserName", "DatabasePassword"})
        if (input.contains(QLatin1String(element), Qt::CaseInsensitive))
            return false;

    const QStringList parts = value.split(QLatin1Char(';'));
    // value returns an empty text for a missing part, so srv;db gives an empty user and password.
    const QString location = parts.value(0).trimmed();
    const QString database = parts.value(1).trimmed();
    const QString user = parts.value(2).trimmed();
    QString password = parts.value(3);
    // Only the first three semicolons separate. The rest belongs to the password and is put
    // together again: srv;db;usr;a;b gives the password a;b.
    for (int i = 4; i < parts.size(); ++i)
        password += QLatin1Char(';') + parts.at(i);
    password = password.trimmed();

    output.replace(value, location);
    // Searched again because the replacement has shortened the text and p2 no longer fits.
    const int closing = output.indexOf(tag, p1 + tag.size(), Qt::CaseInsensitive);
    const int bracket = closing < 0 ? -1 : output.indexOf(QLatin1Char('>'), closing);
    if (bracket < 0) {
        // Puts the original back, so a failed call does not leave a half-changed text.
        output = input;
        return false;
    }
    output.insert(bracket + 1, QStringLiteral("<DatabaseName>") + database + QStringLiteral("</DatabaseName>")
                                   + QStringLiteral("<DatabaseUserName>") + user + QStringLiteral("</DatabaseUserName>")
                                   + QStringLiteral("<DatabasePassword>") + password
                                   + QStringLiteral("</DatabasePassword>"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replies and the queues

char* Hublink::handOut(const QByteArray& bytes, bool terminate)
{
    // Text gets one byte more for its end, binary data does not. An empty binary array still gets
    // one byte of memory.
    const size_t size = static_cast<size_t>(bytes.size()) + (terminate ? 1 : 0);
    char* buffer = new (std::nothrow) char[size == 0 ? 1 : size];
    if (!buffer)
        return nullptr;
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (terminate)
        buffer[bytes.size()] = '\0';
    // A buffer that cannot be listed is deleted again, because freeMemory would refuse to take it
    // back.
    try {
        handedOut.append(buffer);
    } catch (const std::bad_alloc&) {
        delete[] buffer;
        return nullptr;
    }
    return buffer;
}

// Events wait in order of arrival, in one queue for all pairs; pollResult picks out those of the
// pair asked for.
void Hublink::file(quint32 sourceID, quint32 targetID, const QString& text)
{
    pollQueue.append(Event{sourceID, targetID, text});
}

// Hands out the oldest queued event of the pair or, when there is none, takes one step of reading.
// What that step brings in is only queued, so the call returns true with a null result and the
// event comes with a later call. Replies arrive only through these calls, so a client has to keep
// polling. The pair is not checked against the known ones.
bool Hublink::pollResult(unsigned int sourceID, unsigned int targetID, char** result)
{
    if (!result) {
        qCritical().noquote() << "Hublink::pollResult : please provide a valid 'result' pointer!";
        return false;
    }
    *result = nullptr;
    for (int i = 0; i < pollQueue.size(); ++i) {
        const Event& e = pollQueue.at(i);
        if (e.sourceID != sourceID || e.targetID != targetID)
            continue;
        // The text is converted before the event is removed, because e refers to the entry in the
        // queue. If no buffer can be had, the event stays for the next call.
        const QByteArray text = e.text.toUtf8();
        char* buffer = handOut(text, true);
        if (!buffer) {
            qCritical().noquote() << "Hublink::pollResult : unable to allocate " + QString::number(text.size() + 1)
                                         + " bytes.";
            return false;
        }
        pollQueue.removeAt(i);
        *result = buffer;
        return true;
    }
    const int read = readOSCData();
    if (read < 0) {
        qCritical().noquote() << "Hublink::pollResult: reading from network failed.";
        readAndLogSocketErrors();
        return false;
    }
    if (read == 0 && packetReady) {
        // Reset before processing, so a packet that fails to parse is not processed a second time.
        packetReady = false;
        receivedBytes = 0;
        // An empty frame is passed over without an error.
        if (packetLength > 0 && !processPacket(packetBuffer.constData(), static_cast<int>(packetLength)))
            return false;
    }
    return true;
}

// Returns false only when the packet nests too deep and the connection has been dropped. A packet
// that cannot be parsed is logged and skipped with true, because the frame length still shows
// where the next one begins.
bool Hublink::processPacket(const char* data, int size)
{
    try {
        // Checked before the listener's bundle walk, which recurses once per level.
        if (!hubcommands::bundleNestingWithinLimit(data, size)) {
            qCritical().noquote() << QStringLiteral("Hublink::processPacket: a reply nests bundles deeper than %1 "
                                                    "levels. The connection is closed.")
                                         .arg(hubcommands::kMaxBundleDepth);
            // Bytes behind the refused packet belong to the dropped connection and are discarded
            // with it.
            pendingBytes.clear();
            inPacket = false;
            connected = false;
            if (socket)
                socket->abort();
            return false;
        }
        // The listener calls ProcessMessage for each message, also for those inside bundles, so
        // one packet can queue several events. The endpoint argument is left empty because
        // ProcessMessage does not use it.
        osc::OscPacketListener::ProcessPacket(data, size, IpEndpointName());
    } catch (const std::exception& e) {
        qCritical().noquote() << "Hublink::ProcessMessage: error while parsing message: " + describe(e);
    } catch (...) {
        qCritical().noquote() << "Hublink::ProcessMessage: error while parsing message: ";
    }
    return true;
}

// Chooses the handler by the exact address; patterns are not expanded. Exceptions end here,
// message by message, so a faulty message in a bundle does not keep the listener from the ones
// after it.
void Hublink::ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName&)
{
    const char* address = message.AddressPattern();
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        if (std::strcmp(address, "/acknowledge") == 0)
            processAcknowledge(args);
        else if (std::strcmp(address, "/waitABit") == 0)
            processWaitABit(args);
        else if (std::strcmp(address, "/error") == 0)
            processError(args);
        else if (std::strcmp(address, "/keepalive") == 0)
            processKeepAlive(args);
        else if (std::strcmp(address, "/answerGetResultString") == 0)
            processAnswerGetResultString(args);
        else if (std::strcmp(address, "/answerGetResultBinary") == 0)
            processAnswerGetResultBinary(message);
        else if (std::strcmp(address, "/requestExit") == 0)
            processRequestExitPlugin(args);
        else
            qCritical().noquote() << "Hublink::ProcessMessage: UNKNOWN COMMAND : " + QString::fromUtf8(address);
    } catch (const std::exception& e) {
        qCritical().noquote() << "Hublink::ProcessMessage: error while parsing message: " + QString::fromUtf8(address)
                                     + ": " + describe(e);
    } catch (...) {
        qCritical().noquote() << "Hublink::ProcessMessage: error while parsing message: " + QString::fromUtf8(address);
    }
}

// Queues the acknowledged text as an event. The message id has to be read because it lies before
// the text, but it is not passed on, so the client sees only the text.
void Hublink::processAcknowledge(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0;
    osc::int64 id = 0;
    const char* text = "";
    try {
        // Each step throws when the argument is missing or of another type, and EndMessage throws
        // when arguments are left over. The variables start with defaults, so the log shows what
        // had been read up to then.
        args >> source >> target >> id >> text >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processAcknowledge: Error in /acknowledge. sourceID = %1, "
                                                "targetID = %2, ackString = %3, error = %4")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(QString::fromUtf8(text), describe(e));
        return;
    }
    file(static_cast<quint32>(source), static_cast<quint32>(target), "acknowledge:" + QString::fromUtf8(text));
}

void Hublink::processWaitABit(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0, seconds = 0;
    try {
        args >> source >> target >> seconds >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processWaitABit: Error in /waitABit. sourceID = %1, "
                                                "targetID = %2, second = %3, error = %4")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(seconds)
                                     .arg(describe(e));
        return;
    }
    try {
        // For 7 seconds the client gets waitabit:7. The number is only reported; nothing here
        // delays later requests.
        file(static_cast<quint32>(source), static_cast<quint32>(target), "waitabit:" + QString::number(seconds));
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::processWaitABit: unable to allocate enough memory.";
    }
}

void Hublink::processError(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0;
    const char* text = "";
    try {
        args >> source >> target >> text >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processError: Error in /error. sourceID = %1, targetID = %2, "
                                                "errorMessage = %3, error: %4")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(QString::fromUtf8(text), describe(e));
        return;
    }
    file(static_cast<quint32>(source), static_cast<quint32>(target), "error:" + QString::fromUtf8(text));
}

// Checks the form of the message and queues nothing, so a client never sees a keep-alive as an
// event.
void Hublink::processKeepAlive(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0;
    try {
        args >> source >> target >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processKeepAlive: Error in /keepalive. sourceID = %1, "
                                                "targetID = %2, error = %3")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(describe(e));
    }
}

// Stores the text in stringResults and queues a separate event named string. The two are
// independent: polling the event does not take the result, and reading the result does not remove
// the event.
void Hublink::processAnswerGetResultString(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0;
    const char* text = "";
    try {
        args >> source >> target >> text >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processAnswerGetResultString: Error in /answerGetResultString. "
                                                "sourceID = %1, targetID = %2, resultString = %3, error = %4")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(QString::fromUtf8(text), describe(e));
        return;
    }
    // An empty result is dropped without an event.
    if (*text == '\0')
        return;
    // Tested before the append, so the flag is set by the 101st result. That result is still
    // stored; the flag only stops further sendData calls.
    if (stringResults.size() >= kResultLimit)
        stringResultsFull = true;
    stringResults.append(Event{static_cast<quint32>(source), static_cast<quint32>(target), QString::fromUtf8(text)});
    file(static_cast<quint32>(source), static_cast<quint32>(target), QStringLiteral("string"));
}

// Collects the data bytes, one char argument each, and queues them like a string result. Nothing
// is stored until the whole message has been read, so a faulty one leaves no partial result.
void Hublink::processAnswerGetResultBinary(const osc::ReceivedMessage& message)
{
    osc::int32 source = 0, target = 0, count = 0;
    QByteArray bytes;
    // Shows at most the first 64 bytes read so far, to keep the log line short.
    auto logError = [&](const QString& error) {
        qCritical().noquote() << QStringLiteral("Hublink::processAnswerGetResultBinary: Error in /answerGetResultBinary. "
                                                "sourceID = %1, targetID = %2, bytes = %3, data = %4,error = %5")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(count)
                                     .arg(QString::fromLatin1(bytes.left(64).toHex(' ')), error);
    };
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        args >> source >> target >> count;
        // A result without data is dropped without an event, like an empty string result.
        if (count == 0)
            return;
        // The count is checked against the arguments there are before anything is allocated; a
        // short message is read up to its missing argument.
        if (count < 0) {
            logError(QStringLiteral("invalid byte count"));
            return;
        }
        // Source, target and count are the first 3 arguments. A message with 5 arguments and a
        // count of 2 has all its bytes, so the space is reserved; with a larger count nothing is
        // reserved ahead.
        if (static_cast<qint64>(count) <= static_cast<qint64>(message.ArgumentCount()) - 3)
            bytes.reserve(count);
        // Throws at the first argument that is missing or not a char, so a count that is too large
        // ends the loop early.
        while (bytes.size() < count) {
            char c = 0;
            args >> c;
            bytes.append(c);
        }
        // Throws when more bytes follow than the count announced.
        args >> osc::EndMessage;
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::processAnswerGetResultBinary: unable to allocate enough memory.";
        return;
    } catch (const std::exception& e) {
        logError(describe(e));
        return;
    }
    try {
        if (binaryResults.size() >= kResultLimit)
            binaryResultsFull = true;
        binaryResults.append(BinaryResult{static_cast<quint32>(source), static_cast<quint32>(target), bytes});
        file(static_cast<quint32>(source), static_cast<quint32>(target), QStringLiteral("binary"));
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::processAnswerGetResultBinary: unable to allocate enough memory.";
    }
}

// Only passes the wish on as an event. The pair stays known until the client calls exitPlugin.
void Hublink::processRequestExitPlugin(osc::ReceivedMessageArgumentStream& args)
{
    osc::int32 source = 0, target = 0;
    try {
        args >> source >> target >> osc::EndMessage;
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Hublink::processRequestExitPlugin: Error in /requestExit. sourceID = %1, "
                                                "targetID = %2,error = %3")
                                     .arg(static_cast<quint32>(source))
                                     .arg(static_cast<quint32>(target))
                                     .arg(describe(e));
        return;
    }
    try {
        file(static_cast<quint32>(source), static_cast<quint32>(target), QStringLiteral("requestExit"));
    } catch (const std::bad_alloc&) {
        qCritical().noquote() << "Hublink::processRequestExitPlugin: unable to allocate enough memory.";
    }
}

// Hands out the oldest string result of the pair. An unknown pair or an entirely empty queue gives
// true with a null result; when only other pairs have results waiting, it returns false. It reads
// nothing from the network, so results have to be brought in by pollResult first.
bool Hublink::readResultString(unsigned int sourceID, unsigned int targetID, char** result)
{
    if (!result) {
        qCritical().noquote() << "Hublink::readResultString : please provide a valid 'result' pointer!";
        return false;
    }
    *result = nullptr;
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return true;
    if (stringResults.isEmpty())
        return true;
    // The size is tested before this call removes its result. From 101 waiting results, the first
    // call leaves 100 and the second 99, and only the third finds fewer than 100 and lets sendData
    // go on.
    if (stringResults.size() < kResultLimit)
        stringResultsFull = false;
    for (int i = 0; i < stringResults.size(); ++i) {
        if (stringResults.at(i).sourceID != sourceID || stringResults.at(i).targetID != targetID)
            continue;
        char* buffer = handOut(stringResults.at(i).text.toUtf8(), true);
        if (!buffer) {
            qCritical().noquote() << "Hublink::readResultString : unable to allocate enough memory.";
            return false;
        }
        // Removed only after the buffer exists, so a failed allocation loses no result.
        stringResults.removeAt(i);
        *result = buffer;
        return true;
    }
    qCritical().noquote() << "Hublink::readResultString : there is nothing to read.";
    return false;
}

// Works like readResultString on the binary queue and its own flag. byteCount is 0 unless data is
// handed out.
bool Hublink::readResultBinary(unsigned int sourceID, unsigned int targetID, unsigned int& byteCount, char** data)
{
    byteCount = 0;
    if (!data) {
        qCritical().noquote() << "Hublink::readResultBinary : please provide a valid 'data' pointer!";
        return false;
    }
    *data = nullptr;
    if (!checkIfPluginIsKnownByMe(sourceID, targetID))
        return true;
    if (binaryResults.isEmpty())
        return true;
    if (binaryResults.size() < kResultLimit)
        binaryResultsFull = false;
    for (int i = 0; i < binaryResults.size(); ++i) {
        const BinaryResult& r = binaryResults.at(i);
        if (r.sourceID != sourceID || r.targetID != targetID)
            continue;
        // No end mark is added, since the bytes may contain zeros; the caller has to go by
        // byteCount.
        char* buffer = handOut(r.data, false);
        if (!buffer) {
            qCritical().noquote() << "Hublink::readResultBinary : unable to allocate enough memory.";
            return false;
        }
        // Read before the removal, because r refers to the entry that removeAt deletes.
        byteCount = static_cast<unsigned int>(r.data.size());
        binaryResults.removeAt(i);
        *data = buffer;
        return true;
    }
    qCritical().noquote() << "Hublink::readResultBinary : there is nothing to read.";
    return false;
}

// Takes back a buffer from handOut. The address is looked up first, so a pointer that is not
// listed, such as one from another object, is refused and not deleted. Null counts as success.
bool Hublink::freeMemory(void* memory)
{
    if (!memory)
        return true;
    const int index = handedOut.indexOf(memory);
    if (index < 0) {
        qCritical().noquote() << "Hublink::freeMemory : the supplied pointer is a memory address, which were allocated "
                                 "not by this DLL.";
        return false;
    }
    handedOut.removeAt(index);
    // The cast restores the type with which handOut allocated the array, as delete[] requires.
    delete[] static_cast<char*>(memory);
    return true;
}
