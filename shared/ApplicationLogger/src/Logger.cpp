#include <applicationlogger/Logger.h>

#include <applicationlogger/LocalClock.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const Logger::kMessagePattern =
    "%{time yyyy-MMM-dd hh:mm:ss.zzz} %{if-debug}DEBUG%{endif}%{if-info}INFO%{endif}"
    "%{if-warning}WARNING%{endif}%{if-critical}CRITICAL%{endif}%{if-fatal}FATAL%{endif}"
    "%{if-category}(%{category})%{endif}: %{file}:%{line}\n%{message}\n\n";

namespace {
const char kOpenError[] = "Error opening log file. All debug output redirected to console.";

QString localTimeStamp()
{
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd'T'HHmmss"));
}

const char* levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO";
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg: return "CRITICAL";
    case QtFatalMsg: return "FATAL";
    }
    return "";
}

// The header line of an entry by kMessagePattern (up to the line break before the message).
// Qt 5 would name the month in the system language; the log always uses the English
// abbreviation, so the entry is formatted here.
QString formatHeader(QtMsgType type, const QMessageLogContext& context)
{
    const vx::LocalClockReading now = vx::localClockNow();
    const QLocale c = QLocale::c();
    QString header = c.toString(now.date, QStringLiteral("yyyy-MMM-dd"));
    header += QLatin1Char(' ');
    header += c.toString(now.time, QStringLiteral("hh:mm:ss.zzz"));
    header += QLatin1Char(' ');
    header += QLatin1String(levelWord(type));
    if (context.category && std::strcmp(context.category, "default") != 0)
        header += QLatin1Char('(') + QString::fromLatin1(context.category) + QLatin1Char(')');
    header += QStringLiteral(": ");
    header += context.file ? QString::fromLocal8Bit(context.file) : QStringLiteral("unknown");
    header += QLatin1Char(':') + QString::number(context.line);
    return header;
}
} // namespace

void loggerMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Logger::instance().handleMessage(type, context, text);
}

QString claimUniqueLogFileName(const QString& base, const QString& extension)
{
    for (int i = 1; i <= 1000; ++i) {
        const QString name = i == 1 ? base + extension : base + QLatin1Char('-') + QString::number(i) + extension;
        QFile file(name);
        // NewOnly: never reuse (and truncate) a file that another start already owns.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return name;
        }
        if (!QFileInfo::exists(name))
            return QString(); // the folder is missing or not writable
    }
    return QString();
}

Logger::Logger()
{
    qSetMessagePattern(QString::fromLatin1(kMessagePattern));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

Logger::~Logger()
{
    const QtMessageHandler removed = qInstallMessageHandler(nullptr);
    if (removed != loggerMessageHandler)
        qInstallMessageHandler(removed);
    QMutexLocker lock(&mutex);
    dropStream();
    currentDevice = nullptr;
}

bool Logger::redirectDebugOutput(QFile& file)
{
    QMutexLocker lock(&mutex);
    if (!openDevice(file)) {
        qCritical(kOpenError);
        return false;
    }
    return true;
}

void Logger::releaseDevice(QFile& file)
{
    QMutexLocker lock(&mutex);
    if (currentDevice != &file)
        return;
    dropStream();
    currentDevice = nullptr;
}

QString Logger::currentFileName() const
{
    QMutexLocker lock(&mutex);
    return currentDevice ? currentDevice->fileName() : QString();
}

bool Logger::openDevice(QFile& file)
{
    if (&file == currentDevice) {
        dropStream();
        currentDevice = nullptr;
    }
    if (file.isOpen())
        file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    dropStream();
    stream = new QTextStream(&file);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    stream->setCodec("UTF-8");
#endif
    qInstallMessageHandler(loggerMessageHandler);
    currentDevice = &file;
    return true;
}

void Logger::dropStream()
{
    delete stream;
    stream = nullptr;
}

void Logger::checkContinuation()
{
    if (!currentDevice || currentDevice->size() <= kContinuationSize)
        return;
    const QString current = currentDevice->fileName();
    if (currentDevice == &rotationFile) {
        // A continuation of our own: close it. The first file belongs to its ApplicationLogger
        // and stays open until that closes it.
        qInstallMessageHandler(nullptr);
        dropStream();
        rotationFile.close();
        currentDevice = nullptr;
    }
    // The last "_" of the file name, never of a folder: a name without one must not
    // continue in a file outside the log's own folder.
    const int nameStart = current.lastIndexOf(QLatin1Char('/')) + 1;
    const int underscore = current.lastIndexOf(QLatin1Char('_'));
    const int cut = underscore >= nameStart ? underscore : -1;
    QString base = cut >= 0 ? current.left(cut) : current;
    if (cut < 0 && base.endsWith(QLatin1String(".log")))
        base.chop(4);
    const QString name = claimUniqueLogFileName(base + QLatin1Char('_') + localTimeStamp(), QStringLiteral(".log"));
    rotationFile.setFileName(name);
    if (name.isEmpty() || !openDevice(rotationFile)) {
        // Reported through Qt's default output (the handler is busy or uninstalled); without
        // a new file the old one goes on being written and the next message tries again.
        qCritical(kOpenError);
    }
}

void Logger::writeEntry(const QString& entry)
{
    if (stream) {
        *stream << entry;
        stream->flush();
    } else {
        std::fputs(entry.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

void Logger::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&mutex);
    checkContinuation();
    const bool fatal = type == QtFatalMsg;
    // A header is never empty once something was written; a fatal message is never folded.
    if (!fatal && !lastMessageHeader.isEmpty() && text == lastMessage) {
        ++repeatCount;
        return;
    }
    if (repeatCount > 0) {
        writeEntry(lastMessageHeader + QLatin1Char('\n')
                   + QStringLiteral("Last message repeated %1 times(s)").arg(repeatCount)
                   + QStringLiteral("\n\n"));
    }
    repeatCount = 0;
    lastMessage = text;
    // One reading of the clock: a summary repeats the header of its entry exactly.
    const QString header = formatHeader(type, context);
    lastMessageHeader = header;
    lastMessageHeader.remove(QLatin1Char('\n'));
    lastMessageHeader.remove(QLatin1Char('\r'));
    writeEntry(header + QLatin1Char('\n') + text + QStringLiteral("\n\n"));
    if (fatal)
        std::abort();
}
