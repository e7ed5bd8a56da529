// A worker for the distributor's tests. Started as "<name> <sourceID> <targetID>", it first plays
// the script beside its program file ("<program>.script", one command a line), then reads its
// standard input and answers every record: commands with "<word>Ack", requestPluginInfo with a
// PluginInfo text, plug-in specific messages with a ResultInfo text holding the XML and an
// acknowledgement, data with a binary result of the same bytes and a sendData acknowledgement,
// the exit record by ending with 0. Script commands ({src} and {tgt} are replaced, "\n" and "\\"
// are escapes):
//   out <text>           write text to standard output
//   outsplit <ms> <text> write it in two halves, <ms> apart
//   err <text>           write text to standard error
//   sleep <ms>
//   exit <code>          end at once with that code
//   ignore-exit          the exit record is ignored
//   split <ms>           every answer goes in two halves, <ms> apart
//   on <word> <command>  run <command> instead of the answer to records of that word or message type
//   binary <n>           a binary result of n bytes (0, 1, ... mod 256)
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kSep(";-;");
QByteArray g_source, g_target;
bool g_ignoreExit = false;
int g_splitMs = -1;
long long g_counter = 0;
QMap<QByteArray, QByteArray> g_handlers;

void writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::_Exit(3);
        }
        p += n;
        left -= n;
    }
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void answer(const QByteArray& bytes)
{
    if (g_splitMs < 0 || bytes.size() < 2) {
        writeAll(1, bytes);
        return;
    }
    writeAll(1, bytes.left(bytes.size() / 2));
    sleepMs(g_splitMs);
    writeAll(1, bytes.mid(bytes.size() / 2));
}

QByteArray expand(QByteArray text)
{
    text.replace("{src}", g_source).replace("{tgt}", g_target);
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 1 < text.size()) {
            const char next = text.at(++i);
            out += next == 'n' ? '\n' : next;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

QByteArray binaryRecord(const QByteArray& data)
{
    const QByteArray base64 = data.toBase64();
    return g_source + kSep + g_target + kSep + QByteArray::number(++g_counter) + kSep + "BinaryResult" + kSep
           + QByteArray::number(base64.size()) + kSep + base64 + kSep + "EndResult";
}

void run(const QByteArray& line)
{
    const int space = line.indexOf(' ');
    const QByteArray command = space < 0 ? line : line.left(space);
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
    if (command == "out") {
        writeAll(1, expand(rest));
    } else if (command == "outsplit") {
        const int gap = rest.indexOf(' ');
        const QByteArray text = expand(rest.mid(gap + 1));
        writeAll(1, text.left(text.size() / 2));
        sleepMs(rest.left(gap).toInt());
        writeAll(1, text.mid(text.size() / 2));
    } else if (command == "err") {
        writeAll(2, expand(rest));
    } else if (command == "sleep") {
        sleepMs(rest.toInt());
    } else if (command == "exit") {
        std::_Exit(rest.toInt());
    } else if (command == "ignore-exit") {
        g_ignoreExit = true;
    } else if (command == "split") {
        g_splitMs = rest.toInt();
    } else if (command == "on") {
        const int gap = rest.indexOf(' ');
        g_handlers.insert(rest.left(gap), rest.mid(gap + 1));
    } else if (command == "binary") {
        QByteArray data(rest.toInt(), '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i & 0xFF);
        answer(binaryRecord(data));
    }
}

bool handled(const QByteArray& word)
{
    const auto it = g_handlers.constFind(word);
    if (it == g_handlers.constEnd())
        return false;
    run(it.value());
    return true;
}

// One record from the front of the buffer; false while it is incomplete.
bool takeRecord(QByteArray& buffer)
{
    QList<int> seps;
    auto field = [&](int k) { // field k (0-based) between separators
        const int from = k == 0 ? 0 : seps.at(k - 1) + 3;
        return buffer.mid(from, seps.at(k) - from);
    };
    auto need = [&](int count) {
        while (seps.size() < count) {
            const int from = seps.isEmpty() ? 0 : seps.last() + 3;
            const int p = buffer.indexOf(kSep, from);
            if (p < 0)
                return false;
            seps << p;
        }
        return true;
    };
    if (buffer.startsWith("sendData;-;")) {
        if (!need(5))
            return false;
        const QByteArray messageID = field(2);
        const int dims = field(4).toInt();
        if (!need(5 + dims + 1))
            return false;
        const int bytes = field(5 + dims).toInt();
        const int dataStart = seps.last() + 3;
        if (buffer.size() < dataStart + bytes)
            return false;
        const QByteArray data = buffer.mid(dataStart, bytes);
        buffer.remove(0, dataStart + bytes);
        if (handled("sendData"))
            return true;
        answer(g_source + kSep + g_target + kSep + messageID + kSep + "sendDataAck" + kSep);
        answer(binaryRecord(data));
        return true;
    }
    if (!need(2))
        return false;
    if (field(1) == "exitPlugin") {
        buffer.remove(0, seps.at(1) + 3);
        if (handled("exitPlugin") || g_ignoreExit)
            return true;
        std::_Exit(0);
    }
    if (!need(3))
        return false;
    const QByteArray word = field(2);
    if (word == "pausePlugin" || word == "continuePlugin" || word == "requestPluginInfo" || word == "resetPlugin") {
        buffer.remove(0, seps.at(2) + 3);
        if (handled(word))
            return true;
        if (word == "requestPluginInfo")
            answer(g_source + kSep + g_target + kSep + QByteArray::number(++g_counter) + kSep
                   + "<PluginInfo name=\"script\"/>" + kSep);
        else
            answer(g_source + kSep + g_target + kSep + QByteArray::number(++g_counter) + kSep + word + "Ack" + kSep);
        return true;
    }
    if (!need(4))
        return false;
    const QByteArray xml = field(3);
    buffer.remove(0, seps.at(3) + 3);
    if (handled(word))
        return true;
    answer(g_source + kSep + g_target + kSep + QByteArray::number(++g_counter) + kSep + "<ResultInfo>" + xml
           + "</ResultInfo>" + kSep);
    answer(g_source + kSep + g_target + kSep + QByteArray::number(++g_counter) + kSep + "pluginSpecificMessageAck"
           + kSep);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "unknownError: PluginBase: error - expected number of command line parameters is 2.\n");
        return 1;
    }
    g_source = argv[1];
    g_target = argv[2];
    QFile script(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget() + QStringLiteral(".script"));
    if (script.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : script.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                run(line.trimmed());
    }
    QByteArray buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 2;
        }
        buffer.append(chunk, static_cast<int>(n));
        while (!buffer.isEmpty() && takeRecord(buffer)) {
        }
    }
}
