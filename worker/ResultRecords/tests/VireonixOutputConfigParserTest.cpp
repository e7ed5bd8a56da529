/*
 * Checks the configuration parser on small inline XML texts and the meta-type registration by name
 * lookup. The parser cases cover complete input, output structures that already hold values, text
 * cut off in the middle and a zero denominator. Several checks build on the state an earlier call
 * left in the same structure or counter, so the order of the calls matters.
 */
#include <resultrecords/VireonixOutputConfigParser.h>

#include <testsupport/LogCapture.h>

#include <QObject>

#include <gtest/gtest.h>

using vx::test::LogCapture;

TEST(OutputConfigParser, AEEGRatesAndChannelNames)
{
    VireonixOutputConfigParser parser;
    s_OutputConfig config;
    ASSERT_EQ(parser.parseOutputConfigAEEG(
                  "<Output><SamplesPerSecond num=\"512\" den=\"2\"/><EffectiveDelay num=\"3\" den=\"6\"/>"
                  "<Channel Pos=\"A_min\"/><Channel Pos=\"A_max\"/><Channel Pos=\"B_min\"/><Channel Pos=\"B_max\"/>"
                  "</Output>",
                  config),
              0);
    EXPECT_EQ(config.samplesPerSecond, Rational::Rational<int>(256, 1));
    EXPECT_EQ(config.effectiveDelay, Rational::Rational<int>(1, 2));
    // The size is asserted before the lookups because operator[] on a map inserts an empty name
    // for a missing key.
    ASSERT_EQ(config.channelNames.size(), 2u);
    EXPECT_EQ(config.channelNames[0], "A");
    EXPECT_EQ(config.channelNames[1], "B");

    // Only "num": the rate stays; "Y" counts; "X_MIN" is taken whole; known keys keep their names.
    s_OutputConfig again = config;
    // The copy already holds keys 0 and 1. "Y" raises the key to 1, so both "X_MIN" and "Q_min"
    // aim at key 1 and neither replaces "B".
    ASSERT_EQ(parser.parseOutputConfigAEEG("<O><SamplesPerSecond num=\"8\"/><Channel Pos=\"Y\"/>"
                                           "<Channel Pos=\"X_MIN\"/><Channel Pos=\"Q_min\"/></O>",
                                           again),
              0);
    EXPECT_EQ(again.samplesPerSecond, Rational::Rational<int>(256, 1));
    EXPECT_EQ(again.channelNames[0], "A");
    EXPECT_EQ(again.channelNames[1], "B");
    EXPECT_EQ(again.channelNames.size(), 2u);

    s_OutputConfig fresh;
    // With an empty map the same key 1 is free, so the name is stored and key 0 stays unused.
    ASSERT_EQ(parser.parseOutputConfigAEEG("<O><Channel Pos=\"Y\"/><Channel Pos=\"X_MIN\"/></O>", fresh), 0);
    EXPECT_EQ(fresh.channelNames[1], "X_MIN");
}

TEST(OutputConfigParser, MalformedTextFailsAndKeepsWhatWasRead)
{
    VireonixOutputConfigParser parser;
    s_OutputConfig config;
    LogCapture log;
    // The text breaks off inside an attribute value, after the rate element was complete: the rate
    // is stored, the call still fails.
    EXPECT_EQ(parser.parseOutputConfigAEEG("<O><SamplesPerSecond num=\"4\" den=\"1\"/><Channel Pos=\"A_m", config), -1);
    EXPECT_EQ(config.samplesPerSecond, Rational::Rational<int>(4, 1));
    EXPECT_TRUE(log.contains("undefinedError: PluginXMLParser::parseOutputConfigAEEG : error while parsing "
                             "'parseOutputConfigAEEG' XML. Error string: ",
                             QtCriticalMsg));
    // A zero denominator is no crash: the field keeps its value.
    EXPECT_EQ(parser.parseOutputConfigAEEG("<O><SamplesPerSecond num=\"4\" den=\"0\"/></O>", config), 0);
    EXPECT_EQ(config.samplesPerSecond, Rational::Rational<int>(4, 1));

    int count = 0;
    // The nested channel counts too, since the parser looks at start elements whatever their
    // depth.
    EXPECT_EQ(parser.parseOutputConfigFilter("<O><Channel/><Channel Pos=\"a\"/><x><Channel/></x></O>", count), 0);
    EXPECT_EQ(count, 3);
    // The parser adds to the counter, so without this reset the next check would see 3.
    count = 0;
    EXPECT_EQ(parser.parseOutputConfigFilter("<O></O>", count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(parser.parseOutputConfigFilter("<O><Channel>", count), -1);
}

TEST(ResultMetaTypes, RegisteredUnderTheirSignatureNames)
{
    registerResultMetaTypes();
    // The lookup goes by string, as for a queued connection; a name that was never registered
    // yields UnknownType.
    for (const char* name : {"s_VigilarMarker", "s_SeizureMarker", "s_AEEGMarker", "s_BGEEGMarker", "s_OutputConfig",
                             "vigilarMarkerMap", "vigilarSeizureMap", "vigilarAEEGMap", "vigilarBGEEGMap",
                             "boost::posix_time::ptime", "DBConnectionArgs"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}
