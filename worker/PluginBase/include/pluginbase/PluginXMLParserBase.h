#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <flowbasetypes/Rational.h>

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// One input channel of the initial configuration.
struct PluginInputChannel
{
    QString posLabel;    // active electrode
    QString negLabel;    // reference electrode
    QString channelType; // e.g. "EEG"
};

// The worker's configuration record and the parser of its configuration messages. One instance
// lives for the whole process (a member of PluginBase); every parse operation copies the values
// of one message into it. Each returns 0, or -1 with `error` set (and logged as critical).
// Times are kept as the text received.
class PluginXMLParserBase
{
public:
    int parseInitialConfigBase(QString xml, QString& error);
    int parseChannelSelector(const QString& xml, QString& error);
    int parseWindowConfig(QString xml, QString& error);
    int parseHideWindowConfig(QString xml, QString& error);
    int parseBeginTimeConfig(QString xml, QString& error);
    int parseShowResults(QString xml, QString& error);
    int parseIsFinished(QString xml, QString& error);
    int parseDatabaseIsRecovered(QString xml, QString& error);
    int parseAnalysisTimeRangeConfig(QString xml, QString& error);
    int parseSelectMarker(QString xml, QString& error);

    QString patientFirstName;
    QString patientLastName;
    QString patientBirthdate;
    Rational::Rational<int> samplingRate{0, 1};
    QString beginTime;
    QString endTime;
    QString commonReferenceLabel;
    QString calculationMode;
    QList<PluginInputChannel> inputChannels;
    QMap<QString, QString> channelSelection;
    QString sessionID;
    QString patientID;
    DBConnectionArgs connectionArgs;
    QStringList files;
    QStringList fileModalities;
    bool isGUIEnabled = true;
    bool isDatabaseStorageEnabled = true;
    bool transferMarkerEnabled = false;
    bool transferBinaryEnabled = false;
    bool eegDataTransferFromOutside = true;
    bool showGUIOnStartUp = true;
    QString windowTitle;
    float dotsPerCmX = 0;
    float dotsPerCmY = 0;
    bool isWindowShown = true;
    bool isWindowTopmost = false;
    bool isWindowMaximized = false;
    int windowPosX = 0;
    int windowPosY = 0;
    QSize windowSize{0, 0};
    bool isWindowFrameless = false;
    bool wasWindowFrameless = false;
    bool isWindowForcedToForeground = true;
    QString showResultsText;
    QString showResultsBeginTime;
    QString analysisRangeBegin;
    QString analysisRangeEnd;
    QString selectedMarkerBeginTime;
    bool isFinished = false;
    bool isDatabaseRecovered = false;

private:
    struct TextTarget
    {
        const char* element;
        std::function<void(const QString&)> store;
    };
    int parseTextElements(const QString& xml, QString& error, const char* method, const char* kind,
                          const char* schema, const QList<TextTarget>& targets);
};
