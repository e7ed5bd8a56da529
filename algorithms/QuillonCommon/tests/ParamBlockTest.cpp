#include <quilloncommon/ParamBlock.h>
#include <testsupport/LogCapture.h>

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <clocale>

namespace {

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QUILLON_FIXTURE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The block of paramblock_full.xml.
s_ParamBlockType1 fullBlock()
{
    s_ParamBlockType1 b;
    b.maxSegmentDelay = 2.5;
    b.maxSegmentLength = 0.123455; // half rounds away from zero: 0.12346
    b.samplesPerCycle = 256;
    b.samplesPerSecond = 207.031;
    b.channelPairs = {{QStringLiteral("sp1"), QStringLiteral("avg(sp1;sp2)")},
                      {QStringLiteral("Fz"), QStringLiteral("a&b\"<>")}};
    b.electrodeLabels = {QStringLiteral("sp1"), QStringLiteral("Fz")};
    b.referenceElectrode = QStringLiteral("avg(sp1;sp2)");
    b.MaxOffsetBeginEnd = -0.000005;
    b.EEGMultiFactor = 1.0;
    b.electrodes4Clusters = {QStringLiteral("sp1")};
    return b;
}

} // namespace

TEST(ParamBlock, WritesGoldenText)
{
    QByteArray out("left over");
    param2xml(fullBlock(), out);
    EXPECT_EQ(out, fixture("paramblock_full.xml"));
}

TEST(ParamBlock, EmptyListsWriteOnlyScalarLines)
{
    s_ParamBlockType1 b;
    b.maxSegmentDelay = 2.000004;
    QByteArray out;
    param2xml(b, out);
    const QList<QByteArray> lines = out.split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QByteArray("   <maxSegmentDelay Value=\"2.00000\"/>"));
    EXPECT_EQ(lines[4], QByteArray("   <referenceElectrode Value=\"\"/>"));
    EXPECT_EQ(lines[5], QByteArray("   <samplesPerCycle Value=\"0\"/>"));
    EXPECT_EQ(lines[9], QByteArray("</ParameterBlock>"));
}

TEST(ParamBlock, RoundTripKeepsEveryFieldAndReservedCharacters)
{
    s_ParamBlockType1 back;
    back.electrodeLabels = {QStringLiteral("stale")}; // cleared before parsing
    ASSERT_EQ(xml2param(QString::fromUtf8(fixture("paramblock_full.xml")), back), 0);
    const s_ParamBlockType1 b = fullBlock();
    EXPECT_DOUBLE_EQ(back.maxSegmentDelay, 2.5);
    EXPECT_DOUBLE_EQ(back.maxSegmentLength, 0.12346);
    EXPECT_EQ(back.samplesPerCycle, 256);
    EXPECT_DOUBLE_EQ(back.samplesPerSecond, 207.031);
    EXPECT_DOUBLE_EQ(back.MaxOffsetBeginEnd, -0.00001);
    EXPECT_DOUBLE_EQ(back.EEGMultiFactor, 1.0);
    EXPECT_EQ(back.referenceElectrode, b.referenceElectrode);
    ASSERT_EQ(back.channelPairs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.channelPairs[i].Pos, b.channelPairs[i].Pos);
        EXPECT_EQ(back.channelPairs[i].Neg, b.channelPairs[i].Neg);
    }
    EXPECT_EQ(back.electrodeLabels, b.electrodeLabels);
    EXPECT_EQ(back.electrodes4Clusters, b.electrodes4Clusters);

    // Parsing into the same record again replaces the lists instead of doubling them.
    ASSERT_EQ(xml2param(QString::fromUtf8(fixture("paramblock_full.xml")), back), 0);
    EXPECT_EQ(back.channelPairs.size(), 2u);
    EXPECT_EQ(back.electrodeLabels.size(), 2u);
}

TEST(ParamBlock, NumbersIgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    QByteArray out;
    param2xml(fullBlock(), out);
    s_ParamBlockType1 back;
    const int rc = xml2param(QString::fromUtf8(out), back);
    QLocale::setDefault(QLocale::c());
    if (old)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(out, fixture("paramblock_full.xml"));
    ASSERT_EQ(rc, 0);
    EXPECT_DOUBLE_EQ(back.samplesPerSecond, 207.031);
}

TEST(ParamBlock, ParserElementRules)
{
    struct Case {
        const char* xml;
        double delay;
        size_t channels;
        QString pos;
        QString neg;
    };
    const std::vector<Case> cases = {
        {"<P><maxSegmentDelay/></P>", 0.0, 0, {}, {}},                // no Value: stays at the default
        {"<P><maxSegmentDelay Value=\"abc\"/></P>", 0.0, 0, {}, {}},  // not a number: 0
        {"<P><maxSegmentDelay Value=\"1,5\"/></P>", 0.0, 0, {}, {}},  // comma is no decimal separator
        {"<X><Y><maxSegmentDelay Value=\"3.25\"/></Y><Channel Pos=\"C3\"/></X>", 3.25, 1, QStringLiteral("C3"), {}},
        {"<P><Channel/><channel Pos=\"x\"/><Other Value=\"1\"/></P>", 0.0, 1, {}, {}}, // names case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        s_ParamBlockType1 b;
        ASSERT_EQ(xml2param(QString::fromLatin1(c.xml), b), 0);
        EXPECT_DOUBLE_EQ(b.maxSegmentDelay, c.delay);
        ASSERT_EQ(b.channelPairs.size(), c.channels);
        if (c.channels) {
            EXPECT_EQ(b.channelPairs[0].Pos, c.pos);
            EXPECT_EQ(b.channelPairs[0].Neg, c.neg);
        }
    }
}

TEST(ParamBlock, IllFormedTextFails)
{
    QByteArray full = fixture("paramblock_full.xml");
    const QByteArray cut = full.left(full.indexOf("</ParameterBlock>"));
    for (const QByteArray& text : {cut, QByteArray(), QByteArray("<a><b></a>")}) {
        vx::test::LogCapture log;
        s_ParamBlockType1 b;
        EXPECT_EQ(xml2param(QString::fromUtf8(text), b), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("QuillonCommon => error parsing ParamBlockType1"), QtCriticalMsg));
    }
}
