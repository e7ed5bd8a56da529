/*
 * Writes the XML messages that configure the plugin: a full one with session, database access and
 * channel set-up, and a short one with just a begin time. The full message first reloads the
 * configuration and checks that the channel lists fit together, and returns an empty array if
 * either fails. The write helpers share one stream writer, so the order of their calls is the
 * order of the elements in the message.
 */
#include <taskwarden/PluginConfigBuilder.h>

#include <vireonixservercommon/ConfigReader.h>

#include <QDebug>
#include <QXmlStreamWriter>

namespace {
const char* const kLabelPrefix = "__TesselHalden__";
}

PluginConfigBuilder::PluginConfigBuilder(ConfigReader* config)
    : configReader(config)
{
}

// Empty parts are kept so that positions stay aligned: "C3,,C4" gives three entries, and index i
// means the same channel in the label, reference and type lists. An empty text gives one empty
// entry, not none.
QStringList PluginConfigBuilder::splitList(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// The writer escapes characters such as "&" and "<", so values are passed in as plain text.
void PluginConfigBuilder::writeTextElement(QXmlStreamWriter& writer, const QString& name, const QString& value)
{
    writer.writeTextElement(name, value);
}

void PluginConfigBuilder::writeSection(QXmlStreamWriter& writer, const QString& name,
                                       const QVector<QPair<QString, QString>>& values, const QString& messageType)
{
    writer.writeStartElement(name);
    // The attribute has to come straight after the start element, before any child is written. An
    // empty messageType leaves it out.
    if (!messageType.isEmpty())
        writer.writeAttribute(QStringLiteral("messageType"), messageType);
    for (const auto& value : values)
        writeTextElement(writer, value.first, value.second);
    writer.writeEndElement();
}

// Indexes all three lists by the number of channel labels without checking, so the caller must
// make sure that the other two are at least as long.
void PluginConfigBuilder::writeChannelSetup(QXmlStreamWriter& writer, const QStringList& channelLabels,
                                            const QStringList& referenceLabels, const QStringList& channelTypes)
{
    writer.writeStartElement(QStringLiteral("ChannelSetup"));
    for (int i = 0; i < channelLabels.size(); ++i) {
        // An empty element needs no closing call; the attributes that follow attach to it until
        // the next element is written.
        writer.writeEmptyElement(QStringLiteral("Channel"));
        // Both labels get the same prefix, so "C3" is written as "__TesselHalden__C3".
        writer.writeAttribute(QStringLiteral("posLabel"), QLatin1String(kLabelPrefix) + channelLabels.at(i));
        writer.writeAttribute(QStringLiteral("negLabel"), QLatin1String(kLabelPrefix) + referenceLabels.at(i));
        writer.writeAttribute(QStringLiteral("channelType"), channelTypes.at(i));
    }
    writer.writeEndElement();
}

// Reads the configuration again on each call, so a changed setting takes effect in the next
// message without a restart.
QByteArray PluginConfigBuilder::buildInitialConfig(const CalculationPatientInfo& patient) const
{
    if (!configReader || !configReader->loadConfigFile())
        return QByteArray();
    const QStringList labels = splitList(patient.getChannelLabels());
    const QStringList references = splitList(patient.getReferenceLabels());
    const QStringList types = splitList(patient.getChannelTypes());
    // Only lists that are too short are refused. With 3 labels, 4 references pass and the fourth
    // is ignored, while 2 references would make the loop read past the end.
    if (references.size() < labels.size() || types.size() < labels.size()) {
        qCritical().noquote() << QStringLiteral("PluginConfigBuilder: The channel set-up of patient %1 is incomplete: "
                                                "%2 channel labels, %3 reference labels, %4 channel types.")
                                     .arg(patient.getPatientID())
                                     .arg(labels.size())
                                     .arg(references.size())
                                     .arg(types.size());
        return QByteArray();
    }
    // The same choice as in PersistencyHandler::initializeORMLayer(), so the plugin is pointed to
    // the database that this program uses; change both together.
    const QString location = configReader->getDatabaseDriver() == QLatin1String("QIBASE")
        ? configReader->getDatabaseLocation()
        : configReader->getDatabaseHostname();

    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("PluginSpecificMessage"));
    writer.writeAttribute(QStringLiteral("messageType"), QStringLiteral("VireonixInitialConfig"));
    writeSection(writer, QStringLiteral("SessionInformation"),
                 {{QStringLiteral("PatientID"), patient.getPatientID()},
                  {QStringLiteral("ResultStorageLocation"), location},
                  {QStringLiteral("DatabaseName"), configReader->getDatabaseName()},
                  {QStringLiteral("DatabasePort"), configReader->getDatabasePort()},
                  {QStringLiteral("DatabaseUserName"), configReader->getDatabaseUser()},
                  {QStringLiteral("DatabasePassword"), configReader->getDatabasePassword()},
                  {QStringLiteral("TrustServerCertificate"),
                   configReader->getTrustServerCertificate() ? QStringLiteral("true") : QStringLiteral("false")}},
                 QString());
    writeSection(writer, QStringLiteral("PluginControl"), {{QStringLiteral("EEGDataTransferFromOutside"), QStringLiteral("off")}},
                 QString());
    writer.writeStartElement(QStringLiteral("PatientSourceDataInformation"));
    writeTextElement(writer, QStringLiteral("SamplesPerSecond"), patient.getSamplingRate());
    writeTextElement(writer, QStringLiteral("BeginTime"), patient.getFirstFileStartTime());
    writeChannelSetup(writer, labels, references, types);
    // The first call closes PatientSourceDataInformation and the second the root element; sections
    // written through writeSection() have already closed themselves.
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.toUtf8();
}

// Needs no configuration and writes the time as it is given, without checking its format.
QByteArray PluginConfigBuilder::buildBeginTimeConfig(QString beginTime) const
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("PluginSpecificMessage"));
    writer.writeAttribute(QStringLiteral("messageType"), QStringLiteral("VireonixBeginTimeConfig"));
    writeTextElement(writer, QStringLiteral("BeginTime"), beginTime);
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.toUtf8();
}
