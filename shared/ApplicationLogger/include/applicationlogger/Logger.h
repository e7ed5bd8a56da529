#pragma once

#include <applicationlogger/Singleton.h>

#include <QFile>
#include <QRecursiveMutex>
#include <QString>
#include <QtGlobal>

class QTextStream;

// The process-wide Qt message handler: formats every message by the common entry pattern,
// folds immediate repetitions into one summary entry, writes and flushes each entry, and
// continues in a new file once the current one has grown beyond kContinuationSize bytes.
// Constructing it (first instance()) sets the message pattern and drops debug messages.
class Logger : public Singleton<Logger>
{
public:
    static constexpr qint64 kContinuationSize = 1024000;
    static const char* const kMessagePattern;

    ~Logger() override;

    // Opens `file` for writing (text mode), makes it the current log file and installs the
    // handler. False (with a critical message) when the file cannot be opened; nothing changes
    // then. `file` is not owned and must outlive its use (or be released with releaseDevice).
    bool redirectDebugOutput(QFile& file);

    // Stops writing into `file` when it is the current log file (its owner is about to close
    // or destroy it). The handler stays installed; messages go nowhere until the next redirect.
    void releaseDevice(QFile& file);

    // The file being written; empty when none.
    QString currentFileName() const;

protected:
    Logger();

private:
    friend void loggerMessageHandler(QtMsgType, const QMessageLogContext&, const QString&);

    void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void checkContinuation();
    bool openDevice(QFile& file);
    void dropStream();
    void writeEntry(const QString& entry);

    mutable QRecursiveMutex mutex;
    QString lastMessage;
    QString lastMessageHeader;
    int repeatCount = 0;
    QFile rotationFile;
    QFile* currentDevice = nullptr;
    QTextStream* stream = nullptr;
};

// Qt message handler that hands every message to Logger::instance().
void loggerMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Claims a file name that no existing file uses: `base` + `extension`, or, when taken,
// `base` + "-2" + `extension`, "-3", ... The file is created empty (exclusively, so that two
// processes never share it) and closed. Returns the claimed path, or an empty text on failure.
QString claimUniqueLogFileName(const QString& base, const QString& extension);
