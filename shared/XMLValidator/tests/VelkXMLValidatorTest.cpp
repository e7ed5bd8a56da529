/*
 * Runs the real validator on short documents and checks both the result code and the log. The
 * fixture writes kSchema to a temporary folder, and validate() uses that file unless a test names
 * another schema. Further tests write their own schema files beside it, so relative includes
 * resolve there. Log lines with the kReport prefix show whether the parser reported anything.
 */
#include <xmlvalidator/VelkXMLValidator.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vx::test::LogCapture;

namespace {

// A root with zero or more items, each of which needs a name. There is no target namespace, so a
// root element in a namespace counts as undeclared.
const QByteArray kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="root">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="item" minOccurs="0" maxOccurs="unbounded">
          <xs:complexType>
            <xs:attribute name="name" type="xs:string" use="required"/>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

// Accepts any element at all: what a hostile document would like to be validated against.
const QByteArray kPermissiveSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="root"><xs:complexType><xs:sequence>
    <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

// Start of each line that ParserErrorHandler logs; warnings carry it too, so a count of zero means
// no report of any kind.
const char* const kReport = "ParserErrorHandler::reportParseException: ";

class VelkXMLValidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_schema = m_dir.filePath(QStringLiteral("test.xsd"));
        ASSERT_TRUE(vx::test::writeFile(m_schema, kSchema));
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value.
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(vx::test::writeFile(path, content));
        return path;
    }
    // An empty schema argument stands for the fixture's schema, so an empty schema path cannot be
    // tried through this helper.
    int validate(const QByteArray& xml, const QString& schema = QString())
    {
        return VelkXMLValidator().validateXMLfile(xml, schema.isEmpty() ? m_schema : schema);
    }

    QTemporaryDir m_dir;
    QString m_schema;
};

} // namespace

TEST_F(VelkXMLValidatorTest, ValidDocumentsGiveZeroWithoutReports)
{
    // The entry with the NUL gives its size, 7 + 1 + 7 = 15, because a QByteArray built from a
    // plain C string would already stop at the NUL. The bytes c3 a4 are one character in UTF-8.
    const QList<QByteArray> documents = {
        "<root/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><item name=\"\xc3\xa4\"/><item name=\"b\"/></root>",
        // The text ends at the first NUL byte.
        QByteArray("<root/>\0garbage", 15),
        // A document type without external subset, as parameters carry it.
        "<!DOCTYPE root>\n<root>\n <item name=\"x\"/>\n</root>\n",
        // Internal entities are fine.
        "<!DOCTYPE root [<!ENTITY n \"val\">]><root><item name=\"&n;\"/></root>",
    };
    for (const QByteArray& xml : documents) {
        LogCapture log;
        EXPECT_EQ(validate(xml), VelkXMLValidator::Valid) << xml.constData() << "\n" << log.joined().toStdString();
        EXPECT_EQ(log.count(QLatin1String(kReport)), 0);
    }
}

// Faults of form and faults against the schema share the result -1, and each has to leave at least
// one critical report.
TEST_F(VelkXMLValidatorTest, InvalidDocumentsGiveMinusOneAndAreLogged)
{
    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
    ASSERT_NE(utf16, nullptr);
    // The leading NUL cuts its text to length 0, the same as the empty case. In UTF-16 an ASCII
    // character has a zero byte, so that text is cut inside its first character.
    const struct {
        const char* what;
        QByteArray xml;
    } cases[] = {
        {"malformed", "<root><item name=\"a\"></root>"},
        {"breaks the schema: unknown element", "<root><other/></root>"},
        {"breaks the schema: missing attribute", "<root><item/></root>"},
        {"undeclared root element", "<item name=\"a\"/>"},
        {"root in a namespace the schema lacks", "<root xmlns=\"urn:other\"/>"},
        {"empty", QByteArray()},
        {"leading NUL", QByteArray("\0<root/>", 8)},
        {"UTF-16 without mark", utf16->fromUnicode(QStringLiteral("<root/>"))},
        {"text only", "just text"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(validate(c.xml), VelkXMLValidator::Invalid) << c.what;
        EXPECT_TRUE(log.contains(QLatin1String(kReport), QtCriticalMsg)) << c.what;
    }
}

// The missing file and the folder are turned away by the file check; the HTML text and the
// truncated schema get as far as loading the grammar.
TEST_F(VelkXMLValidatorTest, UnloadableSchemaGivesMinusTwo)
{
    const QString notSchema = file(QStringLiteral("notschema.xsd"), "<html><body/></html>");
    const QString broken = file(QStringLiteral("broken.xsd"), "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element");
    // The percent signs would be altered if the path were used as a format string; the log check
    // below expects them unchanged.
    const QString missing = m_dir.filePath(QStringLiteral("missing %n %s.xsd"));
    for (const QString& schema : {missing, m_dir.path(), notSchema, broken}) {
        LogCapture log;
        EXPECT_EQ(validate("<root/>", schema), VelkXMLValidator::SchemaNotLoadable) << schema.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("VelkXMLValidator::validateXMLfile: couldn't load schema file: ") + schema,
                                 QtCriticalMsg))
            << log.joined().toStdString();
    }
    // A fresh capture, so reports from the broken schemas in the loop are not counted.
    LogCapture log;
    EXPECT_EQ(validate("<root/>", missing), VelkXMLValidator::SchemaNotLoadable);
    EXPECT_EQ(log.count(QLatin1String(kReport)), 0); // the XML was not looked at
}

TEST_F(VelkXMLValidatorTest, SchemaMayIncludeItsOwnLocalParts)
{
    file(QStringLiteral("part.xsd"), R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="ItemType"><xs:attribute name="name" type="xs:string" use="required"/></xs:complexType>
</xs:schema>)");
    // The include is named relative to main.xsd and must be found in the same folder. The item
    // without a name then proves that the included type is in force: it has to be invalid.
    const QString main = file(QStringLiteral("main.xsd"), R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="part.xsd"/>
  <xs:element name="root"><xs:complexType><xs:sequence>
    <xs:element name="item" type="ItemType" minOccurs="0" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)");
    EXPECT_EQ(validate("<root><item name=\"a\"/></root>", main), VelkXMLValidator::Valid);
    EXPECT_EQ(validate("<root><item/></root>", main), VelkXMLValidator::Invalid);
}

// Documents may come from the network: nothing they name outside themselves is fetched or read.
TEST_F(VelkXMLValidatorTest, NoExternalResourceOfTheDocumentIsFetchedOrRead)
{
    // Listens on a free port of the local machine and accepts nothing, so a fetch would show up as
    // a waiting connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray http = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    // The marker secret-value stands inside the files; if it turned up in the log, a file would
    // have been read.
    const QByteArray secret = QUrl::fromLocalFile(file(QStringLiteral("secret.xml"),
                                                       "<item name=\"secret-value\"/>"))
                                  .toEncoded();
    const QByteArray secretDtd = QUrl::fromLocalFile(file(QStringLiteral("secret.dtd"),
                                                          "<!ENTITY leak \"secret-value\">"))
                                     .toEncoded();
    // Under this schema the element other would be valid, so a result of -1 shows that the
    // document's own schema location was ignored.
    const QByteArray permissive = QUrl::fromLocalFile(file(QStringLiteral("any.xsd"), kPermissiveSchema)).toEncoded();

    // Each case names an outside resource in a different way: document type, parameter entity,
    // general entity, and schema location with or without a namespace.
    const struct {
        const char* what;
        QByteArray xml;
    } cases[] = {
        {"external DTD over the network", "<!DOCTYPE root SYSTEM \"" + http + "/x.dtd\"><root/>"},
        {"external DTD on disk", "<!DOCTYPE root SYSTEM \"" + secretDtd + "\"><root><item name=\"&leak;\"/></root>"},
        {"parameter entity over the network",
         "<!DOCTYPE root [<!ENTITY % p SYSTEM \"" + http + "/p.ent\"> %p;]><root/>"},
        {"external entity over the network",
         "<!DOCTYPE root [<!ENTITY e SYSTEM \"" + http + "/e.xml\">]><root>&e;</root>"},
        {"external entity on disk", "<!DOCTYPE root [<!ENTITY e SYSTEM \"" + secret + "\">]><root>&e;</root>"},
        {"no-namespace schema location over the network",
         "<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + http
             + "/s.xsd\"><other/></root>"},
        {"no-namespace schema location on disk",
         "<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" + permissive
             + "\"><other/></root>"},
        {"namespaced schema location over the network",
         "<root xmlns=\"urn:x\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:x "
             + http + "/s.xsd\"/>"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(validate(c.xml), VelkXMLValidator::Invalid) << c.what << "\n" << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(QLatin1String("secret-value"))) << c.what;
    }
    QCoreApplication::processEvents();
    // Waits up to 200 ms, so that a connection made during the loop has time to be noticed.
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_FALSE(server.hasPendingConnections());

    // Not in the caller's schema either: its own parts are local files only.
    const QString remoteInclude = file(QStringLiteral("remote.xsd"),
                                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:include schemaLocation=\""
                                           + http + "/part.xsd\"/><xs:element name=\"root\"/></xs:schema>");
    LogCapture log;
    // Here the refusal happens while the schema loads, so the result is -2 and not -1, although
    // the rest of the schema is usable.
    EXPECT_EQ(validate("<root/>", remoteInclude), VelkXMLValidator::SchemaNotLoadable);
    EXPECT_FALSE(server.waitForNewConnection(200));
}

TEST_F(VelkXMLValidatorTest, EntityExpansionIsBounded)
{
    // e0 has 10 characters and each further level repeats the one before ten times, so e9 would
    // grow to 10 to the power of 10 characters. The parser's security manager has to stop this
    // with an error, long before memory runs out.
    QByteArray dtd = "<!DOCTYPE root [<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
        dtd += "<!ENTITY e" + QByteArray::number(i) + " \"" + QByteArray("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    dtd += "]>";
    LogCapture log;
    EXPECT_EQ(validate(dtd + "<root><item name=\"&e9;\"/></root>"), VelkXMLValidator::Invalid);
}

TEST_F(VelkXMLValidatorTest, ConcurrentCallsDoNotInterfere)
{
    // Installed before the threads start and removed after they are joined, so it covers all their
    // messages.
    LogCapture log;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Neighbouring threads start with opposite cases: thread 0 begins valid, thread 1
                // invalid. Of the 8 x 25 = 200 calls, 100 are valid, so a result or error count
                // leaking between calls would give wrong answers.
                const bool valid = (i + t) % 2 == 0;
                const int r = VelkXMLValidator().validateXMLfile(valid ? "<root/>" : "<root><x/></root>", m_schema);
                // Counted in an atomic and checked once after the joins, so the threads themselves
                // make no test assertions.
                if (r != (valid ? 0 : -1))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
