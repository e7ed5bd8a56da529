#pragma once

#include <flowbase/ParameterBase.h>
#include <flowbase/api.h>

#include <QDomNode>
#include <QString>

// A module parameter whose value is an XML element. Setting it from text validates the text
// against the named schema of the resource folder (when one was named) and keeps the parsed
// document element.
class FLOWBASE_API ParameterXML : public ParameterBase
{
public:
    // An empty schema name means no validation; a folder part in it is dropped.
    ParameterXML(QString name, QString xsdFileName);
    ParameterXML(const ParameterXML&) = default;
    ParameterXML& operator=(const ParameterXML&) = default;
    ~ParameterXML() override;

    // 0, or -1 when the text fails the schema or does not parse; the node then stays as it was.
    int set(QString value) override;
    void set(const QDomNode& n) { node = n; }
    const QDomNode& get() const { return node; }
    // The node as XML text, indentation 0.
    QString getValueString() const;

private:
    QDomNode node;
    QString xsdFileName;
};
