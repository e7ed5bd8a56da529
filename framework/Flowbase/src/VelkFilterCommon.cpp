/*
 * Loads filter coefficients from an XML file and provides the helpers for block copies, sampling
 * rate and profiling that the filters share. Loading validates the file against a schema, parses
 * it, then looks for the first set that fits filter class, type and sampling rate, and appends its
 * numerator and denominator lists to the caller's vectors. Errors are logged and returned as
 * false, with no exception thrown here; the vectors can then hold part of a list.
 */
#include <flowbase/VelkFilterCommon.h>

#include <flowbase/Profiler.h>

#include <applicationpath/ApplicationPath.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include <algorithm>

namespace {

// Appends the child elements' values in file order, without clearing the vector first. Their Idx
// must run 1, 2, 3 and so on: a gap, a repeat or a swap ends the read with false. A node without
// child elements succeeds and adds nothing.
template <typename T>
bool readList(const QDomNode& node, std::vector<T>& values, const char* which)
{
    int expected = 1;
    for (QDomNode n = node.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        bool ok = false;
        int idx = e.attribute(QStringLiteral("Idx")).toInt(&ok, 10);
        // A missing or unreadable Idx becomes 0, which can't match, as expected starts at 1.
        if (!ok)
            idx = 0;
        if (idx != expected) {
            qCritical().noquote() << QStringLiteral("VelkFilterCommon: Incosistent data index (%1) in filter-coefficient file (%2)")
                                         .arg(idx).arg(QLatin1String(which));
            return false;
        }
        const double v = e.text().trimmed().toDouble(); // not a number reads as 0
        values.push_back(static_cast<T>(v));
        ++expected;
    }
    return true;
}

} // namespace

VelkFilterCommon::~VelkFilterCommon() = default;

// The node is looked up once and kept, so the names of the first successful call decide and later
// ones are ignored. Without a profiler or a kept node the result is null.
ProfilerTask* VelkFilterCommon::timedStep(const QString& task, const QString& subTask)
{
    if (!profileNode && profiler)
        profileNode = profiler->taskNode({task, subTask});
    return profileNode;
}

// Copies the part both matrices have in common and leaves the rest of out unchanged: from 100 x 4
// into 80 x 6, the first 80 rows of 4 columns are written.
void VelkFilterCommon::copyBlock(const ublas_matrix_fc& in, ublas_matrix_fc& out)
{
    const std::size_t rows = std::min(in.size1(), out.size1());
    const std::size_t cols = std::min(in.size2(), out.size2());
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t r = 0; r < rows; ++r)
            out(r, c) = in(r, c);
}

void VelkFilterCommon::passThrough(const ublas_matrix_fc& input, ublas_matrix_fc& output,
                                   const ublas_matrix_fc& inputReliab, ublas_matrix_fc& outputReliab,
                                   bool skipReliability)
{
    copyBlock(input, output);
    if (!skipReliability)
        copyBlock(inputReliab, outputReliab);
}

// 20 samples in a cycle of 1/50 s give 50 * 20 / 1 = 1000 per second. Multiplying before the one
// division keeps such whole rates exact, which matters because the coefficient set is found by an
// exact comparison.
double VelkFilterCommon::samplingRate(unsigned int samplesPerCycle, const Rational::Rational<int>& secondsPerCycle)
{
    return static_cast<double>(secondsPerCycle.denominator()) * samplesPerCycle
        / static_cast<double>(secondsPerCycle.numerator());
}

bool VelkFilterCommon::ValidateXml(const QString& filePath, const QString& schemaPath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "VelkFilterCommon: Failed to open the filter coefficient file " + filePath + ".";
        return false;
    }
    const QByteArray bytes = file.readAll();
    // Without a schema, being able to open the file is enough.
    if (schemaPath.isEmpty())
        return true;
    VelkXMLValidator validator;
    if (validator.validateXMLfile(bytes, schemaPath) != 0) {
        qCritical() << "VelkFilterCommon::ValidateXml: Failed to validate XMLParameter.";
        return false;
    }
    return true;
}

template <typename T>
bool VelkFilterCommon::ReadFilterCoeffNumerator(const QDomNode& node, std::vector<T>& values)
{
    return readList(node, values, "Numerator");
}

template <typename T>
bool VelkFilterCommon::ReadFilterCoeffDenominator(const QDomNode& node, std::vector<T>& values)
{
    return readList(node, values, "Denominator");
}

// Takes the two lists in either order and skips other elements. A missing list is no error here
// and leaves its vector as it was, so callers must check for the sizes they need. A repeated list
// is appended to the first.
template <typename T>
bool VelkFilterCommon::ReadFilterCoeffFromXmlNode(const QDomNode& set, std::vector<T>& numerator, std::vector<T>& denominator)
{
    for (QDomNode n = set.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QString tag = n.toElement().tagName();
        if (tag == QLatin1String("Numerator")) {
            if (!ReadFilterCoeffNumerator(n, numerator))
                return false;
        } else if (tag == QLatin1String("Denominator")) {
            if (!ReadFilterCoeffDenominator(n, denominator))
                return false;
        }
    }
    return true;
}

template <typename T>
bool VelkFilterCommon::ReadFilterCoeffFromXml(const QString& filePath, FilterClass filterClass, const QString& filterType,
                                              double rate, std::vector<T>& numerator, std::vector<T>& denominator)
{
    const QString schema = resolveApplicationPath(QStringLiteral("/Resources/")) + QStringLiteral("filtercoeff.xsd");
    if (!ValidateXml(filePath, schema)) {
        qCritical().noquote() << "VelkFilterCommon: Failed to validate the filter definition file " + filePath
                + " against the schema file 'filtercoeff.xsd'.";
        return false;
    }
    // Opened anew, because ValidateXml reads through a file object of its own.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "VelkFilterCommon: Failed to open the filter definition file " + filePath + ".";
        return false;
    }
    QDomDocument doc;
    QString parseError;
    if (!doc.setContent(&file, false, &parseError)) {
        qCritical().noquote() << "VelkFilterCommon: Failed to parse storage xml file " + filePath + " :" + parseError + ".";
        return false;
    }
    QString elementName;
    if (filterClass == FIR) {
        elementName = QStringLiteral("FIR");
    } else if (filterClass == IIR) {
        elementName = QStringLiteral("IIR");
    } else {
        qCritical() << "VelkFilterCommon: Programming error in VelkFilterCommon. FilterClass must be FIR or IIR!";
        return false;
    }
    const QDomElement root = doc.documentElement();
    for (QDomElement f = root.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
        // A filter element without the wanted rate does not end the search; a later one of the
        // same class and type can still supply it.
        if (f.tagName() != elementName || f.attribute(QStringLiteral("FilterType")) != filterType)
            continue;
        for (QDomElement set = f.firstChildElement(); !set.isNull(); set = set.nextSiblingElement()) {
            // Compared exactly: a rate of 1000 matches "1000" and "1e3", but not "1000.1". A
            // missing or unreadable attribute reads as 0.
            if (set.attribute(QStringLiteral("SamplingRate")).toDouble() != rate)
                continue;
            if (!ReadFilterCoeffFromXmlNode(set, numerator, denominator)) {
                qCritical() << "VelkFilterCommon: Function ReadFilterCoeffFromXmlNode() returned with error.";
                return false;
            }
            return true;
        }
    }
    // The rate is logged with four decimals, so one that differs from the file by less can look
    // the same in the message.
    qCritical().noquote() << QStringLiteral("VelkFilterCommon: Filter not found in filter-coefficient file \"%1\": filter-class=%2, filter-type=\"%3\", sampling-rate=%4")
                                 .arg(filePath, elementName, filterType)
                                 .arg(rate, 0, 'f', 4);
    return false;
}

// The template bodies are in this source file, so other sources can link only the types
// instantiated here; a further type needs its own lines.
template FLOWBASE_API bool VelkFilterCommon::ReadFilterCoeffFromXml<float>(const QString&, FilterClass, const QString&, double,
                                                                           std::vector<float>&, std::vector<float>&);
template FLOWBASE_API bool VelkFilterCommon::ReadFilterCoeffFromXml<double>(const QString&, FilterClass, const QString&, double,
                                                                            std::vector<double>&, std::vector<double>&);
template FLOWBASE_API bool VelkFilterCommon::ReadFilterCoeffFromXmlNode<float>(const QDomNode&, std::vector<float>&, std::vector<float>&);
template FLOWBASE_API bool VelkFilterCommon::ReadFilterCoeffFromXmlNode<double>(const QDomNode&, std::vector<double>&, std::vector<double>&);
