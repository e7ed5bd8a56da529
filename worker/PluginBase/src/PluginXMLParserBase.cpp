#include <pluginbase/PluginXMLParserBase.h>

#include <applicationpath/ApplicationPath.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace {

// Visits the start elements of a document in order. value() advances one token and gives the
// character data right behind the start tag; any other token is kept for the next visit.
class ElementScanner
{
public:
    explicit ElementScanner(const QString& xml) : m_reader(xml.toUtf8()) {}

    bool nextStartElement()
    {
        if (m_keepToken) {
            m_keepToken = false;
            if (m_reader.isStartElement())
                return true;
        }
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.isStartElement())
                return true;
        }
        return false;
    }

    QString name() const { return m_reader.name().toString(); }
    bool is(const char* elementName) const { return m_reader.name() == QLatin1String(elementName); }
    bool isCaseInsensitive(const char* elementName) const
    {
        return name().compare(QLatin1String(elementName), Qt::CaseInsensitive) == 0;
    }

    std::optional<QString> value()
    {
        m_reader.readNext();
        if (m_reader.isCharacters())
            return m_reader.text().toString();
        m_keepToken = true;
        return std::nullopt;
    }

    bool hasAttribute(const char* attributeName) const
    {
        return m_reader.attributes().hasAttribute(QLatin1String(attributeName));
    }
    QString attribute(const char* attributeName) const
    {
        return m_reader.attributes().value(QLatin1String(attributeName)).toString();
    }

    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }

private:
    QXmlStreamReader m_reader;
    bool m_keepToken = false;
};

void applySwitch(const QString& text, bool& member)
{
    if (text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        member = true;
    else if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        member = false;
}

bool equalsIgnoringCase(const QString& text, const char* word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

int fail(QString& error, const QString& text)
{
    error = text;
    qCritical().noquote() << text;
    return -1;
}

// Non-zero when the document does not validate against the schema in Resources.
int validate(const QString& xml, const char* schemaFile)
{
    VelkXMLValidator validator;
    return validator.validateXMLfile(xml.toUtf8(),
                                     resolveApplicationPath(QStringLiteral("/Resources/"))
                                         + QLatin1String(schemaFile));
}

QString validationText(const char* method)
{
    return QStringLiteral("unknownError: PluginXMLParserBase::%1 - Error - Validation of "
                          "pluginconfig-xml against schema file failed.")
        .arg(QLatin1String(method));
}

QString parseText(const char* method, const char* kind, const QString& readerError)
{
    return QStringLiteral("unknownError: PluginXMLParserBase::%1 : error while parsing '%2' XML "
                          "message. Error string: ")
               .arg(QLatin1String(method), QLatin1String(kind))
           + readerError;
}

// The reader's error text for a document that may carry a password: the reader quotes names
// and characters of the content ("Entity 'x' not declared."), so quoted parts are hidden.
QString withoutQuotedContent(const QString& xml, QString readerError)
{
    if (xml.contains(QLatin1String("DatabasePassword")))
        readerError.replace(QRegularExpression(QStringLiteral("'[^']*'")), QStringLiteral("'...'"));
    return readerError;
}

// Reads "numerator/denominator" in lowest terms; false for any other text.
bool readRational(const QString& text, Rational::Rational<int>& rate)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool okNum = false;
    bool okDen = false;
    const int num = parts.at(0).trimmed().toInt(&okNum);
    const int den = parts.at(1).trimmed().toInt(&okDen);
    if (!okNum || !okDen || den == 0)
        return false;
    rate = Rational::Rational<int>(num, den);
    return true;
}

} // namespace

int PluginXMLParserBase::parseInitialConfigBase(QString xml, QString& error)
{
    error.clear();
    inputChannels.clear();
    channelSelection.clear();

    bool referenceSeen = false; // a Channel with a negLabel came before in this document
    ElementScanner scan(xml);
    while (scan.nextStartElement()) {
        if (scan.is("File")) {
            if (scan.hasAttribute("modality"))
                fileModalities.append(scan.attribute("modality"));
            if (const auto v = scan.value())
                files.append(*v);
        } else if (scan.is("Patient")) {
            if (scan.hasAttribute("forname"))
                patientFirstName = scan.attribute("forname");
            if (scan.hasAttribute("surname"))
                patientLastName = scan.attribute("surname");
            if (scan.hasAttribute("birthdate"))
                patientBirthdate = scan.attribute("birthdate");
        } else if (scan.is("Channel")) {
            const QString posLabel = scan.attribute("posLabel");
            const bool hasNeg = scan.hasAttribute("negLabel");
            const QString negLabel = scan.attribute("negLabel");
            const bool hasType = scan.hasAttribute("channelType");
            const QString channelType = scan.attribute("channelType");
            if (hasNeg && !referenceSeen) {
                commonReferenceLabel = negLabel;
                referenceSeen = true;
            } else if (referenceSeen && equalsIgnoringCase(channelType, "EEG") && !negLabel.isEmpty()
                       && negLabel.compare(commonReferenceLabel, Qt::CaseInsensitive) != 0) {
                commonReferenceLabel.clear();
            }
            if (hasType) {
                inputChannels.append(PluginInputChannel{posLabel, negLabel, channelType});
                channelSelection.insert(posLabel, QStringLiteral("1"));
            }
        } else {
            const QString element = scan.name();
            const auto v = scan.value();
            if (!v)
                continue;
            const QString& text = *v;
            if (element == QLatin1String("PatientID"))
                patientID = text;
            else if (element == QLatin1String("SessionID"))
                sessionID = text;
            else if (element == QLatin1String("ResultStorageLocation")) {
                connectionArgs.host = text;
                connectionArgs.valid = !text.isEmpty();
            } else if (element == QLatin1String("DatabaseName"))
                connectionArgs.databaseName = text;
            else if (element == QLatin1String("DatabasePort"))
                connectionArgs.port = text;
            else if (element == QLatin1String("DatabaseUserName"))
                connectionArgs.user = text;
            else if (element == QLatin1String("DatabasePassword"))
                connectionArgs.password = text;
            else if (element == QLatin1String("TrustServerCertificate"))
                connectionArgs.trustServerCertificate = equalsIgnoringCase(text, "true");
            else if (element == QLatin1String("GUIEnabled"))
                applySwitch(text, isGUIEnabled);
            else if (element == QLatin1String("ShowGUIOnStartUp"))
                applySwitch(text, showGUIOnStartUp);
            else if (element == QLatin1String("WindowTitle"))
                windowTitle = text;
            else if (element == QLatin1String("ResultStorageInDBEnabled"))
                applySwitch(text, isDatabaseStorageEnabled);
            else if (element == QLatin1String("TransferMarkerEnabled"))
                applySwitch(text, transferMarkerEnabled);
            else if (element == QLatin1String("TransferBinaryEnabled"))
                applySwitch(text, transferBinaryEnabled);
            else if (element == QLatin1String("EEGDataTransferFromOutside"))
                applySwitch(text, eegDataTransferFromOutside);
            else if (element == QLatin1String("dotsPerCmX") || element == QLatin1String("dotsPerCmY")) {
                bool ok = false;
                const float value = text.trimmed().toFloat(&ok); // C locale
                if (!ok)
                    return fail(error, QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase"
                                                      " - Error - %1 cannot be converted to floating point number.")
                                           .arg(element));
                (element == QLatin1String("dotsPerCmX") ? dotsPerCmX : dotsPerCmY) = value;
            } else if (element == QLatin1String("ShowResults"))
                showResultsText = text;
            else if (element == QLatin1String("PatientFirstName"))
                patientFirstName = text;
            else if (element == QLatin1String("PatientLastName"))
                patientLastName = text;
            else if (element == QLatin1String("CalculationMode"))
                calculationMode = text;
            else if (element == QLatin1String("SamplesPerSecond")) {
                Rational::Rational<int> rate;
                if (!readRational(text, rate))
                    return fail(error, QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase"
                                                      " - Error - Sampling rate of input data is not a fraction"
                                                      " of two integers with a non-zero denominator."));
                if (rate.toDouble() < 100.0)
                    return fail(error, QStringLiteral("unknownError: PluginXMLParserBase::parseInitialConfigBase"
                                                      " - Error - Sampling rate of input data (%1) is less than 100 Hz.")
                                           .arg(rate.numerator() / rate.denominator()));
                samplingRate = rate;
            } else if (element == QLatin1String("BeginTime")) {
                beginTime = text;
                analysisRangeBegin = text;
            } else if (element == QLatin1String("EndTime")) {
                endTime = text;
                analysisRangeEnd = text;
            }
            // SecondsPerCycle and every other element: accepted, not used.
        }
    }
    if (scan.hasError())
        return fail(error, parseText("parseInitialConfigBase", "IntialConfig",
                                     withoutQuotedContent(xml, scan.errorString())));
    return 0;
}

int PluginXMLParserBase::parseChannelSelector(const QString& xml, QString& error)
{
    error.clear();
    if (validate(xml, "channelselection.xsd") != 0)
        return fail(error, validationText("parseChannelSelector"));
    channelSelection.clear();
    QString label;
    ElementScanner scan(xml);
    while (scan.nextStartElement()) {
        if (!scan.is("Channel"))
            continue;
        if (scan.hasAttribute("label"))
            label = scan.attribute("label");
        if (scan.hasAttribute("disabled")) {
            channelSelection.insert(label, scan.attribute("disabled"));
            label.clear();
        }
    }
    if (scan.hasError())
        return fail(error, parseText("parseChannelSelector", "ChannelConfig", scan.errorString()));
    return 0;
}

int PluginXMLParserBase::parseWindowConfig(QString xml, QString& error)
{
    error.clear();
    if (validate(xml, "windowconfig.xsd") != 0)
        return fail(error, validationText("parseWindowConfig"));
    // An absent attribute counts as -1.
    auto intAttribute = [](const ElementScanner& scan, const char* name) {
        return scan.hasAttribute(name) ? scan.attribute(name).trimmed().toInt() : -1;
    };
    ElementScanner scan(xml);
    while (scan.nextStartElement()) {
        if (scan.is("WindowPos")) {
            const int x = intAttribute(scan, "x");
            const int y = intAttribute(scan, "y");
            if (x >= -1)
                windowPosX = x;
            if (y >= -1)
                windowPosY = y;
        } else if (scan.is("WindowSize")) {
            const int height = intAttribute(scan, "height");
            const int width = intAttribute(scan, "width");
            windowSize.setHeight(height >= -1 ? height : 0);
            windowSize.setWidth(width >= -1 ? width : 0);
        } else if (scan.is("IsWindowShown") || scan.is("IsWindowTopmost") || scan.is("IsWindowMaximized")
                   || scan.isCaseInsensitive("isWindowFrameless")
                   || scan.isCaseInsensitive("isWindowForcedToForeground")) {
            const QString element = scan.name();
            const auto v = scan.value();
            if (!v)
                continue;
            if (element == QLatin1String("IsWindowShown"))
                applySwitch(*v, isWindowShown);
            else if (element == QLatin1String("IsWindowTopmost"))
                applySwitch(*v, isWindowTopmost);
            else if (element == QLatin1String("IsWindowMaximized"))
                applySwitch(*v, isWindowMaximized);
            else if (element.compare(QLatin1String("isWindowFrameless"), Qt::CaseInsensitive) == 0) {
                wasWindowFrameless = isWindowFrameless;
                applySwitch(*v, isWindowFrameless);
            } else
                applySwitch(*v, isWindowForcedToForeground);
        }
    }
    if (scan.hasError())
        return fail(error, parseText("parseWindowConfig", "WindowConfig", scan.errorString()));
    return 0;
}

int PluginXMLParserBase::parseHideWindowConfig(QString xml, QString& error)
{
    error.clear();
    if (validate(xml, "hidewindowconfig.xsd") != 0)
        return fail(error, validationText("parseHideWindowConfig"));
    ElementScanner scan(xml);
    while (scan.nextStartElement()) {
        if (scan.is("IsWindowShown")) {
            if (const auto v = scan.value())
                applySwitch(*v, isWindowShown);
        }
    }
    if (scan.hasError())
        return fail(error, parseText("parseHideWindowConfig", "HideWindowConfig", scan.errorString()));
    return 0;
}

// The kinds whose only content is the text of one or two elements.
int PluginXMLParserBase::parseTextElements(const QString& xml, QString& error, const char* method,
                                           const char* kind, const char* schema,
                                           const QList<TextTarget>& targets)
{
    error.clear();
    if (validate(xml, schema) != 0)
        return fail(error, validationText(method));
    ElementScanner scan(xml);
    while (scan.nextStartElement()) {
        for (const TextTarget& target : targets) {
            if (!scan.is(target.element))
                continue;
            if (const auto v = scan.value())
                target.store(*v);
            break;
        }
    }
    if (scan.hasError())
        return fail(error, parseText(method, kind, scan.errorString()));
    return 0;
}

int PluginXMLParserBase::parseBeginTimeConfig(QString xml, QString& error)
{
    return parseTextElements(xml, error, "parseBeginTimeConfig", "BeginTimeConfig", "begintimeconfig.xsd",
                             {{"BeginTime", [this](const QString& t) {
                                   beginTime = t;
                                   analysisRangeBegin = t;
                               }}});
}

int PluginXMLParserBase::parseShowResults(QString xml, QString& error)
{
    return parseTextElements(xml, error, "parseShowResults", "ShowResults", "showresults.xsd",
                             {{"BeginTime", [this](const QString& t) { showResultsBeginTime = t; }}});
}

int PluginXMLParserBase::parseIsFinished(QString xml, QString& error)
{
    return parseTextElements(xml, error, "parseIsFinished", "IsFinished", "isfinished.xsd",
                             {{"isFinished", [this](const QString& t) { isFinished = equalsIgnoringCase(t, "yes"); }}});
}

int PluginXMLParserBase::parseDatabaseIsRecovered(QString xml, QString& error)
{
    return parseTextElements(
        xml, error, "parseDatabaseIsRecovered", "DatabaseIsRecovered", "databaseisrecovered.xsd",
        {{"isRecovered", [this](const QString& t) { isDatabaseRecovered = equalsIgnoringCase(t, "yes"); }}});
}

int PluginXMLParserBase::parseAnalysisTimeRangeConfig(QString xml, QString& error)
{
    return parseTextElements(xml, error, "parseAnalysisTimeRangeConfig", "AnalysisTimeRangeConfig",
                             "analysistimerangeconfig.xsd",
                             {{"BeginTime", [this](const QString& t) { analysisRangeBegin = t; }},
                              {"EndTime", [this](const QString& t) { analysisRangeEnd = t; }}});
}

int PluginXMLParserBase::parseSelectMarker(QString xml, QString& error)
{
    return parseTextElements(xml, error, "parseSelectMarker", "SelectMarker", "selectmarker.xsd",
                             {{"BeginTime", [this](const QString& t) { selectedMarkerBeginTime = t; }}});
}
