/*
 * Streams through an output configuration once, element by element, and copies the few facts of
 * interest into the caller's structure or counter. Both parse methods have the same shape: a loop
 * that reacts to start elements at any depth, then a check for a reader error. Results are written
 * during the loop and the output is not reset first, so a caller that wants only this document's
 * values passes a fresh structure or a zeroed counter.
 */
#include <resultrecords/VireonixOutputConfigParser.h>

#include <QDebug>
#include <QXmlStreamReader>

namespace {

// A base-10 int; anything else (also a value outside the int range) reads as 0.
int readInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// num/den of the element, when both attributes are there; a zero denominator leaves the field.
void readRational(const QXmlStreamAttributes& attributes, Rational::Rational<int>& field)
{
    if (!attributes.hasAttribute(QLatin1String("num")) || !attributes.hasAttribute(QLatin1String("den")))
        return;
    const int num = readInt(attributes.value(QLatin1String("num")).toString());
    const int den = readInt(attributes.value(QLatin1String("den")).toString());
    // Text that is no int has become 0 by now, so den="x" ends here too, while num="x" with a
    // valid den stores 0.
    if (den == 0) {
        qWarning().noquote() << "PluginXMLParser::parseOutputConfigAEEG : denominator 0 ignored.";
        return;
    }
    field = Rational::Rational<int>(num, den);
}

} // namespace

int VireonixOutputConfigParser::parseOutputConfigAEEG(QString xml, s_OutputConfig& out)
{
    QXmlStreamReader reader(xml.toUtf8());
    // Key for the next name: how many channels without "_min" came before it. A_min, A_max, B_min,
    // B_max puts A under 0 and B under 1.
    int withoutMin = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QString name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("SamplesPerSecond")) {
            readRational(attributes, out.samplesPerSecond);
        } else if (name == QLatin1String("EffectiveDelay")) {
            readRational(attributes, out.effectiveDelay);
        } else if (name == QLatin1String("Channel") && attributes.hasAttribute(QLatin1String("Pos"))) {
            const QString pos = attributes.value(QLatin1String("Pos")).toString();
            if (pos.contains(QLatin1String("_min"), Qt::CaseInsensitive)) {
                const int at = pos.indexOf(QLatin1String("_min"));
                const QString channel = at < 0 ? pos : pos.left(at);
                // A key that is already taken keeps its first name, also one left from an earlier
                // call.
                out.channelNames.emplace(withoutMin, channel);
            } else {
                ++withoutMin;
            }
        }
    }
    // A parse error makes atEnd() true as well, so only this check tells malformed text from a
    // complete document.
    if (reader.hasError()) {
        qCritical().noquote() << "undefinedError: PluginXMLParser::parseOutputConfigAEEG : error while parsing "
                                 "'parseOutputConfigAEEG' XML. Error string: "
                                     + reader.errorString();
        return -1;
    }
    return 0;
}

int VireonixOutputConfigParser::parseOutputConfigFilter(QString xml, int& count)
{
    QXmlStreamReader reader(xml.toUtf8());
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name().toString() == QLatin1String("Channel"))
            ++count;
    }
    if (reader.hasError()) {
        qCritical().noquote() << "undefinedError: PluginXMLParser::parseOutputConfigFilter : error while parsing "
                                 "'parseOutputConfigFilter' XML. Error string: "
                                     + reader.errorString();
        return -1;
    }
    return 0;
}
