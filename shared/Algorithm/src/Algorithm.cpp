/*
 * Turns an algorithm description file into module records. The bytes are read whole, deciphered if
 * the path ends in ".enc", checked against the schema and parsed into a DOM tree; only then does
 * readFromXMLfile walk the root's children and hand those of each Module to getModuleInfo. Both
 * stop at the first fault and log it, so a bad entry inside a module gives two messages: the
 * cause, then the module's name. Reading leaves the inputs and outputs maps alone.
 */
#include <algorithm/Algorithm.h>

#include <algorithm/AlgorithmCipher.h>
#include <applicationpath/ApplicationPath.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomImplementation>
#include <QFile>

namespace {

const QString kSchemaFile = QStringLiteral("xmlAlgorithm.xsd");

// Absent gives true; "true" and "false" in any letter case; any other text gives true.
bool reliabilityFlag(const QDomElement& e)
{
    // An absent attribute arrives as an empty string and needs no test of its own: it differs from
    // both words, so the last comparison gives true, as it does for "no" or "0".
    const QString value = e.attribute(QStringLiteral("ReliabilityOn"));
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    return value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// The "XMLParam" element as a document of its own, document type "XMLParam".
QString xmlParamText(const QDomElement& e)
{
    QDomImplementation impl;
    QDomDocument doc(impl.createDocumentType(QStringLiteral("XMLParam"), QString(), QString()));
    // A DOM node belongs to the document that made it, so the element must be imported before it
    // is appended; true copies its whole subtree.
    doc.appendChild(doc.importNode(e, true));
    return doc.toString(1);
}

// Every field of the record is set, so a present key is overwritten field by field.
void store(QMap<QString, s_connect>& map, const s_connect& c)
{
    map[c.destination] = c;
}

} // namespace

Algorithm::Algorithm()
{
    // The static initialiser runs once, at the first construction in the process, however many
    // instances follow.
    static const int registered = qRegisterMetaType<Algorithm>("Algorithm");
    Q_UNUSED(registered)
}

void Algorithm::addInput(const s_connect& connection)
{
    inputs.insert(connection.destination, connection);
}

void Algorithm::addOutput(const s_connect& connection)
{
    outputs.insert(connection.destination, connection);
}

int Algorithm::readFromXMLfile(QString path)
{
    QByteArray content;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: Failed to open algorithm file ") + path
                    + QStringLiteral(".");
            return -1;
        }
        content = file.readAll();
    }

    // The name alone decides; the content is not probed. An enciphered file under another name
    // reaches the validator as it is and is refused there.
    if (path.size() >= 4 && path.endsWith(QLatin1String(".enc"), Qt::CaseSensitive)) {
        QByteArray plain;
        QString error;
        QByteArray key = algorithmDescriptionKey();
        const int rc = decryptAlgorithmDescription(content, key, plain, error);
        // Wiped before rc is tested, so that the failure path and the success path are both
        // covered.
        key.fill('\0');
        if (rc != 0) {
            qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: decryptAlgorithmDescription returned with error for algorithm file ")
                    + path + QStringLiteral(": ") + error + QStringLiteral(".");
            return -1;
        }
        // Bytes after the root's end tag would make the XML invalid, so everything behind the last
        // '>' is cut. For "<a/>" plus padding the index is 3 and left(4) keeps "<a/>". Without a
        // '>' the index is -1, the content becomes empty and validation fails.
        content = plain.left(plain.lastIndexOf('>') + 1);
    }

    const QString resources = resolveApplicationPath(QStringLiteral("/Resources/"));
    // The validator takes the bytes, not the path, so deciphered text passes the same check as a
    // plain file. The schema name is joined without a separator: the folder must end in a slash.
    if (VelkXMLValidator().validateXMLfile(content, resources + kSchemaFile) != 0) {
        qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: Invalid XML file (") + path
                + QStringLiteral("), or scheme ") + resources + kSchemaFile + QStringLiteral(")");
        return -1;
    }

    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(content, false, &parseError)) {
        qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: Failed to parse algorithm file '") + path
                + QStringLiteral("': ") + parseError + QStringLiteral(".");
        return -1;
    }

    for (QDomNode node = doc.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        const QString tag = element.tagName();
        qDebug().noquote() << tag;
        if (tag != QLatin1String("Module")) {
            qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: Unknown element '") + tag
                    + QStringLiteral("'.");
            return -1;
        }
        // Built locally and appended only when complete: if the second of three modules is faulty,
        // the list holds the first alone and the third is not read.
        struct_algmodule module;
        module.name = element.attribute(QStringLiteral("name"));
        module.library = element.attribute(QStringLiteral("library"));
        if (getModuleInfo(module, element.firstChild()) != 0) {
            qCritical().noquote() << QStringLiteral("Algorithm::readFromXMLfile: Failed to read module info for module '")
                    + module.name + QStringLiteral("'.");
            return -1;
        }
        modules.append(module);
    }
    return 0;
}

// Runs without the schema check, so it tests names itself. Entries stored before a fault stay in
// the record.
int Algorithm::getModuleInfo(struct_algmodule& module, QDomNode node)
{
    for (; !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement e = node.toElement();
        const QString tag = e.tagName();
        qDebug().noquote() << tag;
        const auto fail = [](const QString& text) {
            qCritical().noquote() << QStringLiteral("Algorithm::getModuleInfo: ") + text;
            return -1;
        };

        if (tag == QLatin1String("Param")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty())
                return fail(QStringLiteral("No or invalid parameter name '") + name + QStringLiteral("'."));
            // The later of two equal names wins. A missing value attribute still creates the key,
            // with an empty string.
            module.parameters[name] = e.attribute(QStringLiteral("value"));
        } else if (tag == QLatin1String("Connect")) {
            s_connect c;
            c.module = e.attribute(QStringLiteral("module"));
            c.source = e.attribute(QStringLiteral("source"));
            c.destination = e.attribute(QStringLiteral("destination"));
            c.reliabilityOn = reliabilityFlag(e);
            if (c.module.isEmpty())
                return fail(QStringLiteral("No or invalid source module name '") + c.module
                            + QStringLiteral("' for connection."));
            if (c.source.isEmpty())
                return fail(QStringLiteral("No or invalid source connector name '") + c.source
                            + QStringLiteral("' for connection."));
            if (c.destination.isEmpty())
                return fail(QStringLiteral("No or invalid destination connector name '") + c.destination
                            + QStringLiteral("' for connection."));
            store(module.connections, c);
        } else if (tag == QLatin1String("XMLParam")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty())
                return fail(QStringLiteral("No or invalid parameter name '") + name
                            + QStringLiteral("' for xml parameter."));
            // Shares the map with Param, so an XMLParam replaces a plain value of the same name,
            // and the other way round.
            module.parameters[name] = xmlParamText(e);
        } else if (tag == QLatin1String("DynInputCon")) {
            s_connect c;
            c.destination = e.attribute(QStringLiteral("name"));
            c.type = e.attribute(QStringLiteral("type"));
            c.module = e.attribute(QStringLiteral("module"));
            c.source = e.attribute(QStringLiteral("source"));
            c.reliabilityOn = reliabilityFlag(e);
            store(module.dynamicInputs, c);
        } else if (tag == QLatin1String("DynOutputCon")) {
            // Module and source stay empty here, even if the element carries such attributes.
            s_connect c;
            c.destination = e.attribute(QStringLiteral("name"));
            c.type = e.attribute(QStringLiteral("type"));
            c.reliabilityOn = reliabilityFlag(e);
            store(module.dynamicOutputs, c);
        } else {
            return fail(QStringLiteral("Unknown element '") + tag + QStringLiteral("'."));
        }
    }
    return 0;
}
