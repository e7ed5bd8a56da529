#pragma once

#include <taskwarden/CalculationPatientInfo.h>

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class ConfigReader;
class QXmlStreamWriter;

// Writes the seizure worker's two configuration messages: the initial configuration
// ("pluginConfig") and the begin-time configuration ("pluginBeginTimeConfig").
class PluginConfigBuilder
{
public:
    explicit PluginConfigBuilder(ConfigReader* config);

    // Empty when the configuration cannot be loaded or the patient's channel lists cannot be
    // matched up. Holds the database password: never log it.
    QByteArray buildInitialConfig(const CalculationPatientInfo& patient) const;
    QByteArray buildBeginTimeConfig(QString beginTime) const;

    static QStringList splitList(const QString& text);

private:
    static void writeTextElement(QXmlStreamWriter& writer, const QString& name, const QString& value);
    static void writeSection(QXmlStreamWriter& writer, const QString& name,
                             const QVector<QPair<QString, QString>>& values, const QString& messageType);
    static void writeChannelSetup(QXmlStreamWriter& writer, const QStringList& channelLabels,
                                  const QStringList& referenceLabels, const QStringList& channelTypes);

    ConfigReader* configReader;
};
