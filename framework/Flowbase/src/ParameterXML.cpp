/*
 * Holds a parameter whose value is an XML document: text is checked against a schema and parsed,
 * and the root element is kept and written back as text on request.
 */
#include <flowbase/ParameterXML.h>

#include <applicationpath/ApplicationPath.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDomDocument>
#include <QFileInfo>
#include <QTextStream>

ParameterBase::~ParameterBase() = default;

int ParameterBase::set(QString /*value*/)
{
    return 0;
}

ParameterXML::ParameterXML(QString name, QString xsdFileName_)
    : ParameterBase(std::move(name)), xsdFileName(std::move(xsdFileName_))
{
}

ParameterXML::~ParameterXML() = default;

// Returns 0 on success and -1 when validation or parsing fails. Without a schema name the
// validation step is skipped, and the text only has to be well-formed.
int ParameterXML::set(QString value)
{
    const QByteArray bytes = value.toUtf8();
    if (!xsdFileName.isEmpty()) {
        // Just the file name part counts: "schemas/a.xsd" is looked up as a.xsd in the Resources
        // folder.
        const QString schema = resolveApplicationPath(QStringLiteral("/Resources/")) + QFileInfo(xsdFileName).fileName();
        VelkXMLValidator validator;
        if (validator.validateXMLfile(bytes, schema) != 0) {
            qCritical() << "Failed to validate XMLParameter.";
            return -1;
        }
    }
    QDomDocument doc;
    if (!doc.setContent(value))
        return -1;
    // Assigned last, so a rejected value leaves the previous node in place.
    node = doc.documentElement();
    return 0;
}

QString ParameterXML::getValueString() const
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, 0);
    stream.flush();
    return text;
}
