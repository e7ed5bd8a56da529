/*
 * Drives VelkProcessor from setup text to output streams and checks return codes, logged messages
 * and the error flag. setupText() builds a document around the PassThrough module, whose gain
 * makes the expected samples easy to compute, and the tests vary pieces of it. Where samples are
 * sent, the order is setup(), configureInput(), init(), then send() and getOutputStream().
 * VelkProcessorTestAccess bypasses that path and calls the skip-rate step and the output slots
 * directly, while LogCapture objects collect the messages to be checked.
 */
#include "ProcessorText.h"
#include "VelkProcessor.h"

#include <flowbase/ConnectorBase.h>
#include <flowbase/ConnectorTSuBMfc.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>

#include <gtest/gtest.h>

namespace bpt = boost::posix_time;
using RationalI = Rational::Rational<int>;

// Reaches the processor's private slots and skip-rate step, as the controller's signals do.
class VelkProcessorTestAccess
{
public:
    static bool skipFlag(VelkProcessor& p, bool skip) { return p.getSkipFlag(skip); }
    static void transmitTSI(VelkProcessor& p, const TimeSeriesInfo<3>& info, const QString& name)
    {
        p.slot_transmitTSI(info, name);
    }
    static void result3D(VelkProcessor& p, const boost::circular_buffer<ublas_matrix_fc>& data,
                         const boost::circular_buffer<ublas_matrix_fc>& reliab, const QString& name)
    {
        // A default ptime is not-a-date-time; the tests that come through here look at sizes and
        // values, not at times.
        p.slot_result(data, reliab, name, bpt::ptime());
    }
};

namespace {

QString binFolder()
{
    // Goes into the ModulePath of the setup texts, so the PassThrough library has to lie beside
    // the test executable.
    return QCoreApplication::applicationDirPath();
}

// A setup of one PassThrough module (or two in a chain) between "EEG" and "Out".
QString setupText(const QString& inputs, const QString& afterDefinition, const QString& tail = QString(),
                  bool twoModules = false)
{
    // P1 takes "EEG" from the module name Engine, which stands for the processor's own inputs, and
    // multiplies by 2 unless a test changes Gain.
    QString modules = QStringLiteral("<Module name=\"P1\" library=\"PassThrough\"><Param name=\"Gain\" value=\"2\"/>"
                                     "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/></Module>");
    QString last = QStringLiteral("P1");
    if (twoModules) {
        // P2 sets no Gain, so its factor is the module's own default until a test sets it.
        modules += QStringLiteral("<Module name=\"P2\" library=\"PassThrough\">"
                                  "<Connect module=\"P1\" source=\"Out\" destination=\"In\"/></Module>");
        last = QStringLiteral("P2");
    }
    // The order of the pieces matters: the node right after AlgorithmDefinition is read as
    // SecondsPerCycle, so afterDefinition normally starts with it, while extra outputs or a log
    // path go in through tail. One arg() call with six strings replaces the markers in a single
    // pass, so a percent sign inside an inserted text is not taken for a marker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><VelkProcessorSetup>%1"
                          "<AlgorithmDefinition Inline=\"true\">%2</AlgorithmDefinition>%3"
                          "<Output Name=\"Out\" Type=\"TSuBM_FC\"><ModuleName>%4</ModuleName>"
                          "<ConnectorName>Out</ConnectorName></Output>"
                          "<ModulePath Path=\"%5/\"/>%6</VelkProcessorSetup>")
            .arg(inputs, modules, afterDefinition, last, binFolder(), tail);
}

const QString kEEG = QStringLiteral("<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>");
// At the 250 samples per second used below this gives cycles of 250 * 1/2 = 125 samples.
const QString kHalfSecond = QStringLiteral("<SecondsPerCycle num=\"1\" den=\"2\"/>");

QDomNode moduleChildren(QDomDocument& doc, const QString& content)
{
    // getModuleInfo() gets the first child and goes on through its siblings, so the Module element
    // is only a wrapper that makes the content one document.
    EXPECT_TRUE(doc.setContent(QStringLiteral("<Module>%1</Module>").arg(content)));
    return doc.documentElement().firstChild();
}

// Sends one cycle of ones (125 samples, one channel) on "EEG"; "Out" of that send, or null
// when the send fails or "Out" does not hold one cycle.
const ublas_matrix_fc* sendOneCycle(VelkProcessor& p)
{
    const ublas_matrix_fc data = ublas::scalar_matrix<float>(125, 1, 1.0f);
    const ublas_matrix_fc* out = nullptr;
    const ublas_matrix_fc* reliab = nullptr;
    // out is dereferenced last, after getOutputStream() has returned 0 and set it. The 0 x 0
    // matrix sends the cycle without reliabilities.
    if (p.send("EEG", data, ublas_matrix_fc(0, 0), false) != 0 || p.getOutputStream("Out", &out, &reliab) != 0
        || out->size1() != 125)
        return nullptr;
    // Comes from the processor, not from the local data; read it before the next send and while p
    // still exists.
    return out;
}

} // namespace

TEST(GetModuleInfo, ReadsEveryKindOfEntry)
{
    QDomDocument doc;
    QDomNode first = moduleChildren(
            doc, QStringLiteral("<Param name=\"Gain\" value=\"2\"/><Param name=\"Gain\" value=\"3\"/><Param name=\"Empty\"/>"
                                "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/>"
                                "<XMLParam name=\"Table\"><Row a=\"1\"/></XMLParam>"
                                "<DynInputCon name=\"DIn\" type=\"Bin\" module=\"M\" source=\"S\" ReliabilityOn=\"false\"/>"
                                "<DynOutputCon name=\"DOut\" type=\"TSuBM_FC\"/>"
                                "<Strange/>"));
    struct_algmodule module;
    vx::test::LogCapture log;
    ASSERT_EQ(getModuleInfo(module, first), 0);
    // A repeated name is not refused: the later value replaces the earlier one.
    EXPECT_EQ(module.parameters.value("Gain"), "3");
    EXPECT_EQ(module.parameters.value("Empty"), "");
    const s_connect c = module.connections.value("In");
    EXPECT_EQ(c.module, "Engine");
    EXPECT_EQ(c.source, "EEG");
    // The Connect element gives neither a type nor a ReliabilityOn, so these are the defaults: an
    // empty type and reliability on.
    EXPECT_TRUE(c.type.isEmpty());
    EXPECT_TRUE(c.reliabilityOn);
    // The children of an XMLParam are kept as the text of a document of their own, doctype
    // included, so they fit in the same string map as plain parameters.
    EXPECT_TRUE(module.parameters.value("Table").contains("<!DOCTYPE XMLParam>"));
    EXPECT_TRUE(module.parameters.value("Table").contains("<Row a=\"1\"/>"));
    EXPECT_EQ(module.dynamicInputs.value("DIn").type, "Bin");
    EXPECT_FALSE(module.dynamicInputs.value("DIn").reliabilityOn);
    EXPECT_EQ(module.dynamicOutputs.value("DOut").module, "");
    // An unknown element costs only a warning; the return value above is still 0.
    EXPECT_TRUE(log.contains("getModuleInfo: Unknown element Strange.", QtWarningMsg));
}

TEST(GetModuleInfo, RefusesEntriesWithoutTheirNames)
{
    // Each text lacks one required name. The messages print the name that was found, which is
    // empty here, hence the two spaces before "for connection". The wording must match to the
    // letter, because contains() searches for it.
    const struct
    {
        const char* content;
        const char* message;
    } cases[] = {
        {"<Param value=\"1\"/>", "getModuleInfo: No or invalid parameter name ."},
        {"<Connect source=\"a\" destination=\"b\"/>", "getModuleInfo: No or invalid source module name  for connection."},
        {"<Connect module=\"m\" destination=\"b\"/>", "getModuleInfo: No or invalid source connector name  for connection."},
        {"<Connect module=\"m\" source=\"a\"/>", "getModuleInfo: No or invalid destination connector name  for connection."},
        {"<XMLParam/>", "getModuleInfo: No or invalid parameter name  for for xml parameter."},
    };
    for (const auto& c : cases) {
        QDomDocument doc;
        QDomNode first = moduleChildren(doc, QString::fromLatin1(c.content));
        // Module and log are new for each case, so an entry or message from an earlier one cannot
        // satisfy a check.
        struct_algmodule module;
        vx::test::LogCapture log;
        EXPECT_EQ(getModuleInfo(module, first), -1) << c.content;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtCriticalMsg)) << c.content << "\n"
                                                                                  << log.joined().toStdString();
    }
}

TEST(ProcessorSetup, RefusesTextsThatAreNoUsableDocument)
{
    // The cases cover an empty text, a name with no file, XML outside the schema, missing inputs,
    // an unusable cycle length, a bad module entry and an algorithm file that cannot be read. In
    // the last one Inline is compared with case, so "TRUE" does not count as inline and the module
    // text is taken for a file name.
    const struct
    {
        QString text;
        const char* message;
    } cases[] = {
        {QString(), "VelkProcessor::setup: zero-length of string applicationId."},
        {QStringLiteral("missing-setup"), "VelkProcessor::setup: Could not open file missing-setup.xml."},
        {QStringLiteral("<VelkProcessorSetup><Bogus/></VelkProcessorSetup>"), "VelkProcessor::setup: Invalid XML file or -scheme: "},
        {setupText(QString(), kHalfSecond), "VelkProcessor::setup: Error - VelkProcessor::setup: No Algorithm Inputs in Algorithm."},
        {setupText(kEEG, QStringLiteral("<SecondsPerCycle num=\"1\" den=\"0\"/>")), "SecondsPerCycle has a zero or missing denominator"},
        {setupText(kEEG, QStringLiteral("<SecondsPerCycle num=\"1\"/>")), "SecondsPerCycle has a zero or missing denominator"},
        {QString(setupText(kEEG, kHalfSecond)).replace(QStringLiteral("source=\"EEG\" "), QString()),
         "VelkProcessor::setup: Failed to read module info for module P1."},
        {QString(setupText(kEEG, kHalfSecond)).replace(QStringLiteral("Inline=\"true\""), QStringLiteral("Inline=\"TRUE\"")),
         "VelkProcessor::setup: Failed to read algorithm file '"},
    };
    for (const auto& c : cases) {
        // A new processor for each case, because a failed setup() can leave one unusable, as the
        // test of a second setup below shows. With false the processor does not redirect the Qt
        // messages to its own log.
        VelkProcessor p(false);
        vx::test::LogCapture log;
        EXPECT_EQ(p.setup(c.text), -1) << c.text.toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtCriticalMsg)) << c.message << "\n"
                                                                                  << log.joined().toStdString();
    }
}

TEST(ProcessorSetup, ReadsAFileNamedWithoutItsExtension)
{
    vx::test::TempDataFolder folder;
    const QString base = folder.filePath(QStringLiteral("mysetup"));
    // The file on disk has the extension, while setup() gets the path without it and has to add
    // ".xml" itself.
    ASSERT_TRUE(vx::test::writeFile(base + ".xml", setupText(kEEG, kHalfSecond).toUtf8()));
    VelkProcessor p(false);
    EXPECT_EQ(p.setup(base), 0);
    EXPECT_EQ(p.getSecondsPerCycle(), RationalI(1, 2));
}

TEST(ProcessorSetup, ReadsTheModulesFromAnAlgorithmFile)
{
    vx::test::TempDataFolder folder;
    const QString algorithmPath = folder.filePath(QStringLiteral("chain.xml"));
    ASSERT_TRUE(vx::test::writeFile(algorithmPath,
                                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Algorithm>"
                                    "<Module name=\"P1\" library=\"PassThrough\"><Param name=\"Gain\" value=\"4\"/>"
                                    "<Connect module=\"Engine\" source=\"EEG\" destination=\"In\"/></Module>"
                                    "</Algorithm>"));
    QString text = setupText(kEEG, kHalfSecond);
    const int from = text.indexOf(QStringLiteral("<AlgorithmDefinition"));
    // Adding the length of the closing tag puts this one past the element, so the whole inline
    // definition is replaced and not just its content.
    const int to = text.indexOf(QStringLiteral("</AlgorithmDefinition>")) + int(strlen("</AlgorithmDefinition>"));
    text.replace(from, to - from,
                 QStringLiteral("<AlgorithmDefinition Inline=\"false\">%1</AlgorithmDefinition>").arg(algorithmPath));
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(text), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3"}, {"A1"}, {"EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    const ublas_matrix_fc* out = sendOneCycle(p);
    ASSERT_NE(out, nullptr);
    // Ones times the gain of 4 from the file; the inline text that was replaced had a gain of 2
    // and would give 2.
    EXPECT_EQ((*out)(0, 0), 4.0f);
}

TEST(ProcessorSetup, ReliabilityOnIsTrueUnlessFalseInAnyCase)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(QStringLiteral("<Input Name=\"A\" Type=\"TSuBM_FC\" ReliabilityOn=\"FALSE\"/>"
                                               "<Input Name=\"B\" Type=\"TSuBM_FC\" ReliabilityOn=\"no\"/>"
                                               "<Input Name=\"EEG\" Type=\"TSuBM_FC\"/>"),
                                kHalfSecond)),
              0);
    // FALSE turns reliability off whatever its case, but "no" is not understood as false and
    // counts as on, like the missing attribute of EEG.
    EXPECT_FALSE(p.getInput("A")->isReliabilityOn());
    EXPECT_TRUE(p.getInput("B")->isReliabilityOn());
    EXPECT_TRUE(p.getInput("EEG")->isReliabilityOn());
}

TEST(ProcessorSetup, TakesTheNodeAfterTheDefinitionAsSecondsPerCycle)
{
    {
        VelkProcessor p(false);
        // The comment node sits where SecondsPerCycle is expected and takes its place. setup()
        // still returns 0, but the cycle length stays 0/1.
        ASSERT_EQ(p.setup(setupText(kEEG, QStringLiteral("<!-- cycle -->") + kHalfSecond)), 0);
        EXPECT_EQ(p.getSecondsPerCycle(), RationalI(0, 1));
        vx::test::LogCapture log;
        // The missing cycle length becomes an error only here, since the data rate cannot be set
        // without it.
        EXPECT_EQ(p.configureInput("EEG", RationalI(250), {"a"}, {"b"}, {"EEG"}, RationalI(0)), -1);
        EXPECT_TRUE(log.contains("secondsPerCycle must be set before data rate", QtCriticalMsg));
    }
    {
        VelkProcessor p(false);
        vx::test::LogCapture log;
        // A misplaced Output uses up that same position. It is reported as unknown and not
        // created, and the SecondsPerCycle behind it comes too late to be read, so it is reported
        // as well.
        const QString misplaced = QStringLiteral("<Output Name=\"Early\" Type=\"Marker\"><ModuleName>P1</ModuleName>"
                                                 "<ConnectorName>Out</ConnectorName></Output>");
        ASSERT_EQ(p.setup(setupText(kEEG, misplaced + kHalfSecond)), 0);
        EXPECT_TRUE(log.contains("VelkProcessor::setup: Unknown element Output.", QtWarningMsg));
        EXPECT_TRUE(log.contains("VelkProcessor::setup: Unknown element SecondsPerCycle.", QtWarningMsg));
        EXPECT_EQ(p.getOutput("Early"), nullptr);
        EXPECT_EQ(p.getSecondsPerCycle(), RationalI(0, 1));
    }
}

TEST(ProcessorSetup, SecondSetupFailsAndLeavesTheProcessorFailed)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond)), 0);
    vx::test::LogCapture log;
    // The same text has just succeeded, so the failure comes from calling setup() twice on one
    // processor. It also sets the error flag, after which init() refuses to run.
    EXPECT_EQ(p.setup(setupText(kEEG, kHalfSecond)), -1);
    EXPECT_TRUE(log.contains("VelkProcessor::setup: Failed to load algorithm.", QtCriticalMsg));
    EXPECT_TRUE(p.getErrorFlag());
    EXPECT_EQ(p.init(), -1);
}

TEST(ProcessorInput, ChecksSizesTrimsLabelsAndMapsChannelTypes)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond)), 0);
    {
        vx::test::LogCapture log;
        // Two labels but one channel type. This is refused without setting the error flag, so the
        // valid call below can still configure the same input.
        EXPECT_EQ(p.configureInput("EEG", RationalI(250), {"a", "b"}, {"r", "r"}, {"EEG"}, RationalI(1, 2)), -1);
        EXPECT_TRUE(log.contains("Sizes of posChannelLabels, negChannelLabels, and channelTypes must be equal.",
                                 QtCriticalMsg));
        EXPECT_FALSE(p.getErrorFlag());
    }
    // Blanks and tabs around the labels have to be cut. Types are matched with case: "EKG" maps to
    // ELEC_ECG, while lower-case "eeg" falls through to ELEC_OTHER.
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"  C3", "C4\t", "x", "y", "z"}, {" A1 ", "A2", "", "", ""},
                               {"EEG", "EKG", "EOG", "eeg", "ECOG"}, RationalI(1, 2)),
              0);
    const auto* in = dynamic_cast<ConnectorTSuBMfc*>(p.getInput("EEG"));
    ASSERT_NE(in, nullptr);
    const auto& ch = in->getTSInfo().electrodeSetup.channels;
    // Has to stop the test on a mismatch, since the checks below index five entries.
    ASSERT_EQ(ch.size(), 5u);
    EXPECT_EQ(ch[0].label, "C3");
    EXPECT_EQ(ch[0].reference, "A1");
    EXPECT_EQ(ch[1].label, "C4");
    const ElecType expected[] = {ELEC_EEG, ELEC_ECG, ELEC_EOG, ELEC_OTHER, ELEC_ECOG};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ch[i].type, expected[i]) << i;
    // 250 samples per second * 1/2 second.
    EXPECT_EQ(in->getTSInfo().samplesPerCycle, 125);
}

TEST(ProcessorParameters, EmptyModuleNameReachesEveryModuleUntilTheNextStop)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond, QString(), true)), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3"}, {"A1"}, {"EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.setStartTime(bpt::time_from_string("2024-01-01 00:00:00")), 0);
    ASSERT_EQ(p.init(), 0);
    // With an empty ModuleName the value goes to P1 and P2 alike and replaces the 2 that the setup
    // text gave P1. A sample of 1 becomes 3 in P1 and 9 in P2.
    ASSERT_EQ(p.setParameter("<setParameter><Parameter Name=\"Gain\" ModuleName=\"\">3</Parameter></setParameter>"), 0);
    const ublas_matrix_fc* out = sendOneCycle(p);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ((*out)(0, 0), 9.0f); // both modules: 3 * 3

    {
        vx::test::LogCapture log;
        // A parameter that the named module does not have makes the call fail; it is not just
        // skipped with a warning.
        EXPECT_EQ(p.setParameter("<setParameter><Parameter Name=\"NoSuch\" ModuleName=\"P1\">1</Parameter>"
                                 "</setParameter>"),
                  -1);
        EXPECT_TRUE(log.contains("VelkProcessor::setParameter: Failed to set parameter.", QtCriticalMsg));
    }
}

TEST(ProcessorParameters, RefusesDocumentsOutsideTheSchema)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond)), 0);
    vx::test::LogCapture log;
    // First the attributes are missing, then the root element is wrong. Both end in the same
    // schema message, hence the count of 2, and a refused document leaves the error flag clear.
    EXPECT_EQ(p.setParameter("<setParameter><Parameter>1</Parameter></setParameter>"), -1);
    EXPECT_EQ(p.setParameter("<other/>"), -1);
    EXPECT_EQ(log.count("VelkProcessor::setParameter: Invalid XML file or -scheme."), 2);
    EXPECT_FALSE(p.getErrorFlag());
}

TEST(ProcessorSkipRate, AlternatesCalculatedAndSkippedSends)
{
    // A rate means calc calculated sends followed by skip skipped ones, starting with the
    // calculated: skip 2 and calc 3 give ccc, ss, ccc, ss. With calc 0 the sends are skipped
    // throughout, even when skip is 0 too.
    const struct
    {
        int skip;
        int calc;
        const char* pattern; // per send: c calculated, s skipped
    } cases[] = {
        {0, 1, "cccccccc"}, // as constructed
        {2, 3, "cccsscccss"},
        {0, 0, "ssssssss"},
        {1, 0, "ssssssss"},
    };
    for (const auto& c : cases) {
        VelkProcessor p(false);
        p.setSkipRate(c.skip, c.calc);
        QString got;
        // Each call moves the processor's position in the pattern forward, so it must be made
        // exactly once per simulated send.
        for (size_t i = 0; i < strlen(c.pattern); ++i)
            got += VelkProcessorTestAccess::skipFlag(p, false) ? 's' : 'c';
        EXPECT_EQ(got.toStdString(), c.pattern) << c.skip << "," << c.calc;
    }
    // A processor as constructed calculates each send, so the true below can come only from the
    // request.
    VelkProcessor p(false);
    EXPECT_TRUE(VelkProcessorTestAccess::skipFlag(p, true)); // a skip request always skips
}

TEST(ProcessorOutputs, FlattensOneThreeDimensionalCycleAndDropsASecond)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond,
                                QStringLiteral("<Output Name=\"Cube\" Type=\"TSVuBM_FC\"><ModuleName>P1</ModuleName>"
                                               "<ConnectorName>Out</ConnectorName></Output>"))),
              -1); // the engine refuses the type mismatch of P1.Out
    // This one declares no three-dimensional output. The slots are called by hand below, so
    // "Cube", "Small" and "Cube2" need no entry in the setup text.
    VelkProcessor q(false);
    ASSERT_EQ(q.setup(setupText(kEEG, kHalfSecond)), 0);

    TimeSeriesInfo<3> info;
    info.timeDim = 0;
    info.samplesPerCycle = 2;
    // Bounds are inclusive: time runs from -1 to 0, which is 2 samples as in samplesPerCycle, the
    // second dimension from 0 to 2, which is 3 channels, and the third from 0 to 3, which is 4
    // values.
    info.lBound = {-1, 0, 0};
    info.uBound = {0, 2, 3};
    info.effDelay = RationalI(1, 2);
    info.electrodeSetup.channels.resize(3);
    VelkProcessorTestAccess::transmitTSI(q, info, "Cube");
    const QByteArray config = q.getOutputConfigThreeD("Cube");
    EXPECT_TRUE(config.contains("<OutputConfig_TSVuBM_FC NumChannels=\"3\">")) << config.constData();
    // 2 samples in a cycle of half a second are 4 per second.
    EXPECT_TRUE(config.contains("<SamplesPerSecond num=\"4\" den=\"1\"/>")) << config.constData();

    // One matrix per time sample, each with 3 rows for the channels and 4 columns.
    boost::circular_buffer<ublas_matrix_fc> data(2);
    for (int l = 0; l < 2; ++l) {
        // Each value spells out its place: hundreds for the matrix, tens for the row, ones for the
        // column. A mix-up of the dimensions while flattening then shows in the number.
        ublas_matrix_fc m(3, 4);
        for (size_t i = 0; i < 3; ++i)
            for (size_t k = 0; k < 4; ++k)
                m(i, k) = float(100 * l + 10 * i + k);
        data.push_back(m);
    }
    // An earlier output with reliability leaves no reliability behind for one without.
    {
        boost::circular_buffer<ublas_matrix_fc> small(1);
        small.push_back(ublas::scalar_matrix<float>(2, 2, 1.0f));
        VelkProcessorTestAccess::result3D(q, small, small, "Small");
        const ublas::vector<float>* flat = nullptr;
        const ublas::vector<float>* reliab = nullptr;
        int s1 = -1, s2 = -1, s3 = -1;
        ASSERT_EQ(q.getOutputStreamThreeD("Small", &flat, &reliab, &s1, &s2, &s3), 0);
        EXPECT_EQ(reliab->size(), 4u);
    }
    // Results of one send (the description above pre-filled "Cube"; a send empties it first).
    VelkProcessorTestAccess::result3D(q, data, boost::circular_buffer<ublas_matrix_fc>(), "Cube2");
    {
        vx::test::LogCapture log;
        // A second result under the same name within one send is refused with a message. The 24
        // elements counted below show that it was not appended to the first.
        VelkProcessorTestAccess::result3D(q, data, boost::circular_buffer<ublas_matrix_fc>(), "Cube2");
        EXPECT_TRUE(log.contains("Only one cycle can be received at once.", QtCriticalMsg));
    }
    const ublas::vector<float>* flat = nullptr;
    const ublas::vector<float>* reliab = nullptr;
    int s1 = -1, s2 = -1, s3 = -1;
    ASSERT_EQ(q.getOutputStreamThreeD("Cube2", &flat, &reliab, &s1, &s2, &s3), 0);
    EXPECT_EQ(s1, 3);
    EXPECT_EQ(s2, 4);
    EXPECT_EQ(s3, 2);
    ASSERT_EQ(flat->size(), 24u);
    // Elements lie column by column within a matrix, and the matrices follow one another: 1 * 12 +
    // 2 * 3 + 1 = 19. The value is 100 + 10 + 2.
    EXPECT_EQ((*flat)(19), 112.0f); // element (1, 2) of the second matrix
    EXPECT_EQ((*flat)(0), 0.0f);
    EXPECT_EQ(reliab->size(), 0u);

    // A description that refills the buffer (as after a reset and init) gives the sizes of
    // its own matrices, not those recorded with the last result.
    info.uBound = {0, 1, 2};
    // Now 2 samples of 2 by 3 values, 12 in all. The recorded sizes would still say 3 * 4 * 2 = 24
    // and lead a reader past the end of the vector.
    VelkProcessorTestAccess::transmitTSI(q, info, "Cube2");
    ASSERT_EQ(q.getOutputStreamThreeD("Cube2", &flat, &reliab, &s1, &s2, &s3), 0);
    EXPECT_EQ(flat->size(), 12u);
    EXPECT_EQ(s1 * s2 * s3, 12) << s1 << " " << s2 << " " << s3;

    const ublas::vector<double>* flatD = nullptr;
    {
        vx::test::LogCapture log;
        // The overload for double looks in a store of its own, so a name held as float is not
        // found there.
        EXPECT_EQ(q.getOutputStreamThreeD("Cube2", &flatD, &reliab, &s1, &s2, &s3), -1);
        EXPECT_TRUE(log.contains("'outputName' Cube2 not found in 'm_outputData3D'.", QtCriticalMsg));
    }
}

TEST(ProcessorOutputs, DoubleOutputDescriptionFillsOnlyTheDoubleStore)
{
    VelkProcessor p(false);
    // DOut is wired straight to the engine's double input D, so no module has to produce double
    // data.
    ASSERT_EQ(p.setup(setupText(kEEG + QStringLiteral("<Input Name=\"D\" Type=\"TSuBM_DC\"/>"), kHalfSecond,
                                QStringLiteral("<Output Name=\"DOut\" Type=\"TSuBM_DC\"><ModuleName>Engine</ModuleName>"
                                               "<ConnectorName>D</ConnectorName></Output>"))),
              0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3"}, {"A1"}, {"EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.configureInput("D", RationalI(250), {"C3", "C4"}, {"A1", "A2"}, {"EEG", "EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    const ublas_matrix_dc* dataD = nullptr;
    const ublas_matrix_fc* reliab = nullptr;
    // Nothing has been sent yet: init() alone has filled the stream from the output's description,
    // with one column for each of the two channels of D.
    ASSERT_EQ(p.getOutputStream("DOut", &dataD, &reliab), 0);
    EXPECT_GT(dataD->size1(), 0u);
    EXPECT_EQ(dataD->size2(), 2u);
    EXPECT_EQ(reliab->size1(), dataD->size1());
    const ublas_matrix_fc* dataF = nullptr;
    vx::test::LogCapture log;
    // Same name, but the float overload searches the float store, which the description of a
    // double output must not have filled.
    EXPECT_EQ(p.getOutputStream("DOut", &dataF, &reliab), -1);
    EXPECT_TRUE(log.contains("'outputName' DOut not found in 'm_outputData'.", QtCriticalMsg));
}

TEST(ProcessorText, StartTimesParseWithEitherSeparatorAndPrintWithMicroseconds)
{
    EXPECT_EQ(flowrunner::parseStartTime("2024-01-01T10:20:30"), bpt::time_from_string("2024-01-01 10:20:30"));
    EXPECT_EQ(flowrunner::parseStartTime("2024-01-01 10:20:30"), bpt::time_from_string("2024-01-01 10:20:30"));
    EXPECT_EQ(flowrunner::parseStartTime("2024-01-01T10:20:30.25"), bpt::time_from_string("2024-01-01 10:20:30.25"));
    // Digits past the microsecond are cut, not rounded; rounding 123456789 would end in 457.
    EXPECT_EQ(flowrunner::parseStartTime("2024-01-01T10:20:30.123456789"),
              bpt::time_from_string("2024-01-01 10:20:30.123456"));
    // A missing time, missing seconds, a month 13 and trailing text are refused by returning
    // not-a-date-time, so callers have to test the result.
    for (const char* bad : {"", "2024-01-01", "2024-01-01T", "2024-13-01T00:00:00", "2024-01-01T10:20", "garbage text here",
                            "2024-01-01T10:20:30 extra"})
        EXPECT_TRUE(flowrunner::parseStartTime(bad).is_not_a_date_time()) << bad;

    // The fraction is left out when it is zero and otherwise has six digits, so 511 milliseconds
    // print as .511000. An invalid time prints as words.
    EXPECT_EQ(flowrunner::isoTimeText(bpt::time_from_string("2024-01-01 00:00:02")), "2024-01-01T00:00:02");
    EXPECT_EQ(flowrunner::isoTimeText(bpt::time_from_string("2024-01-01 00:00:02.511")), "2024-01-01T00:00:02.511000");
    EXPECT_EQ(flowrunner::isoTimeText(bpt::ptime()), "not-a-date-time");
}

TEST(ProcessorTimeAxis, NotADateTimeChangesNothing)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond)), 0);
    const bpt::ptime before = p.getStartTime();
    vx::test::LogCapture log;
    // A default ptime is not-a-date-time. The call fails but keeps the old start time and leaves
    // the error flag clear, so the processor is not marked as failed.
    EXPECT_EQ(p.setStartTime(bpt::ptime()), -1);
    EXPECT_TRUE(log.contains("refTime is not a date time.", QtCriticalMsg));
    EXPECT_EQ(p.getStartTime(), before);
    EXPECT_FALSE(p.getErrorFlag());
}

namespace {
// Qt takes a plain function as message handler, which has no object to keep a count in, hence the
// variable at file scope. The test sets it to 0 before each message it counts.
int g_ownHandlerCalls = 0;
void ownHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++g_ownHandlerCalls;
}
} // namespace

TEST(ProcessorLog, DestructionGivesBackTheHandlerOnlyWhenItInstalledOne)
{
    vx::test::TempDataFolder folder;
    // From here on ownHandler is what a redirecting processor has to give back. The previous
    // handler is kept and restored at the end for the tests that follow.
    const QtMessageHandler outer = qInstallMessageHandler(ownHandler);
    {
        // Without redirection the LogFilePath is read and ignored.
        VelkProcessor p(false);
        ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond, QStringLiteral("<LogFilePath FilePath=\"quiet.log\"/>"))), 0);
        EXPECT_FALSE(QFile::exists(VelkProcessor::logFolder() + "/quiet.log"));
    }
    g_ownHandlerCalls = 0;
    // The block has ended, so the destructor has run. One counted call shows that a processor
    // without redirection left the handler alone.
    qWarning("after the first processor");
    EXPECT_EQ(g_ownHandlerCalls, 1);
    {
        VelkProcessor p(true);
        // With an empty FilePath the log goes to VelkProcessor.log, which is read at the end of
        // the test.
        ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond, QStringLiteral("<LogFilePath FilePath=\"\"/>"))), 0);
        g_ownHandlerCalls = 0;
        qWarning("into the processor's log");
        // Zero, because the processor's handler took the message and did not pass it on to the one
        // it replaced.
        EXPECT_EQ(g_ownHandlerCalls, 0);
        // A second processor does not take the log over.
        VelkProcessor second(true);
        // Created empty beforehand, so the check at the end starts from a known state: the file
        // stays empty only if the second processor writes nothing to it.
        vx::test::writeFile(VelkProcessor::logFolder() + "/other.log", QByteArray());
        EXPECT_EQ(second.setup(setupText(kEEG, kHalfSecond, QStringLiteral("<LogFilePath FilePath=\"other.log\"/>"))), 0);
    }
    g_ownHandlerCalls = 0;
    // Locals are destroyed in reverse order, so second goes first and p after it. By now p, which
    // installed the redirection, must have given ownHandler back.
    qWarning("after the redirecting processor");
    EXPECT_EQ(g_ownHandlerCalls, 1);
    qInstallMessageHandler(outer);
    const QByteArray log = vx::test::readFile(VelkProcessor::logFolder() + "/VelkProcessor.log");
    EXPECT_TRUE(log.contains("into the processor's log"));
    EXPECT_FALSE(log.contains("after the redirecting processor"));
    EXPECT_TRUE(vx::test::readFile(VelkProcessor::logFolder() + "/other.log").isEmpty());
}

// The array form of send reuses its matrices, and the outputs are cleared only when something
// was stored since: each send shows exactly the cycles it ran, whatever the block sizes.
TEST(ProcessorOutputs, EachSendShowsOnlyTheCyclesItRan)
{
    VelkProcessor p(false);
    ASSERT_EQ(p.setup(setupText(kEEG, kHalfSecond)), 0);
    ASSERT_EQ(p.configureInput("EEG", RationalI(250), {"C3"}, {"A1"}, {"EEG"}, RationalI(1, 2)), 0);
    ASSERT_EQ(p.init(), 0);
    // The steps below send 560 rows in all, so the read position stays inside these 600 samples.
    std::vector<float> samples(600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    const std::vector<float> ones(samples.size(), 1.0f);
    // rows sent, with or without reliabilities, and the rows "Out" then holds
    const struct { int rows; bool reliab; int outRows; } steps[] = {
        {125, true, 125}, {60, false, 0}, {60, true, 0}, {5, false, 125}, {300, true, 250}, {10, false, 0}};
    const ublas_matrix_fc* out = nullptr;
    const ublas_matrix_fc* reliab = nullptr;
    int sent = 0;
    // Rows of an incomplete cycle wait for the next send: 60 + 60 leaves 120 waiting, 5 more
    // complete one cycle, 300 give two cycles and leave 50, and the last 10 make 60, which is
    // again none.
    for (const auto& s : steps) {
        // The sample pointer moves on with sent, while the reliabilities start at the front each
        // time because they are all 1. The cycle built from 60, 60 and 5 rows mixes sends with and
        // without them.
        ASSERT_EQ(p.send("EEG", s.rows, 1, samples.data() + sent, s.reliab ? ones.data() : nullptr, false), 0) << s.rows;
        // The call succeeds even when the send completed no cycle; the matrix then has zero rows.
        ASSERT_EQ(p.getOutputStream("Out", &out, &reliab), 0);
        ASSERT_EQ(int(out->size1()), s.outRows) << "after a send of " << s.rows << " rows";
        // Must be counted before the value check. After the send of 300, sent is 550 and 550 % 125
        // = 50 rows are waiting, so the newest cycle ends at sample 550 - 1 - 50 = 499 and its
        // last output is 998.
        sent += s.rows;
        // PassThrough doubles: the newest cycle ends with the last sample of the send.
        if (s.outRows > 0)
            EXPECT_EQ((*out)(size_t(s.outRows - 1), 0), 2.0f * float(sent - 1 - (sent % 125))) << s.rows;
    }
}
