/*
 * Serves EEG metadata and samples from scripts held in memory. ScriptedReaders installs a factory
 * that looks a path up in the registry, overwrites the reader type with the scripted one and hands
 * out a ScriptedReader. That reader keeps just the path from a successful openFile; the metadata
 * and sample calls look the script up again under the registry mutex, so a changed script also
 * affects readers already open. A test adds its scripts and keeps a ScriptedReaders object alive
 * while it reads, because destroying that object empties the registry.
 */
#pragma once

// A reader with scripted answers for the reader types this system does not contain
// ("BSF", "MOBERG", "XLTEK"), handed to DataIF through its test seam. Each script belongs
// to one placeholder file on disk; the native int32 samples follow the test ramp.

#include <dataif_common/DataIFCommon.h>
#include <portselect/DataIF.h>

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QString>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace vx::test {

struct ReaderScript
{
    QString type = QStringLiteral("EDF");
    std::vector<QString> labels{"C1", "C2"};
    std::vector<QString> references{"Ref", "Ref"};
    Rational::Rational<int> rate{256, 1};
    boost::posix_time::ptime start{boost::gregorian::date(2026, 3, 14), boost::posix_time::hours(22)};
    qint64 samples = 2560;
    // With tag 2, sample 105 of channel 1 is 2 * 1000 + 1 * 100 + 105 % 100 = 2105. The ramp
    // repeats after 100 samples, and the ranges of up to ten channels stay apart within one tag.
    int tag = 1;            // sample (j, s) = tag * 1000 + s * 100 + j % 100
    int labelsResult = 0;   // 1: made-up labels
    int metadataFailure = 0; // 1: getNumberOfSamples fails
    QString openWarning;    // with openResult > 0: a blocking warning
    int openResult = 0;
    // Compared with the value of `opens` before the current open: 1 lets the first open pass and
    // fails the later ones. A negative value switches this off.
    int failOpensFrom = -1; // opens from this number on fail (0: the first)
    bool patientFinished = true;
    qint64 pausedFrom = -1; // float reads from this sample on report a pause (-2)
    qint64 floatSamplesAvailable = 0; // float reads deliver samples below this position
    QList<AnnotationFromFile> annotations;
    QString annotationText;
    QList<ImpedanceFromFile> impedances;
    QList<VideoInformation> videos;
    // Belongs to the script, not to a reader, so it counts the opens of all readers of this path,
    // failed ones included.
    int opens = 0;
};

class ScriptRegistry
{
public:
    static ScriptRegistry& instance()
    {
        static ScriptRegistry r;
        return r;
    }
    // Adds a script under `path` and writes the placeholder file.
    void add(const QString& path, const ReaderScript& script)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("scripted");
        f.close();
        QMutexLocker lock(&mutex);
        // Adding a path again replaces the whole script and so restarts its open counter.
        scripts[path] = script;
    }
    // Takes no lock itself. The caller must hold `mutex` for the lookup and for as long as it uses
    // the pointer, since add() and clear() change the map. Locking here would deadlock, because
    // the callers already hold this non-recursive mutex.
    ReaderScript* find(const QString& path)
    {
        const auto it = scripts.find(path);
        return it == scripts.end() ? nullptr : &it.value();
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        scripts.clear();
    }
    QMutex mutex;
    QMap<QString, ReaderScript> scripts;
};

class ScriptedReader : public DataIFCommon
{
public:
    int openFile(QString& fileName, dataif::GainVector& gain, dataif::GainVector& offset, QString& error,
                 QString& message) override
    {
        QMutexLocker lock(&ScriptRegistry::instance().mutex);
        ReaderScript* s = ScriptRegistry::instance().find(fileName);
        if (!s)
            return fail(error, "no script");
        // Counted before the failure checks, so a scripted failure uses up a number too.
        const int number = s->opens++;
        if (s->failOpensFrom >= 0 && number >= s->failOpensFrom)
            return fail(error, "scripted open failure");
        if (s->openResult < 0)
            return fail(error, "scripted open failure");
        // Set only once the open can no longer fail with -1; a new reader whose open failed
        // therefore answers "no file open" to later queries.
        m_path = fileName;
        const size_t n = s->labels.size();
        gain.resize(n);
        offset.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // One gain and one offset per label. The int32 getData returns the raw ramp without
            // applying them.
            gain[i] = 0.5f;
            offset[i] = 1.0f;
        }
        message = s->openWarning;
        return s->openResult;
    }
    int closeFile(QString&) override
    {
        m_path.clear();
        return 0;
    }
    int getStartTime(boost::posix_time::ptime& start, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { start = s.start; return 0; });
    }
    int getNumberOfSamples(qint64& count, QString& error) override
    {
        return with(error, [&](ReaderScript& s) {
            if (s.metadataFailure)
                return fail(error, "scripted metadata failure");
            count = s.samples;
            return 0;
        });
    }
    int getSamplesPerSecond(Rational::Rational<int>& rate, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { rate = s.rate; return 0; });
    }
    int getNumberOfChannels(int& count, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { count = static_cast<int>(s.labels.size()); return 0; });
    }
    int getChannelLabels(std::vector<QString>& labels, QString& error) override
    {
        return with(error, [&](ReaderScript& s) {
            // Appends, so entries already in the caller's vector stay in front. The labels are
            // delivered even when labelsResult is not 0.
            labels.insert(labels.end(), s.labels.begin(), s.labels.end());
            return s.labelsResult;
        });
    }
    int getReferenceElectrodes(std::vector<QString>& references, QString& error) override
    {
        return with(error, [&](ReaderScript& s) {
            references.insert(references.end(), s.references.begin(), s.references.end());
            return 0;
        });
    }
    int getChannelTypes(std::vector<ElecType>& types, QString& error) override
    {
        return with(error, [&](ReaderScript& s) {
            types.insert(types.end(), s.labels.size(), ELEC_EEG);
            return 0;
        });
    }
    int getPatientFinished(bool& finished, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { finished = s.patientFinished; return 0; });
    }
    int getAnnotations(QList<AnnotationFromFile>& annotations, QString& error) override
    {
        return with(error, [&](ReaderScript& s) {
            annotations = s.annotations;
            // The annotation text travels in `error` although the result is 0, so a filled `error`
            // is no sign of failure here.
            error = s.annotationText;
            return 0;
        });
    }
    int getImpedance(QList<ImpedanceFromFile>& impedances, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { impedances = s.impedances; return 0; });
    }
    int getVideoInformation(QList<VideoInformation>& videos, QString& error) override
    {
        return with(error, [&](ReaderScript& s) { videos = s.videos; return 0; });
    }
    qint64 getData(qint64 first, qint64 count, dataif::MatrixInt32CM& data, dataif::ReliabilityMatrix& reliability,
                   QString& error) override
    {
        return with(error, [&](ReaderScript& s) -> int {
            // Nothing here resizes the matrices: the caller must provide at least n rows, and the
            // column count of `data` decides how many channels are filled.
            data.clear();
            reliability.clear();
            // Clips at the end of the recording: of 2560 samples, first 2500 and count 100 give
            // 60, and first 3000 gives 0.
            const qint64 n = std::max<qint64>(0, std::min(count, s.samples - first));
            for (qint64 j = 0; j < n; ++j)
                for (size_t c = 0; c < data.size2(); ++c) {
                    data(static_cast<size_t>(j), c) = s.tag * 1000 + static_cast<int>(c) * 100 + static_cast<int>((first + j) % 100);
                    reliability(static_cast<size_t>(j), c) = 1;
                }
            return static_cast<int>(n);
        });
    }
    qint64 getData(qint64 first, qint64 count, dataif::MatrixFloatCM& data, dataif::ReliabilityMatrix& reliability,
                   QString& error) override
    {
        return with(error, [&](ReaderScript& s) -> int {
            data.clear();
            reliability.clear();
            // Checked before the available count, so a pause wins even where samples would be
            // available.
            if (s.pausedFrom >= 0 && first >= s.pausedFrom)
                return -2;
            // Only the count is scripted; no ramp is written. With 500 samples available, first
            // 400 and count 256 give 100.
            return static_cast<int>(std::max<qint64>(0, std::min(count, s.floatSamplesAvailable - first)));
        });
    }

private:
    // Runs `f` on the script of the open path while holding the registry mutex, so `f` must not
    // call anything that locks it again. `error` is left alone unless the lookup or `f` itself
    // sets it.
    template <class F>
    int with(QString& error, F f)
    {
        QMutexLocker lock(&ScriptRegistry::instance().mutex);
        ReaderScript* s = ScriptRegistry::instance().find(m_path);
        if (!s)
            return fail(error, "no file open");
        return f(*s);
    }
    static int fail(QString& error, const char* text)
    {
        error = QString::fromLatin1(text);
        return -1;
    }
    QString m_path;
};

// Installs the seam for the lifetime of the object: scripted paths get a ScriptedReader.
class ScriptedReaders
{
public:
    ScriptedReaders()
    {
        // A path without a script yields nullptr. The lock ends with the lambda, before openFile
        // of the new reader takes it again.
        DataIF::setTestReaderFactory([](const QString& path, QString& type) -> DataIFCommon* {
            QMutexLocker lock(&ScriptRegistry::instance().mutex);
            ReaderScript* s = ScriptRegistry::instance().find(path);
            if (!s)
                return nullptr;
            type = s->type;
            return new ScriptedReader;
        });
    }
    ~ScriptedReaders()
    {
        // The factory goes first, so no new reader can be created for a path whose script is about
        // to vanish.
        DataIF::setTestReaderFactory(nullptr);
        ScriptRegistry::instance().clear();
    }
};

} // namespace vx::test
