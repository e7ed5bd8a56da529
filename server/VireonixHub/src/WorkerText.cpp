/*
 * Refuses or blanks text by plain, case-sensitive matching, without parsing XML.
 */
#include "WorkerText.h"

#include <QRegularExpression>

namespace vx::hub {

bool safeForWorker(const QString& text)
{
    return !text.contains(QLatin1String(";-;")) && !text.contains(QLatin1String("exitPlugin"));
}

QString withoutPasswords(QString text)
{
    static const QRegularExpression element(
        QStringLiteral("(<DatabasePassword(?:\\s[^>]*)?>)[^<]*(</DatabasePassword>)"));
    static const QRegularExpression attribute(QStringLiteral("(DatabasePassword\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    text.replace(element, QStringLiteral("\\1\\2"));
    // The name and equals sign stay and the value becomes empty double quotes:
    // DatabasePassword='abc' turns into DatabasePassword="".
    text.replace(attribute, QStringLiteral("\\1\"\""));
    return text;
}

} // namespace vx::hub
