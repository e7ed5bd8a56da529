// The standard-input reader over a real pipe: messages cut from any division of the byte stream.
#include "WorkerProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vx::test;

namespace {

// The unnamed namespace gives this file its own copy, so it does not clash with the function of
// the same name in the other test file.
QByteArray ack(const QByteArray& command)
{
    return record({"0", command + "Ack"});
}

// A rate alone is enough for the worker to acknowledge the configuration; no channels are needed
// for the tests here.
QByteArray initialConfig(const QByteArray& extra = QByteArray())
{
    return configMessage("pluginConfig",
                         document("InitialConfig", "<SamplesPerSecond>256/1</SamplesPerSecond>" + extra));
}

// utime + stime of a process in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // -1 cannot be a real tick count, so the caller can tell an unreadable process entry from an
    // idle process.
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or parentheses.
    // Splitting therefore starts two characters after the last closing one, at the state field.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The state is field 3 of the line and has index 0 here, so utime (field 14) is at index 11
    // and stime (field 15) at index 12. A missing field counts as 0.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

} // namespace

TEST(PluginCommunication, ManyMessagesInOneWriteKeepTheirOrder)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    QByteArray input;
    // Every third command asks for the info, beginning with the first: 100 requests, each followed
    // by two pauses.
    for (int i = 0; i < 300; ++i)
        input += command(i % 3 == 0 ? "requestPluginInfo" : "pausePlugin");
    worker.write(input);
    worker.write(command("continuePlugin"));
    // The continue command was sent last, so its answer means that the 300 before it have been
    // dealt with.
    ASSERT_TRUE(worker.waitForOutput("RequestExit")) << worker.output().size();
    // Info and acknowledgement records alternate as the commands did.
    const QByteArray out = worker.output();
    EXPECT_EQ(out.count("<PluginInfo>"), 100);
    EXPECT_EQ(out.count(ack("pausePlugin")), 200);
    int pos = 0;
    for (int i = 0; i < 100; ++i) {
        // The search pattern is 16 characters long: 12 for the tag, 1 for the line break and 3 for
        // the separator. Adding 16 puts the position on the first character of the next record,
        // where exactly two acknowledgements must follow.
        pos = out.indexOf("</getResult>\n;-;", pos);
        ASSERT_GE(pos, 0);
        pos += 16;
        EXPECT_EQ(out.mid(pos, 2 * ack("pausePlugin").size()), ack("pausePlugin") + ack("pausePlugin")) << i;
    }
    EXPECT_TRUE(worker.output().endsWith(ack("pausePlugin") + "5;-;7;-;RequestExit;-;"));
}

TEST(PluginCommunication, MessagesSplitOverManyReadsArriveWhole)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    // A configuration message a few bytes at a time.
    const QByteArray config = initialConfig();
    // Seven bytes do not line up with separators or tags, so cuts fall inside them. The short
    // sleep gives the worker a chance to read each piece by itself.
    for (int i = 0; i < config.size(); i += 7) {
        worker.write(config.mid(i, 7));
        QThread::msleep(1);
    }
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"))) << worker.output().toStdString();

    // A 9 MB data block in 64 KiB pieces.
    const int samples = 1125000;
    // 1125000 samples x 2 channels x 4 bytes are 9000000 bytes, large but still under the limit of
    // 10000000.
    QByteArray block(samples * 2 * 4, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 9));
    const QByteArray md5 = QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex();
    worker.writeInPieces(dataMessage("float", {samples, 2}, block) + command("pausePlugin"), 65536);
    const QByteArray expected = record({"0", "Marker data samples=1125000 channels=2 bytes=9000000 md5=" + md5})
                                + ack("sendData") + ack("pausePlugin");
    EXPECT_TRUE(worker.waitForOutput(expected, 30000)) << worker.output().right(300).toStdString();
}

TEST(PluginCommunication, OversizeDataIsRefusedAndItsBytesSkipped)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    worker.write(initialConfig());
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage")));
    const int before = worker.output().size();
    // The declared bytes contain what looks like a command: it must not be taken for one.
    QByteArray bytes(10000001, 'x');
    // The count of 22 has to equal the length of the command, or the block would change its size.
    bytes.replace(5000000, 22, command("continuePlugin"));
    worker.writeInPieces(dataMessage("float", {2500000, 1}, bytes) + command("pausePlugin"), 65536);
    // No RequestExit may appear, which the hidden command would cause. The pause acknowledgement
    // shows that skipping stops exactly at the end of the declared bytes.
    const QByteArray expected =
        record({"Error: unknownError: PluginCommuncation: Message size exceeds the limit of 10000000 bytes."})
        + ack("pausePlugin");
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin"), 30000, before));
    EXPECT_EQ(worker.output().mid(before).toStdString(), expected.toStdString());
}

TEST(PluginCommunication, ExitPluginEndsTheInputAfterTheMessagesBeforeIt)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    // "exitPlugin" inside a message is no exit request.
    worker.write(initialConfig("<WindowTitle>exitPlugin</WindowTitle>") + command("pausePlugin"));
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin")));
    const int before = worker.output().size();
    // The pause before the exit request is answered and the one behind it is not, so the output
    // grows by a single acknowledgement.
    worker.write(command("pausePlugin") + command("exitPlugin") + command("pausePlugin"));
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(10000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(worker.output().mid(before), ack("pausePlugin"));
}

// The calculation manager's documents end with a line break after the closing tag.
TEST(PluginCommunication, LineBreakAfterTheClosingTagLeavesNothingBehind)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    // The line break is added behind the whole document. If it stayed in the buffer, it would be
    // logged as invalid content.
    worker.write(configMessage("pluginConfig",
                               document("InitialConfig", "<SamplesPerSecond>256/1</SamplesPerSecond>") + "\n"));
    worker.write(command("pausePlugin"));
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin")));
    worker.write(command("exitPlugin"));
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(10000, &code));
    EXPECT_EQ(code, 0);
    const QString log = worker.log();
    EXPECT_FALSE(log.contains("invalid message content")) << log.toStdString();
}

// A configuration message whose closing tag never comes is refused with an error record after
// the time or the size limit; the messages behind it are read on, the exit request included.
TEST(PluginCommunication, ConfigurationWithoutClosingTagIsRefusedAndReadingGoesOn)
{
    const QByteArray whole = initialConfig();
    const QByteArray xml = document("InitialConfig", "<SamplesPerSecond>256/1</SamplesPerSecond>");
    // Cut just before the closing tag, so all the rest of the message is valid and only its end is
    // missing.
    const QByteArray open = configMessage("pluginConfig", xml.left(xml.indexOf("</PluginSpecificMessage>")));
    const QByteArray timeError = record({"Error: unknownError: PluginCommuncation: Configuration message without "
                                         "closing tag </PluginSpecificMessage> after 3000 ms is refused."});
    const QByteArray sizeError =
        record({"Error: unknownError: PluginCommuncation: Message size exceeds the limit of 10000000 bytes."});
    QByteArray oversize = open;
    // 19 is the length of the closing SamplesPerSecond tag, so the blanks go between elements.
    // With 10000000 of them the message is over the limit whatever the rest measures.
    oversize.insert(oversize.indexOf("</SamplesPerSecond>") + 19, QByteArray(10000000, ' '));
    struct Case
    {
        const char* what;
        QByteArray input;
        QByteArray expected;
    };
    // In the first case the pause command follows the open message directly and must not be
    // swallowed by it. In the second nothing follows, so the refusal has to come from the time
    // limit without further input.
    const Case cases[] = {
        {"a command behind it", open + command("pausePlugin"), timeError + ack("pausePlugin")},
        {"alone, the exit request later", open, timeError},
        {"over the size limit", oversize + command("pausePlugin"), sizeError + ack("pausePlugin")},
    };
    for (const Case& c : cases) {
        // A fresh worker for each case keeps the expected text equal to the complete output.
        WorkerProcess worker;
        ASSERT_TRUE(worker.start());
        worker.writeInPieces(c.input, 65536);
        ASSERT_TRUE(worker.waitForOutput(c.expected, 20000)) << c.what << ": " << worker.output().toStdString();
        worker.collect(200);
        EXPECT_EQ(worker.output().toStdString(), c.expected.toStdString()) << c.what;
        // Sent only after the refusal, to show that the reader is still taking messages.
        worker.write(command("exitPlugin"));
        int code = -1;
        ASSERT_TRUE(worker.waitForExit(10000, &code)) << c.what;
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_FALSE(worker.log().contains("<SamplesPerSecond>")) << c.what << ": the refused content is not logged";
    }

    // A message whose parts arrive a second apart is no open message.
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    worker.write(whole.left(whole.size() / 2));
    // One second is well inside the limit of 3000 ms, so the half message must be kept and
    // completed.
    QThread::msleep(1000);
    worker.write(whole.mid(whole.size() / 2));
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage")));
    EXPECT_FALSE(worker.output().contains("Error")) << worker.output().toStdString();
}

TEST(PluginCommunication, EndOfInputEndsTheWorker)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    // The unfinished command has 13 bytes: 8 for the two numbers with their separators and 5 for
    // "pause". It is thrown away when the input ends, and the exit code is still 0.
    worker.write(command("pausePlugin") + "5;-;7;-;pause");
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin")));
    worker.closeInput();
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(10000, &code));
    EXPECT_EQ(code, 0);
    const QString log = worker.log();
    EXPECT_TRUE(log.contains("plugin received invalid message content, which will be thrown: 13 bytes, first "
                             "keyword: none"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("standard input has ended"));
}

TEST(PluginCommunication, InvalidContentIsDroppedAndLoggedWithoutItsText)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    const QByteArray secret = "Geheim-42";
    // Junk before a command; a message without any kind keyword; a data message with a bad count.
    worker.write("hello junk;-;" + command("pausePlugin"));
    worker.write(configMessage("pluginFoo", "<PluginSpecificMessage messageType=\"VireonixFoo\"><DatabasePassword>"
                                                + secret + "</DatabasePassword></PluginSpecificMessage>"));
    // -4 cannot be a number of dimensions, so the message has no usable length. The reader has to
    // find the continue command behind it by its own form.
    worker.write("sendData;-;7;-;0;-;float;-;-4;-;" + command("continuePlugin"));
    ASSERT_TRUE(worker.waitForOutput("RequestExit"));
    // Dropped content gives no error record, unlike a message over the size or time limit; it
    // appears in the log alone.
    EXPECT_EQ(worker.output(), ack("pausePlugin") + "5;-;7;-;RequestExit;-;");
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    const QString log = worker.log();
    EXPECT_TRUE(log.contains("which will be thrown: 13 bytes, first keyword: none")) << log.toStdString();
    EXPECT_TRUE(log.contains("first keyword: sendData"));
    EXPECT_FALSE(log.contains(secret));
}

TEST(PluginCommunication, IdleWorkerUsesNoProcessor)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    worker.write(initialConfig());
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage")));
    // Lets the work of the start and the configuration die down, so that it is not counted as idle
    // use.
    QThread::msleep(300);
    const qint64 before = cpuTicks(worker.pid());
    ASSERT_GE(before, 0);
    QThread::msleep(2000);
    const qint64 used = cpuTicks(worker.pid()) - before;
    // Clock ticks are 10 ms: a spinning reader would use about 200.
    EXPECT_LE(used, 3) << used << " ticks in 2 s";
}
