#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

// The worker's standard-input reader: a thread of its own that waits on standard input, cuts
// what arrives into ";-;" messages (a message may arrive in any number of reads, and one read
// may hold many messages) and hands each whole message on as a signal, in input order.
// The object lives in its own thread: PluginBase moves it there before starting it.
class PluginCommunication : public QThread
{
    Q_OBJECT

public:
    // Largest byte count of a data message, and of a configuration message still without its
    // closing tag.
    static constexpr qint64 maxDataBytes = 10000000;
    // How long a configuration message may stay without its closing tag before it is refused
    // and the messages behind it are read on.
    static constexpr int closingTagWaitMs = 3000;

    explicit PluginCommunication(QObject* parent = nullptr);
    ~PluginCommunication() override;

    // Thread-safe: makes the reading loop return, so that the thread can be quit and joined.
    void stopReading();

signals:
    void sig_pluginSpecificMessage(QString messageType, QString xmlString);
    void sig_sendData(QString dataType, QList<int> dimensions, QByteArray data);
    void sig_exitPlugin();
    void sig_pausePlugin();
    void sig_continuePlugin();
    void sig_error(QString message);
    void sig_requestPluginInfo();
    void sig_stopComThreadFinish();

public slots:
    void slot_exit();

protected:
    void run() override;

private slots:
    void slot_monitorInput();

private:
    enum class Parse { NeedMore, Handled, Exit };

    Parse parseNext(QByteArray& buffer);
    Parse parseCommand(QByteArray& buffer, int pos, const QByteArray& keyword);
    Parse parseConfiguration(QByteArray& buffer, int pos, const QByteArray& keyword);
    Parse parseData(QByteArray& buffer, int pos);
    // Removes `count` bytes from the front and logs them as thrown-away content.
    void dropInvalid(QByteArray& buffer, int count, const QByteArray& firstKeyword);
    // Drops the configuration message at the front that has no closing tag; `error` goes out
    // as an error record.
    void refuseOpenConfiguration(QByteArray& buffer, const QString& error);

    quint32 bytesRead = 0;
    int lastReadResult = 0;
    int inputHandle = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopRequested{false};
    qint64 skipRemaining = 0;  // bytes of a refused data message still to be skipped
    qint64 pendingMessageSize = 0; // a data message of this total size is still arriving
    bool awaitingClosingTag = false; // the front message is a configuration without its closing tag yet
    QElapsedTimer openSince;         // since when it has been so
};
