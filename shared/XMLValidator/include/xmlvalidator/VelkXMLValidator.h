#pragma once

#include <QByteArray>
#include <QString>

// W3C XML Schema validation of an XML text in memory (8-bit encoding such as UTF-8; the
// text ends at its first NUL byte). The only schema used is the one the caller names: the
// document's own schema locations, DTDs and external entities are never fetched or read.
// Keeps no state; a local object per call is fine, and calls from several threads do not
// interfere.
class VelkXMLValidator
{
public:
    enum Result {
        Valid = 0,
        Invalid = -1,         // the parser reported errors (each one logged)
        SchemaNotLoadable = -2 // the schema file is missing or not a schema; nothing was parsed
    };

    // 0 valid, -1 invalid, -2 schema not loadable.
    int validateXMLfile(QByteArray xml, const QString& xsdPath);
};
