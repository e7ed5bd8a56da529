/*
 * Turns the messages cut by the reader thread into calls on the concrete worker and writes the
 * answers to standard output. Queued signals bring every message into the thread of this object,
 * where a table picks the parser and handler for a configuration message and a chain of checks
 * lets a data block through to sig_sendData. Acknowledgements close the circle: with data from
 * outside they become records, while in self-loading mode the acknowledgement of a block fetches
 * the next one from the EEG loader until the data end. The flag isBeingExited, read by the message
 * slots and record writers, silences the worker once the end is reached.
 */
#include <pluginbase/PluginBase.h>

#include <pluginbase/PluginCommunication.h>
#include <pluginbase/PluginEEGLoader.h>

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <csignal>
#include <cstdio>
#include <functional>
#include <new>

namespace {

// Local wall-clock time as text for the last-command and last-acknowledge fields; nothing here
// parses it back.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

// Boost's extended ISO form puts a T between date and time; replacing it gives the form used for
// begin times, so 2026-01-01T00:04:10 becomes 2026-01-01 00:04:10.
QString timeText(const boost::posix_time::ptime& t)
{
    return QString::fromStdString(boost::posix_time::to_iso_extended_string(t)).replace(QLatin1Char('T'),
                                                                                         QLatin1Char(' '));
}

// sendBinaryResult spells the same separator out as a byte literal, so a change here has to be
// made there too.
const QString kSeparator = QStringLiteral(";-;");

} // namespace

// A constructor cannot return a failure, so a wrong argument list only leaves idsValid false and
// init refuses to go on. The list holds the program name as well, hence the size of 3 for two ids.
PluginBase::PluginBase(const QStringList& arguments)
    : QObject(nullptr), statusText(QStringLiteral("Starting")), lastCommand(QStringLiteral("StartupPlugin")),
      lastCommandTime(now())
{
    bool sourceOk = false;
    bool targetOk = false;
    // toInt clears its flag for text that is not wholly a number and for values outside the int
    // range, so "12a" is refused like a missing argument. If either id is bad both are set back to
    // 0, which leaves no half-valid pair.
    if (arguments.size() == 3) {
        sourceID = arguments.at(1).toInt(&sourceOk, 10);
        targetID = arguments.at(2).toInt(&targetOk, 10);
    }
    if (!sourceOk || !targetOk) {
        sourceID = 0;
        targetID = 0;
        qCritical() << "unknownError: PluginBase: error - expected number of command line parameters is 2.";
        return;
    }
    idsValid = true;
}

// The reader must be joined before its object is deleted, because Qt aborts the process when a
// QThread is destroyed while still running. This also cleans up after an init that failed halfway,
// since both pointers may be null here.
PluginBase::~PluginBase()
{
    statusText = QStringLiteral("Finished");
    delete eegLoader;
    eegLoader = nullptr;
    stopCommunicationThread();
    delete communicationThread;
    communicationThread = nullptr;
}

// Connections made from SIGNAL and SLOT strings are resolved at run time, so a misspelt signature
// compiles and shows up only through this result and its log line.
bool PluginBase::connectChecked(const QObject* sender, const char* signal, const QObject* receiver,
                                const char* method, Qt::ConnectionType type)
{
    if (QObject::connect(sender, signal, receiver, method, type))
        return true;
    qCritical() << "PluginBase - connecting" << signal << "to" << method << "failed.";
    return false;
}

// Can be called before the output channel is open or while the worker exits: the text then reaches
// the log, and no record is written.
void PluginBase::reportError(const QString& text)
{
    qCritical().noquote() << text;
    slot_SendError(text);
}

// Each step returns at its first failure and leaves what it has created to the destructor. The
// reader thread already runs while the later steps are carried out, but its signals are queued, so
// no message is handled before control returns to the event loop and the channel and loader exist.
bool PluginBase::init()
{
    if (!idsValid) {
        qCritical() << "unknownError: PluginBase::init() : the worker was started without its two ids.";
        return false;
    }
    // A vanished reader of standard output makes writes fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    if (createCommunicationThread() != 0) {
        qCritical() << "unknownError: PluginBase::init() : unable to create communication thread.";
        return false;
    }
    // Unbuffered keeps QFile from holding back part of a record, and DontCloseHandle leaves the
    // process's stdout open when outputChannel is closed or destroyed. Failures up to and
    // including this one can only be logged, as there is no channel to write them to.
    if (!outputChannel.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : opening the output channel failed."));
        return false;
    }
    eegLoader = new (std::nothrow) PluginEEGLoader();
    if (!eegLoader) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : Unable to allocate PluginEEGLoader."));
        return false;
    }
    if (!eegLoader->init()) {
        reportError(
            QStringLiteral("unknownError: PluginBase::init() : Initialization of PluginEEGLoader returned with error."));
        return false;
    }
    if (!eegLoader->reset()) {
        reportError(QStringLiteral("unknownError: PluginBase::init() : Reset of PluginEEGLoader returned with error."));
        return false;
    }
    return true;
}

// Returns 0 with the reader running, or -1. A failed connection stops the thread from being
// started at all, so a worker that could not hear, say, the exit command never begins to read.
int PluginBase::createCommunicationThread()
{
    communicationThread = new (std::nothrow) PluginCommunication(nullptr);
    if (!communicationThread) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : unable to create communication thread."));
        return -1;
    }
    // A queued connection copies its arguments into an event and needs their types registered by
    // name; without this the connection for sig_sendData would depend on the type being registered
    // elsewhere.
    qRegisterMetaType<QList<int>>("QList<int>");
    communicationThread->setObjectName(QStringLiteral("PluginCommunication"));
    // A QThread object belongs to the thread that created it, so its slots would run there; moved
    // into itself, they run in the reader thread's own event loop and a wait for input does not
    // block this thread.
    communicationThread->moveToThread(communicationThread);

    // Connected before the thread starts, so that no early message is lost.
    const PluginCommunication* c = communicationThread;
    const Qt::ConnectionType q = Qt::QueuedConnection;
    bool ok = true;
    // The &= evaluates the right-hand side even after a failure, so every broken connection gets
    // its own log line before the function gives up.
    ok &= connectChecked(c, SIGNAL(sig_pluginSpecificMessage(QString, QString)), this,
                         SLOT(slot_pluginSpecificMessage(QString, QString)), q);
    ok &= connectChecked(c, SIGNAL(sig_sendData(QString, QList<int>, QByteArray)), this,
                         SLOT(slot_sendData(QString, QList<int>, QByteArray)), q);
    ok &= connectChecked(c, SIGNAL(sig_exitPlugin()), this, SLOT(slot_exitPlugin()), q);
    ok &= connectChecked(c, SIGNAL(sig_pausePlugin()), this, SLOT(slot_pausePlugin()), q);
    ok &= connectChecked(c, SIGNAL(sig_continuePlugin()), this, SLOT(slot_continuePlugin()), q);
    ok &= connectChecked(c, SIGNAL(sig_error(QString)), this, SLOT(slot_SendError(QString)), q);
    ok &= connectChecked(c, SIGNAL(sig_requestPluginInfo()), this, SLOT(slot_requestPluginInfo()), q);
    if (!ok) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : unable to connect signals between threads."));
        return -1;
    }

    communicationThread->start(QThread::InheritPriority);
    if (!communicationThread->isRunning()) {
        reportError(QStringLiteral(
            "unknownError: PluginBase::createCommunicationThread() : communication thread is not running."));
        return -1;
    }
    return 0;
}

void PluginBase::stopCommunicationThread()
{
    // The order matters: quit only ends the event loop, which cannot act on it while a slot is
    // still waiting for input, so stopReading has to free that slot first or wait would block. A
    // second call finds the thread no longer running and does nothing.
    if (communicationThread && communicationThread->isRunning()) {
        communicationThread->stopReading();
        communicationThread->quit();
        communicationThread->wait();
    }
}

namespace {

// The configuration flag that must be on for a message to be carried out: isGUIEnabled or
// isDatabaseStorageEnabled, or none.
enum class Switch { None, GUI, DatabaseStorage };
// Whether the dispatcher itself acknowledges the message. None leaves that to the concrete
// worker's own acknowledgement signal, which also reaches slot_pluginConfigured; the dispatcher's
// direct call to slot_SendAcknowledge does not, and so never sets isConfigured.
enum class Ack { None, Yes, WhileAcknowledgeIsFinished };

// One row of the dispatch table. A row whose switch is not None needs a warning text, because that
// pointer is logged when the switch is off.
struct MessageKind
{
    const char* messageType;
    QStringList keywords;
    Qt::CaseSensitivity keywordCase;
    Switch requires;
    const char* failureText; // logged when the handler's result is below 0; null: result not used
    const char* warning;     // logged when the switch is off
    Ack ack;
};

const char* const kGuiWarning =
    "PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.";
const char* const kStorageWarning =
    "PluginBase::slot_pluginSpecificMessage - as isDatabaseStorageEnabled flag set to false message gets ignored.";

// The position of a row is its meaning: slot_pluginSpecificMessage switches over the index, so a
// row inserted or moved here needs its case numbers changed to match. The first two rows share the
// message type and differ only by keyword, and the first accepts two spellings of its keyword.
const QList<MessageKind>& messageKinds()
{
    static const QList<MessageKind> kinds{
        {"pluginConfig", {QStringLiteral("InitialConfig"), QStringLiteral("IntialConfig")}, Qt::CaseSensitive,
         Switch::None, "unknownError: PluginBase::slot_pluginSpecificMessage : unable to initialize the plugin. Message type: ",
         nullptr, Ack::None},
        {"pluginConfig", {QStringLiteral("ChannelSelector")}, Qt::CaseSensitive, Switch::None,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to perform channel selection. Message type: ",
         nullptr, Ack::None},
        {"pluginWindowConfig", {QStringLiteral("WindowConfig")}, Qt::CaseSensitive, Switch::GUI,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure gui window of the plugin. Message type: ",
         "PluginBase::pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored.", Ack::Yes},
        {"pluginHideWindowConfig", {QStringLiteral("HideWindowConfig")}, Qt::CaseInsensitive, Switch::GUI,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure gui window of the plugin. Message type: ",
         kGuiWarning, Ack::Yes},
        {"pluginBeginTimeConfig", {QStringLiteral("BeginTimeConfig")}, Qt::CaseSensitive, Switch::None,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to reconfigure the begin time of the plugin. Message type: ",
         nullptr, Ack::Yes},
        {"pluginShowResults", {QStringLiteral("ShowResults")}, Qt::CaseSensitive, Switch::None, nullptr, nullptr,
         Ack::Yes},
        {"pluginIsFinished", {QStringLiteral("IsFinished")}, Qt::CaseInsensitive, Switch::GUI, nullptr, kGuiWarning,
         Ack::WhileAcknowledgeIsFinished},
        {"pluginDatabaseIsRecovered", {QStringLiteral("DatabaseIsRecovered")}, Qt::CaseInsensitive,
         Switch::DatabaseStorage, nullptr, kStorageWarning, Ack::Yes},
        {"pluginAnalysisTimeRangeConfig", {QStringLiteral("AnalysisTimeRangeConfig")}, Qt::CaseInsensitive,
         Switch::DatabaseStorage,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure a new analysis time range. Message type: ",
         "PluginBase::slot_pluginSpecificMessage - as isDatabaseStorageEnabled flag set to false "
         "AnalysisTimeRangeConfig message gets ignored.",
         Ack::Yes},
        {"pluginSelectMarker", {QStringLiteral("SelectMarker")}, Qt::CaseInsensitive, Switch::GUI,
         "unknownError: PluginBase::slot_pluginSpecificMessage : unable to select marker. Message type: ",
         kGuiWarning, Ack::Yes},
    };
    return kinds;
}

} // namespace

// Finds the table row, parses the text into xmlParser, runs the handler that reads it from there,
// then acknowledges. Returns 0 also for a message ignored because its switch is off, and -1 for an
// unknown message, a parse error or a failed handler; none of these failures is acknowledged here.
int PluginBase::slot_pluginSpecificMessage(QString messageType, QString xmlString)
{
    // While exiting, reportError only logs, so the sender gets neither an error record nor an
    // acknowledgement.
    if (isBeingExited) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : plugin is being "
                                   "exited. Please do not send any more request to this plugin."));
        return -1;
    }

    const QList<MessageKind>& kinds = messageKinds();
    int row = -1;
    for (int i = 0; i < kinds.size() && row < 0; ++i) {
        if (messageType.compare(QLatin1String(kinds[i].messageType), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& keyword : kinds[i].keywords) {
            // With the prefix in front, a longer keyword does not match a shorter one: for a
            // prefix X, XHideWindowConfig does not contain XWindowConfig. The type must match as
            // well, whatever its case, and the first matching row ends the search.
            if (xmlString.contains(messagePrefix + keyword, kinds[i].keywordCase)) {
                row = i;
                break;
            }
        }
    }
    if (row < 0) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : received unknown "
                                   "plugin specific message. Message type: ")
                    + messageType);
        return -1;
    }
    const MessageKind& kind = kinds[row];

    const bool switchOff = (kind.requires == Switch::GUI && !xmlParser.isGUIEnabled)
                           || (kind.requires == Switch::DatabaseStorage && !xmlParser.isDatabaseStorageEnabled);
    // An ignored message is neither parsed nor handled, so the configuration record keeps its old
    // values, but it still runs on to the acknowledgement below, and a sender waiting for one is
    // not held up.
    if (switchOff) {
        qWarning().noquote() << kind.warning;
    } else {
        QString error;
        int parsed = -1;
        // Only stored here and called after the parse result is checked, so that a handler never
        // runs on a message that failed to parse.
        std::function<int()> handler;
        switch (row) {
        case 0:
            parsed = xmlParser.parseInitialConfigBase(xmlString, error);
            handler = [this] { return initPlugin(); };
            break;
        case 1:
            parsed = xmlParser.parseChannelSelector(xmlString, error);
            handler = [this] { return configureChannelSelector(); };
            break;
        case 2:
            parsed = xmlParser.parseWindowConfig(xmlString, error);
            handler = [this] { return configureWindow(); };
            break;
        case 3:
            parsed = xmlParser.parseHideWindowConfig(xmlString, error);
            handler = [this] { return configureHideWindow(); };
            break;
        case 4:
            parsed = xmlParser.parseBeginTimeConfig(xmlString, error);
            handler = [this] { return configureBeginTime(); };
            break;
        case 5:
            parsed = xmlParser.parseShowResults(xmlString, error);
            // The comma expression gives the void handlers a result of 0, which lets them share
            // the handler type with those that can fail.
            handler = [this] { return showResults(), 0; };
            break;
        case 6:
            parsed = xmlParser.parseIsFinished(xmlString, error);
            handler = [this] { return handleIsFinished(), 0; };
            break;
        case 7:
            parsed = xmlParser.parseDatabaseIsRecovered(xmlString, error);
            handler = [this] { return handleDatabaseIsRecovered(), 0; };
            break;
        case 8:
            parsed = xmlParser.parseAnalysisTimeRangeConfig(xmlString, error);
            handler = [this] { return configureAnalysisTimeRange(); };
            break;
        default:
            parsed = xmlParser.parseSelectMarker(xmlString, error);
            handler = [this] { return selectMarker(); };
            break;
        }
        if (parsed != 0) {
            const QString keyword = row == 0 ? QStringLiteral("InitialConfig") : kind.keywords.first();
            reportError(QStringLiteral("unknownError: PluginBase::slot_pluginSpecificMessage : unable to parse a "
                                       "plugin specific message '")
                        + messagePrefix + keyword + QStringLiteral("'. Error message: ") + error);
            return -1;
        }
        const int result = handler();
        // Unlike a parse error, a failed handler is only logged at this point; no error record is
        // written here.
        if (kind.failureText && result < 0) {
            qCritical().noquote() << QLatin1String(kind.failureText) + messageType;
            return -1;
        }
    }

    // acknowledgeIsFinished is read after the handler has run, so a value the handler sets counts
    // for this very message.
    if (kind.ack == Ack::Yes || (kind.ack == Ack::WhileAcknowledgeIsFinished && acknowledgeIsFinished))
        slot_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    return 0;
}

// Looks at the text alone, always case-sensitively; messageType serves only the error message. The
// keyword list is separate from the dispatch table, so a new message kind has to be entered in
// both.
int PluginBase::isKnownMessageType(const QString& messageType, const QString& xmlString)
{
    static const char* const keywords[] = {"InitialConfig", "IntialConfig", "ChannelSelector", "WindowConfig",
                                           "HideWindowConfig", "BeginTimeConfig", "ShowResults", "IsFinished",
                                           "DatabaseIsRecovered", "AnalysisTimeRangeConfig", "SelectMarker"};
    for (const char* keyword : keywords)
        if (xmlString.contains(messagePrefix + QLatin1String(keyword), Qt::CaseSensitive))
            return 0;
    reportError(QStringLiteral("unknownError: PluginBase::isKnownMessageType : received unknown plugin specific "
                               "message. Message type: ")
                + messageType);
    return -1;
}

// Checks one block and passes it on as samples x channels. Nothing is acknowledged here, even on
// success: the acknowledgement comes later through slot_SendAcknowledge. A refused block gives an
// error record, except while exiting, and does not count in receivedDataBytes.
int PluginBase::slot_sendData(QString dataType, QList<int> dimensions, QByteArray data)
{
    if (isBeingExited) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : plugin is being exited. Please do "
                                   "not send any more data to this plugin.")
                    + dataType);
        return -1;
    }
    statusText = QStringLiteral("Calculating");
    lastCommand = QStringLiteral("SendData");
    lastCommandTime = now();

    // Gives the processor time to start: 100 polls of 100 ms, at most about 10 s. Both values are
    // atomic so that a store from another thread is seen. The sleep does not run this thread's
    // event loop, so slots queued to it wait until the loop ends.
    for (int i = 0; i < 100 && (processorHandle.load() == nullptr || !isConfigured.load()); ++i)
        QThread::msleep(100);
    if (processorHandle.load() == nullptr || !isConfigured.load()) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : please call 'initPlugin' before "
                                   "sending any other command.")
                    + dataType);
        return -1;
    }
    if (isAnotherInstanceRunning) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : It seems that another instance of "
                                   "the same plugin type is already processing the same recording. "));
        return -1;
    }
    // In self-loading mode the blocks come from eegLoader in their own order, and a block from
    // outside would be mixed in between them.
    if (!xmlParser.eegDataTransferFromOutside) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : The plugin is configured to load "
                                   "the EEG data on its own. Sending EEG data over the interface is therefore "
                                   "invalid. "));
        return -1;
    }
    if (dataType != QLatin1String("float")) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : Plugin expects 'float' data. "
                                   "Received invalid data type: ")
                    + dataType);
        return -1;
    }
    if (dimensions.size() != 2) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : Plugin expects a 2-dimensional "
                                   "data array. Received invalid number of dimensions: ")
                    + QString::number(dimensions.size()));
        return -1;
    }
    if (dimensions.at(0) < 1) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : Plugin received an invalid "
                                   "dimension data. Number of first dimension: ")
                    + QString::number(dimensions.at(0)));
        return -1;
    }
    // Stored before the check, so it also holds the channel count of a block refused for that
    // count.
    lastSecondDimension = dimensions.at(1);
    if (dimensions.at(1) < 1) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : Plugin received an invalid "
                                   "dimension data. Number of second dimension: ")
                    + QString::number(dimensions.at(1)));
        return -1;
    }
    // Four bytes per float: 51757 samples of 2 channels are 103514 values in 414056 bytes. The
    // product is taken in 64 bits, since two large int dimensions could overflow 32 bits and
    // happen to match a small block.
    if (qint64(data.size()) / 4 != qint64(dimensions.at(0)) * qint64(dimensions.at(1))) {
        reportError(QStringLiteral("unknownError: PluginBase::slot_sendData : Plugin received invalid number of "
                                   "data. Size of array does not correspond to 'bytes' and 'dataType' parameters."));
        return -1;
    }
    emit sig_sendData(dimensions.at(0), dimensions.at(1), data);
    receivedDataBytes += data.size();
    return 0;
}

// Has two roles. With data from outside, or for a command other than sendData, it writes a record
// such as 3;-;7;-;0;-;sendDataAck;-; for ids 3 and 7 and counter 0. In self-loading mode a
// sendData acknowledgement writes no such record but asks the loader for the next block, which
// keeps the calculation going block by block.
void PluginBase::slot_SendAcknowledge(QString command)
{
    if (isBeingExited)
        return;
    if (xmlParser.eegDataTransferFromOutside || command.compare(QLatin1String("sendData"), Qt::CaseInsensitive) != 0) {
        lastAcknowledge = command + QStringLiteral("Ack");
        lastAcknowledgeTime = now();
        writeRecord({QString::number(recordCounter), lastAcknowledge});
        return;
    }
    if (!eegLoader) {
        reportError(QStringLiteral("fileReadingError: PluginBase::slot_SendAcknowledge : EEG dataloading was "
                                   "unable to load the next data block."));
        return;
    }

    // Must be read before loadNextDataChunk, which moves the loader on to the following block.
    // With 250-s blocks the second acknowledgement gives begin + 500 s, hence calculatedSeconds =
    // 500. While either time is unset the difference would be no usable number, so the old value
    // stays.
    const boost::posix_time::ptime next = eegLoader->acknowledgedEnd();
    const boost::posix_time::ptime start = eegLoader->dataSetBegin;
    if (!next.is_special() && !start.is_special())
        calculatedSeconds = double((next - start).total_microseconds()) / 1e6;

    const int result = eegLoader->loadNextDataChunk();
    if (result < 0) {
        reportError(QStringLiteral("fileReadingError: PluginBase::slot_SendAcknowledge : EEG dataloading was "
                                   "unable to load the next data block."));
    } else if (result == 1) {
        // The flag has to come last: handleIsFinished may still write results, and requestExit
        // writes its record only while isBeingExited is false. From then on further records are
        // held back and incoming messages are refused.
        handleIsFinished();
        requestExit();
        isBeingExited = true;
        QString endText;
        if (!start.is_special())
            endText = timeText(start + boost::posix_time::microseconds(qint64(calculatedSeconds * 1e6 + 0.5)));
        qInfo().noquote() << QStringLiteral("PluginBase::slot_SendAcknowledge - reached the end of file, therefore "
                                            "request exit plugin. - calculatedSeconds = ")
                                 + QString::number(calculatedSeconds) + QStringLiteral("; calculatedEndString = ")
                                 + endText;
    }
}

// Opens the gate that slot_sendData waits at. Only the acknowledgement of a configuration message
// counts; other commands leave the connection in place for a later one.
void PluginBase::slot_pluginConfigured(QString command)
{
    if (command.compare(QLatin1String("pluginSpecificMessage"), Qt::CaseInsensitive) != 0)
        return;
    // Runs once per sender: only this slot is disconnected, so slot_SendAcknowledge still receives
    // the later acknowledgements. sender() is null when the slot is called directly and not
    // through a signal.
    if (sender())
        QObject::disconnect(sender(), SIGNAL(sig_SendAcknowledge(QString)), this,
                            SLOT(slot_pluginConfigured(QString)));
    isConfigured = true;
}

// isBeingExited stays false here, so results and errors can still be written after the exit
// request.
void PluginBase::slot_pluginEEGLoaderRequestExit()
{
    qInfo() << "PluginBase::slot_pluginEEGLoaderRequestExit() - plugin exits.";
    requestExit();
}

void PluginBase::slot_statusChange(QString status)
{
    statusText = status;
}

// Output records.

void PluginBase::writeBytes(const QByteArray& bytes)
{
    // Before init has opened the channel the bytes are dropped silently, which is what lets
    // reportError be used during start-up.
    if (!outputChannel.isOpen())
        return;
    outputChannel.write(bytes);
    outputChannel.flush();
}

// Does not look at isBeingExited; the callers do. With ids 3 and 7 the single field RequestExit
// gives 3;-;7;-;RequestExit;-;.
void PluginBase::writeRecord(const QStringList& fields)
{
    QString record = QString::number(sourceID) + kSeparator + QString::number(targetID) + kSeparator;
    for (const QString& field : fields)
        record += field + kSeparator;
    QByteArray bytes = record.toUtf8();
    // The record ends at the first zero byte; whatever follows it, the closing separator included,
    // is not sent.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    writeBytes(bytes);
}

// Logs in every state but writes the record only while the worker is not exiting. Error records
// carry no record counter, unlike acknowledgements and results.
void PluginBase::slot_SendError(QString message)
{
    qCritical().noquote() << message;
    if (!isBeingExited)
        writeRecord({QStringLiteral("Error: ") + message});
}

void PluginBase::requestExit()
{
    if (isBeingExited)
        return;
    qInfo() << "PluginBase::requestExit is called. Run Noctiscan before requesting exit from Distributor.";
    writeRecord({QStringLiteral("RequestExit")});
}

void PluginBase::slot_requestPluginInfo()
{
    if (isBeingExited)
        return;
    QString xml;
    // On failure requestPluginInfo has already written the error record, so only a log line is
    // added.
    if (requestPluginInfo(xml) != 0) {
        qCritical() << "unknownError: PluginBase::slot_requestPluginInfo() : unable to obtain plugin info.";
        return;
    }
    writeRecord({QString::number(recordCounter), xml});
}

int PluginBase::requestPluginInfo(QString& xml)
{
    // Built in a local string and copied out at the end, so xml keeps its old content when the
    // writer fails.
    QString document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("getResult"));
    writer.writeAttribute(QStringLiteral("plugin"), messagePrefix);
    writer.writeStartElement(QStringLiteral("PluginInfo"));
    writer.writeTextElement(QStringLiteral("Version"), QStringLiteral(VX_VERSION_TEXT "-" VX_BUILD_ID_TEXT));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) {
        reportError(QStringLiteral("unknownError: PluginBase::requestPluginInfo - generating plugin info xml failed."));
        return -1;
    }
    xml = document;
    return 0;
}

// Marker, go-to and result messages share one form: the text goes out unchanged behind the ids and
// the record counter, and is dropped without a log line while exiting.
void PluginBase::slot_sendMarker(QString message)
{
    if (!isBeingExited)
        writeRecord({QString::number(recordCounter), message});
}

void PluginBase::slot_sendGoTo(QString message)
{
    if (!isBeingExited)
        writeRecord({QString::number(recordCounter), message});
}

void PluginBase::slot_sendResultInfo(QString message)
{
    if (!isBeingExited)
        writeRecord({QString::number(recordCounter), message});
}

// Put together as bytes, without writeRecord, because the form differs: the record ends in
// EndResult with no separator after it. The length field counts Base64 characters, not raw bytes,
// so a 10-byte result is announced as 16. An empty result still gives a record, with length 0.
void PluginBase::sendBinaryResult(QByteArray result)
{
    if (isBeingExited)
        return;
    const QByteArray base64 = result.toBase64();
    QByteArray record;
    // The extra 64 bytes are room for the ids, the counter and the fixed words, so that a large
    // result is normally not copied again while the record grows; a longer header would only cost
    // a reallocation.
    record.reserve(base64.size() + 64);
    record += QByteArray::number(sourceID) + ";-;" + QByteArray::number(targetID) + ";-;"
              + QByteArray::number(recordCounter) + ";-;BinaryResult;-;" + QByteArray::number(base64.size())
              + ";-;";
    record += base64;
    record += ";-;EndResult";
    writeBytes(record);
}
