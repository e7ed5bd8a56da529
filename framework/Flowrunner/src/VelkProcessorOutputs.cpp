// Read side of the processor: output stores, configuration documents, result documents.
#include "VelkProcessor.h"

#include "ProcessorText.h"

#include <QDebug>
#include <QXmlStreamWriter>

#include <algorithm>

namespace bpt = boost::posix_time;
using RationalI = Rational::Rational<int>;

namespace {

// Gives the text for the Type attribute of a channel. A code without a case still yields a word,
// so the attribute is never left empty.
QString typeTextOf(int code)
{
    switch (code) {
    case ELEC_EEG:
        return QStringLiteral("EEG");
    case ELEC_ECOG:
        return QStringLiteral("ECOG");
    case ELEC_ECG:
        return QStringLiteral("ECG");
    case ELEC_RSH:
        return QStringLiteral("RSH");
    default:
        return QStringLiteral("Undefined");
    }
}

// Copies a ring of matrices into one vector, column by column and block after block. With 2 rows,
// 3 columns and 2 blocks, element (1, 2) of block 1 lands at 1 + 2 * (2 + 3 * 1) = 11, the last of
// 12. The vector has to be sized and zeroed beforehand.
template <class V, class M>
void flatten(V& vec, const boost::circular_buffer<M>& buffer, size_t rows, size_t cols)
{
    for (size_t l = 0; l < buffer.size(); ++l) {
        const M& m = buffer[l];
        // Blocks may differ in shape from the first one: larger ones are cut to rows by cols, and
        // in smaller ones the cells not covered keep the zero they were filled with.
        const size_t r = std::min(rows, static_cast<size_t>(m.size1()));
        const size_t c = std::min(cols, static_cast<size_t>(m.size2()));
        for (size_t k = 0; k < c; ++k)
            for (size_t i = 0; i < r; ++i)
                vec(i + rows * (k + cols * l)) = m(i, k);
    }
}

// Builds the flat 3D view in the work vectors passed by reference, which are members of the
// processor. The pointers handed out therefore show the latest call only. An unknown name returns
// -1 before the work vectors or out-parameters are touched.
template <class V, class M>
int threeD(const QString& outputName, const QMap<QString, boost::circular_buffer<M>>& dataStore,
           const QMap<QString, boost::circular_buffer<ublas_matrix_fc>>& reliabStore,
           V& dataVec, ublas::vector<float>& reliabVec, const V** data,
           const ublas::vector<float>** reliab, int* size1, int* size2, int* size3)
{
    const auto d = dataStore.constFind(outputName);
    if (d == dataStore.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputStreamThreeD: 'outputName' " + outputName
                + " not found in 'm_outputData3D'.";
        return -1;
    }
    const auto r = reliabStore.constFind(outputName);
    if (r == reliabStore.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputStreamThreeD: 'outputName' " + outputName
                + " not found in 'm_outputReliab3D'.";
        return -1;
    }
    std::fill(dataVec.begin(), dataVec.end(), 0);
    std::fill(reliabVec.begin(), reliabVec.end(), 0.0f);
    *data = &dataVec;
    *reliab = &reliabVec;
    *size1 = *size2 = *size3 = 0;
    // No block yet is a success with all sizes 0. The work vector may still have its earlier
    // length, so the sizes and not the vector's length tell how much is valid.
    if (d->empty())
        return 0;
    // The front block sets the shape for the whole cube.
    const size_t rows = d->front().size1();
    const size_t cols = d->front().size2();
    const size_t n = d->size();
    // The false tells ublas not to preserve the old contents, which leaves the elements
    // unspecified. The fill that follows is needed because flatten does not write cells that a
    // smaller block lacks.
    dataVec.resize(rows * cols * n, false);
    std::fill(dataVec.begin(), dataVec.end(), 0);
    // Without reliability the vector is emptied: a length kept from an earlier output would
    // not match the sizes handed out with it.
    reliabVec.resize(r->empty() ? 0 : rows * cols * n, false);
    std::fill(reliabVec.begin(), reliabVec.end(), 0.0f);
    flatten(dataVec, *d, rows, cols);
    if (!r->empty())
        flatten(reliabVec, *r, rows, cols);
    // The sizes of the flattened buffer itself: the dimensions recorded with the last result
    // may be older than a description that refilled the buffer since (after a reset).
    *size1 = static_cast<int>(rows);
    *size2 = static_cast<int>(cols);
    *size3 = static_cast<int>(n);
    return 0;
}

// Looks up both matrices and hands out pointers to the stored values without copying them. Both
// names must be present before either pointer is set, so a failure leaves the caller's pointers
// alone. constFind keeps an unknown name from being inserted, as operator[] would do.
template <class M>
int stream2D(const QString& outputName, const QMap<QString, M>& dataStore,
             const QMap<QString, ublas_matrix_fc>& reliabStore, const M** data, const ublas_matrix_fc** reliab)
{
    const auto d = dataStore.constFind(outputName);
    if (d == dataStore.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputStream: 'outputName' " + outputName
                + " not found in 'm_outputData'.";
        return -1;
    }
    const auto r = reliabStore.constFind(outputName);
    if (r == reliabStore.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputStream: 'outputName' " + outputName
                + " not found in 'm_outputReliab'.";
        return -1;
    }
    *data = &d.value();
    *reliab = &r.value();
    return 0;
}

} // namespace

int VelkProcessor::getOutputStream(const QString& outputName, const ublas_matrix_fc** data,
                                   const ublas_matrix_fc** reliab)
{
    // Has to run before the lookup, so that the pointers refer to the stores as deliverRows leaves
    // them.
    deliverRows(outputName);
    return stream2D(outputName, m_outputData, m_outputReliab, data, reliab);
}

int VelkProcessor::getOutputStream(const QString& outputName, const ublas_matrix_dc** data,
                                   const ublas_matrix_fc** reliab)
{
    deliverRows(outputName);
    // Only the data store differs from the float overload; the reliability comes from the same
    // float matrices.
    return stream2D(outputName, m_outputDataD, m_outputReliab, data, reliab);
}

int VelkProcessor::getOutputStreamThreeD(const QString& outputName, const ublas::vector<float>** data,
                                         const ublas::vector<float>** reliab, int* size1, int* size2, int* size3)
{
    return threeD(outputName, m_outputData3D, m_outputReliab3D, m_outputVector3D,
                  m_outputReliabVector3D, data, reliab, size1, size2, size3);
}

int VelkProcessor::getOutputStreamThreeD(const QString& outputName, const ublas::vector<double>** data,
                                         const ublas::vector<float>** reliab, int* size1, int* size2, int* size3)
{
    // The double values have their own work vector, while the reliability vector is the one the
    // float overload fills.
    return threeD(outputName, m_outputData3DD, m_outputReliab3D, m_outputVector3DD,
                  m_outputReliabVector3D, data, reliab, size1, size2, size3);
}

// The three pointers refer to members of one stored entry, so count, bytes and lengths belong
// together as long as that entry is unchanged.
int VelkProcessor::getOutputStreamBF(const QString& outputName, const int** blockCount, const QByteArray** blocks,
                                     const QList<int>** blockLengths)
{
    const auto bin = m_binStreams.constFind(outputName);
    if (bin == m_binStreams.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputStreamBF: No output-stream found for output connector '"
                + outputName + "'";
        return -1;
    }
    *blockCount = &bin->count;
    *blocks = &bin->blocks;
    *blockLengths = &bin->lengths;
    return 0;
}

int VelkProcessor::getOutputConfigBF(const QString& outputName, const QByteArray** subType,
                                     const QByteArray** parameterBlock)
{
    const auto s = m_outputSubType.constFind(outputName);
    const auto p = m_outputParamBlock.constFind(outputName);
    // Sub-type and parameter block are kept in two stores, and the configuration counts as found
    // only if both know the name.
    if (s == m_outputSubType.constEnd() || p == m_outputParamBlock.constEnd()) {
        qCritical().noquote() << "VelkProcessor::getOutputConfigBF: No output-config found for output connector: '"
                + outputName + "'";
        return -1;
    }
    *subType = &s.value();
    *parameterBlock = &p.value();
    return 0;
}

// Writes the XML shared by the 2D and 3D configurations, which differ in the root name and in the
// source of the values. The rate is converted from cycles to seconds as an exact fraction: 32
// samples per cycle at 1/8 second per cycle gives num 32 / (1/8) = 256 and den 1.
QByteArray VelkProcessor::configDocument(const char* rootName, int channels, const RationalI& samplesPerCycle,
                                         const RationalI& effDelay, const s_ElectrodeSetup& setup) const
{
    RationalI samplesPerSecond;
    // Avoids dividing by zero while no cycle length is known. The document is still produced, with
    // the default rate and a warning in the log.
    if (m_secondsPerCycle.numerator() != 0) {
        samplesPerSecond = samplesPerCycle / m_secondsPerCycle;
    } else {
        qWarning() << "VelkProcessor::getOutputConfig: seconds per cycle are 0; samples per second written as 0.";
    }
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QLatin1String(rootName));
    xml.writeAttribute(QStringLiteral("NumChannels"), QString::number(channels));
    xml.writeStartElement(QStringLiteral("SamplesPerSecond"));
    xml.writeAttribute(QStringLiteral("num"), QString::number(samplesPerSecond.numerator()));
    xml.writeAttribute(QStringLiteral("den"), QString::number(samplesPerSecond.denominator()));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("EffectiveDelay"));
    xml.writeAttribute(QStringLiteral("num"), QString::number(effDelay.numerator()));
    xml.writeAttribute(QStringLiteral("den"), QString::number(effDelay.denominator()));
    xml.writeEndElement();
    // One element per channel in the order of the setup. QXmlStreamWriter escapes the labels, so
    // characters such as < or & in them do not break the document.
    for (const s_ElectrodeChannel& ch : setup.channels) {
        xml.writeStartElement(QStringLiteral("Channel"));
        xml.writeAttribute(QStringLiteral("Pos"), ch.label);
        xml.writeAttribute(QStringLiteral("Neg"), ch.reference);
        xml.writeAttribute(QStringLiteral("Type"), typeTextOf(ch.type));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// Returns a reference to m_resultText, which getOutputConfigThreeD and getResult overwrite as
// well. There is no not-found branch as in the stream getters: the name is looked up with
// operator[], and a document is written from whatever entry that gives.
const QByteArray& VelkProcessor::getOutputConfig(const QString& outputName)
{
    const TimeSeriesInfo<2>& info = m_outputTSI[outputName];
    m_resultText = configDocument("OutputConfig_TSuBM_FC", info.extent(1), RationalI(info.samplesPerCycle),
                                  info.effDelay, info.electrodeSetup);
    return m_resultText;
}

const QByteArray& VelkProcessor::getOutputConfigThreeD(const QString& outputName)
{
    const TimeSeriesInfo<3>& info = m_outputTSI3D[outputName];
    m_resultText = configDocument("OutputConfig_TSVuBM_FC", info.extent(1), RationalI(info.samplesPerCycle),
                                  info.effDelay, info.electrodeSetup);
    return m_resultText;
}

// Builds two candidate documents in one pass over the markers: m_resultText collects the contents
// of result documents that modules delivered, and plain receives ordinary markers through the XML
// writer. If at least one embedded document was accepted, that text is returned and the plain one
// is dropped, ordinary markers included.
const QByteArray& VelkProcessor::getResult(const QString& outputName)
{
    static const QByteArray embeddedHead("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult>");
    m_resultText = embeddedHead;
    bool embedded = false;
    QByteArray plain;
    QXmlStreamWriter xml(&plain);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("getResult"));
    for (const VelkMarker& m : m_outputMarkers[outputName]) {
        if (m.markerType == kVelkResultDocumentMarkerType) {
            // A module's own result document in the label; the empty ones are passed over.
            const QString& label = m.channelLabel;
            if (label == QLatin1String("<getResult></getResult>") || label == QLatin1String("<getResult/>")
                || !label.contains(QLatin1String("<getResult")))
                continue;
            // Set even if the document holds no marker element. In that case nothing is added, yet
            // the embedded form is still chosen at the end.
            embedded = true;
            const int from = label.indexOf(QLatin1String("<Marker"));
            if (from >= 0) {
                const int to = label.indexOf(QLatin1String("</getResult>"), from);
                // Takes the part from the first marker up to the closing root tag, so that several
                // documents fit under one root. For <getResult><Marker Id="1"/></getResult>, from
                // is 11 and to is 27, and the 16 characters between are kept. Without a closing
                // tag the rest of the label is taken. The text is added as it is, without
                // escaping.
                m_resultText += (to >= 0 ? label.mid(from, to - from) : label.mid(from)).toUtf8();
            }
            continue;
        }
        xml.writeStartElement(QStringLiteral("Marker"));
        xml.writeAttribute(QStringLiteral("Id"), QString::number(m.markerId));
        // A state other than 0, 1 or 2 leaves the attribute out.
        if (m.closedState == 1)
            xml.writeAttribute(QStringLiteral("Closed"), QStringLiteral("false"));
        else if (m.closedState == 0 || m.closedState == 2)
            xml.writeAttribute(QStringLiteral("Closed"), QStringLiteral("true"));
        if (m.markerType == 2) {
            xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("Seizure"));
        } else if (m.markerType == 5) {
            xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("Spike"));
        } else {
            // The marker is still written, without a Type attribute, and the error flag records
            // that the document is incomplete in this respect.
            qCritical() << "Marker type has not yet been implemented.";
            m_errorFlag = true;
        }
        xml.writeStartElement(QStringLiteral("Period"));
        // Markers are converted to absolute times using the start time and the cycle length, so
        // both must be set correctly for the period to be right.
        xml.writeAttribute(QStringLiteral("Begin"),
                           flowrunner::isoTimeText(m.getBeginTime(m_startTime, m_secondsPerCycle)));
        xml.writeAttribute(QStringLiteral("End"), flowrunner::isoTimeText(m.getEndTime(m_startTime, m_secondsPerCycle)));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("Channel"));
        xml.writeAttribute(QStringLiteral("Pos"), m.channelLabel);
        xml.writeAttribute(QStringLiteral("Neg"), QStringLiteral("Ref"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // Only the embedded text still needs its root closed by hand; the writer has already completed
    // the plain document.
    if (embedded)
        m_resultText += "</getResult>";
    else
        m_resultText = plain;
    return m_resultText;
}
