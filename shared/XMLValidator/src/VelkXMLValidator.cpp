/*
 * Checks an XML text against one schema file with a Xerces parser built anew for each call. The
 * schema is loaded first as a grammar, with RestrictedResolver letting in only its own local
 * parts; the same parser then reads the text. Separate CountingErrorHandler objects keep schema
 * errors and document errors apart. A failure before the grammar is accepted gives -2 and a later
 * one -1, and for exceptions schemaLoaded makes that choice. Only the Xerces initialisation is
 * shared between calls.
 */
#include <xmlvalidator/VelkXMLValidator.h>

#include "ParserErrorHandler.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <mutex>

namespace {

using namespace xercesc;

// XMLCh is a 16-bit UTF-16 unit, so the cast changes only the type. A null pointer gives an empty
// string.
QString fromXMLCh(const XMLCh* text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

// The result points into the buffer of text, so it is valid only while that string lives
// unchanged.
const XMLCh* toXMLCh(const QString& text)
{
    return reinterpret_cast<const XMLCh*>(text.utf16());
}

// Xerces-C is initialised once and stays so for the life of the process.
bool initialisePlatform(QString& error)
{
    // Threads that arrive during the first call wait for it. Exceptions are caught inside the
    // lambda because one that escaped would make call_once run again; a failure is therefore
    // remembered and returned to later callers.
    static std::once_flag once;
    static bool ok = false;
    static QString failure;
    std::call_once(once, [] {
        try {
            XMLPlatformUtils::Initialize();
            ok = true;
        } catch (const XMLException& e) {
            failure = fromXMLCh(e.getMessage());
        } catch (...) {
            failure = QStringLiteral("unknown exception");
        }
    });
    error = failure;
    return ok;
}

// Decides which outside resources the parser may read. While the caller's schema loads, its
// own xs:include/xs:import/xs:redefine may name further local schema files; nothing else is
// ever resolved: no DTD, no external entity, no schema location named by the document.
class RestrictedResolver : public XMLEntityResolver
{
public:
    void allowSchemaParts(bool allow) { m_allowSchemaParts = allow; }
    // Stays true once set, so one refusal is enough to reject the schema even if the parser
    // reports it as a mere warning, which the error count leaves out.
    bool refusedAny() const { return m_refused; }

    InputSource* resolveEntity(XMLResourceIdentifier* id) override
    {
        if (!id)
            return nullptr;
        const QString systemId = fromXMLCh(id->getSystemId());
        const auto type = id->getResourceIdentifierType();
        const bool schemaPart = type == XMLResourceIdentifier::SchemaImport
            || type == XMLResourceIdentifier::SchemaInclude
            || type == XMLResourceIdentifier::SchemaRedefine;
        if (m_allowSchemaParts && schemaPart) {
            const QString path = localPath(systemId, fromXMLCh(id->getBaseURI()));
            // The parser takes ownership of the returned source and deletes it.
            if (!path.isEmpty())
                return new LocalFileInputSource(toXMLCh(path));
        }
        // A schema part that is remote or not an existing file also ends here, because localPath
        // returned an empty path.
        m_refused = true;
        qWarning().noquote() << QStringLiteral(
                                    "VelkXMLValidator::validateXMLfile: Refused to load the external resource '")
                + systemId + QStringLiteral("'.");
        return nullptr; // with default resolution disabled this is an error of the parse
    }

private:
    // A local file named relative to the schema that names it, or empty.
    static QString localPath(const QString& systemId, const QString& baseUri)
    {
        if (systemId.isEmpty())
            return QString();
        const QUrl url(systemId);
        QString path;
        // A file URL is turned into a path and a name without scheme is taken as it is. The test
        // for an absolute path catches a drive letter, as in C:/a.xsd, which QUrl reads as a
        // scheme. Other schemes, such as http, give an empty path.
        if (url.isLocalFile())
            path = url.toLocalFile();
        else if (url.scheme().isEmpty() || QDir::isAbsolutePath(systemId))
            path = systemId;
        else
            return QString();
        if (QDir::isRelativePath(path)) {
            const QUrl base(baseUri);
            const QString basePath = base.isLocalFile() ? base.toLocalFile() : baseUri;
            path = QFileInfo(basePath).dir().filePath(path);
        }
        const QFileInfo info(path);
        return info.isFile() ? info.absoluteFilePath() : QString();
    }

    bool m_allowSchemaParts = false;
    bool m_refused = false;
};

// Counts errors and fatal errors (warnings are logged, not counted).
class CountingErrorHandler : public ParserErrorHandler
{
public:
    void error(const SAXParseException& e) override
    {
        ++m_errors;
        reportParseException(e);
    }
    void fatalError(const SAXParseException& e) override
    {
        ++m_errors;
        reportParseException(e);
    }
    int errors() const { return m_errors; }

private:
    int m_errors = 0;
};

} // namespace

int VelkXMLValidator::validateXMLfile(QByteArray xml, const QString& xsdPath)
{
    QString initError;
    if (!initialisePlatform(initError)) {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: XMLPlatformUtils::Initialize returned with error: ")
                + initError;
        return SchemaNotLoadable;
    }

    const auto schemaFailure = [&xsdPath]() {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: couldn't load schema file: ") + xsdPath;
        return SchemaNotLoadable;
    };
    const QFileInfo schemaInfo(xsdPath);
    if (xsdPath.isEmpty() || !schemaInfo.isFile() || !schemaInfo.isReadable())
        return schemaFailure();
    // Made absolute so that relative parts of the schema are found beside it, whatever the working
    // directory.
    const QString schemaFile = schemaInfo.absoluteFilePath();

    bool schemaLoaded = false;
    try {
        // These three are declared before the parser, which keeps pointers to them, so they are
        // destroyed after it.
        RestrictedResolver resolver;
        SecurityManager securityManager; // bounds entity expansion
        CountingErrorHandler schemaErrors;

        XercesDOMParser parser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
        parser.setXMLEntityResolver(&resolver);
        // Makes a null result from the resolver final; otherwise the parser would go on to open
        // the resource itself.
        parser.setDisableDefaultEntityResolution(true);
        parser.setSecurityManager(&securityManager);
        parser.setDoNamespaces(true);
        parser.setDoSchema(true);
        parser.setValidationSchemaFullChecking(true);
        parser.setLoadExternalDTD(false);
        parser.setSkipDTDValidation(true);
        parser.setLoadSchema(false); // schema location hints of the document are ignored
        parser.setErrorHandler(&schemaErrors);

        // The grammar lives in this parser's own resolver only and dies with the parser.
        resolver.allowSchemaParts(true);
        LocalFileInputSource schemaSource(toXMLCh(schemaFile));
        // The last argument puts the grammar into the parser's cache, where
        // useCachedGrammarInParse finds it later.
        const Grammar* grammar = parser.loadGrammar(schemaSource, Grammar::SchemaGrammarType, true);
        resolver.allowSchemaParts(false);
        // A grammar can be returned although errors were reported, so all three signs are checked.
        if (!grammar || schemaErrors.errors() > 0 || resolver.refusedAny())
            return schemaFailure();
        schemaLoaded = true;

        CountingErrorHandler handler;
        parser.setErrorHandler(&handler);
        parser.setValidationScheme(XercesDOMParser::Val_Auto);
        parser.setValidationConstraintFatal(true);
        parser.useCachedGrammarInParse(true);
        parser.setExternalNoNamespaceSchemaLocation(toXMLCh(schemaFile));

        // For the 15 bytes of <root/>, NUL, garbage the length is 7. The source does not own the
        // bytes, so xml has to stay alive and unchanged during the parse.
        const int nul = xml.indexOf('\0');
        const XMLSize_t length = static_cast<XMLSize_t>(nul < 0 ? xml.size() : nul);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.constData()), length,
                                 "xml_in_memory", false);
        parser.parse(source);

        // Both counters can see the same error, so the larger is taken and not the sum; one error
        // in either makes the text invalid.
        const int errors = qMax(static_cast<int>(parser.getErrorCount()), handler.errors());
        // The handler was declared after the parser and is destroyed before it, so the parser has
        // to let go of it here.
        parser.setErrorHandler(nullptr);
        return errors == 0 ? Valid : Invalid;
    } catch (const OutOfMemoryException&) {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: Out of memory while parsing.");
    } catch (const XMLException& e) {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: Parser exception: ")
                + fromXMLCh(e.getMessage());
    } catch (const SAXParseException& e) {
        ParserErrorHandler::reportParseException(e);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("VelkXMLValidator::validateXMLfile: Unknown exception while parsing.");
    }
    return schemaLoaded ? Invalid : schemaFailure();
}
