// The configuration record as the messages fill it (in the test process, with the schemas of
// the build's Resources folder).
#include <pluginbase/PluginXMLParserBase.h>

#include <testsupport/LogCapture.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Wraps a body in the root element the parser expects; kind "InitialConfig" gives messageType
// "VireonixInitialConfig". Both arguments go into one arg call, which replaces the markers in a
// single pass, so a "%1" inside the body would stay as text instead of being filled a second time.
QString doc(const QString& kind, const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\"?><PluginSpecificMessage messageType=\"Vireonix%1\">%2"
                          "</PluginSpecificMessage>")
        .arg(kind, body);
}

// Puts Channel elements inside the two parent elements they have in a configuration message. The
// result is only a body fragment: it still has to go through doc, and other elements can be
// appended after it.
QString channels(const QString& list)
{
    return QStringLiteral("<PatientSourceDataInformation><ChannelSetup>%1</ChannelSetup></PatientSourceDataInformation>")
        .arg(list);
}

} // namespace

TEST(PluginXMLParserBase, DefaultsBeforeAnyMessage)
{
    PluginXMLParserBase p;
    EXPECT_TRUE(p.isGUIEnabled);
    EXPECT_TRUE(p.isDatabaseStorageEnabled);
    EXPECT_FALSE(p.transferMarkerEnabled);
    EXPECT_FALSE(p.transferBinaryEnabled);
    EXPECT_TRUE(p.eegDataTransferFromOutside);
    EXPECT_TRUE(p.showGUIOnStartUp);
    EXPECT_TRUE(p.isWindowForcedToForeground);
    // The rate starts at zero, a value the parser would refuse in a message because it is below
    // 100 Hz, so it cannot be mistaken for a configured rate.
    EXPECT_EQ(p.samplingRate, Rational::Rational<int>(0, 1));
    // The connection counts as unusable until a message brings its data; the next test sees this
    // flag turn true after the session information is parsed.
    EXPECT_FALSE(p.connectionArgs.valid);
    EXPECT_TRUE(p.connectionArgs.windowsAuthenticationFallback);
}

TEST(PluginXMLParserBase, InitialConfigurationAsTheCalculationManagerWritesIt)
{
    PluginXMLParserBase p;
    QString error;
    // Several values are chosen to show how they are treated: a fraction that is not reduced, a
    // password with blanks at both ends, a reference label in two spellings, a File without
    // modality and a File without a path.
    const QString xml = doc("InitialConfig",
                            "<SessionInformation><PatientID>12</PatientID>"
                            "<ResultStorageLocation>/data/db/</ResultStorageLocation><DatabaseName>V.FDB</DatabaseName>"
                            "<DatabasePort>3050</DatabasePort><DatabaseUserName>sysdba</DatabaseUserName>"
                            "<DatabasePassword> pw </DatabasePassword><TrustServerCertificate>TRUE</TrustServerCertificate>"
                            "</SessionInformation><PluginControl><EEGDataTransferFromOutside>off</EEGDataTransferFromOutside>"
                            "</PluginControl><PatientSourceDataInformation><SamplesPerSecond>512/2</SamplesPerSecond>"
                            "<BeginTime>2026-01-01 10:00:00.5</BeginTime><ChannelSetup>"
                            "<Channel posLabel=\"A\" negLabel=\"r\" channelType=\"EEG\"/>"
                            "<Channel posLabel=\"B\" negLabel=\"R\" channelType=\"EEG\"/>"
                            "</ChannelSetup></PatientSourceDataInformation>"
                            "<File modality=\"EEG\">/a/1.edf</File><File>/a/2.edf</File><File modality=\"EEG\"/>");
    ASSERT_EQ(p.parseInitialConfigBase(xml, error), 0) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(p.patientID, "12");
    EXPECT_EQ(p.connectionArgs.host, "/data/db/");
    EXPECT_TRUE(p.connectionArgs.valid);
    EXPECT_EQ(p.connectionArgs.databaseName, "V.FDB");
    EXPECT_EQ(p.connectionArgs.port, "3050");
    EXPECT_EQ(p.connectionArgs.user, "sysdba");
    EXPECT_EQ(p.connectionArgs.password, " pw "); // not trimmed
    // "TRUE" in capitals is accepted, so the word is compared without regard to case.
    EXPECT_TRUE(p.connectionArgs.trustServerCertificate);
    EXPECT_FALSE(p.eegDataTransferFromOutside);
    // 512/2 and 256/1 are the same rate; the comparison must not depend on how the message writes
    // the fraction.
    EXPECT_EQ(p.samplingRate, Rational::Rational<int>(256, 1));
    EXPECT_EQ(p.beginTime, "2026-01-01 10:00:00.5");
    // One BeginTime element fills two fields: the begin time itself and the start of the analysis
    // range. The text is kept as written, including the fraction of a second.
    EXPECT_EQ(p.analysisRangeBegin, "2026-01-01 10:00:00.5");
    // "r" and "R" count as the same reference, and the spelling met first is the one kept. The
    // channels themselves keep their own spelling, as the second channel's "R" below shows.
    EXPECT_EQ(p.commonReferenceLabel, "r");
    ASSERT_EQ(p.inputChannels.size(), 2);
    EXPECT_EQ(p.inputChannels[1].posLabel, "B");
    EXPECT_EQ(p.inputChannels[1].negLabel, "R");
    EXPECT_EQ(p.files, QStringList({"/a/1.edf", "/a/2.edf"}));
    // The two entries come from the first and the third File element: the second has no modality,
    // and the third has one but no path. Entry 1 here therefore does not belong to files[1], so
    // the two lists must not be walked with a common index.
    EXPECT_EQ(p.fileModalities, QStringList({"EEG", "EEG"})); // not paired with files

    // A second one replaces the channels, appends the files; empty elements change nothing.
    ASSERT_EQ(p.parseInitialConfigBase(doc("InitialConfig", channels("<Channel posLabel=\"X\" channelType=\"EEG\"/>")
                                                                 + "<File>/a/3.edf</File><DatabasePassword/>"
                                                                   "<TrustServerCertificate>1</TrustServerCertificate>"),
                                       error),
              0);
    EXPECT_EQ(p.inputChannels.size(), 1);
    EXPECT_EQ(p.files.size(), 3);
    EXPECT_EQ(p.connectionArgs.password, " pw ");
    // "1" is not taken as true and also does not leave the earlier TRUE in place: this element
    // sets the flag to false for such a text. The on/off switches in the next test behave
    // differently and ignore words they do not know.
    EXPECT_FALSE(p.connectionArgs.trustServerCertificate);
}

TEST(PluginXMLParserBase, SwitchesAcceptOnAndOffInAnyCase)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    const Case cases[] = {{"ON", true}, {"Off", false}, {"on", true}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        PluginXMLParserBase p;
        p.isGUIEnabled = true;
        QString error;
        // Elements are applied in document order, so the second GUIEnabled decides. The first one
        // sets the switch to off, which makes an ignored second text visible: the result then
        // stays false instead of returning to the default, true.
        ASSERT_EQ(p.parseInitialConfigBase(doc("InitialConfig", QStringLiteral("<GUIEnabled>off</GUIEnabled>"
                                                                               "<GUIEnabled>%1</GUIEnabled>")
                                                                    .arg(c.text)),
                                           error),
                  0);
        // "1" and "yes" leave the switch as the first element set it (off).
        const bool expected = QByteArray(c.text) == "1" || QByteArray(c.text) == "yes" ? false : c.expected;
        EXPECT_EQ(p.isGUIEnabled, expected) << c.text;
    }
}

TEST(PluginXMLParserBase, CommonReferenceRules)
{
    struct Case
    {
        const char* channels;
        // Counts only the channels that have a channelType; a channel without one can still
        // influence the reference below.
        int inputs;
        const char* reference;
    };
    // The reference holds only while all channels agree on it. In the first case R, R, S ends
    // empty because S contradicts R; in the last case R, S, R ends empty too, since the third
    // channel does not bring R back.
    const Case cases[] = {
        {"<Channel posLabel=\"A\" negLabel=\"R\" channelType=\"EEG\"/><Channel posLabel=\"B\" negLabel=\"R\" "
         "channelType=\"EEG\"/><Channel posLabel=\"C\" negLabel=\"S\" channelType=\"EEG\"/>",
         3, ""},
        {"<Channel posLabel=\"A\" negLabel=\"r\" channelType=\"EEG\"/><Channel posLabel=\"B\" negLabel=\"R\" "
         "channelType=\"EEG\"/>",
         2, "r"},
        // Without channelType: not an input channel, but its reference counts.
        {"<Channel posLabel=\"A\" negLabel=\"Z\"/><Channel posLabel=\"B\" negLabel=\"Z\" channelType=\"EEG\"/>", 1, "Z"},
        // Once emptied it stays empty.
        {"<Channel posLabel=\"A\" negLabel=\"R\" channelType=\"EEG\"/><Channel posLabel=\"B\" negLabel=\"S\" "
         "channelType=\"EEG\"/><Channel posLabel=\"C\" negLabel=\"R\" channelType=\"EEG\"/>",
         3, ""},
    };
    for (const Case& c : cases) {
        PluginXMLParserBase p;
        QString error;
        ASSERT_EQ(p.parseInitialConfigBase(doc("InitialConfig", channels(c.channels)), error), 0);
        EXPECT_EQ(p.inputChannels.size(), c.inputs) << c.channels;
        EXPECT_EQ(p.commonReferenceLabel, c.reference) << c.channels;
        // Each input channel is also entered in the selection map under its positive label with
        // the text "1", so the initial configuration fills two structures that have to stay in
        // step.
        for (const PluginInputChannel& ch : qAsConst(p.inputChannels))
            EXPECT_EQ(p.channelSelection.value(ch.posLabel), "1");
    }
}

TEST(PluginXMLParserBase, SamplingRateAndNumberFailures)
{
    struct Case
    {
        const char* body;
        const char* error;
    };
    // The limit applies to the value of the fraction, not to its numerator: 199/2 is 99.5 Hz and
    // is refused, and the message shows only the whole part, 99. A zero denominator is reported
    // like text that is not a number, before any division.
    const Case cases[] = {
        {"<SamplesPerSecond>99/1</SamplesPerSecond>", "Sampling rate of input data (99) is less than 100 Hz."},
        {"<SamplesPerSecond>199/2</SamplesPerSecond>", "Sampling rate of input data (99) is less than 100 Hz."},
        {"<SamplesPerSecond>x/1</SamplesPerSecond>", "is not a fraction of two integers"},
        {"<SamplesPerSecond>250/0</SamplesPerSecond>", "is not a fraction of two integers"},
        {"<dotsPerCmX>abc</dotsPerCmX>", "dotsPerCmX cannot be converted to floating point number."},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        // The capture has to exist before the parser runs, because the failure is logged during
        // the call.
        PluginXMLParserBase p;
        QString error;
        EXPECT_EQ(p.parseInitialConfigBase(doc("InitialConfig", c.body), error), -1) << c.body;
        EXPECT_TRUE(error.startsWith("unknownError: PluginXMLParserBase::parseInitialConfigBase - Error - "));
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        // The text returned to the caller is also logged as critical, word for word, so a change
        // to one shows up in the other.
        EXPECT_TRUE(log.contains(error, QtCriticalMsg));
    }
    // Numbers are read without the locale.
    const QLocale previous;
    // German writes the decimal sign as a comma, so a conversion that followed the default locale
    // would not read "37.5" as 37.5. The default applies to the whole process and must be put back
    // for the tests that run later.
    QLocale::setDefault(QLocale(QLocale::German));
    PluginXMLParserBase p;
    QString error;
    // EXPECT is used here rather than ASSERT because ASSERT would leave the test at once on a
    // failure, and the German locale would stay set.
    EXPECT_EQ(p.parseInitialConfigBase(doc("InitialConfig", "<dotsPerCmX>37.5</dotsPerCmX>"
                                                            "<SamplesPerSecond>250/1</SamplesPerSecond>"),
                                       error),
              0)
        << error.toStdString();
    QLocale::setDefault(previous);
    EXPECT_FLOAT_EQ(p.dotsPerCmX, 37.5f);
}

TEST(PluginXMLParserBase, BrokenDocumentKeepsWhatCameBefore)
{
    vx::test::LogCapture log;
    PluginXMLParserBase p;
    QString error;
    EXPECT_EQ(p.parseInitialConfigBase(doc("InitialConfig", "<PatientID>4</PatientID><Patient></Pat>"), error), -1);
    EXPECT_TRUE(error.startsWith("unknownError: PluginXMLParserBase::parseInitialConfigBase : error while parsing "
                                 "'IntialConfig' XML message. Error string: "))
        << error.toStdString();
    // The patient number was stored before the reader reached the mismatched end tag. After a
    // return of -1 from this method the record may therefore be partly filled; callers cannot
    // assume it is unchanged.
    EXPECT_EQ(p.patientID, "4");

    // The reader quotes pieces of the content; with a password in the document they are hidden.
    EXPECT_EQ(p.parseInitialConfigBase(doc("InitialConfig", "<DatabasePassword>Ge&Secret;</DatabasePassword>"), error),
              -1);
    // The undeclared entity is called Secret and is part of the password, and the reader names
    // such an entity in its error. The name must be replaced by dots both in the returned text and
    // in the log, which is why the log is checked as well.
    EXPECT_FALSE(error.contains("Secret")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("Error string: Entity '...' not declared.")) << error.toStdString();
    EXPECT_FALSE(log.joined().contains("Secret"));
}

TEST(PluginXMLParserBase, ChannelSelectionCarriesLabelsToTheNextDisabledState)
{
    PluginXMLParserBase p;
    // An entry from before the message; it is missing from the expected map, so the message
    // replaces the selection instead of adding to it.
    p.channelSelection.insert("old", "1");
    QString error;
    ASSERT_EQ(p.parseChannelSelector(doc("ChannelSelector", "<Channel label=\"A\" disabled=\"1\"/><Channel label=\"B\"/>"
                                                            "<Channel disabled=\"0\"/><Channel disabled=\"1\"/>"),
                                     error),
              0)
        << error.toStdString();
    // A has both attributes and gets "1". B has only a label, which is remembered, and the next
    // element supplies its "0". That uses the label up, so the last element, which has none, is
    // stored under the empty key with "1".
    QMap<QString, QString> expected{{"A", "1"}, {"B", "0"}, {"", "1"}};
    EXPECT_EQ(p.channelSelection, expected);
}

TEST(PluginXMLParserBase, WindowGeometryRules)
{
    PluginXMLParserBase p;
    // A starting value other than 0 or -1 makes it visible that the refused y leaves the field
    // alone.
    p.windowPosY = 7;
    QString error;
    ASSERT_EQ(p.parseWindowConfig(doc("WindowConfig", "<WindowPos x=\"10\" y=\"-3\"/><WindowSize width=\"-1\" "
                                                      "height=\"-5\"/><IsWindowTopmost>on</IsWindowTopmost>"
                                                      "<IsWindowFrameless>on</IsWindowFrameless>"
                                                      "<isWindowFrameless>off</isWindowFrameless>"),
                                  error),
              0)
        << error.toStdString();
    EXPECT_EQ(p.windowPosX, 10);
    EXPECT_EQ(p.windowPosY, 7); // -3 is neither >= 0 nor -1
    // A width of -1 is kept as it is, whereas a height of -5 is not stored: the height reads 0
    // afterwards.
    EXPECT_EQ(p.windowSize, QSize(-1, 0));
    EXPECT_TRUE(p.isWindowTopmost);
    // Both spellings of the element, with a capital and with a small first letter, act on the same
    // switch and the later one wins. The state before the last change remains readable in
    // wasWindowFrameless.
    EXPECT_FALSE(p.isWindowFrameless);
    EXPECT_TRUE(p.wasWindowFrameless);
    // An absent y is not treated like a refused one: it overwrites the 7 that survived the first
    // message.
    ASSERT_EQ(p.parseWindowConfig(doc("WindowConfig", "<WindowPos x=\"3\"/>"), error), 0);
    EXPECT_EQ(p.windowPosY, -1); // absent counts as -1
}

TEST(PluginXMLParserBase, EachKindFillsItsFieldsAndChecksItsSchema)
{
    struct Case
    {
        // The parse methods share one signature, so a pointer to member lets a single loop run the
        // same checks on each of them.
        int (PluginXMLParserBase::*parse)(QString, QString&);
        const char* kind;
        const char* body;
        const char* method;
        // Turns the fields a message fills into one text, so that flags, times and pairs of times
        // can be compared alike; a flag reads "1" or "0", and two times are joined by "|".
        std::function<QString(const PluginXMLParserBase&)> field;
        const char* expected;
    };
    // The finished and recovered messages take "yes" in either case as true, a word the on/off
    // switches ignore. A begin time message also moves the start of the analysis range, so both
    // fields are read there.
    const QList<Case> cases{
        {&PluginXMLParserBase::parseHideWindowConfig, "HideWindowConfig", "<IsWindowShown>off</IsWindowShown>",
         "parseHideWindowConfig", [](const PluginXMLParserBase& p) { return QString::number(p.isWindowShown); }, "0"},
        {&PluginXMLParserBase::parseBeginTimeConfig, "BeginTimeConfig", "<BeginTime>2026-01-01 10:00:00.123</BeginTime>",
         "parseBeginTimeConfig", [](const PluginXMLParserBase& p) { return p.beginTime + "|" + p.analysisRangeBegin; },
         "2026-01-01 10:00:00.123|2026-01-01 10:00:00.123"},
        {&PluginXMLParserBase::parseShowResults, "ShowResults", "<BeginTime>2026-01-01T10:00:00</BeginTime>",
         "parseShowResults", [](const PluginXMLParserBase& p) { return p.showResultsBeginTime; }, "2026-01-01T10:00:00"},
        {&PluginXMLParserBase::parseIsFinished, "IsFinished", "<isFinished>Yes</isFinished>", "parseIsFinished",
         [](const PluginXMLParserBase& p) { return QString::number(p.isFinished); }, "1"},
        {&PluginXMLParserBase::parseDatabaseIsRecovered, "DatabaseIsRecovered", "<isRecovered>yes</isRecovered>",
         "parseDatabaseIsRecovered", [](const PluginXMLParserBase& p) { return QString::number(p.isDatabaseRecovered); },
         "1"},
        {&PluginXMLParserBase::parseAnalysisTimeRangeConfig, "AnalysisTimeRangeConfig",
         "<BeginTime>2026-01-01 10:00:00</BeginTime><EndTime>2026-01-02 10:00:00</EndTime>",
         "parseAnalysisTimeRangeConfig",
         [](const PluginXMLParserBase& p) { return p.analysisRangeBegin + "|" + p.analysisRangeEnd; },
         "2026-01-01 10:00:00|2026-01-02 10:00:00"},
        {&PluginXMLParserBase::parseSelectMarker, "SelectMarker", "<BeginTime>2026-01-01 10:00:00</BeginTime>",
         "parseSelectMarker", [](const PluginXMLParserBase& p) { return p.selectedMarkerBeginTime; },
         "2026-01-01 10:00:00"},
    };
    for (const Case& c : cases) {
        PluginXMLParserBase p;
        QString error;
        // The inner parentheses are needed because a call binds more tightly than the member
        // pointer operator.
        EXPECT_EQ((p.*c.parse)(doc(c.kind, c.body), error), 0) << c.kind << ": " << error.toStdString();
        EXPECT_EQ(c.field(p), c.expected) << c.kind;
        // An unknown element fails the schema and changes nothing.
        PluginXMLParserBase q;
        vx::test::LogCapture log;
        // The body is the one just accepted, with one extra element, so the failure can come only
        // from that element.
        EXPECT_EQ((q.*c.parse)(doc(c.kind, QString(c.body) + "<Unknown/>"), error), -1) << c.kind;
        EXPECT_EQ(error, QStringLiteral("unknownError: PluginXMLParserBase::%1 - Error - Validation of pluginconfig-xml "
                                        "against schema file failed.")
                             .arg(c.method));
        // Comparing with a fresh parser shows that the schema is checked before any field is
        // stored. This differs from the initial configuration, where values read before an error
        // remain.
        EXPECT_EQ(c.field(q), c.field(PluginXMLParserBase())) << c.kind;
    }
}
