/*
 * Turns the UTF-16 message of a parser exception into one critical log line, without its position.
 */
#include "ParserErrorHandler.h"

#include <QDebug>
#include <QString>

void ParserErrorHandler::reportParseException(const xercesc::SAXParseException& e)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(e.getMessage()));
    qCritical().noquote() << QStringLiteral("ParserErrorHandler::reportParseException: ") + text;
}
