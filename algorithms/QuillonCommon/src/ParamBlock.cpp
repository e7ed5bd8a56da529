/*
 * Writes a parameter block as XML and reads it back. param2xml and xml2param must agree on element
 * and attribute names, since the reader skips names it does not know. Scalars stand in one element
 * each, while list entries repeat their element and keep their order. Real numbers pass through
 * the text with five decimals, so finer digits are lost.
 */
#include <quilloncommon/ParamBlock.h>
#include <quilloncommon/QuillonCommon.h>

#include <QDebug>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

QString real(double value)
{
    return QString::number(roundTo(value, 5), 'f', 5);
}

// Attribute values stand between double quotes; labels come from recordings.
QString escaped(const QString& text)
{
    // This must come first: it escapes every &, and would break the references inserted below.
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    // An XML reader turns a raw tab or line break in an attribute into a space; as a character
    // reference it survives.
    out.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

QString element(const char* name, const char* attribute, const QString& value)
{
    // The several-argument arg() fills all places in one pass, so a "%1" inside value stays text.
    // value is inserted as given: callers escape free text first.
    return QStringLiteral("   <%1 %2=\"%3\"/>")
        .arg(QLatin1String(name), QLatin1String(attribute), value);
}

} // namespace

void param2xml(const s_ParamBlockType1& block, QByteArray& out)
{
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
          << QStringLiteral("<ParameterBlock>")
          << element("maxSegmentDelay", "Value", real(block.maxSegmentDelay))
          << element("maxSegmentLength", "Value", real(block.maxSegmentLength))
          << element("referenceElectrode", "Value", escaped(block.referenceElectrode));
    for (const s_Channel& c : block.channelPairs)
        lines << QStringLiteral("   <Channel Neg=\"%1\" Pos=\"%2\"/>").arg(escaped(c.Neg), escaped(c.Pos));
    for (const QString& label : block.electrodeLabels)
        lines << element("Electrode", "Label", escaped(label));
    for (const QString& name : block.electrodes4Clusters)
        lines << element("Electrodes4Clusters", "Name", escaped(name));
    lines << element("samplesPerCycle", "Value", QString::number(block.samplesPerCycle))
          << element("samplesPerSecond", "Value", real(block.samplesPerSecond))
          << element("MaxOffsetBeginEnd", "Value", real(block.MaxOffsetBeginEnd))
          << element("EEGMultiFactor", "Value", real(block.EEGMultiFactor))
          << QStringLiteral("</ParameterBlock>");
    out.clear();
    out.append(lines.join(QLatin1Char('\n')).toUtf8());
}

// Elements are matched by case-sensitive name at any depth. A missing scalar keeps its default, a
// repeated one takes the last value. Returns 0, or -1 (logged) on malformed XML, with the values
// read so far left in block.
int xml2param(const QString& xmlText, s_ParamBlockType1& block)
{
    block = s_ParamBlockType1();
    // UTF-8 bytes match the encoding that param2xml declares.
    QXmlStreamReader reader(xmlText.toUtf8());
    while (!reader.atEnd()) {
        if (reader.hasError())
            break;
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        auto has = [&](const char* name) { return attributes.hasAttribute(QLatin1String(name)); };
        auto text = [&](const char* name) { return attributes.value(QLatin1String(name)).toString(); };
        auto setReal = [&](double& field) {
            if (has("Value"))
                field = text("Value").toDouble(); // C locale; not a number gives 0
        };
        const QString name = reader.name().toString();
        if (name == QLatin1String("maxSegmentDelay"))
            setReal(block.maxSegmentDelay);
        else if (name == QLatin1String("maxSegmentLength"))
            setReal(block.maxSegmentLength);
        else if (name == QLatin1String("samplesPerSecond"))
            setReal(block.samplesPerSecond);
        else if (name == QLatin1String("MaxOffsetBeginEnd"))
            setReal(block.MaxOffsetBeginEnd);
        else if (name == QLatin1String("EEGMultiFactor"))
            setReal(block.EEGMultiFactor);
        else if (name == QLatin1String("samplesPerCycle")) {
            if (has("Value"))
                block.samplesPerCycle = text("Value").toInt();
        } else if (name == QLatin1String("referenceElectrode")) {
            if (has("Value"))
                block.referenceElectrode = text("Value");
        } else if (name == QLatin1String("Channel")) {
            s_Channel channel;
            if (has("Pos"))
                channel.Pos = text("Pos");
            if (has("Neg"))
                channel.Neg = text("Neg");
            // Added even when an attribute is missing, so each Channel element yields one entry.
            block.channelPairs.push_back(channel);
        } else if (name == QLatin1String("Electrode")) {
            block.electrodeLabels.push_back(text("Label"));
        } else if (name == QLatin1String("Electrodes4Clusters")) {
            block.electrodes4Clusters.push_back(text("Name"));
        }
    }
    // A parse error also ends the loop above, so it is told from a normal end only here.
    if (reader.hasError()) {
        qCritical("QuillonCommon => error parsing ParamBlockType1");
        return -1;
    }
    return 0;
}
