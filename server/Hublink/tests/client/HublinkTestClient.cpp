// The client side of the first run through the distributor, in place of the calculation
// manager: loads libHublink.so by name from its program folder, connects, starts a worker,
// configures it, feeds it data blocks, reads its results until it asks to exit, ends it and
// returns every buffer. Started as "HublinkTestClient <port> <plug-in type> <blocks>
// [<message type> <file>]..."; without message files the worker gets a configuration, the data
// blocks and a "finish" message, with them the files' texts in order (each but the last
// awaiting its acknowledgement). Writes a transcript to standard output and ends with 0 when
// the whole road was taken.
#include <hublink/HublinkApi.h>

#include <platform/Folders.h>

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QLibrary>
#include <QList>
#include <QPair>
#include <QThread>

#include <cstdio>
#include <string>

namespace {

// The entry points this program uses. They stay valid only while the library is loaded, and main()
// goes on only when all are resolved.
struct Functions
{
    velkCreateVelkInterfaceObj_t create;
    velkDestroyVelkInterfaceObj_t destroy;
    velkConnectToDistributor_t connect;
    velkDisconnectFromDistributor_t disconnect;
    velkIsConnected_t isConnected;
    velkStartUpPluginV2_t startUpV2;
    velkSendData_t sendData;
    velkSendPluginSpecificMessage_t sendMessage;
    velkRequestPluginInfo_t info;
    velkExitPlugin_t exit;
    velkPollResult_t poll;
    velkReadResultString_t readString;
    velkReadResultBinary_t readBinary;
    velkFreeMemory_t freeMemory;
};

// Raised for each buffer that is not null and lowered in giveBack(); the program succeeds only if
// it ends at 0.
int g_handedOut = 0; // buffers received and not yet returned

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered, so each line is flushed to let a reader follow the run and to
    // keep the lines if the program dies.
    std::fflush(stdout);
}

// T is deduced from the field passed in, which gives the cast its function type.
template <typename T>
bool resolve(QLibrary& library, T& fn, const char* name)
{
    fn = reinterpret_cast<T>(library.resolve(name));
    if (!fn)
        say(std::string("unresolved ") + name);
    return fn != nullptr;
}

bool giveBack(const Functions& f, void* handle, void* buffer)
{
    if (!buffer)
        return true;
    // Counted as returned whatever freeMemory answers; a null buffer was never counted and is
    // skipped.
    --g_handedOut;
    return f.freeMemory(handle, buffer) == 0;
}

// Polls the pair until an event arrives; strings and binaries are read at once. Returns the
// event text, or "" when none came within the time.
std::string nextEvent(const Functions& f, void* handle, unsigned s, unsigned t, int timeoutMs = 20000)
{
    // The clock covers the whole call: results read on the way do not restart it. A failed poll
    // also returns "", and only the transcript tells it from a timeout.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        char* event = nullptr;
        if (f.poll(handle, s, t, &event) != 0) {
            say("poll failed");
            return "";
        }
        if (!event) {
            QThread::msleep(1);
            continue;
        }
        ++g_handedOut;
        // Copied first, because the buffer goes back to the library on the next line.
        const std::string text(event);
        giveBack(f, handle, event);
        if (text == "string") {
            char* result = nullptr;
            if (f.readString(handle, s, t, &result) == 0 && result) {
                ++g_handedOut;
                say("string " + std::string(result));
                giveBack(f, handle, result);
            }
            continue;
        }
        if (text == "binary") {
            unsigned count = 0;
            char* data = nullptr;
            if (f.readBinary(handle, s, t, &count, &data) == 0 && data) {
                ++g_handedOut;
                // Written as hex from the reported count, since binary data may hold zero bytes
                // that would end a C string.
                say("binary " + std::to_string(count) + " " + QByteArray(data, static_cast<int>(count)).toHex().toStdString());
                giveBack(f, handle, data);
            }
            continue;
        }
        say("event " + text);
        return text;
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program's name, three fixed arguments and pairs after them make argc even: 4 without
    // messages, 6 with one, while 5 means a type without its file.
    if (argc < 4 || argc % 2 != 0) {
        say("usage: HublinkTestClient <port> <plug-in type> <blocks> [<message type> <file>]...");
        return 2;
    }
    QList<QPair<QByteArray, QByteArray>> messages;
    for (int i = 4; i + 1 < argc; i += 2) {
        // All files are read before the library is loaded, so an unreadable one ends the program
        // before any worker is started.
        QFile file(QString::fromLocal8Bit(argv[i + 1]));
        if (!file.open(QIODevice::ReadOnly)) {
            say(std::string("unreadable ") + argv[i + 1]);
            return 2;
        }
        messages.append({QByteArray(argv[i]), file.readAll().trimmed()});
    }
    const unsigned port = static_cast<unsigned>(std::stoul(argv[1]));
    const std::string type = argv[2];
    const int blocks = std::stoi(argv[3]);

    QLibrary library(vx::programFolder() + QStringLiteral("/Hublink"));
    if (!library.load()) {
        say("load failed: " + library.errorString().toStdString());
        return 3;
    }
    Functions f{};
    // The chain stops at the first name that is missing, so the transcript shows only that one.
    bool ok = resolve(library, f.create, "velkCreateVelkInterfaceObj")
              && resolve(library, f.destroy, "velkDestroyVelkInterfaceObj")
              && resolve(library, f.connect, "velkConnectToDistributor")
              && resolve(library, f.disconnect, "velkDisconnectFromDistributor")
              && resolve(library, f.isConnected, "velkIsConnected")
              && resolve(library, f.startUpV2, "velkStartUpPluginV2") && resolve(library, f.sendData, "velkSendData")
              && resolve(library, f.sendMessage, "velkSendPluginSpecificMessage")
              && resolve(library, f.info, "velkRequestPluginInfo") && resolve(library, f.exit, "velkExitPlugin")
              && resolve(library, f.poll, "velkPollResult") && resolve(library, f.readString, "velkReadResultString")
              && resolve(library, f.readBinary, "velkReadResultBinary") && resolve(library, f.freeMemory, "velkFreeMemory");
    if (!ok)
        return 3;

    void* handle = f.create();
    char* list = nullptr;
    // A connection without a plug-in list counts as failed too.
    if (!handle || f.connect(handle, "127.0.0.1", port, &list) != 0 || !list) {
        say("connect failed");
        f.destroy(handle);
        return 4;
    }
    ++g_handedOut;
    say("plugins " + std::string(list));
    giveBack(f, handle, list);

    // Becomes true only when the worker's end is acknowledged; each earlier failure falls through
    // to the common cleanup below.
    bool road = false;
    unsigned s = 0, t = 0;
    // The call fills in the pair `s`, `t`, which addresses the worker in every later call.
    if (f.startUpV2(handle, &s, &t, type.c_str()) == 0 && nextEvent(f, handle, s, t) == "acknowledge:startupPlugin") {
        say("started " + std::to_string(s) + " " + std::to_string(t));
        bool configured = true;
        for (int m = 0; m < messages.size(); ++m) {
            if (f.sendMessage(handle, s, t, messages[m].first.constData(), messages[m].second.constData()) != 0) {
                say("message refused: " + messages[m].first.toStdString());
                configured = false;
                break;
            }
            // The last message is not waited for here, and what it brings is read by the event
            // loop further down. With two messages the program waits after m = 0 and not after m =
            // 1. Any other event, or none within two minutes, ends the configuration.
            if (m + 1 < messages.size() && nextEvent(f, handle, s, t, 120000) != "acknowledge:pluginSpecificMessage") {
                configured = false;
                break;
            }
        }
        if (messages.isEmpty()) {
            // Nothing is awaited after these requests; their answers are picked up by the event
            // loop after the data blocks.
            f.info(handle, s, t);
            f.sendMessage(handle, s, t, "config",
                          "<PluginSpecificMessage><IntialConfig><Patient>7</Patient></IntialConfig>"
                          "</PluginSpecificMessage>");
        }
        for (int b = 0; b < blocks; ++b) {
            const unsigned dims[] = {2, 3};
            char data[6];
            // Gives each block its own bytes, matching the 2 by 3 dimensions: block 0 is 00 01 02
            // 03 04 F5 and block 1 is 10 11 12 13 14 05, where 21 + 240 = 261 is cut to one byte.
            for (int i = 0; i < 6; ++i)
                data[i] = static_cast<char>(b * 16 + i + (i == 5 ? 0xF0 : 0));
            if (f.sendData(handle, s, t, "float", 2, dims, 6, data) != 0)
                say("sendData failed");
        }
        if (messages.isEmpty())
            f.sendMessage(handle, s, t, "finish", "<PluginSpecificMessage>done</PluginSpecificMessage>");
        std::string event;
        // The limit of ten minutes holds for each event, not for the whole run. If the
        // configuration failed, nothing is read, `event` stays empty and the exit request below is
        // left out.
        while (configured && !(event = nextEvent(f, handle, s, t, 600000)).empty() && event != "requestExit") {
        }
        if (event == "requestExit" && f.exit(handle, s, t) == 0) {
            // Events that still arrive before the acknowledgement are logged by nextEvent() and
            // passed over; an empty text ends the wait and leaves the road broken.
            while (!(event = nextEvent(f, handle, s, t, 30000)).empty() && event != "acknowledge:exitPlugin") {
            }
            road = event == "acknowledge:exitPlugin";
        }
    }
    f.disconnect(handle);
    // A return of 0 from isConnected is printed as "yes".
    say(std::string("connected after disconnect ") + (f.isConnected(handle) == 0 ? "yes" : "no"));
    f.destroy(handle);
    say("buffers out " + std::to_string(g_handedOut));
    say(road ? "road complete" : "road broken");
    // Read as (road && g_handedOut == 0) ? 0 : 1, so a buffer not given back fails even a complete
    // run.
    return road && g_handedOut == 0 ? 0 : 1;
}
