#include <taskwarden/VelkInterfaceResultHandler.h>

#include <QDate>
#include <QDebug>
#include <QRegularExpression>
#include <QXmlStreamReader>

bool VelkInterfaceResultHandler::isStatus(const QByteArray& text)
{
    return text.isEmpty() || text.contains("acknowledge:") || text == "string" || text == "requestExit"
        || text.contains("error:");
}

bool VelkInterfaceResultHandler::isSignificant(const QByteArray& text)
{
    return text == "acknowledge:pluginSpecificMessage" || text == "requestExit" || text == "acknowledge:exitPlugin"
        || text.contains("error:") || !isStatus(text);
}

bool VelkInterfaceResultHandler::anyContains(const char* word) const
{
    for (const QByteArray& text : results)
        if (text.contains(word))
            return true;
    return false;
}

bool VelkInterfaceResultHandler::anyEquals(const char* word) const
{
    for (const QByteArray& text : results)
        if (text == word)
            return true;
    return false;
}

void VelkInterfaceResultHandler::logStack() const
{
    // A worker that quotes its configuration must not bring the database password into the log.
    static const QRegularExpression password(QStringLiteral("<DatabasePassword>.*</DatabasePassword>"),
                                             QRegularExpression::DotMatchesEverythingOption
                                                 | QRegularExpression::InvertedGreedinessOption);
    for (const QByteArray& text : results) {
        QString line = QString::fromUtf8(text);
        line.replace(password, QStringLiteral("<DatabasePassword>***</DatabasePassword>"));
        qWarning().noquote() << QStringLiteral("VelkDll stack: %1").arg(line);
    }
}

bool VelkInterfaceResultHandler::onPollResult(const char* polled)
{
    if (exitSeen) {
        open = false;
        significantSeen = false;
        return true;
    }
    if (!open) {
        if (!polled)
            return false;
        results.clear();
        open = true;
    }
    const QByteArray text = polled ? QByteArray(polled) : QByteArray();
    results.append(text);
    bool countEmpties = false;
    if (isSignificant(text)) {
        if (text == "acknowledge:exitPlugin")
            exitSeen = true;
        else if (text == "requestExit" && !anyContains("error:"))
            exitSeen = true;
        significantSeen = true;
        countEmpties = true;
    } else {
        countEmpties = significantSeen;
    }
    if (countEmpties) {
        int empties = 0;
        for (int i = 1; i < results.size(); ++i)
            if (results.at(i).isEmpty())
                ++empties;
        if (text == "requestExit" || empties >= 11) {
            open = false;
            significantSeen = false;
            return true;
        }
    }
    if (results.size() > 2000) {
        open = false;
        return true;
    }
    return false;
}

bool VelkInterfaceResultHandler::wasStartSequenceSuccess(bool& hasStringResult)
{
    const bool ok = (anyContains("acknowledge:startupPlugin") && anyContains("acknowledge:pluginSpecificMessage")
                     && !anyContains("error:"))
        || anyContains("requestExit");
    if (!ok) {
        logStack();
        return false;
    }
    if (anyContains("string"))
        hasStringResult = true;
    results.clear();
    return true;
}

bool VelkInterfaceResultHandler::wasCalculationStarted()
{
    const bool ok = !anyContains("error:") && anyContains("acknowledge:pluginSpecificMessage");
    if (!ok)
        logStack();
    return ok;
}

bool VelkInterfaceResultHandler::wasCalculationSequenceSuccess(bool stopRequested)
{
    const bool ok = exitSeen || (anyContains("requestExit") && !anyContains("error:"))
        || anyContains("acknowledge:exitPlugin") || stopRequested;
    if (ok) {
        results.clear();
        return true;
    }
    logStack();
    return false;
}

bool VelkInterfaceResultHandler::hasOnlyExitAcknowledgements()
{
    bool seen = false;
    for (const QByteArray& text : results) {
        if (text.isEmpty())
            continue;
        if (!text.contains("acknowledge:exitPlugin"))
            return false;
        seen = true;
    }
    results.clear();
    return seen;
}

bool VelkInterfaceResultHandler::takeExitRequest()
{
    if (!exitSeen)
        return false;
    results.clear();
    return true;
}

bool VelkInterfaceResultHandler::hasFileReadingError() const
{
    return anyContains("fileReadingError:") || anyContains("VireonixPlugin::configureBeginTime()");
}

QStringList VelkInterfaceResultHandler::getCorruptedFiles() const
{
    QStringList files;
    static const QByteArray marker("fileReadingError:");
    for (const QByteArray& text : results) {
        const int at = text.indexOf(marker);
        if (at < 0)
            continue;
        QString rest = QString::fromUtf8(text.mid(at + marker.size()));
        rest.remove(QLatin1String("fileReadingError:"));
        for (const QString& part : rest.split(QLatin1Char(','), Qt::KeepEmptyParts))
            if (part.contains(QLatin1String(".edf"), Qt::CaseInsensitive))
                files << part;
    }
    return files;
}

bool VelkInterfaceResultHandler::isPluginAvailable(const char* text)
{
    if (!text)
        return true;
    QXmlStreamReader reader{QByteArray(text)};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("IsCurrentlyAnalyzing")) {
            reader.readNext();
            return reader.isCharacters() && reader.text() == QLatin1String("false");
        }
    }
    return true;
}

QString VelkInterfaceResultHandler::getPeriodProcessedEnd(const char* text)
{
    if (!text)
        return QString();
    QString end;
    QXmlStreamReader reader{QByteArray(text)};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("PeriodProcessed")) {
            end = reader.attributes().value(QLatin1String("End")).toString();
            break;
        }
    }
    if (QDate::fromString(end.left(10), QStringLiteral("yyyy-MM-dd")).isValid() && end.size() >= 18 && end.size() <= 30)
        return end;
    return QStringLiteral("YYYY-MM-DD");
}

void VelkInterfaceResultHandler::reset()
{
    exitSeen = false;
    results.clear();
}
