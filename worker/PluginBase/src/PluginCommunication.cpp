/*
 * Reads messages from standard input and turns complete ones into signals. The slot started from
 * run() polls the input and a wake-up pipe, appends what it reads to one buffer and calls
 * parseNext until more bytes are needed or the exit command came. parseNext looks for the earliest
 * keyword and hands over to the parser for commands, configurations or raw data, which removes
 * what it consumed from the front of the buffer. awaitingClosingTag, openSince, pendingMessageSize
 * and skipRemaining carry an unfinished message from one read to the next. stopReading ends the
 * loop through a flag and the pipe.
 */
#include <pluginbase/PluginCommunication.h>

#include <QByteArrayMatcher>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// The parsers step over a separator with a literal 3, so a separator of another length means
// changing those offsets too.
const QByteArray kSeparator = QByteArrayLiteral(";-;");
const QByteArray kClosingTag = QByteArrayLiteral("</PluginSpecificMessage>");
const QByteArray kExitPlugin = QByteArrayLiteral("exitPlugin");
const QByteArray kSendData = QByteArrayLiteral("sendData");

// Kind keywords in scanning order; of two found at the same position the later one counts.
const QList<QByteArray>& keywords()
{
    static const QList<QByteArray> list{
        QByteArrayLiteral("requestPluginInfo"), QByteArrayLiteral("pausePlugin"),
        QByteArrayLiteral("continuePlugin"),    QByteArrayLiteral("IntialConfig"),
        QByteArrayLiteral("InitialConfig"),     QByteArrayLiteral("ChannelSelector"),
        QByteArrayLiteral("WindowConfig"),      QByteArrayLiteral("HideWindowConfig"),
        QByteArrayLiteral("ShowResults"),       QByteArrayLiteral("IsFinished"),
        QByteArrayLiteral("DatabaseIsRecovered"), QByteArrayLiteral("AnalysisTimeRangeConfig"),
        QByteArrayLiteral("BeginTimeConfig"),   QByteArrayLiteral("SelectMarker"),
        kSendData,                              kExitPlugin};
    return list;
}

// Command words carry neither XML nor raw bytes. A keyword that is neither a command nor sendData
// is parsed as a configuration message.
bool isCommand(const QByteArray& keyword)
{
    return keyword == "requestPluginInfo" || keyword == "pausePlugin" || keyword == "continuePlugin"
           || keyword == kExitPlugin;
}

// Earliest keyword of `buffer` (position and keyword), -1 when there is none. Keywords sit near
// the start of their message, so a short window is searched before the whole buffer.
int firstKeyword(const QByteArray& buffer, QByteArray& keyword)
{
    // Built once, in the order of keywords(): index i must mean the same word in both lists.
    static const std::vector<QByteArrayMatcher> matchers = [] {
        std::vector<QByteArrayMatcher> m;
        for (const QByteArray& k : keywords())
            m.emplace_back(k);
        return m;
    }();
    static const int window = 4096;
    // Lets a keyword that starts just before the limit be seen whole; it must not be shorter than
    // the longest keyword.
    static const int longest = 32;
    const int limits[2] = {window, buffer.size()};
    for (int limit : limits) {
        const int searched = std::min(buffer.size(), limit + longest);
        int best = -1;
        for (size_t i = 0; i < matchers.size(); ++i) {
            const int pos = matchers[i].indexIn(buffer.constData(), searched);
            // A hit at or past the limit does not count: a longer keyword starting before it could
            // be cut off by the end of the searched range. The whole buffer is then searched
            // instead.
            if (pos >= 0 && pos < limit && (best < 0 || pos <= best)) {
                best = pos;
                keyword = keywords().at(int(i));
            }
        }
        if (best >= 0 || limit >= buffer.size())
            return best;
    }
    return -1;
}

// An optional minus sign and at least one digit: "12" and "-1" pass, an empty field and a lone "-"
// do not.
bool isNumberField(const QByteArray& field)
{
    if (field.isEmpty())
        return false;
    int i = field.startsWith('-') ? 1 : 0;
    if (i == field.size())
        return false;
    for (; i < field.size(); ++i)
        if (field.at(i) < '0' || field.at(i) > '9')
            return false;
    return true;
}

// Start of the separator that ends at or before `pos`, -1 when there is none.
int separatorBefore(const QByteArray& buffer, int pos)
{
    // Below 3 no separator fits in front of pos, and a negative start would make lastIndexOf count
    // from the end of the buffer.
    return pos >= 3 ? buffer.lastIndexOf(kSeparator, pos - 3) : -1;
}

// Start of the configuration message whose kind keyword lies at `pos`: fields are id ;-; id ;-;
// message type ;-; XML, and the keyword lies in the type or in the XML. -1 when no separator
// precedes the keyword.
int configurationStart(const QByteArray& buffer, int pos)
{
    const int s1 = separatorBefore(buffer, pos);
    if (s1 < 0)
        return -1;
    // A '<' between the last separator and the keyword means the keyword lies inside the XML, one
    // field further from the start than the type is.
    const bool inXml = buffer.mid(s1 + 3, pos - s1 - 3).contains('<');
    int sep = s1;
    // Steps back to the separator that ended the previous message. In "7;-;12;-;InitialConfig" the
    // keyword is at 9 and s1 is 6; the first step gives 1, the second finds none, so the message
    // starts at 0.
    for (int i = inXml ? 3 : 2; i > 0 && sep >= 0; --i)
        sep = separatorBefore(buffer, sep);
    return sep >= 0 ? sep + 3 : 0;
}

// A text field: the bytes as UTF-8 up to the first zero byte.
QString textField(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? bytes.left(zero) : bytes);
}

} // namespace

PluginCommunication::PluginCommunication(QObject* parent) : QThread(parent)
{
    // Asking for the descriptor flags fails if standard input is not open, and reads nothing from
    // it.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
        qCritical() << "unknownError: PluginCommuncation() : GetStdHandle failed.";
        exit(-1);
    } else {
        inputHandle = STDIN_FILENO;
    }
    int fds[2];
    // Non-blocking, so that stopReading cannot hang on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    } else {
        qCritical() << "PluginCommunication() - the wake-up pipe could not be made:" << std::strerror(errno);
    }
}

PluginCommunication::~PluginCommunication()
{
    // The reader may sit in poll without a time limit, so it is woken first, then the event loop
    // is told to end. The pipe may be closed only after wait(), as poll uses it until then.
    if (isRunning()) {
        stopReading();
        quit();
        wait();
    }
    if (wakeRead >= 0)
        ::close(wakeRead);
    if (wakeWrite >= 0)
        ::close(wakeWrite);
}

void PluginCommunication::stopReading()
{
    // Set before the byte is written, so that a reader woken by the pipe already finds the flag.
    // The byte is not read back: the pipe stays readable and a later poll returns at once. A
    // failed write on a full pipe does no harm, since bytes are already waiting there.
    stopRequested = true;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    }
}

void PluginCommunication::slot_exit()
{
    emit sig_stopComThreadFinish();
}

void PluginCommunication::run()
{
    QTimer::singleShot(1, this, SLOT(slot_monitorInput()));
    exec();
}

void PluginCommunication::slot_monitorInput()
{
    // Left uninitialised: only the pages that reads fill become resident (a pipe hands over far
    // less than the whole buffer at a time).
    const std::unique_ptr<char[]> readBuffer(new (std::nothrow) char[size_t(maxDataBytes)]);
    if (!readBuffer) {
        emit sig_error(QStringLiteral("unknownError: PluginCommuncation: Not enough memory."));
        return;
    }

    QByteArray buffer;
    // Parses what the buffer holds; false when the exit request came.
    auto parseAll = [&]() {
        Parse result;
        bool handled = false;
        while ((result = parseNext(buffer)) == Parse::Handled)
            handled = true;
        if (result == Parse::Exit)
            return false;
        // The wait for a closing tag is timed from the first read that left its message open.
        if (handled || !awaitingClosingTag)
            openSince.invalidate();
        // If a message was handled just before, the open one is a new one and gets the full
        // waiting time. Further reads for the same open message leave its clock running.
        if (awaitingClosingTag && !openSince.isValid())
            openSince.start();
        return true;
    };
    while (!stopRequested) {
        // -1 lets poll wait without limit. With a message open, the time left is used, cut off at
        // 0 because a negative value would again mean no limit.
        int timeout = -1;
        if (openSince.isValid())
            timeout = int(std::max<qint64>(0, closingTagWaitMs - openSince.elapsed()));
        pollfd fds[2] = {{inputHandle, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int polled = ::poll(fds, 2, timeout);
        if (polled < 0) {
            // The next round works out the timeout afresh from openSince, so signals do not
            // lengthen the wait.
            if (errno == EINTR)
                continue;
            qCritical() << "PluginCommunication::slot_monitorInput() - waiting for input failed:"
                        << std::strerror(errno);
            return;
        }
        // Stopping goes before input that is ready: it is not read, and what the buffer holds is
        // given up.
        if (fds[1].revents != 0 || stopRequested)
            return;
        // Checked even when new input is ready, so a sender that keeps trickling bytes cannot put
        // off the refusal. The messages behind the refused one are then parsed before the next
        // read.
        if (openSince.isValid() && openSince.elapsed() >= closingTagWaitMs) {
            refuseOpenConfiguration(buffer,
                                    QStringLiteral("unknownError: PluginCommuncation: Configuration message without "
                                                   "closing tag </PluginSpecificMessage> after %1 ms is refused.")
                                        .arg(closingTagWaitMs));
            if (!parseAll())
                return;
        }
        // Compared with 0 rather than tested for POLLIN: a closed or failed input may report only
        // a hang-up or an error, and the read below then shows it.
        if (fds[0].revents == 0)
            continue;

        const ssize_t count = ::read(inputHandle, readBuffer.get(), size_t(maxDataBytes));
        lastReadResult = count >= 0 ? 1 : 0;
        bytesRead = count > 0 ? quint32(count) : 0;
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero bytes mean the end of the input. A message still open can no longer be completed,
        // so it is logged and dropped. A failed read ends the plugin in the same way.
        if (count <= 0) {
            if (count < 0)
                qCritical() << "PluginCommunication::slot_monitorInput() - reading standard input failed:"
                            << std::strerror(errno);
            if (!buffer.isEmpty()) {
                QByteArray keyword;
                firstKeyword(buffer, keyword);
                dropInvalid(buffer, buffer.size(), keyword);
            }
            qInfo() << "PluginCommunication::slot_monitorInput() - standard input has ended; the plugin exits.";
            emit sig_exitPlugin();
            return;
        }

        const char* bytes = readBuffer.get();
        qint64 fresh = count;
        // The rest of an oversized sendData payload is thrown away before it reaches the buffer,
        // where its bytes could be taken for keywords. With 4000 left to skip and 10000 read, the
        // last 6000 are appended.
        if (skipRemaining > 0) {
            const qint64 skipped = std::min(skipRemaining, fresh);
            bytes += skipped;
            fresh -= skipped;
            skipRemaining -= skipped;
        }
        buffer.append(bytes, int(fresh));
        if (!parseAll())
            return;
    }
}

// Takes at most one message, or one piece of invalid content, from the front of the buffer.
// NeedMore leaves an unfinished message there, and it is parsed again from its start after the
// next read.
PluginCommunication::Parse PluginCommunication::parseNext(QByteArray& buffer)
{
    awaitingClosingTag = false;
    if (buffer.isEmpty())
        return Parse::NeedMore;
    // The buffer begins with a sendData message of known size, so it is not searched again until
    // all of it has come.
    if (pendingMessageSize > 0 && buffer.size() < pendingMessageSize)
        return Parse::NeedMore;

    QByteArray keyword;
    const int pos = firstKeyword(buffer, keyword);
    if (pos < 0) {
        // Nothing recognisable yet: keep it unless it is plainly a finished message or too long.
        const int close = buffer.indexOf(kClosingTag);
        if (close >= 0) {
            // The 3 covers the separator behind the tag; the minimum applies when it has not fully
            // arrived.
            dropInvalid(buffer, std::min(buffer.size(), close + kClosingTag.size() + 3), QByteArray());
            return Parse::Handled;
        }
        if (buffer.size() > maxDataBytes) {
            dropInvalid(buffer, buffer.size(), QByteArray());
            return Parse::Handled;
        }
        return Parse::NeedMore;
    }
    if (keyword == kSendData)
        return parseData(buffer, pos);
    if (isCommand(keyword))
        return parseCommand(buffer, pos, keyword);
    return parseConfiguration(buffer, pos, keyword);
}

PluginCommunication::Parse PluginCommunication::parseCommand(QByteArray& buffer, int pos,
                                                             const QByteArray& keyword)
{
    const int wordEnd = pos + keyword.size();
    if (buffer.size() < wordEnd + 3)
        return Parse::NeedMore;
    // The exit command stops all reading, so the word counts only with its separator right behind
    // it. Otherwise everything up to the end of the word is dropped and parsing goes on.
    if (keyword == kExitPlugin && buffer.mid(wordEnd, 3) != kSeparator) {
        dropInvalid(buffer, wordEnd, keyword);
        return Parse::Handled;
    }

    // The message starts at the id fields in front of the command word.
    int start = pos;
    // Takes in up to two number fields that directly touch the command. In
    // "7;-;12;-;pausePlugin;-;" start goes from 9 to 4 to 0. In "abc;-;pausePlugin;-;" it stays at
    // 6, and "abc;-;" is dropped as invalid.
    for (int i = 0; i < 2; ++i) {
        const int sep = separatorBefore(buffer, start);
        if (sep < 0 || sep + 3 != start)
            break;
        const int prev = separatorBefore(buffer, sep);
        const int fieldStart = prev >= 0 ? prev + 3 : 0;
        if (!isNumberField(buffer.mid(fieldStart, sep - fieldStart)))
            break;
        start = fieldStart;
    }
    if (start > 0)
        dropInvalid(buffer, start, QByteArray());
    // The bytes before start are already gone, hence the subtraction; the 3 takes the separator
    // behind the word along.
    buffer.remove(0, wordEnd - start + 3);

    if (keyword == kExitPlugin) {
        emit sig_exitPlugin();
        return Parse::Exit;
    }
    if (keyword == "requestPluginInfo")
        emit sig_requestPluginInfo();
    else if (keyword == "pausePlugin")
        emit sig_pausePlugin();
    else
        emit sig_continuePlugin();
    return Parse::Handled;
}

void PluginCommunication::refuseOpenConfiguration(QByteArray& buffer, const QString& error)
{
    awaitingClosingTag = false;
    openSince.invalidate();
    QByteArray keyword;
    const int pos = firstKeyword(buffer, keyword);
    if (pos < 0)
        return;
    // Without its closing tag the message is taken to end with the separator behind its XML field
    // (the fourth from its start); what follows is read on. Without one, all of it goes.
    int end = buffer.size();
    int cursor = std::max(0, configurationStart(buffer, pos));
    for (int i = 0; i < 4 && cursor >= 0; ++i) {
        const int next = buffer.indexOf(kSeparator, cursor);
        cursor = next >= 0 ? next + 3 : -1;
    }
    if (cursor >= 0)
        end = cursor;
    dropInvalid(buffer, end, keyword);
    emit sig_error(error);
}

PluginCommunication::Parse PluginCommunication::parseConfiguration(QByteArray& buffer, int pos,
                                                                   const QByteArray& keyword)
{
    const int close = buffer.indexOf(kClosingTag, pos);
    if (close < 0) {
        const int start = std::max(0, configurationStart(buffer, pos));
        if (buffer.size() - start > maxDataBytes) {
            refuseOpenConfiguration(buffer, QStringLiteral("unknownError: PluginCommuncation: Message size exceeds "
                                                           "the limit of ")
                                                + QString::number(maxDataBytes) + QStringLiteral(" bytes."));
            return Parse::Handled;
        }
        // Makes parseAll start the clock. Once the tag is there, a separator still missing is
        // waited for without that time limit.
        awaitingClosingTag = true;
        return Parse::NeedMore;
    }
    // A document may end with a line break after its closing tag (the calculation manager's
    // formatted documents do): it belongs to neither the XML nor the separator.
    int after = close + kClosingTag.size();
    while (after < buffer.size() && (buffer.at(after) == '\n' || buffer.at(after) == '\r'))
        ++after;
    const int end = after + 3;
    if (buffer.size() < end)
        return Parse::NeedMore;

    const int start = configurationStart(buffer, pos);
    // With no separator before the keyword there is no room for the id and type fields.
    if (start < 0) {
        dropInvalid(buffer, end, keyword);
        return Parse::Handled;
    }
    if (start > 0)
        dropInvalid(buffer, start, QByteArray());
    // Dropping the bytes before start has moved the message to position 0, so both ends are
    // shifted by start. A tag at 500 in a message starting at 20 gives an xmlEnd of 504, as the
    // tag has 24 characters.
    const int messageEnd = end - start;
    const int xmlEnd = close - start + kClosingTag.size();

    int fieldStart = 0;
    QByteArray fields[3];
    for (QByteArray& field : fields) {
        const int next = buffer.indexOf(kSeparator, fieldStart);
        // A separator at or behind the end of the XML does not divide the fields of this message,
        // so one of the three leading fields is missing.
        if (next < 0 || next >= xmlEnd) {
            dropInvalid(buffer, messageEnd, keyword);
            return Parse::Handled;
        }
        field = buffer.mid(fieldStart, next - fieldStart);
        fieldStart = next + 3;
    }
    // The two ids are not used here.
    const QString messageType = textField(fields[2]);
    const QString xml = textField(buffer.mid(fieldStart, xmlEnd - fieldStart));
    buffer.remove(0, messageEnd);
    emit sig_pluginSpecificMessage(messageType, xml);
    return Parse::Handled;
}

// The payload is taken by its byte count, so it may contain separators, keywords or zero bytes.
// The header is read anew on each call, because cursor is local and nothing is removed while
// fields are missing.
PluginCommunication::Parse PluginCommunication::parseData(QByteArray& buffer, int pos)
{
    if (pos > 0)
        dropInvalid(buffer, pos, QByteArray());

    // sendData ;-; id ;-; number ;-; type ;-; N ;-; N dimensions ;-; byte count ;-; raw bytes
    static const int headerLimit = 65536;
    int cursor = 0;
    QByteArray field;
    auto nextField = [&]() {
        const int next = buffer.indexOf(kSeparator, cursor);
        if (next < 0)
            return false;
        field = buffer.mid(cursor, next - cursor);
        cursor = next + 3;
        return true;
    };
    auto incomplete = [&]() {
        // Bounds a header whose next separator does not come, which would otherwise let the buffer
        // grow with every read.
        if (buffer.size() > headerLimit) {
            dropInvalid(buffer, buffer.size(), kSendData);
            return Parse::Handled;
        }
        return Parse::NeedMore;
    };

    // Passes over the sendData word, the id and the number; none of them is used.
    for (int i = 0; i < 3; ++i)
        if (!nextField())
            return incomplete();
    if (!nextField())
        return incomplete();
    const QString dataType = textField(field);
    if (!nextField())
        return incomplete();
    // Text that is not a number converts to 0. The upper bound limits how many dimension fields
    // the loop below reads.
    const int dimensionCount = field.trimmed().toInt();
    if (dimensionCount < 0 || dimensionCount > 64) {
        dropInvalid(buffer, cursor, kSendData);
        return Parse::Handled;
    }
    QList<int> dimensions;
    for (int i = 0; i < dimensionCount; ++i) {
        if (!nextField())
            return incomplete();
        dimensions.append(field.trimmed().toInt());
    }
    if (!nextField())
        return incomplete();
    bool ok = false;
    const qint64 byteCount = field.trimmed().toLongLong(&ok);
    if (!ok || byteCount < 0) {
        dropInvalid(buffer, cursor, kSendData);
        return Parse::Handled;
    }
    if (byteCount > maxDataBytes) {
        // Removes the header and the payload bytes already here; the reading loop discards the
        // rest. Counting them exactly makes the parser go on at the first byte after the payload.
        buffer.remove(0, cursor);
        const qint64 skipped = std::min<qint64>(byteCount, buffer.size());
        buffer.remove(0, int(skipped));
        skipRemaining = byteCount - skipped;
        pendingMessageSize = 0;
        emit sig_error(QStringLiteral("unknownError: PluginCommuncation: Message size exceeds the limit of ")
                       + QString::number(maxDataBytes) + QStringLiteral(" bytes."));
        return Parse::Handled;
    }
    const qint64 total = cursor + byteCount;
    if (buffer.size() < total) {
        // With a header of 60 bytes and a count of 1000, parseNext waits for 1060 bytes. Reserving
        // them now spares regrowing the buffer with each read.
        pendingMessageSize = total;
        buffer.reserve(int(total));
        return Parse::NeedMore;
    }
    pendingMessageSize = 0;
    QByteArray data = buffer.mid(cursor, int(byteCount));
    buffer.remove(0, int(total));
    emit sig_sendData(dataType, dimensions, data);
    return Parse::Handled;
}

// Removes count bytes from the front of the buffer, so callers must pass a length measured from
// position 0. An empty keyword is logged as "none".
void PluginCommunication::dropInvalid(QByteArray& buffer, int count, const QByteArray& firstKeyword)
{
    // Content may hold a password: only its length and first keyword go to the log.
    qCritical().noquote() << QStringLiteral("PluginCommunication::slot_monitorInput() - plugin received "
                                            "invalid message content, which will be thrown: %1 bytes, "
                                            "first keyword: %2")
                                 .arg(count)
                                 .arg(firstKeyword.isEmpty() ? QStringLiteral("none")
                                                             : QString::fromLatin1(firstKeyword));
    buffer.remove(0, count);
}
