/*
 * Runs the EEG analysis as slots on one thread: create the processor, configure it, then feed it
 * sample blocks. Each block goes through velkSend, after which the outputs are read in a fixed
 * order, decoded into maps of records and emitted for storage. Marker positions become times
 * through referenceTime and secondsPerCycle, so both must be set before data arrives.
 * markerCounter is shared by the binary outputs, which makes ids depend on the order of reading. A
 * failure passed to report() sets halted, and later blocks are then dropped.
 */
#include <vireonixplugin/VireonixCalcCore.h>
#include <vireonixplugin/TimeText.h>

#include <brevantcommon/SegmentBGV1.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <pluginbase/PluginXMLParserBase.h>
#include <quilloncommon/SegmentBlock.h>
#include <quilloncommon/VigilarSeg.h>
#include <resultrecords/VireonixOutputConfigParser.h>

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QXmlStreamReader>

#include <cmath>
#include <new>

namespace {

QString unknown(const char* text)
{
    return QStringLiteral("unknownError: ") + QLatin1String(text);
}

// A rate or delay with a denominator that reads as 0 cannot be formed: a parse error (logged as
// the parser logs its errors).
bool zeroDenominator(const QString& xml)
{
    // Malformed XML ends this loop without a hit and returns false, so that error is left to the
    // real parser. An element without both num and den is passed over in the same way.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String("SamplesPerSecond") && reader.name() != QLatin1String("EffectiveDelay"))
            continue;
        const auto attrs = reader.attributes();
        if (!attrs.hasAttribute(QLatin1String("num")) || !attrs.hasAttribute(QLatin1String("den")))
            continue;
        bool ok = false;
        const int den = attrs.value(QLatin1String("den")).toString().trimmed().toInt(&ok, 10);
        // Text that is no integer counts as a zero denominator too: den="0" and den="x" both end
        // here.
        if (!ok || den == 0) {
            qCritical().noquote() << "undefinedError: PluginXMLParser::parseOutputConfigAEEG : error while parsing "
                                     "'parseOutputConfigAEEG' XML. Error string: the denominator of "
                    + reader.name().toString() + " is 0.";
            return true;
        }
    }
    return false;
}

} // namespace

int parseAEEGOutputConfig(const QString& xml, s_OutputConfig& out)
{
    // Must run before the parser, which would otherwise have to form a fraction over 0. On this
    // path out is left untouched.
    if (zeroDenominator(xml))
        return -1;
    return VireonixOutputConfigParser().parseOutputConfigAEEG(xml, out);
}

VireonixCalcCore::VireonixCalcCore(const QString& setup, const PluginXMLParserBase* config)
    : setupText(setup), initialConfig(config)
{
    registerResultMetaTypes();
    // The configuration is borrowed, not owned: it has to outlive its use here, until slot_exit
    // drops the pointer. Without one, referenceTime stays not-a-date-time and storage stays
    // enabled.
    if (initialConfig) {
        referenceTime = vireonix::parseBeginTime(initialConfig->beginTime);
        storageEnabled = initialConfig->isDatabaseStorageEnabled;
    }
}

VireonixCalcCore::~VireonixCalcCore()
{
    // The event loop has to end before the processor goes, otherwise a slot still running on the
    // thread could use a destroyed handle.
    if (isRunning()) {
        quit();
        wait();
    }
    destroyProcessor();
}

void VireonixCalcCore::report(const QString& text)
{
    // Set before the signal goes out, so blocks already queued behind the failing one are skipped
    // by slot_sendData. None of the slots below clears it again.
    halted = true;
    qCritical().noquote() << text;
    emit sig_SendError(text);
}

void VireonixCalcCore::destroyProcessor()
{
    // The exchange hands the handle to one caller and leaves null behind, so repeated calls, such
    // as slot_exit followed by the destructor, destroy it once.
    if (void* p = processor.exchange(nullptr))
        velkDestroyVelkProcessor(p);
}

void VireonixCalcCore::slot_exit()
{
    qInfo() << "VireonixCalcCore::slot_exit() is called.";
    // Set first, because the create, configure, destroy, clean and send slots test it and return
    // early; calls still queued then have no effect. Clearing initialConfig below likewise turns
    // slot_updateBeginTimeText into a no-op.
    isExiting = true;
    destroyProcessor();
    initialConfig = nullptr;
    markerCounter = -1;
    maxSegmentDelay = 0;
    emit sig_stopThreadOnFinish();
}

void VireonixCalcCore::slot_destroyProcessor()
{
    if (isExiting)
        return;
    // Marker ids start again at 0 for the next processor, since the counter is incremented before
    // use. setupText, referenceTime and sampleCounter are kept, so slot_createProcessor can build
    // a new processor from the same setup.
    markerCounter = -1;
    maxSegmentDelay = 0;
    destroyProcessor();
    emit sig_processorDestroyed();
}

void VireonixCalcCore::slot_cleanCalcCore()
{
    // Does the same reset as slot_destroyProcessor; only the signal differs, so the receiver can
    // tell which request was completed.
    if (isExiting)
        return;
    markerCounter = -1;
    maxSegmentDelay = 0;
    destroyProcessor();
    emit sig_cleanedCalcCore();
}

void VireonixCalcCore::slot_createProcessor()
{
    if (isExiting)
        return;
    QMutexLocker lock(&mutex);
    // Named so that the UTF-8 bytes stay alive while the library reads them through the raw
    // pointer.
    const QByteArray setup = setupText.toUtf8();
    processor = velkCreateVelkProcessor(setup.constData(), false);
    qInfo().noquote() << "VireonixCalcCore::createVelkProcessor is called with setup: " + setupText;
    if (processor) {
        emit sig_processorStarted(true);
        return;
    }
    qCritical() << "undefinedError: VireonixCalcCore::createVelkProcessor : creation of VelkProcessor failed.";
    const QString text = unknown("VireonixCalcCore::slot_createProcessor : creation of Flowrunner failed.");
    qCritical().noquote() << text;
    emit sig_processorStarted(false);
    emit sig_SendError(text);
}

void VireonixCalcCore::slot_configureProcessor()
{
    if (isExiting || !initialConfig)
        return;
    // The order below matters: input and start time go in first, velkInit follows, and only then
    // are the output configurations read. Each failure returns through report(), so the
    // acknowledge at the end means that every step succeeded.
    QMutexLocker lock(&mutex);
    try {
        void* p = processor;
        const auto& channels = initialConfig->inputChannels;
        // Owns the label bytes that pos, neg and types point into. It must stay alive and
        // unchanged until velkConfigureInput returns; the reserved size, three texts for each
        // channel, also avoids reallocation while the pointers are collected.
        std::vector<QByteArray> texts;
        texts.reserve(size_t(channels.size()) * 3);
        std::vector<char*> pos, neg, types;
        for (const auto& c : channels) {
            texts.push_back(c.posLabel.toUtf8());
            pos.push_back(texts.back().data());
            texts.push_back(c.negLabel.toUtf8());
            neg.push_back(texts.back().data());
            texts.push_back(c.channelType.toUtf8());
            types.push_back(texts.back().data());
        }
        const int rate[2] = {initialConfig->samplingRate.numerator(), initialConfig->samplingRate.denominator()};
        if (velkConfigureInput(p, "EEG", rate, int(channels.size()), pos.data(), neg.data(), types.data(), nullptr) < 0)
            return report(unknown("VireonixCalcCore::slot_configureProcessor : configuring of VelkProcessor "
                                  "(velkConfigureInput) failed."));
        const QByteArray begin = initialConfig->beginTime.toUtf8();
        if (velkSetStartTime(p, begin.constData()) < 0)
            return report(unknown("VireonixCalcCore::slot_configureProcessor : unable to set reference time for Flowrunner."));
        // The result is kept and judged only after the filter configuration. If no bipolar channel
        // could be built, the user gets that specific message rather than the general one about a
        // failed initialization.
        const int initResult = velkInit(p);

        VireonixOutputConfigParser parser;
        int filterChannels = 0;
        const char* filterConfig = velkGetOutputConfig(p, "OutputFilter");
        if (parser.parseOutputConfigFilter(QString::fromUtf8(filterConfig ? filterConfig : ""), filterChannels) != 0)
            return report(unknown("VireonixCalcCore::slot_configureProcessor : parseOutputConfigFilter() failed."));
        if (filterChannels == 0)
            return report(unknown("Input electrode configuration invalid for longitudial or transverse montages. "
                                  "No bipolar channel could be built by Vireonix."));
        if (initResult < 0)
            return report(QStringLiteral("calculationError: VireonixCalcCore::slot_configureProcessor : initializing "
                                         "of Flowrunner failed."));

        // Both outputs carry a parameter block of the same form. Only the delay of "Output4" is
        // kept in maxSegmentDelay; that of "Output2" lands in a local. The labels are cleared on
        // each pass, so electrodeLabels ends up with those of "Output4".
        for (const char* output : {"Output2", "Output4"}) {
            int subTypeLength = 0, blockLength = 0;
            const void* subType = nullptr;
            const void* block = nullptr;
            if (velkGetOutputConfigBF(p, output, &subTypeLength, &subType, &blockLength, &block) != 0)
                return report(unknown("VireonixCalcCore::slot_configureProcessor - velkGetOutputConfigBF() "
                                      "returned with error."));
            const QString text = QString::fromUtf8(static_cast<const char*>(block), std::max(0, blockLength));
            electrodeLabels.clear();
            double delay = 0, length = 0, sps = 0;
            QString unused;
            // Index 6 is the digit after "Output", so this is true for "Output4" only.
            const bool seizure = output[6] == '4';
            int parsed = parseParamBlock(text, seizure ? maxSegmentDelay : delay, length, electrodeLabels, unused, sps);
            // Rounded up so that the whole delay is covered: 12.3 seconds is announced as 13.
            if (seizure)
                emit sig_setMaxBlockSize(int(std::ceil(maxSegmentDelay)));
            if (parsed < 0)
                return report(unknown("VireonixCalcCore::slot_configureProcessor : parseParamBlock() failed."));
        }

        const char* eegConfig = velkGetOutputConfig(p, "EEG");
        qWarning().noquote() << "Used input config of plugin: " + QString::fromUtf8(eegConfig ? eegConfig : "");

        const char* aeegConfig = velkGetOutputConfig(p, "Output3");
        const QString aeegText = QString::fromUtf8(aeegConfig ? aeegConfig : "");
        if (initialConfig->isDatabaseStorageEnabled)
            emit sig_storeParameterBlock(aeegText);
        // The store gets the whole text, while the parser gets only the part before the first
        // separator. If there is no separator, split() returns the full text as its one entry, so
        // first() is valid.
        const QString first = aeegText.split(QStringLiteral("__SEP__")).first();
        if (parseAEEGOutputConfig(first, outConfAEEG) != 0)
            return report(unknown("VireonixCalcCore::slot_configureProcessor : parseOutputConfigAEEG() failed."));
        // A zero rate or cycle length cannot place the aEEG stream: reported, not thrown.
        if (outConfAEEG.samplesPerSecond.numerator() == 0 || secondsPerCycle.numerator() == 0)
            return report(QStringLiteral("calculationError: VireonixCalcCore::slot_configureProcessor : the aEEG "
                                         "output has no sampling rate or the cycle length is not set."));
        // The product is formed as an exact fraction and cut to whole rows at the end. A delay of
        // 5, a rate of 1 and a cycle of 1/2 give 5/2, so 2 rows are skipped.
        const Rational::Rational<int> skip = outConfAEEG.effectiveDelay * outConfAEEG.samplesPerSecond * secondsPerCycle;
        aEEGSamplesToSkip = int(double(skip.numerator()) / double(skip.denominator()));

        emit sig_transmitAEEGConfig(outConfAEEG);
        lock.unlock();
        emit sig_SendAcknowledge(QStringLiteral("pluginSpecificMessage"));
    } catch (const std::bad_alloc& e) {
        report(QStringLiteral("unknownError: VireonixCalcCore::slot_configureProcessor: bad_alloc caught: ")
               + QLatin1String(e.what()));
    } catch (const Rational::bad_rational& e) {
        report(QStringLiteral("calculationError: VireonixCalcCore::slot_configureProcessor : ") + QLatin1String(e.what()));
    }
}

int VireonixCalcCore::parseParamBlock(const QString& block, double& delay, double& length, QString& electrodes,
                                      QString&, double& samplesPerSecond)
{
    // Results are written only for elements that are found, so a missing one leaves the caller's
    // value as it was. Labels are appended, each followed by a comma: "C3" and "C4" give "C3,C4,".
    // The caller therefore has to clear the string first. Values read before a syntax error stay
    // assigned even though -1 is returned.
    QXmlStreamReader reader(block);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attrs = reader.attributes();
        const auto name = reader.name();
        if (name == QLatin1String("maxSegmentDelay") && attrs.hasAttribute(QLatin1String("Value")))
            delay = attrs.value(QLatin1String("Value")).toDouble();
        else if (name == QLatin1String("maxSegmentLength") && attrs.hasAttribute(QLatin1String("Value")))
            length = attrs.value(QLatin1String("Value")).toDouble();
        else if (name == QLatin1String("Electrode") && attrs.hasAttribute(QLatin1String("Label")))
            electrodes += attrs.value(QLatin1String("Label")).toString() + QLatin1Char(',');
        else if (name == QLatin1String("samplesPerSecond") && attrs.hasAttribute(QLatin1String("Value")))
            samplesPerSecond = attrs.value(QLatin1String("Value")).toDouble();
    }
    if (reader.hasError()) {
        report(unknown("VireonixCalcCore::parseParamBlock => error parsing ParamBlock."));
        return -1;
    }
    return 0;
}

void VireonixCalcCore::updateBeginTime(double seconds)
{
    Q_UNUSED(seconds)
    QMetaObject::invokeMethod(this, "slot_updateBeginTimeText", Qt::QueuedConnection);
}

void VireonixCalcCore::updateBeginTime(boost::posix_time::ptime newBegin, double timeDiff)
{
    // The slot is looked up by name and its arguments are copied into the queue, so the name and
    // the argument types here must match the slot's declaration, and ptime must be a registered
    // meta type.
    QMetaObject::invokeMethod(this, "slot_updateBeginTimeAt", Qt::QueuedConnection,
                              Q_ARG(boost::posix_time::ptime, newBegin), Q_ARG(double, timeDiff));
}

void VireonixCalcCore::slot_updateBeginTimeText()
{
    if (!initialConfig)
        return;
    // The text is read when the slot runs, not when the update was requested, so the configuration
    // must already hold the new begin. An invalid text is reported and the old referenceTime stays
    // in force.
    const auto t = vireonix::parseBeginTime(initialConfig->beginTime);
    if (t.is_not_a_date_time()) {
        report(QStringLiteral("unknownError: VireonixCalcCore::updateBeginTime - begin time \"%1\" is not a valid "
                              "date and time.")
                   .arg(initialConfig->beginTime));
        return;
    }
    referenceTime = t;
    qInfo().noquote() << "VireonixCalcCore::updateBeginTime - requestedDataBegin = " + vireonix::timeText(referenceTime);
}

void VireonixCalcCore::slot_updateBeginTimeAt(boost::posix_time::ptime newBegin, double timeDiff)
{
    referenceTime = newBegin;
    // The sample position moves along with the begin: at 256 samples per second, a counter of 2560
    // and a timeDiff of 2 give 3072. Without a configuration the rate is 0 and the counter keeps
    // its value.
    const double rate = initialConfig ? initialConfig->samplingRate.toDouble() : 0.0;
    sampleCounter = quint64(double(sampleCounter) + timeDiff * rate);
    qInfo().noquote() << "VireonixCalcCore::updateBeginTime - requestedDataBegin = " + vireonix::timeText(referenceTime)
            + "; timediff = " + QString::number(timeDiff, 'g', 6);
}

void VireonixCalcCore::slot_sendData(int samples, int channels, QByteArray data)
{
    emit sig_sendHTTPLog(QStringLiteral("VireonixCalcCore::slot_sendData"));
    if (isExiting || halted)
        return;
    // The range runs from the counter before the block to the counter after it: at 1000, a block
    // of 500 samples emits 1000 and 1500, and the next block starts at 1500. A negative count is
    // taken as 0, as it would otherwise wrap to a huge unsigned number.
    emit sig_currentlyCalculatedRange(sampleCounter, sampleCounter + quint64(std::max(0, samples)));
    sampleCounter += quint64(std::max(0, samples));
    QMutexLocker lock(&mutex);
    emit sig_statusChange(QStringLiteral("Calculating"));
    if (!processor) {
        // No processor: the block cannot be analysed, so it is not acknowledged either.
        report(QStringLiteral("calculationError: VireonixCalcCore::slot_sendData : no processor to send the data to."));
        return;
    }
    // The size is checked first, so velkSend is not called with a buffer that does not fit: 128
    // samples of 21 channels need 10752 bytes. The product is calculated in 64 bits to keep large
    // counts from overflowing.
    if (qint64(samples) * channels * 4 != data.size()
        || velkSend(processor, "EEG", samples, channels, reinterpret_cast<const float*>(data.constData()), nullptr, 0) < 0) {
        report(QStringLiteral("calculationError: VireonixCalc::slot_sendData : sending of data to VelkProcessor failed."));
        return;
    }
    if (obtainACNSResult() != 0)
        return report(QStringLiteral("calculationError: VireonixCalcCore::slot_sendData - obtainACNSResult() returned with error."));
    if (obtainBGEEGResult() != 0)
        return report(QStringLiteral("calculationError: VireonixCalcCore::slot_sendData - obtainBGEEGResult() returned with error."));
    if (obtainAEEGResult() != 0)
        return report(QStringLiteral("calculationError: VireonixCalcCore::slot_sendData - obtainAEEGResult() returned with error."));
    if (obtainSeizureResult(true) != 0)
        return report(QStringLiteral("calculationError: VireonixCalcCore::slot_sendData - obtainSeizureResult(true) returned with error."));
    // Reached only after all outputs of the block were handled; every failure above returns
    // without an acknowledge.
    emit sig_SendAcknowledge(QStringLiteral("sendData"));
    emit sig_statusChange(QStringLiteral("Waiting for data"));
}

boost::posix_time::ptime VireonixCalcCore::positionToTime(std::uint32_t cycleNum, double sampleOffset,
                                                          std::uint32_t samplesPerCycle) const
{
    // Nothing can be added to an unset begin in a useful way, so it is passed on unchanged.
    if (referenceTime.is_special())
        return referenceTime;
    // Taken as doubles, so that p / q is no integer division. With a cycle of 1/2 second, cycle 5
    // and offset 64 of 128 samples give 0.25 + 2.5 = 2.75 seconds, added as 2 seconds and 750000
    // microseconds.
    const double p = secondsPerCycle.numerator(), q = secondsPerCycle.denominator();
    const double seconds = (sampleOffset / double(samplesPerCycle)) * p / q + double(cycleNum) * p / q;
    // floor() rather than a cast keeps the microseconds non-negative: -0.25 becomes -1 second plus
    // 750000 microseconds.
    const double whole = std::floor(seconds);
    const long long micros = static_cast<long long>((seconds - whole) * 1000000.0);
    return referenceTime + boost::posix_time::seconds(static_cast<long>(whole))
        + boost::posix_time::microseconds(micros);
}

bool VireonixCalcCore::readBinaryOutput(const char* output, int& count, const char*& bytes, const int*& lengths)
{
    const void* raw = nullptr;
    count = 0;
    lengths = nullptr;
    if (velkGetOutputStreamBF(processor, output, &count, &raw, &lengths) < 0)
        return false;
    bytes = static_cast<const char*>(raw);
    // False means there is nothing to decode: no blocks, or a single block of just 4 bytes. The
    // callers must not touch bytes or lengths in that case. The buffers are not freed here; the
    // callers decode them at once into records of their own.
    return !(count <= 0 || (count == 1 && lengths && lengths[0] == 4));
}

namespace {

// Each block of a binary output decoded on its own; a block that fails to decode is skipped.
template <typename Segment, typename Fn>
void forEachSegment(int count, const char* bytes, const int* lengths, Fn fn)
{
    qint64 offset = 0;
    std::vector<Segment> segments;
    for (int i = 0; i < count; ++i) {
        const int length = std::max(0, lengths[i]);
        const QByteArray block(bytes + offset, length);
        // Moved on before decoding, so a block that fails does not shift the ones after it.
        // Lengths of 10, 0 and 6 place the blocks at 0, 10 and 10; a negative length counts as 0.
        offset += length;
        if (bin2segments(block, segments) != 0)
            continue;
        // Segments with an empty Id are dropped before fn sees them and so use up no marker id.
        for (const Segment& s : segments)
            if (!s.Id.empty())
                fn(s);
    }
}

} // namespace

vigilarMarkerMap VireonixCalcCore::decodeACNSMarkers(int count, const char* bytes, const int* lengths)
{
    vigilarMarkerMap map;
    forEachSegment<VigilarSeg>(count, bytes, lengths, [&](const VigilarSeg& s) {
        // The id is taken before the "RDA" test, so a dropped segment leaves a gap: after a reset,
        // an "RDA" segment uses 0 and the next one is stored as 1.
        const int id = ++markerCounter;
        if (s.ACNS_MT2.compare(QLatin1String("RDA"), Qt::CaseInsensitive) == 0)
            return;
        s_VigilarMarker m;
        m.id = id;
        m.beginTime = positionToTime(s.Begin.cycleNum, s.Begin.sampleOffset, s.Begin.samplesPerCycle);
        m.endTime = positionToTime(s.End.cycleNum, s.End.sampleOffset, s.End.samplesPerCycle);
        if (!s.ACNS_MT2.isEmpty())
            m.patternTerm = s.ACNS_MT2;
        // The comparison ignores case, so "rta" counts as "RTA". Any other term keeps the default
        // type name of the record and is still stored.
        if (s.ACNS_MT2.compare(QLatin1String("RDA+S"), Qt::CaseInsensitive) == 0)
            m.markerTypeName = QStringLiteral("Pattern-Rhythmic-Delta-SW");
        else if (s.ACNS_MT2.compare(QLatin1String("RTA"), Qt::CaseInsensitive) == 0)
            m.markerTypeName = QStringLiteral("Pattern-Rhythmic-Theta");
        else if (s.ACNS_MT2.compare(QLatin1String("RAA"), Qt::CaseInsensitive) == 0)
            m.markerTypeName = QStringLiteral("Pattern-Rhythmic-Alpha");
        map[id] = m;
    });
    return map;
}

vigilarBGEEGMap VireonixCalcCore::decodeBGEEGMarkers(int count, const char* bytes, const int* lengths)
{
    vigilarBGEEGMap map;
    forEachSegment<SegmentBGV1>(count, bytes, lengths, [&](const SegmentBGV1& s) {
        s_BGEEGMarker m;
        m.id = ++markerCounter;
        m.beginTime = positionToTime(s.Begin.cycleNum, s.Begin.sampleOffset, s.Begin.samplesPerCycle);
        m.endTime = positionToTime(s.End.cycleNum, s.End.sampleOffset, s.End.samplesPerCycle);
        // FreqDist holds the four shares at 0 to 3 and the four classes at 4 to 7. A shorter list
        // leaves the remaining fields at their defaults, and a class is cut toward zero, so 2.9
        // becomes 2.
        for (size_t k = 0; k < 4; ++k) {
            if (k < s.FreqDist.size())
                m.bandShares[k] = float(s.FreqDist[k]);
            if (4 + k < s.FreqDist.size())
                m.bandClasses[k] = std::int16_t(std::trunc(s.FreqDist[4 + k]));
        }
        map[m.id] = m;
    });
    return map;
}

vigilarSeizureMap VireonixCalcCore::decodeSeizureMarkers(int count, const char* bytes, const int* lengths, bool nnOutput)
{
    vigilarSeizureMap map;
    forEachSegment<VigilarSeg>(count, bytes, lengths, [&](const VigilarSeg& s) {
        s_SeizureMarker m;
        m.id = ++markerCounter;
        m.beginTime = positionToTime(s.Begin.cycleNum, s.Begin.sampleOffset, s.Begin.samplesPerCycle);
        m.endTime = positionToTime(s.End.cycleNum, s.End.sampleOffset, s.End.samplesPerCycle);
        // The flag affects only the type name; ids and times are formed in the same way for both
        // outputs.
        m.markerTypeName = nnOutput ? QStringLiteral("Seizure-Vireonix") : QStringLiteral("unknown");
        map[m.id] = m;
    });
    return map;
}

int VireonixCalcCore::obtainACNSResult()
{
    int count = 0;
    const char* bytes = nullptr;
    const int* lengths = nullptr;
    if (!readBinaryOutput("Output", count, bytes, lengths))
        return 0;
    const vigilarMarkerMap map = decodeACNSMarkers(count, bytes, lengths);
    // Storage is tested after decoding, so markerCounter advances in the same way whether or not
    // the records are kept.
    if (!map.empty() && storageEnabled)
        emit sig_sendACNSMarkerToInsert(map);
    return 0;
}

int VireonixCalcCore::obtainBGEEGResult()
{
    int count = 0;
    const char* bytes = nullptr;
    const int* lengths = nullptr;
    if (!readBinaryOutput("Output2", count, bytes, lengths))
        return 0;
    const vigilarBGEEGMap map = decodeBGEEGMarkers(count, bytes, lengths);
    if (!map.empty() && storageEnabled)
        emit sig_sendBGEEGMarkerToInsert(map);
    return 0;
}

int VireonixCalcCore::obtainSeizureResult(bool nnOutput)
{
    int count = 0;
    const char* bytes = nullptr;
    const int* lengths = nullptr;
    // The same flag selects the output to read and, in decodeSeizureMarkers, the type name, which
    // keeps the two in step.
    if (!readBinaryOutput(nnOutput ? "Output4" : "SeizureOutput", count, bytes, lengths))
        return 0;
    const vigilarSeizureMap map = decodeSeizureMarkers(count, bytes, lengths, nnOutput);
    if (!map.empty() && storageEnabled)
        emit sig_sendSeizureMarkerToInsert(map);
    return 0;
}

bool VireonixCalcCore::aeegBlock(const float* data, int rows, int cols, s_AEEGMarker& marker)
{
    int first = 0;
    // The skip can span several blocks. With 250 to skip and blocks of 100 rows, two blocks are
    // dropped whole, leaving 50; the third starts at row 50 and takes the counter to -50. From
    // then on it is not positive and nothing more is skipped.
    if (aEEGSamplesToSkip > 0) {
        if (aEEGSamplesToSkip >= rows) {
            aEEGSamplesToSkip -= rows;
            return false;
        }
        first = aEEGSamplesToSkip;
        aEEGSamplesToSkip -= rows;
    }
    // At least two columns: the store reads the lower and the upper value.
    const size_t columns = std::max<size_t>(2, outConfAEEG.channelNames.size());
    // Sized for the remaining rows only and zeroed, because the loop fills at most two columns;
    // those without data stay at 0.
    marker.values.resize(size_t(rows - first), columns, false);
    marker.values.clear();
    // The input lies column by column, so the second value of row 3 in a block of 100 rows is at
    // index 103. The target row is counted from the first row kept.
    for (int r = first; r < rows; ++r)
        for (int c = 0; c < 2 && c < cols; ++c)
            marker.values(size_t(r - first), size_t(c)) = double(data[r + rows * c]);
    return true;
}

int VireonixCalcCore::obtainAEEGResult()
{
    const float* data = nullptr;
    const float* reliab = nullptr;
    int rows = 0, cols = 0;
    // An output without rows is normal and ends here with success, as does a block that falls
    // wholly within the start-up skip below.
    if (velkGetOutputStream(processor, "Output3", &data, &reliab, &rows, &cols) < 0 || rows <= 0)
        return 0;
    s_AEEGMarker marker;
    if (!aeegBlock(data, rows, cols, marker))
        return 0;
    vigilarAEEGMap map;
    // A block yields a single aEEG record, so the key is fixed at 0 and markerCounter is not used.
    map[0] = marker;
    if (storageEnabled)
        emit sig_sendAEEGMarkerToInsert(map);
    return 0;
}
