// The worker base over real pipes: records, dispatch of configuration messages, data checks.
#include "WorkerProcess.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// Builds the acknowledgement for one command. Configuration messages of every kind used here are
// acknowledged as "pluginSpecificMessage", whatever their own kind, and data blocks as "sendData",
// so the argument is not always the keyword that was sent.
QByteArray ack(const QByteArray& command)
{
    return record({"0", command + "Ack"});
}
// Expected text of a "Marker" record. In the expected answers it stands before the
// acknowledgement, so a marker without one shows that a handler was reached but its message was
// not confirmed.
QByteArray marker(const QByteArray& text)
{
    return record({"0", "Marker " + text});
}
// An error record carries its text in the first field, where ordinary answers carry "0". It takes
// the place of the acknowledgement; a refused message gets no second record.
QByteArray errorRecord(const QByteArray& text)
{
    return record({"Error: " + text});
}

// Two channels and a rate of 256/1. The marker in kInitialAnswer repeats these values, so a change
// here must be carried over there.
const QByteArray kInitialBody =
    "<SessionInformation><PatientID>3</PatientID></SessionInformation>"
    "<PatientSourceDataInformation><SamplesPerSecond>256/1</SamplesPerSecond>"
    "<BeginTime>2026-01-01T10:00:00</BeginTime><ChannelSetup>"
    "<Channel posLabel=\"A\" negLabel=\"R\" channelType=\"EEG\"/>"
    "<Channel posLabel=\"B\" negLabel=\"R\" channelType=\"EEG\"/>"
    "</ChannelSetup></PatientSourceDataInformation>";

// The extra elements go behind the standard body but still inside the InitialConfig document,
// which lets a test add PluginControl switches without repeating the rest.
QByteArray initialConfig(const QByteArray& extra = QByteArray())
{
    return configMessage("pluginConfig", document("InitialConfig", kInitialBody + extra));
}
// The rate and the channel count come from kInitialBody: 256/1 and its two Channel elements. The
// marker comes first because the acknowledgement closes the answer.
const QByteArray kInitialAnswer = marker("initPlugin rate=256/1 channels=2 files=0") + ack("pluginSpecificMessage");

// Common start of the parse errors. It ends with an open quote, so each use must go on with the
// message type and the closing quote.
const QByteArray kParsePrefix =
    "unknownError: PluginBase::slot_pluginSpecificMessage : unable to parse a plugin specific message '";

// A worker that has taken the initial configuration.
void startConfigured(WorkerProcess& worker, const QByteArray& extra = QByteArray())
{
    // ASSERT_TRUE returns from this helper only, not from the test that called it. After a failure
    // here the test is marked as failed but still runs on with a worker that is not configured.
    ASSERT_TRUE(worker.start());
    worker.write(initialConfig(extra));
    // Waiting for the acknowledgement takes the initial answer out of the way, so a size read from
    // the output afterwards marks a clean starting point for the next message.
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"))) << worker.output().toStdString();
}

// Sends one message and expects exactly `expected` as the next output.
void expectAnswer(WorkerProcess& worker, const QByteArray& message, const QByteArray& expected)
{
    // Remembers where the old output ends. The worker keeps its whole output, including pause
    // acknowledgements of earlier calls, and without the offset the wait below could be satisfied
    // by one of those.
    const int before = worker.output().size();
    // A pause command behind the message marks the end of its answer.
    worker.write(message + command("pausePlugin"));
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin"), 15000, before)) << worker.output().mid(before).toStdString();
    // Compares everything since the offset, so a surplus record in front of the pause
    // acknowledgement fails as well as a missing one. For a message that should produce nothing,
    // the expected text is empty.
    EXPECT_EQ(worker.output().mid(before).toStdString(), (expected + ack("pausePlugin")).toStdString())
        << message.toStdString();
}

} // namespace

TEST(PluginBaseRecords, EveryRecordKindByteForByte)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    // All messages go out in a single write, so the test also covers the order of the answers. The
    // last one pairs the kind pluginWindowConfig with a ChannelSelector document: each is known by
    // itself, but the combination is refused.
    QByteArray input = command("requestPluginInfo") + command("pausePlugin") + initialConfig()
                       + configMessage("pluginShowResults",
                                       document("ShowResults", "<BeginTime>2026-01-01 10:00:00</BeginTime>"))
                       + configMessage("pluginSelectMarker",
                                       document("SelectMarker", "<BeginTime>2026-01-01T10:05:00.5</BeginTime>"))
                       + command("continuePlugin")
                       + configMessage("pluginWindowConfig", document("ChannelSelector", ""));
    worker.write(input);
    const QByteArray info = "<?xml version=\"1.0\"?>\n<getResult plugin=\"Vireonix\">\n    <PluginInfo>\n"
                            "        <Version>2.2.0-67b6223</Version>\n    </PluginInfo>\n</getResult>\n";
    // The show-results answer has a marker, a text record and a binary record before its one
    // acknowledgement. The continue command is answered by a RequestExit record instead of an
    // acknowledgement. Both begin times come back exactly as they were sent, one with a space and
    // one with "T" and a fraction.
    const QByteArray expected =
        record({"0", info}) + ack("pausePlugin") + kInitialAnswer + marker("showResults 2026-01-01 10:00:00")
        + record({"0", "<getResult plugin=\"Vireonix\"><ResultInfo/></getResult>"})
        + "5;-;7;-;0;-;BinaryResult;-;4;-;AQID;-;EndResult" + ack("pluginSpecificMessage")
        + marker("selectMarker 2026-01-01T10:05:00.5") + record({"0", "GoTo 2026-01-01T10:05:00.5"})
        + ack("pluginSpecificMessage") + "5;-;7;-;RequestExit;-;"
        + errorRecord("unknownError: PluginBase::slot_pluginSpecificMessage : received unknown plugin specific "
                      "message. Message type: pluginWindowConfig");
    EXPECT_TRUE(worker.waitForOutput(expected)) << worker.output().toStdString();
    // The wait above returns once the expected text is there. Collecting for another 200 ms gives
    // a surplus record time to arrive before the exact comparison.
    worker.collect(200);
    EXPECT_EQ(worker.output().toStdString(), expected.toStdString());
}

TEST(PluginBaseRecords, CommandLineNeedsExactlyTwoIntegers)
{
    // No argument, one too few, the right number with one that is not an integer, and one too
    // many. The third case gets the same message about the number of parameters as the others.
    const QList<QStringList> wrong{{}, {"5"}, {"5", "x"}, {"5", "7", "9"}};
    for (const QStringList& arguments : wrong) {
        WorkerProcess worker(arguments);
        // Starting succeeds even with wrong arguments, because the process is launched first and
        // rejects them itself. The refusal therefore shows in the exit code, not here.
        ASSERT_TRUE(worker.start());
        int code = 0;
        ASSERT_TRUE(worker.waitForExit(10000, &code));
        EXPECT_EQ(code, 255) << arguments.join(' ').toStdString();
        EXPECT_TRUE(worker.output().isEmpty());
        // The run without arguments is checked for its exit code and its empty output only; the
        // log text is required when at least one argument was given.
        if (!arguments.isEmpty()) {
            EXPECT_TRUE(worker.log().contains(
                "unknownError: PluginBase: error - expected number of command line parameters is 2."))
                << arguments.join(' ').toStdString();
        }
    }
}

TEST(PluginBaseRecords, AnExceptionInAHandlerIsLoggedAndTheWorkerGoesOn)
{
    WorkerProcess worker;
    // The environment is handed over when the process is launched, so the variable has to be set
    // before start().
    worker.setEnv("VX_TESTWORKER_THROW", "1");
    ASSERT_TRUE(worker.start());
    worker.write(command("pausePlugin") + command("continuePlugin"));
    // The pause command throws and so gets no acknowledgement. The answer to the continue command
    // behind it is the proof that the event loop survived the exception.
    ASSERT_TRUE(worker.waitForOutput("5;-;7;-;RequestExit;-;"));
    EXPECT_EQ(worker.output(), "5;-;7;-;RequestExit;-;");
    worker.closeInput();
    int code = -1;
    ASSERT_TRUE(worker.waitForExit(10000, &code));
    // The logged exception must not leak into the exit code: the end of input still counts as a
    // normal finish.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(worker.log().contains("Exception catched in PluginBaseApp::notify : pause refused"));
}

TEST(PluginBaseDispatch, TheConfigurationKindsReachTheirHandlers)
{
    WorkerProcess worker;
    startConfigured(worker);
    struct Case
    {
        QByteArray message;
        QByteArray expected;
    };
    // Written out by hand because document() would supply the usual spelling of the message type.
    // With the hide-window kind the lower-case type is accepted.
    const QByteArray lowerHide = "<?xml version=\"1.0\"?><PluginSpecificMessage messageType=\"vireonixhidewindowconfig\">"
                                 "<IsWindowShown>off</IsWindowShown></PluginSpecificMessage>";
    // The same lower-case spelling with the window kind is refused as unknown. The two kinds
    // compare the message type differently, and this pair of cases holds that difference in place.
    const QByteArray lowerWindow = "<?xml version=\"1.0\"?><PluginSpecificMessage messageType=\"vireonixwindowconfig\">"
                                   "<IsWindowShown>off</IsWindowShown></PluginSpecificMessage>";
    // Accepted messages first, then schema failures. In the first case A has disabled="1" and
    // gives 1, B has no such attribute and gives 0, and the channel without a label is left out.
    // The kind itself is matched without regard to case (PLUGINconfig). In the window case the
    // missing y becomes -1, width -1 is kept and height -5 becomes 0, hence pos=10,-1 size=-1x0.
    // Switch values such as ON, on, YES and no are also read in either case.
    const QList<Case> cases{
        {configMessage("pluginConfig", document("ChannelSelector", "<Channel label=\"A\" disabled=\"1\"/>"
                                                                   "<Channel label=\"B\"/><Channel disabled=\"0\"/>")),
         marker("configureChannelSelector A=1,B=0") + ack("pluginSpecificMessage")},
        {configMessage("PLUGINconfig", document("ChannelSelector", "<Channel label=\"C\" disabled=\"0\"/>")),
         marker("configureChannelSelector C=0") + ack("pluginSpecificMessage")},
        {configMessage("pluginWindowConfig",
                       document("WindowConfig", "<IsWindowShown>ON</IsWindowShown><WindowPos x=\"10\"/>"
                                                "<WindowSize width=\"-1\" height=\"-5\"/>"
                                                "<isWindowFrameless>on</isWindowFrameless>")),
         marker("configureWindow pos=10,-1 size=-1x0 frameless=1") + ack("pluginSpecificMessage")},
        {configMessage("pluginHideWindowConfig", lowerHide),
         marker("configureHideWindow shown=0") + ack("pluginSpecificMessage")},
        {configMessage("pluginWindowConfig", lowerWindow),
         errorRecord("unknownError: PluginBase::slot_pluginSpecificMessage : received unknown plugin specific message. "
                     "Message type: pluginWindowConfig")},
        {configMessage("pluginBeginTimeConfig",
                       document("BeginTimeConfig", "<BeginTime>2026-01-01 11:00:00.25</BeginTime>")),
         marker("configureBeginTime 2026-01-01 11:00:00.25") + ack("pluginSpecificMessage")},
        {configMessage("pluginIsFinished", document("IsFinished", "<isFinished>YES</isFinished>")),
         marker("handleIsFinished finished=1") + ack("pluginSpecificMessage")},
        {configMessage("pluginDatabaseIsRecovered", document("DatabaseIsRecovered", "<isRecovered>no</isRecovered>")),
         marker("handleDatabaseIsRecovered recovered=0") + ack("pluginSpecificMessage")},
        {configMessage("pluginAnalysisTimeRangeConfig",
                       document("AnalysisTimeRangeConfig", "<BeginTime>2026-01-01T10:00:00</BeginTime>"
                                                           "<EndTime>2026-01-02T10:00:00</EndTime>")),
         marker("configureAnalysisTimeRange 2026-01-01T10:00:00 2026-01-02T10:00:00") + ack("pluginSpecificMessage")},
        {configMessage("pluginWindowConfig", document("WindowConfig", "<IsWindowShown>maybe</IsWindowShown>")),
         errorRecord(kParsePrefix + "VireonixWindowConfig'. Error message: unknownError: "
                     "PluginXMLParserBase::parseWindowConfig - Error - Validation of pluginconfig-xml against "
                     "schema file failed.")},
        {configMessage("pluginBeginTimeConfig", document("BeginTimeConfig", "<BeginTime>yesterday</BeginTime>")),
         errorRecord(kParsePrefix + "VireonixBeginTimeConfig'. Error message: unknownError: "
                     "PluginXMLParserBase::parseBeginTimeConfig - Error - Validation of pluginconfig-xml against "
                     "schema file failed.")},
        {configMessage("pluginConfig", document("ChannelSelector", "<Channel name=\"A\"/>")),
         errorRecord(kParsePrefix + "VireonixChannelSelector'. Error message: unknownError: "
                     "PluginXMLParserBase::parseChannelSelector - Error - Validation of pluginconfig-xml against "
                     "schema file failed.")},
        {configMessage("pluginIsFinished", document("IsFinished", "<Other/>")),
         errorRecord(kParsePrefix + "VireonixIsFinished'. Error message: unknownError: "
                     "PluginXMLParserBase::parseIsFinished - Error - Validation of pluginconfig-xml against "
                     "schema file failed.")},
    };
    // One worker takes all the cases in turn, so each refused message must also leave it able to
    // answer the next.
    for (const Case& c : cases)
        expectAnswer(worker, c.message, c.expected);
}

TEST(PluginBaseDispatch, InitialConfigurationFailuresAreErrorRecords)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    const QByteArray prefix = kParsePrefix + "VireonixInitialConfig'. Error message: "
                                             "unknownError: PluginXMLParserBase::parseInitialConfigBase";
    // Each body holds just the element under test. 99/1 is well formed but below 100 Hz; 256 lacks
    // a denominator and 256/0 has a zero one, and both get the same text. The last body has no
    // sampling rate at all, yet the error is about the decimal comma in 1,5, so a missing rate
    // does not stop the parser first.
    const QList<std::pair<QByteArray, QByteArray>> cases{
        {"<SamplesPerSecond>99/1</SamplesPerSecond>",
         " - Error - Sampling rate of input data (99) is less than 100 Hz."},
        {"<SamplesPerSecond>256</SamplesPerSecond>",
         " - Error - Sampling rate of input data is not a fraction of two integers with a non-zero denominator."},
        {"<SamplesPerSecond>256/0</SamplesPerSecond>",
         " - Error - Sampling rate of input data is not a fraction of two integers with a non-zero denominator."},
        {"<dotsPerCmY>1,5</dotsPerCmY>", " - Error - dotsPerCmY cannot be converted to floating point number."},
    };
    for (const auto& c : cases)
        expectAnswer(worker, configMessage("pluginConfig", document("InitialConfig", c.first)),
                     errorRecord(prefix + c.second));

    // Not well-formed: the reader's error follows the text; the password is not quoted.
    const QByteArray broken = configMessage(
        "pluginConfig", document("InitialConfig", "<DatabasePassword>Geheim-42</DatabasePassword><Patient></Pat>"));
    // expectAnswer cannot be used here, since the XML reader's own error text follows the prefix
    // and is not fixed by this test. The steps are the same, but the output is searched instead of
    // compared.
    const int before = worker.output().size();
    worker.write(broken + command("pausePlugin"));
    ASSERT_TRUE(worker.waitForOutput(ack("pausePlugin"), 15000, before));
    const QByteArray out = worker.output();
    EXPECT_TRUE(out.contains(prefix + " : error while parsing 'IntialConfig' XML message. Error string: ")) << out.toStdString();
    // The password stands before the point where the XML breaks, so the reader has already passed
    // it when the error is built.
    EXPECT_FALSE(out.contains("Geheim-42"));
    // Ending the worker before reading the log makes sure that everything it wrote is there; a
    // check for absent text would otherwise pass too early.
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    EXPECT_FALSE(worker.log().contains("Geheim-42"));
}

TEST(PluginBaseDispatch, SwitchesOffIgnoreTheirMessagesButAcknowledge)
{
    WorkerProcess worker;
    // Off and OFF are both taken as switched off, so the case of the value does not matter.
    startConfigured(worker, "<PluginControl><GUIEnabled>Off</GUIEnabled>"
                            "<ResultStorageInDBEnabled>OFF</ResultStorageInDBEnabled></PluginControl>");
    // "junk" is no valid switch value and would fail the schema check if it were parsed. The plain
    // acknowledgement shows that the message is dropped before parsing.
    expectAnswer(worker, configMessage("pluginWindowConfig", document("WindowConfig", "<IsWindowShown>junk</IsWindowShown>")),
                 ack("pluginSpecificMessage"));
    expectAnswer(worker, configMessage("pluginSelectMarker", document("SelectMarker", "<BeginTime>x</BeginTime>")),
                 ack("pluginSpecificMessage"));
    expectAnswer(worker,
                 configMessage("pluginDatabaseIsRecovered", document("DatabaseIsRecovered", "<isRecovered>yes</isRecovered>")),
                 ack("pluginSpecificMessage"));
    // An empty document is enough, because an ignored message is not looked into.
    expectAnswer(worker, configMessage("pluginAnalysisTimeRangeConfig", document("AnalysisTimeRangeConfig", "")),
                 ack("pluginSpecificMessage"));
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    const QString log = worker.log();
    // The GUI switch is tested at two places with different log texts, pluginSpecificMessage and
    // slot_pluginSpecificMessage, and both must have been reached.
    EXPECT_TRUE(log.contains("PluginBase::pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored."));
    EXPECT_TRUE(log.contains("PluginBase::slot_pluginSpecificMessage - as isGUIEnabled flag set to false message gets ignored."));
    EXPECT_TRUE(log.contains(
        "PluginBase::slot_pluginSpecificMessage - as isDatabaseStorageEnabled flag set to false message gets ignored."));
}

TEST(PluginBaseDispatch, FailingHandlerIsLoggedAndNotAcknowledged)
{
    WorkerProcess worker;
    // The value names the handler that is to report failure. It still runs and writes its marker;
    // only the acknowledgement is missing, and no error record takes its place.
    worker.setEnv("VX_TESTWORKER_FAIL", "configureWindow");
    worker.setEnv("VX_TESTWORKER_NO_FINISH_ACK", "1");
    startConfigured(worker);
    // Without a WindowPos element the position is 0,0. That differs from an element with a missing
    // y, which gives -1.
    expectAnswer(worker, configMessage("pluginWindowConfig", document("WindowConfig", "")),
                 marker("configureWindow pos=0,0 size=0x0 frameless=0"));
    // The second variable keeps this handler from being acknowledged. The marker alone is the
    // whole answer.
    expectAnswer(worker, configMessage("pluginIsFinished", document("IsFinished", "<isFinished>yes</isFinished>")),
                 marker("handleIsFinished finished=1"));
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    EXPECT_TRUE(worker.log().contains("unknownError: PluginBase::slot_pluginSpecificMessage : unable to configure gui "
                                      "window of the plugin. Message type: pluginWindowConfig"));
}

TEST(PluginBaseData, BlocksAreCheckedBeforeTheyPass)
{
    WorkerProcess worker;
    startConfigured(worker);
    // 2 samples of 3 channels at 4 bytes per float make 24 bytes, the exact size for the valid
    // block.
    const QByteArray bytes24(24, 'a');
    const QByteArray e = "unknownError: PluginBase::slot_sendData : ";
    struct Case
    {
        QByteArray message;
        QByteArray expected;
    };
    // 25 bytes pass with their full length, while 20 are refused: the size is a lower limit. Two
    // samples of three doubles would need 48 bytes, yet the 24-byte double block is refused for
    // its type, so the type is checked before the size. Zero dimensions need a check of their own,
    // because 0 x 3 values need no bytes and any block would be large enough.
    const QList<Case> cases{
        {dataMessage("float", {2, 3}, bytes24),
         marker("data samples=2 channels=3 bytes=24 md5=40edae4bad0e5bf6d6c2dc5615a86afb") + ack("sendData")},
        {dataMessage("float", {2, 3}, QByteArray(25, 'a')),
         marker("data samples=2 channels=3 bytes=25 md5=a5a8bfa3962f49330227955e24a2e67c") + ack("sendData")},
        {dataMessage("float", {2, 3}, QByteArray(20, 'a')),
         errorRecord(e + "Plugin received invalid number of data. Size of array does not correspond to 'bytes' and "
                         "'dataType' parameters.")},
        {dataMessage("double", {2, 3}, bytes24),
         errorRecord(e + "Plugin expects 'float' data. Received invalid data type: double")},
        {dataMessage("float", {1, 2, 3}, bytes24),
         errorRecord(e + "Plugin expects a 2-dimensional data array. Received invalid number of dimensions: 3")},
        {dataMessage("float", {0, 3}, bytes24),
         errorRecord(e + "Plugin received an invalid dimension data. Number of first dimension: 0")},
        {dataMessage("float", {2, 0}, bytes24),
         errorRecord(e + "Plugin received an invalid dimension data. Number of second dimension: 0")},
    };
    for (const Case& c : cases)
        expectAnswer(worker, c.message, c.expected);
}

TEST(PluginBaseData, DataBeforeTheProcessorIsRefusedAfterTenSeconds)
{
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    QElapsedTimer timer;
    // Started before the write, so the measured time covers the whole wait of the worker.
    timer.start();
    worker.write(dataMessage("float", {2, 3}, QByteArray(24, 'a')));
    // The data type is appended directly to the sentence, which is why the text ends in
    // "command.float".
    const QByteArray expected = errorRecord(
        "unknownError: PluginBase::slot_sendData : please call 'initPlugin' before sending any other command.float");
    ASSERT_TRUE(worker.waitForOutput(expected, 20000)) << worker.output().toStdString();
    // The lower bound stays half a second under the ten seconds to allow for timer tolerance. It
    // proves that the worker waits for an initial configuration instead of refusing at once.
    EXPECT_GE(timer.elapsed(), 9500);
    EXPECT_EQ(worker.output(), expected);
}

TEST(PluginBaseData, DataOverTheInterfaceIsRefusedWhenTheWorkerLoadsItself)
{
    WorkerProcess worker;
    startConfigured(worker, "<PluginControl><EEGDataTransferFromOutside>off</EEGDataTransferFromOutside></PluginControl>");
    // The same 2 x 3 block of 24 bytes is accepted under the default configuration, so the refusal
    // comes from the switch alone. The space at the end of the text is part of the record.
    expectAnswer(worker, dataMessage("float", {2, 3}, QByteArray(24, 'a')),
                 errorRecord("unknownError: PluginBase::slot_sendData : The plugin is configured to load the EEG data on "
                             "its own. Sending EEG data over the interface is therefore invalid. "));
}
