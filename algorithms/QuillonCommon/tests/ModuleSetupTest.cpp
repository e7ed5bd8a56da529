/*
 * Tests the steps a module goes through at set-up, from checking and reading a parameter block to
 * preparing a connector, and the timer around its calculation. Results are checked together with
 * the logged messages, which LogCapture collects from its construction on. A fake connector takes
 * the place of the real one, so that a failure can be provoked at either set-up step.
 */
#include <quilloncommon/ModuleSetup.h>

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <QLoggingCategory>

namespace {

// Stands in for the binary connector; counts its calls and fails where told.
struct FakeConnector
{
    int setParameterResult = 0;
    int initializeResult = 0;
    QString subType;
    QByteArray block;
    int initializeCalls = 0;

    // The arguments are stored before the result is returned, so a test can check them even when
    // the call is told to fail.
    int setParameter(const QString& s, const QByteArray& b)
    {
        subType = s;
        block = b;
        return setParameterResult;
    }
    int initialize()
    {
        ++initializeCalls;
        return initializeResult;
    }
};

} // namespace

TEST(ModuleSetup, ParamBlockTextEndsAtTheFirstZeroByte)
{
    // The length is given because the constructor would otherwise stop at the zero byte: 4 + 1 + 4
    // = 9.
    EXPECT_EQ(paramBlockText(QByteArray("<a/>\0junk", 9)), QStringLiteral("<a/>"));
    EXPECT_EQ(paramBlockText(QByteArray("<\xc3\xa4/>")), QString::fromUtf8("<\xc3\xa4/>"));
    EXPECT_EQ(paramBlockText(QByteArray()), QString());
}

TEST(ModuleSetup, SubTypeIsComparedWithoutLetterCase)
{
    vx::test::LogCapture log;
    EXPECT_EQ(checkParamBlockSubType("Module m: ", "Input", "vigilarparamblocktype1"), 0);
    EXPECT_FALSE(log.contains("", QtWarningMsg));
    EXPECT_EQ(checkParamBlockSubType("Module minit(): ", "InputA", "Other"), -1);
    EXPECT_TRUE(log.contains("Module minit(): Invalid SubType of connector 'InputA':Other, expected: "
                             "VigilarParamBlockType1",
                             QtCriticalMsg));
}

TEST(ModuleSetup, ReadParamBlockEmptiesTheBlockAndReportsAFailure)
{
    s_ParamBlockType1 block;
    // A value unlike the default 0 shows that reading really overwrites the block.
    block.samplesPerCycle = 99;
    QByteArray text;
    param2xml(s_ParamBlockType1(), text);
    // The bytes after the zero are not XML, so reading succeeds only if the text is cut there
    // first.
    text.append('\0').append("trailing bytes");
    EXPECT_EQ(readParamBlock("m", text, block), 0);
    EXPECT_EQ(block.samplesPerCycle, 0);

    vx::test::LogCapture log;
    EXPECT_EQ(readParamBlock("m", QByteArray("not xml"), block), -1);
    EXPECT_TRUE(log.contains("Module minit(): xml2param() call returned error.", QtCriticalMsg));
}

TEST(ModuleSetup, BinConnectorSetUpStopsAtTheFirstFailingStep)
{
    struct Case
    {
        int setParameterResult;
        int initializeResult;
        int result;
        int initializeCalls;
        const char* message; // nullptr: none
    };
    // When setParameter fails, initialize must not be called at all, hence 0 calls in the second
    // case; in the third it is called once and its failure is passed on.
    const Case cases[] = {
        {0, 0, 0, 1, nullptr},
        {-1, 0, -1, 0, "Module m: setParameter() call for connector \"Output\" returned error."},
        {0, -1, -1, 1, "Module m: initialize() call for connector \"Output\" returned error."},
    };
    for (const Case& c : cases) {
        // A new connector per case starts the call counter at 0 again.
        FakeConnector connector;
        connector.setParameterResult = c.setParameterResult;
        connector.initializeResult = c.initializeResult;
        vx::test::LogCapture log;
        EXPECT_EQ(setUpBinConnector(connector, "m", "Output", "VigilarParamBlockType1", "<b/>"), c.result);
        EXPECT_EQ(connector.subType, QStringLiteral("VigilarParamBlockType1"));
        EXPECT_EQ(connector.block, QByteArray("<b/>"));
        EXPECT_EQ(connector.initializeCalls, c.initializeCalls);
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message, QtCriticalMsg)) << c.message;
        } else {
            EXPECT_FALSE(log.contains("", QtWarningMsg));
        }
    }
}

TEST(ModuleSetup, CalculateTimerLogsItsLineOnlyWhenDebugOutputWasOnAtTheStart)
{
    QLoggingCategory* const category = QLoggingCategory::defaultCategory();
    // The default category is shared by the whole process, so its state is saved here and put back
    // at the end for later tests.
    const bool wasOn = category->isDebugEnabled();
    for (const bool debug : {true, false}) {
        category->setEnabled(QtDebugMsg, debug);
        // The timer has to be created between the two switches. Debug output is on at end() in
        // both rounds, so a difference in the outcome can only come from the state at
        // construction.
        const CalculateTimer timer;
        category->setEnabled(QtDebugMsg, true); // switched on meanwhile: the timer keeps its start's choice
        vx::test::LogCapture log;
        // A start value other than 0 shows that the duration is added to the sum. The measured
        // time may be 0, hence "at least 5" with debug on; with it off the sum must stay exactly
        // 5.
        double timeSum = 5.0;
        timer.end("Module m", timeSum, 3, Rational::Rational<int>(1, 2));
        EXPECT_EQ(log.contains("Module m: calculate() end OK, duration: "), debug) << log.joined().toStdString();
        if (debug)
            EXPECT_GE(timeSum, 5.0);
        else
            EXPECT_EQ(timeSum, 5.0);
    }
    category->setEnabled(QtDebugMsg, wasOn);
}
