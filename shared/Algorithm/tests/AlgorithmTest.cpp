/*
 * Tests reading of plain and enciphered descriptions, the refusal of faulty ones, the choice of
 * key and the value behaviour of Algorithm. Most tests write a small file into the fixture's
 * temporary folder, read it with a new Algorithm and compare the return code, the modules kept and
 * the logged message. One full description, kFull, serves both the plain and the enciphered path,
 * and expectFullDescription holds the expected result for both.
 */
#include <algorithm/Algorithm.h>
#include <algorithm/AlgorithmCipher.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDomDocument>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

using vx::test::LogCapture;

namespace {

QByteArray description(const QByteArray& modules)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Algorithm>\n" + modules + "</Algorithm>\n";
}

// Each entry stands for a rule checked in expectFullDescription: repeated names, a missing value,
// spellings of ReliabilityOn, nested XML and unusual library names. A change here needs the
// matching change there.
const QByteArray kFull = description(R"(
  <!-- a comment between modules -->
  <Module name="scan" library="Peakprobe">
    <Param name="threshold" value="1.5"/>
    <Param name="threshold" value="2.5"/>
    <Param name="flag"/>
    <Connect module="Engine" source="EEG" destination="Input"/>
    <Connect module="Engine" source="Other" destination="Input" ReliabilityOn="FALSE"/>
    <Connect module="Engine" source="a" destination="r_no" ReliabilityOn="no"/>
    <Connect module="Engine" source="a" destination="r_zero" ReliabilityOn="0"/>
    <Connect module="Engine" source="a" destination="r_empty" ReliabilityOn=""/>
    <Connect module="Engine" source="a" destination="r_true" ReliabilityOn="True"/>
    <XMLParam name="setup"><Head kind="x"><Electrode id="1"/>text</Head></XMLParam>
    <DynInputCon name="In2" type="TSuBM_DC" module="scan" source="Out" ReliabilityOn="false"/>
    <DynOutputCon name="Out" type="TSVuBM_FC" module="ignored" source="ignored"/>
  </Module>
  <Module name="flowscript" library="@Flow_script_1"/>
  <Module name="odd" library="../lib odd.so"/>
)");

// Every test gets its own fixture object and so its own empty folder, which is removed with it;
// file names need to be unique only within a test.
class AlgorithmTest : public ::testing::Test
{
protected:
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        // EXPECT and not ASSERT: the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(vx::test::writeFile(path, content));
        return path;
    }
    // Uses the built-in key unless told otherwise, which matches what readFromXMLfile uses as long
    // as no key is configured.
    QByteArray encrypt(const QByteArray& plain, const QByteArray& key = defaultAlgorithmDescriptionKey())
    {
        QByteArray cipher;
        QString error;
        EXPECT_EQ(encryptAlgorithmDescription(plain, key, cipher, error), 0) << error.toStdString();
        return cipher;
    }

    QTemporaryDir m_dir;
};

void expectFullDescription(const Algorithm& alg)
{
    // Guards the indexing of modules 0 to 2 below. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(alg.modules.size(), 3);
    const struct_algmodule& m = alg.modules[0];
    EXPECT_EQ(m.name, QStringLiteral("scan"));
    EXPECT_EQ(m.library, QStringLiteral("Peakprobe"));
    EXPECT_EQ(m.parameters.value(QStringLiteral("threshold")), QStringLiteral("2.5"));
    // value() also gives an empty string for a missing key, so the presence of the key is checked
    // separately.
    EXPECT_TRUE(m.parameters.contains(QStringLiteral("flag")));
    EXPECT_EQ(m.parameters.value(QStringLiteral("flag")), QString());

    // The later connection of the same destination wins.
    const s_connect input = m.connections.value(QStringLiteral("Input"));
    EXPECT_EQ(input, (s_connect{QStringLiteral("Engine"), QStringLiteral("Other"), QStringLiteral("Input"), QString(), false}));
    // None of these spells "false": "no", "0", the empty text and "True" all leave the flag on.
    for (const char* key : {"r_no", "r_zero", "r_empty", "r_true"})
        EXPECT_TRUE(m.connections.value(QLatin1String(key)).reliabilityOn) << key;
    // Six Connect elements give five entries, because the two for "Input" share one key.
    EXPECT_EQ(m.connections.size(), 5);

    EXPECT_EQ(m.dynamicInputs.value(QStringLiteral("In2")),
              (s_connect{QStringLiteral("scan"), QStringLiteral("Out"), QStringLiteral("In2"), QStringLiteral("TSuBM_DC"), false}));
    // The element carries module and source attributes, yet both fields are expected empty; the
    // flag is true because ReliabilityOn is absent.
    EXPECT_EQ(m.dynamicOutputs.value(QStringLiteral("Out")),
              (s_connect{QString(), QString(), QStringLiteral("Out"), QStringLiteral("TSVuBM_FC"), true}));

    // The XML parameter is a document of its own with the whole element.
    const QString xml = m.parameters.value(QStringLiteral("setup"));
    EXPECT_TRUE(xml.startsWith(QLatin1String("<!DOCTYPE XMLParam>"))) << xml.toStdString();
    QDomDocument doc;
    // Parsing the text again shows that it stands as a complete document, and the checks below
    // then do not depend on indentation.
    ASSERT_TRUE(doc.setContent(xml));
    EXPECT_EQ(doc.doctype().name(), QStringLiteral("XMLParam"));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("XMLParam"));
    EXPECT_EQ(root.attribute(QStringLiteral("name")), QStringLiteral("setup"));
    const QDomElement head = root.firstChildElement(QStringLiteral("Head"));
    EXPECT_EQ(head.attribute(QStringLiteral("kind")), QStringLiteral("x"));
    EXPECT_EQ(head.firstChildElement(QStringLiteral("Electrode")).attribute(QStringLiteral("id")), QStringLiteral("1"));
    EXPECT_TRUE(head.text().contains(QLatin1String("text")));

    // Library names are passed on exactly as written; checking them is the engine's work.
    EXPECT_EQ(alg.modules[1].library, QStringLiteral("@Flow_script_1"));
    EXPECT_EQ(alg.modules[2].library, QStringLiteral("../lib odd.so"));
}

} // namespace

TEST_F(AlgorithmTest, ReadsEveryElementOfAPlainDescription)
{
    Algorithm alg;
    EXPECT_EQ(alg.readFromXMLfile(write(QStringLiteral("alg.xml"), kFull)), 0);
    expectFullDescription(alg);
}

// The root's only element-like content is a comment, which the walk skips, so an empty description
// counts as success and not as a fault.
TEST_F(AlgorithmTest, RootWithOnlyCommentsGivesNoModules)
{
    Algorithm alg;
    EXPECT_EQ(alg.readFromXMLfile(write(QStringLiteral("empty.xml"), description("<!-- nothing -->\n"))), 0);
    EXPECT_TRUE(alg.modules.isEmpty());
}

TEST_F(AlgorithmTest, FaultyDescriptionsAreRefusedWithTheirMessage)
{
    // Placed before a faulty module to show that modules read earlier stay in the list after a
    // failure.
    const QByteArray good = "<Module name=\"first\" library=\"A\"/>";
    const struct {
        const char* what;
        QByteArray content;
        const char* message;
        int modulesKept;
    } cases[] = {
        {"malformed", "<Algorithm><Module name=\"x\"></Algorithm>", "Algorithm::readFromXMLfile: Invalid XML file (", 0},
        {"wrong root", "<Other/>", "Algorithm::readFromXMLfile: Invalid XML file (", 0},
        {"foreign element in a module", description("<Module name=\"m\"><Bogus/></Module>"), "Invalid XML file (", 0},
        {"foreign element at the root", description("<Bogus/>"), "Invalid XML file (", 0},
        {"binary garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 12), "Invalid XML file (", 0},
        {"empty file", QByteArray(), "Invalid XML file (", 0},
        {"param without name", description(good + "<Module name=\"m\"><Param value=\"1\"/></Module>"),
         "Algorithm::getModuleInfo: No or invalid parameter name ''.", 1},
        {"param with empty name", description(good + "<Module name=\"m\"><Param name=\"\" value=\"1\"/></Module>"),
         "Algorithm::getModuleInfo: No or invalid parameter name ''.", 1},
        {"connect without module", description("<Module name=\"m\"><Connect source=\"s\" destination=\"d\"/></Module>"),
         "Algorithm::getModuleInfo: No or invalid source module name '' for connection.", 0},
        {"connect without source", description("<Module name=\"m\"><Connect module=\"a\" destination=\"d\"/></Module>"),
         "Algorithm::getModuleInfo: No or invalid source connector name '' for connection.", 0},
        {"connect without destination", description("<Module name=\"m\"><Connect module=\"a\" source=\"s\"/></Module>"),
         "Algorithm::getModuleInfo: No or invalid destination connector name '' for connection.", 0},
        {"xml parameter without name", description("<Module name=\"m\"><XMLParam><a/></XMLParam></Module>"),
         "Algorithm::getModuleInfo: No or invalid parameter name '' for xml parameter.", 0},
    };
    for (const auto& c : cases) {
        const QString path = write(QStringLiteral("faulty.xml"), c.content);
        // A new capture for each case, so that a message logged by one case cannot satisfy the
        // next.
        LogCapture log;
        Algorithm alg;
        EXPECT_EQ(alg.readFromXMLfile(path), -1) << c.what;
        EXPECT_TRUE(log.contains(QLatin1String(c.message), QtCriticalMsg)) << c.what << "\n" << log.joined().toStdString();
        EXPECT_EQ(alg.modules.size(), c.modulesKept) << c.what;
    }

    LogCapture log;
    Algorithm alg;
    const QString missing = m_dir.filePath(QStringLiteral("missing.xml"));
    EXPECT_EQ(alg.readFromXMLfile(missing), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Algorithm::readFromXMLfile: Failed to open algorithm file ") + missing + QStringLiteral("."),
                             QtCriticalMsg));
}

// The nameless Param is found in getModuleInfo, which does not report the module; the message
// checked here is the second one, added by readFromXMLfile.
TEST_F(AlgorithmTest, ModuleFaultNamesTheModule)
{
    LogCapture log;
    Algorithm alg;
    EXPECT_EQ(alg.readFromXMLfile(write(QStringLiteral("m.xml"), description("<Module name=\"Motifer1\"><Param/></Module>"))), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Algorithm::readFromXMLfile: Failed to read module info for module 'Motifer1'."),
                             QtCriticalMsg));
}

// Calls getModuleInfo directly, since through a file the validator would refuse Bogus first and
// this branch would not be reached. The comment and the text are skipped, "a" is stored, and
// reading stops at Bogus, so "b" is missing from the keys.
TEST_F(AlgorithmTest, GetModuleInfoRefusesForeignElements)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QByteArray("<Module><!-- c -->text<Param name=\"a\" value=\"1\"/><Bogus/><Param name=\"b\"/></Module>")));
    LogCapture log;
    Algorithm alg;
    struct_algmodule module;
    EXPECT_EQ(alg.getModuleInfo(module, doc.documentElement().firstChild()), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Algorithm::getModuleInfo: Unknown element 'Bogus'."), QtCriticalMsg));
    EXPECT_EQ(module.parameters.keys(), QStringList{QStringLiteral("a")});
}

TEST_F(AlgorithmTest, EncryptedDescriptionReadsLikeThePlainOne)
{
    // Trailing bytes after the last '>' are cut off.
    Algorithm alg;
    // The appended control characters are not allowed in XML, so reading succeeds only because
    // they are cut off after deciphering.
    EXPECT_EQ(alg.readFromXMLfile(write(QStringLiteral("alg.enc"), encrypt(kFull + "\n\x01\x02 trailing"))), 0);
    expectFullDescription(alg);

    // Every file takes a fresh nonce: one nonce twice under one GCM key gives away both texts.
    const QByteArray first = encrypt(kFull);
    const QByteArray second = encrypt(kFull);
    // Bytes 8 to 19 hold the nonce; from byte 20 on come the body and the tag. With equal text and
    // key, only the nonce makes the bodies differ.
    EXPECT_NE(first.mid(8, 12), second.mid(8, 12));
    EXPECT_NE(first.mid(20), second.mid(20));
}

TEST_F(AlgorithmTest, DamagedOrForeignEncryptedFilesAreRefused)
{
    QByteArray cipher = encrypt(kFull);
    QByteArray flipped = cipher;
    // The middle of the file lies in the body, so the length and magic checks pass and the tag
    // comparison has to catch the change.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray badTag = cipher;
    badTag[badTag.size() - 1] = static_cast<char>(badTag[badTag.size() - 1] ^ 0x80);
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"flipped byte", flipped},
        {"damaged tag", badTag},
        {"truncated", cipher.left(cipher.size() - 5)},
        {"header only", cipher.left(20)},
        {"plain text", kFull},
        {"empty", QByteArray()},
        {"other key", encrypt(kFull, QByteArray(32, 'k'))},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Algorithm alg;
        EXPECT_EQ(alg.readFromXMLfile(write(QStringLiteral("bad.enc"), c.content)), -1) << c.what;
        EXPECT_TRUE(log.contains(QLatin1String("Algorithm::readFromXMLfile: decryptAlgorithmDescription returned with error"),
                                 QtCriticalMsg))
            << c.what;
        EXPECT_TRUE(alg.modules.isEmpty());
    }
}

// ".ENC" is not the suffix looked for, so the first file is read as plain XML although its name
// suggests otherwise, and the second goes to the validator still enciphered.
TEST_F(AlgorithmTest, EncSuffixRespectsLetterCase)
{
    Algorithm plain;
    EXPECT_EQ(plain.readFromXMLfile(write(QStringLiteral("upper.ENC"), kFull)), 0);
    EXPECT_EQ(plain.modules.size(), 3);

    LogCapture log;
    Algorithm enciphered;
    EXPECT_EQ(enciphered.readFromXMLfile(write(QStringLiteral("upper2.ENC"), encrypt(kFull))), -1);
    EXPECT_TRUE(log.contains(QLatin1String("Invalid XML file ("), QtCriticalMsg));
}

TEST_F(AlgorithmTest, KeyComesFromTheCommonConfiguration)
{
    vx::test::TempDataFolder data;
    EXPECT_EQ(algorithmDescriptionKey(), defaultAlgorithmDescriptionKey());
    // 64 hex digits, which make the 32 bytes the cipher demands.
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    {
        auto settings = openCommonSettings();
        settings->setValue(QLatin1String(kAlgorithmDescriptionKeySetting), QString::fromLatin1(key.toHex()));
        // Writes the value out before the key is read again below.
        settings->sync();
    }
    EXPECT_EQ(algorithmDescriptionKey(), key);
    Algorithm withSetting;
    EXPECT_EQ(withSetting.readFromXMLfile(write(QStringLiteral("k.enc"), encrypt(kFull, key))), 0);
    LogCapture log;
    Algorithm withDefault;
    // A configured key replaces the default and is not tried beside it, so a file under the
    // default key is now refused.
    EXPECT_EQ(withDefault.readFromXMLfile(write(QStringLiteral("d.enc"), encrypt(kFull))), -1);
}

TEST_F(AlgorithmTest, IsACopyableMetaTypeWithKeyedInputsAndOutputs)
{
    // Must come before the type lookup, because the constructor does the registration.
    Algorithm alg;
    EXPECT_NE(QMetaType::type("Algorithm"), 0);
    // The braces fill module, source, destination, type and reliabilityOn in that order. Both
    // outputs have the destination "Output", so the second replaces the first and one entry
    // remains.
    alg.addOutput({QStringLiteral("Spectrogram"), QStringLiteral("Output"), QStringLiteral("Output"), QString(), true});
    alg.addOutput({QStringLiteral("Other"), QStringLiteral("X"), QStringLiteral("Output"), QString(), false});
    alg.addInput({QStringLiteral("Engine"), QStringLiteral("EEG"), QStringLiteral("EEG"), QStringLiteral("TSuBM_FC"), true});
    ASSERT_EQ(alg.outputs.size(), 1);
    EXPECT_EQ(alg.outputs.value(QStringLiteral("Output")).module, QStringLiteral("Other"));

    alg.modules.append(struct_algmodule{QStringLiteral("m"), QStringLiteral("L"), {}, {}, {}, {}});
    const QVariant v = QVariant::fromValue(alg);
    // Changed after the variant was made: the variant must still hold "m", which shows that it
    // owns a value of its own and does not refer to alg.
    alg.modules[0].name = QStringLiteral("changed");
    const Algorithm copy = v.value<Algorithm>();
    ASSERT_EQ(copy.modules.size(), 1);
    EXPECT_EQ(copy.modules[0].name, QStringLiteral("m"));
    EXPECT_EQ(copy.inputs.size(), 1);
}
