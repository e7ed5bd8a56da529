/*
 * Keeps a block of samples per channel around the visible page, so that small moves and zooms can
 * be answered without asking upstream or by asking for the missing rows alone. A consumer request
 * enters at slot_getData and becomes a reload, a move or a zoom; the answer enters at
 * slot_sendData, is copied into the stores and served as a whole page. After that, one-second
 * chunks are fetched ahead, alternating after and before the page. A single in-flight marker ties
 * these paths together: requests that find it taken wait, the newest replacing older ones, and a
 * reset is put off until the outstanding answer arrives.
 */
#include "Scrollcache.h"

#include <eegloader/SamplePosition.h>

#include <QDebug>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pt = boost::posix_time;

namespace {

const char* const InitialCopyFailed =
    "Scrollcache::slot_sendInitialData() - copy input data into buffer failed as buffer seems not to have enough space.";
const char* const CopyFailed =
    "Scrollcache::slot_sendData() - copy input data into buffer failed as buffer seems not to have enough space.";

} // namespace

Scrollcache::Scrollcache(QString name)
    : DataObjectsBase(std::move(name))
{
    resetState();
}

Scrollcache::~Scrollcache() = default;

void Scrollcache::setPlotID(quint64 plotID)
{
    m_plotID = plotID;
}

// --- conversions -------------------------------------------------------------------------

bool Scrollcache::readFactor(const QString& text, int& factor)
{
    bool ok = false;
    factor = text.toInt(&ok, 10);
    return ok && factor >= 1;
}

int Scrollcache::factorOf(const s_viewerparams& p) const
{
    int factor = 1;
    return readFactor(p.downSamplingFactor, factor) ? factor : 1;
}

// Converts recording samples into the rows that a down-sampled block has, an even number cut
// towards zero. With factor 4, 1001 samples give 2 x (1001 / 8) = 250 rows, and -1001 give -250.
// Factor 1 returns the count as it is, odd or even.
int64_t Scrollcache::toModuleSamples(int64_t s, int factor)
{
    if (factor == 1)
        return s;
    const int64_t magnitude = 2 * (std::llabs(s) / (2 * static_cast<int64_t>(factor)));
    return s < 0 ? -magnitude : magnitude;
}

pt::time_duration Scrollcache::samplesToDuration(int64_t samples) const
{
    const double s = static_cast<double>(samples) / m_fs;
    const double whole = std::trunc(s);
    return pt::seconds(static_cast<long>(whole)) + pt::microseconds(static_cast<int64_t>(std::trunc((s - whole) * 1e6)));
}

// Negative durations are mirrored first, so both signs are cut towards zero alike. Whole seconds
// and the fraction are converted separately: 1.5 s at 256 Hz are 256 + 128 = 384 samples.
int64_t Scrollcache::durationToSamples(const pt::time_duration& d) const
{
    if (d.is_negative())
        return -durationToSamples(d.invert_sign());
    const double seconds = static_cast<double>(d.hours()) * 3600.0 + static_cast<double>(d.minutes()) * 60.0
        + static_cast<double>(d.seconds());
    const double micro = std::round(static_cast<double>(d.fractional_seconds()) * m_fs / 1e6);
    return static_cast<int64_t>(seconds * m_fs + micro);
}

// --- store -------------------------------------------------------------------------------

bool Scrollcache::onGrid(const pt::ptime& t) const
{
    return !t.is_special() && !m_recordingStart.is_special() && m_secondsPerSample.numerator() > 0
        && m_secondsPerSample.denominator() > 0;
}

pt::ptime Scrollcache::moved(const pt::ptime& t, int64_t samples) const
{
    if (t.is_special())
        return t;
    if (!onGrid(t)) {
        const pt::time_duration d = samplesToDuration(std::llabs(samples));
        return samples >= 0 ? t + d : t - d;
    }
    // The time is first tied to its nearest sample number and the target is computed from the
    // recording's start, so rounding does not add up over many moves. At 6625/32 Hz a sample lasts
    // about 4830.19 microseconds; adding a rounded 4830 over and over would drift by about 1.9 ms
    // in 10,000 steps.
    const int64_t k = eegloader::nearestSample(t - m_recordingStart, m_secondsPerSample) + samples;
    return m_recordingStart + eegloader::sampleOffset(k, m_secondsPerSample);
}

int64_t Scrollcache::samplesBetween(const pt::ptime& from, const pt::ptime& to) const
{
    if (!onGrid(from) || !onGrid(to))
        return durationToSamples(to - from);
    return eegloader::nearestSample(to - m_recordingStart, m_secondsPerSample)
        - eegloader::nearestSample(from - m_recordingStart, m_secondsPerSample);
}

// The store holds at least m_storeSeconds and at least the page, and grows to three pages as long
// as these stay within kReadAheadSeconds. With 30 s at 256 Hz and a page of 2560 rows, both 30 s
// and three pages come to 7680 rows.
int Scrollcache::storeLengthFor(int n) const
{
    const int seconds = static_cast<int>(std::floor(m_storeSeconds * m_fs));
    const int pages = static_cast<int>(std::floor(kReadAheadSeconds * m_fs));
    return std::max({seconds, n, std::min(3 * n, pages)});
}

// Centres the page so that there is equal room to read ahead on both sides: 2560 rows in a store
// of 7680 occupy 2560 to 5119. These rows count as valid from here on, although they hold zeros
// until an answer is copied to writeIndex. The read-ahead flags are cleared because both sides are
// empty again.
void Scrollcache::layout(int n, const pt::ptime& viewTime)
{
    m_forwardDone = false;
    m_backwardDone = false;
    m_storeLength = storeLengthFor(n);
    m_stores.assign(static_cast<size_t>(m_channelCount), std::vector<float>(static_cast<size_t>(m_storeLength), 0.0f));
    ChannelState s;
    s.firstValid = s.writeIndex = s.viewIndex = m_storeLength / 2 - n / 2;
    s.lastValid = s.firstValid + n - 1;
    s.viewTime = viewTime;
    s.beforeTime = viewTime;
    s.afterTime = moved(viewTime, n);
    m_states.assign(static_cast<size_t>(m_channelCount), s);
}

// Slides the contents under a page whose viewIndex stays fixed; a is in stored rows, positive for
// a move forward in time. Rows pushed over an edge are lost and the valid range is clamped to the
// store. writeIndex then points to the gap inside the page: for a = 256 and a page at 2560 to 5119
// it is 4864, so 256 new rows fill the page's end. Going back, the gap is at the page's start.
void Scrollcache::shift(int64_t a, int factor)
{
    const int64_t length = m_storeLength;
    for (std::vector<float>& store : m_stores) {
        std::vector<float> shifted(static_cast<size_t>(length), 0.0f);
        for (int64_t k = std::max<int64_t>(0, -a); k < length && k + a < length; ++k)
            shifted[static_cast<size_t>(k)] = store[static_cast<size_t>(k + a)];
        store.swap(shifted);
    }
    for (ChannelState& s : m_states) {
        // Times count recording samples while a counts stored rows, hence the factor.
        s.viewTime = moved(s.viewTime, a * factor);
        s.firstValid = std::max<int64_t>(s.firstValid - a, 0);
        s.lastValid = std::min<int64_t>(s.lastValid - a, length - 1);
        s.writeIndex = a < 0 ? s.viewIndex : s.viewIndex + m_viewLength - a;
    }
}

bool Scrollcache::rangeContains(const std::vector<ChannelState>& states, int64_t index) const
{
    if (states.empty())
        return false;
    for (const ChannelState& s : states)
        if (index < s.firstValid || index > s.lastValid)
            return false;
    return true;
}

bool Scrollcache::copyIntoStores(const ublas_matrix_fc& data, int64_t writeIndex)
{
    const int64_t rows = static_cast<int64_t>(data.size1());
    // Everything is checked before the first cell is written, so a refused block leaves the stores
    // as they were. An empty block within range succeeds without copying, and the address of a
    // first element is not taken from an empty matrix.
    if (static_cast<int>(data.size2()) > static_cast<int>(m_stores.size()) || writeIndex < 0
        || writeIndex + rows > m_storeLength)
        return false;
    for (size_t c = 0; c < data.size2() && rows > 0; ++c)
        std::copy_n(&data.data()[0] + c * static_cast<size_t>(rows), rows,
                    m_stores[c].begin() + writeIndex);
    return true;
}

bool Scrollcache::serveFromStore()
{
    if (m_output.size1() != static_cast<size_t>(m_viewLength) || m_output.size2() != static_cast<size_t>(m_channelCount))
        m_output.resize(static_cast<size_t>(m_viewLength), static_cast<size_t>(m_channelCount), false);
    const int64_t view = m_states.empty() ? -1 : m_states.front().viewIndex;
    if (view < 0 || view + m_viewLength > m_storeLength || m_stores.size() < static_cast<size_t>(m_channelCount))
        return false;
    for (int c = 0; c < m_channelCount && m_viewLength > 0; ++c)
        std::copy_n(m_stores[static_cast<size_t>(c)].begin() + view, m_viewLength,
                    &m_output.data()[0] + static_cast<size_t>(c) * static_cast<size_t>(m_viewLength));
    emit sig_sendData(m_output, m_channelSetup, m_channelTypes, m_plotID);
    return true;
}

void Scrollcache::serveThroughSendData()
{
    // Lets a page from the store take the same way as an answer from upstream, so that the marker,
    // waiting requests, a pending reset and reading ahead are handled in one place. Without the
    // flag, slot_sendData would take the empty matrix for an empty answer.
    m_fromStore = true;
    slot_sendData(ublas_matrix_fc(0, 0), m_channelSetup, m_channelTypes, m_plotID);
}

void Scrollcache::giveBackMarker()
{
    // Releases the marker if it is taken and otherwise does nothing, so paths that may both give
    // it back cannot allow two requests at once.
    if (m_inFlight.available() == 0)
        m_inFlight.release();
}

// Brings the request bookkeeping back to idle after a failure: the waiting request is dropped and
// the next answer counts as a page, not as a prefetch. A reset that was put off is carried out
// here, since the answer it waited for has been used up.
void Scrollcache::recoverAfterFailure()
{
    m_waiting.reset();
    m_fromStore = false;
    m_storeReady = true;
    m_viewRequestActive = true;
    if (m_resetPending) {
        carryOutReset();
        return;
    }
    giveBackMarker();
}

// Also serves the constructor. The plot ID, the reset flags, the marker and m_updatedEnd are not
// touched here; the last of these is cleared by the next initial answer. m_fresh makes the first
// data request after a reset load its whole page.
void Scrollcache::resetState()
{
    m_channelSetup = s_channelSetup();
    m_channelTypes.clear();
    m_output.resize(0, 0, false);
    m_states.clear();
    m_prefetchStates.clear();
    m_stores.clear();
    m_stores.shrink_to_fit();
    m_storeSeconds = 30;
    m_viewLength = 0;
    m_servedLength = 0;
    m_targetLength = 0;
    m_fs = 256.0;
    m_secondsPerSample = Rational::Rational<int>(0, 1);
    m_viewRequestActive = true;
    m_storeLength = 0;
    m_fromStore = false;
    m_directionForward = false;
    m_backwardDone = false;
    m_forwardDone = false;
    m_ownPrefetch = false;
    m_storeReady = true;
    m_montageChanged = false;
    m_optionsChanged = false;
    m_fresh = true;
    m_currentRequest = s_viewerparams();
    m_lastRequest = s_viewerparams();
    m_prefetchRequest = s_viewerparams();
    m_recordingStart = pt::ptime(pt::not_a_date_time);
    m_recordingEnd = pt::ptime(pt::not_a_date_time);
    m_blockRows = 0;
    m_channelCount = 0;
    m_waiting.reset();
    m_errorStop = false;
}

void Scrollcache::carryOutReset()
{
    // The signal goes out last, so a receiver that reacts at once meets a cleared state and a free
    // marker.
    m_resetPending = false;
    giveBackMarker();
    resetState();
    emit sig_reset(m_plotID);
}

// --- reset -------------------------------------------------------------------------------

void Scrollcache::slot_reset(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    m_resetActive = true;
    // Runs at once when nothing is in flight. A second reset while one is pending does not wait
    // any longer for the answer.
    if (m_resetPending || m_inFlight.available() > 0) {
        carryOutReset();
        return;
    }
    // A request is in flight: its answer still passes slot_sendData, which carries out the reset.
    m_waiting.reset();
    m_resetPending = true;
}

void Scrollcache::slot_resetFinished(qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    m_resetActive = false;
    giveBackMarker();
    emit sig_resetFinished(m_plotID);
}

// --- requests ----------------------------------------------------------------------------

void Scrollcache::slot_getData(s_viewerparams params, qulonglong plotID)
{
    if (plotID != m_plotID || m_resetActive)
        return;
    // After a stopping error, data requests are dropped silently until a request that is not
    // initialized, meaning an initial one, starts the module again.
    if (!params.isInitialized)
        m_errorStop = false;
    if (m_errorStop)
        return;
    int factor = 1;
    if (!readFactor(params.downSamplingFactor, factor)) {
        // The flag marks the next call as the module's own prefetch. A call refused here has to
        // clear it, or the consumer's next request would be treated as a prefetch.
        m_ownPrefetch = false;
        qCritical().noquote() << "Scrollcache::slot_getData() - downSamplingFactor \"" + params.downSamplingFactor
                + "\" is not a positive integer; the request is not passed on.";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        return;
    }
    if (params.isInitialized && params.numberOfSamples < 0) {
        m_ownPrefetch = false;
        qCritical() << "Scrollcache::slot_getData() - a data request for" << params.numberOfSamples
                    << "samples is not passed on.";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        return;
    }
    try {
        getData(params, factor);
    } catch (...) {
        qCritical() << "Scrollcache::slot_getData() - databuffer caught an exception";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        recoverAfterFailure();
    }
}

void Scrollcache::getData(const s_viewerparams& params, int factor)
{
    // A prefetch goes out only when the marker is free and is otherwise given up. It leaves
    // m_currentRequest alone, which has to keep describing the consumer's page.
    if (m_ownPrefetch) {
        m_ownPrefetch = false;
        if (m_inFlight.tryAcquire()) {
            m_storeReady = false;
            emit sig_getData(params, m_plotID);
        }
        return;
    }
    // While a prefetch is in flight the stores must not be shifted, because its rows will be
    // written to a position worked out beforehand. The request waits, and a newer one replaces it.
    if (!m_storeReady) {
        m_waiting = params;
        return;
    }
    m_viewRequestActive = true;
    // The request is noted before the marker is tried, so that it is picked up by slot_sendData if
    // another one is in flight. The ways that go on from here clear it before they send or serve,
    // or it would run a second time.
    m_waiting = params;
    if (!m_inFlight.tryAcquire())
        return;
    if (params.isInitialized) {
        m_viewLength = static_cast<int>(toModuleSamples(params.numberOfSamples, factor));
        // The request becomes the current one before anything goes upstream: an upstream that
        // answers at once finds it in place.
        const s_viewerparams previous = m_currentRequest;
        m_currentRequest = params;
        dataRequest(params, previous, factor);
    } else {
        m_currentRequest = params;
        m_waiting.reset();
        emit sig_getData(params, m_plotID);
    }
}

void Scrollcache::dataRequest(s_viewerparams r, const s_viewerparams& c, int factor)
{
    m_lastRequest = r;
    // The recording has grown since the last look. A page close to the new end is loaded afresh,
    // where close means the store's span in seconds, at least 30, plus one. With 7680 rows at 256
    // Hz and factor 4 there are 64 rows per second, so the limit is 120 + 1 = 121 s. Pages further
    // away keep their store.
    if (!m_recordingEnd.is_special() && !m_updatedEnd.is_special() && m_recordingEnd != m_updatedEnd) {
        m_recordingEnd = m_updatedEnd;
        const int64_t perSecond = static_cast<int64_t>(std::floor(m_fs / (2.0 * factor)));
        const int64_t span = perSecond > 0 ? m_storeLength / (2 * perSecond) : 0;
        const int64_t seconds = std::max<int64_t>(30, span) + 1;
        if (!r.startTime.is_special() && r.startTime > m_recordingEnd - pt::seconds(static_cast<long>(seconds))) {
            reload(r, c, factor);
            return;
        }
    }
    if (r.filterSettings != c.filterSettings || r.montageName != c.montageName
        || r.downSamplingFactor != c.downSamplingFactor || r.processingOptions != c.processingOptions || m_fresh) {
        reload(r, c, factor);
        return;
    }
    if (r.startTime != c.startTime || r.numberOfSamples == c.numberOfSamples)
        move(r, c, factor);
    else
        zoom(r, c, factor);
}

void Scrollcache::reload(const s_viewerparams& r, const s_viewerparams& c, int factor)
{
    m_targetLength = static_cast<int>(toModuleSamples(r.numberOfSamples, factor));
    // Another montage can change the number of channels, which is known once the answer arrives,
    // so slot_sendData lays out the stores then. In the other cases the count stays and the layout
    // is done now.
    if (r.montageName != c.montageName)
        m_montageChanged = true;
    else
        layout(m_viewLength, r.startTime);
    const QStringList now = c.processingOptions.split(QLatin1Char(','));
    const QStringList next = r.processingOptions.split(QLatin1Char(','));
    if (now.size() == 3 && next.size() == 3 && now[2] != next[2])
        m_optionsChanged = true;
    m_waiting.reset();
    m_servedLength = m_viewLength;
    emit sig_getData(r, m_plotID);
}

void Scrollcache::move(s_viewerparams r, const s_viewerparams& c, int factor)
{
    const pt::ptime viewTime = m_states.empty() ? pt::ptime(pt::not_a_date_time) : m_states.front().viewTime;
    bool inside = !m_states.empty() && !viewTime.is_special() && !r.startTime.is_special();
    int64_t d = 0;
    int64_t moduleD = 0;
    if (inside) {
        // d is positive when the new page starts earlier than the present one. The range check
        // keeps the missing rows inside the store after the shift: with a page of 2560 rows at
        // 2560 in a store of 7680, a move may go back by up to 5120 rows or forward by up to 2560.
        // Anything further gets a new layout and a request for the whole page.
        d = samplesBetween(r.startTime, viewTime);
        moduleD = toModuleSamples(d, factor);
        for (const ChannelState& s : m_states)
            if (s.viewIndex + moduleD < 0 || s.viewIndex + moduleD > m_storeLength)
                inside = false;
    }
    if (!inside) {
        m_targetLength = static_cast<int>(toModuleSamples(r.numberOfSamples, factor));
        m_waiting.reset();
        layout(m_viewLength, r.startTime);
        m_servedLength = m_targetLength;
        emit sig_getData(r, m_plotID);
        return;
    }
    if (d == 0) {
        m_waiting.reset();
        serveThroughSendData();
        return;
    }
    const int64_t view = m_states.front().viewIndex;
    s_viewerparams cut = r;
    bool servable;
    if (d > 0) {
        cut.numberOfSamples = static_cast<qint32>(d);
        const int64_t g = moduleD;
        // Whether the rows are already there is asked in positions from before the shift, so this
        // has to come first. Going back, the row where the new page starts is tested; going
        // forward, the row right after its end.
        servable = rangeContains(m_states, view - g);
        shift(-g, factor);
        m_backwardDone = false;
    } else {
        cut.numberOfSamples = static_cast<qint32>(-d);
        // Going forward, the missing part begins where the old page ended; going back, it begins
        // at the new start, which cut already carries.
        cut.startTime = moved(c.startTime, c.numberOfSamples);
        const int64_t g = -moduleD;
        servable = rangeContains(m_states, view + g + m_viewLength);
        shift(g, factor);
        // The shift has freed rows on the side the page moves towards, so reading ahead may have
        // work there again.
        m_forwardDone = false;
    }
    m_waiting.reset();
    if (servable)
        serveThroughSendData();
    else
        emit sig_getData(cut, m_plotID);
}

void Scrollcache::zoom(s_viewerparams r, const s_viewerparams& c, int factor)
{
    const s_viewerparams original = r;
    m_targetLength = static_cast<int>(toModuleSamples(r.numberOfSamples, factor));
    const int64_t s = factor == 1 ? static_cast<int64_t>(c.numberOfSamples) - r.numberOfSamples
                                  : static_cast<int64_t>(m_servedLength) - m_targetLength;
    // The page got shorter or stayed equal with the same start, so its rows are the first rows of
    // what the store already shows.
    if (s >= 0) {
        m_waiting.reset();
        m_servedLength = m_viewLength;
        serveThroughSendData();
        return;
    }
    r.numberOfSamples = std::abs(c.numberOfSamples - r.numberOfSamples);
    bool inside = !m_states.empty();
    for (const ChannelState& st : m_states) {
        // A growing page needs room behind it. As the page is centred, the room in front is
        // measured instead: a page of 1280 rows at 3200 in a store of 7680 can grow by up to 3200
        // - 1280 = 1920 rows. A larger step is laid out anew.
        const int64_t x = st.viewIndex + s - static_cast<int64_t>(m_output.size1());
        if (x < 0 || x > m_storeLength)
            inside = false;
    }
    if (inside) {
        r.startTime = moved(r.startTime, c.numberOfSamples);
        // This is the length of the old page in stored rows, so the added part is written directly
        // behind it. Growing from 1280 to 2560 rows at 3200 asks for 1280 samples and writes them
        // from 4480 on.
        const int64_t grown = toModuleSamples(c.numberOfSamples, factor);
        for (ChannelState& st : m_states)
            st.writeIndex = st.viewIndex + grown;
        m_waiting.reset();
        m_servedLength = m_viewLength;
        if (rangeContains(m_states, m_states.front().viewIndex + m_viewLength))
            serveThroughSendData();
        else
            emit sig_getData(r, m_plotID);
        return;
    }
    layout(m_viewLength, original.startTime);
    m_forwardDone = false;
    m_waiting.reset();
    emit sig_getData(original, m_plotID);
}

// --- answers -----------------------------------------------------------------------------

void Scrollcache::slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                                       const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                                       const pt::ptime& startTime, const pt::ptime& endTime,
                                       const FileMontagesMap& patientMontages, qulonglong plotID)
{
    if (plotID != m_plotID)
        return;
    if (m_resetActive) {
        // The answer to the request in flight when the reset came.
        if (m_resetPending)
            carryOutReset();
        return;
    }
    if (m_errorStop)
        return;
    try {
        const int rows = static_cast<int>(data.size1());
        m_blockRows = rows;
        m_channelCount = static_cast<int>(data.size2());
        m_recordingStart = startTime;
        m_recordingEnd = endTime;
        // A grown end of the previous recording is not this recording's end.
        m_updatedEnd = pt::ptime(pt::not_a_date_time);
        m_viewLength = rows;
        m_channelSetup = channelSetup;
        m_channelTypes = channelTypes;
        m_fs = sps.denominator() != 0 && sps.numerator() > 0
            ? static_cast<double>(sps.numerator()) / sps.denominator() : 256.0;
        m_secondsPerSample = sps.denominator() > 0 && sps.numerator() > 0
            ? Rational::Rational<int>(sps.denominator(), sps.numerator()) : Rational::Rational<int>(0, 1);
        m_storeLength = static_cast<int>(std::floor(m_storeSeconds * m_fs));
        m_stores.assign(static_cast<size_t>(m_channelCount),
                        std::vector<float>(static_cast<size_t>(m_storeLength), 0.0f));
        ChannelState s;
        // The initial page is centred like any other. One longer than the store gets a negative
        // index, which copyIntoStores refuses.
        s.firstValid = s.writeIndex = s.viewIndex = m_storeLength / 2 - rows / 2;
        s.lastValid = s.firstValid + rows - 1;
        s.viewTime = m_recordingStart;
        m_states.assign(static_cast<size_t>(m_channelCount), s);
        if (!copyIntoStores(data, s.viewIndex)) {
            qCritical() << InitialCopyFailed;
            emit sig_sendError(ErrorBuffer, m_plotID, QString());
            recoverAfterFailure();
            return;
        }
        m_servedLength = m_viewLength;
        // The request itself need not carry the real length, so the number of rows received is
        // entered here; later requests are compared with it to tell a move from a zoom.
        m_currentRequest.numberOfSamples = rows;
        m_output = data;
        emit sig_sendInitialData(m_output, sps, channelSetup, channelTypes, startTime, endTime, patientMontages,
                                 m_plotID);
        giveBackMarker();
        if (m_waiting) {
            const s_viewerparams next = *m_waiting;
            m_waiting.reset();
            slot_getData(next, m_plotID);
        }
    } catch (...) {
        qCritical() << "Scrollcache::slot_sendInitialData() - databuffer caught an exception";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        recoverAfterFailure();
    }
}

void Scrollcache::slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                                const std::vector<ElecType>& channelTypes, qulonglong plotID)
{
    // During a reset, the answer still in flight is the one let through, because it has to trigger
    // the reset that was put off.
    if (plotID != m_plotID || (m_resetActive && !m_resetPending) || m_errorStop)
        return;
    try {
        const int64_t rows = static_cast<int64_t>(data.size1());
        if (rows == 0 && !m_fromStore) {
            if (m_resetPending) {
                carryOutReset();
                return;
            }
            giveBackMarker();
            if (m_viewRequestActive) {
                emit sig_sendData(data, channelSetup, channelTypes, m_plotID);
                return;
            }
            // An empty answer to a prefetch is no answer for the consumer: the prefetch pauses
            // and a waiting request goes on.
            m_storeReady = true;
            if (m_waiting) {
                m_viewRequestActive = true;
                const s_viewerparams next = *m_waiting;
                m_waiting.reset();
                slot_getData(next, m_plotID);
            }
            return;
        }
        if (m_montageChanged) {
            m_channelCount = static_cast<int>(data.size2());
            m_channelSetup = channelSetup;
            m_channelTypes = channelTypes;
            layout(m_viewLength, m_currentRequest.startTime);
            m_montageChanged = false;
        }
        if (m_optionsChanged) {
            m_channelSetup = channelSetup;
            m_channelTypes = channelTypes;
            m_optionsChanged = false;
        }
        if (m_fresh)
            layout(m_viewLength, m_currentRequest.startTime);
        m_blockRows = m_viewLength;
        m_output.resize(static_cast<size_t>(m_viewLength), static_cast<size_t>(m_channelCount), false);

        // Read once, since code that runs during the emissions below can issue a request and
        // change the member.
        const bool viewAnswer = m_viewRequestActive;
        if (viewAnswer) {
            if (!m_fromStore) {
                const int64_t write = m_states.empty() ? -1 : m_states.front().writeIndex;
                if (!copyIntoStores(data, write)) {
                    qCritical() << CopyFailed;
                    emit sig_sendError(ErrorBuffer, m_plotID, QString());
                    recoverAfterFailure();
                    return;
                }
                // The new rows widen the valid range. After a move forward by 256 the range ends
                // at 4863; a block of 256 written at 4864 takes it to 5119, the page's last row.
                for (ChannelState& s : m_states) {
                    if (write < s.firstValid) {
                        s.firstValid = write;
                        s.beforeTime = moved(s.beforeTime, -rows);
                    }
                    if (write + rows - 1 > s.lastValid) {
                        s.lastValid = write + rows - 1;
                        s.afterTime = moved(s.afterTime, rows);
                    }
                }
            }
            m_fromStore = false;
            if (!serveFromStore()) {
                qCritical() << "Scrollcache::slot_sendData() - the store cannot supply a whole view; it is laid out afresh.";
                layout(m_viewLength, m_currentRequest.startTime);
                emit sig_sendError(ErrorBuffer, m_plotID, QString());
                recoverAfterFailure();
                return;
            }
            // Given back after the page has been emitted. A request that the consumer makes while
            // receiving it finds the marker taken, is kept in m_waiting and is handled further
            // down.
            giveBackMarker();
            if (m_resetPending) {
                carryOutReset();
                return;
            }
        } else {
            const int64_t write = m_prefetchStates.empty() ? -1 : m_prefetchStates.front().writeIndex;
            if (!copyIntoStores(data, write)) {
                qCritical() << CopyFailed;
                emit sig_sendError(ErrorBuffer, m_plotID, QString());
                recoverAfterFailure();
                return;
            }
            // The prefetch worked on its own copy of the states. The copy can replace m_states
            // because consumer requests were held back by m_storeReady in the meantime, so the
            // page has not moved.
            for (ChannelState& s : m_prefetchStates) {
                s.firstValid = std::min(s.firstValid, s.writeIndex);
                s.lastValid = std::max(s.lastValid, s.writeIndex + rows - 1);
            }
            m_states = m_prefetchStates;
            m_storeReady = true;
        }

        if (m_waiting) {
            m_viewRequestActive = true;
            if (m_resetPending) {
                carryOutReset();
                return;
            }
            giveBackMarker();
            // Copied and cleared before the call, because getData sets m_waiting again on its own
            // account.
            const s_viewerparams next = *m_waiting;
            m_waiting.reset();
            slot_getData(next, m_plotID);
            return;
        }
        if (!viewAnswer)
            giveBackMarker();
        if (m_resetPending)
            carryOutReset();
        else
            startBuffering();
    } catch (...) {
        qCritical() << "databuffer caught an exception from " << "Scrollcache::slot_sendData()";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        recoverAfterFailure();
    }
}

void Scrollcache::startBuffering()
{
    try {
        m_fresh = false;
        if (m_forwardDone && m_backwardDone)
            return;
        // The first round after a page starts from that page's request and goes forward; later
        // rounds switch sides. A side marked as done is still looked at on its turn and hands over
        // to the other by calling this method again. The calls end when both flags are set.
        if (m_viewRequestActive) {
            m_prefetchRequest = m_currentRequest;
            m_directionForward = true;
            m_viewRequestActive = false;
            m_prefetchStates = m_states;
        } else {
            m_directionForward = !m_directionForward;
        }
        if (m_prefetchStates.empty())
            return;
        const int factor = factorOf(m_prefetchRequest);
        const int64_t second = static_cast<int64_t>(std::trunc(m_fs));
        // One second in the blocks that come back (2 x floor(rate / (2 x factor)) behind a
        // down-sampler), so that chunks lie edge to edge in the store.
        const int64_t secondModule = toModuleSamples(second, factor);
        const ChannelState p = m_prefetchStates.front();
        if (m_directionForward) {
            // Counts the rows from the page's start to the first one missing behind it. With the
            // page at 2560 and valid rows up to 5119 this is 2560, so the chunk is written at 5120
            // and begins one page later in time.
            const int64_t a = p.lastValid + 1 - p.viewIndex;
            const pt::ptime begin = moved(p.viewTime, a * factor);
            if ((!m_recordingEnd.is_special() && begin >= m_recordingEnd) || p.viewIndex + a >= m_storeLength) {
                m_forwardDone = true;
                startBuffering();
                return;
            }
            m_forwardDone = false;
            for (ChannelState& s : m_prefetchStates) {
                s.writeIndex = s.viewIndex + a;
                s.afterTime = moved(s.viewTime, a * factor);
            }
            m_prefetchRequest.startTime = m_prefetchStates.front().afterTime;
            if (p.lastValid + secondModule < m_storeLength) {
                m_prefetchRequest.numberOfSamples = static_cast<qint32>(second);
            } else {
                m_forwardDone = true;
                if (p.lastValid >= m_storeLength - 1) {
                    // Full after the view: the other side may still have room.
                    startBuffering();
                    return;
                }
                // Less than a second fits, so the rest is requested. A page of 2500 rows in a
                // store of 7680 starts at 2590; ten chunks of 256 bring the last valid row from
                // 5089 to 7649 and leave 30 rows.
                m_prefetchRequest.numberOfSamples = static_cast<qint32>((m_storeLength - p.lastValid - 1) * factor);
            }
        } else if (p.firstValid - secondModule >= 0) {
            // The distance from the page's start back to the start of the new chunk, in recording
            // samples. The chunk is fetched if it begins after the recording's start; otherwise
            // this side is done.
            const int64_t behind = (secondModule + p.viewIndex - p.firstValid) * factor;
            const pt::ptime begin = moved(p.viewTime, -behind);
            if (!m_recordingStart.is_special() && m_recordingStart >= begin) {
                m_backwardDone = true;
                startBuffering();
                return;
            }
            m_backwardDone = false;
            for (ChannelState& s : m_prefetchStates) {
                s.writeIndex = s.firstValid - secondModule;
                s.beforeTime = moved(s.viewTime, -behind);
            }
            m_prefetchRequest.numberOfSamples = static_cast<qint32>(second);
            m_prefetchRequest.startTime = m_prefetchStates.front().beforeTime;
        } else {
            m_backwardDone = true;
            if (p.firstValid <= 0) {
                // Full before the view (so after a turn forward): the other side may still have room.
                startBuffering();
                return;
            }
            // This is the time of the store's first row. The rest in front is fetched in one piece
            // and written from index 0, for example the 30 rows left over from 2590 after ten
            // chunks of 256.
            const pt::ptime begin = moved(p.viewTime, -p.viewIndex * factor);
            if (!m_recordingStart.is_special() && m_recordingStart >= begin) {
                startBuffering();
                return;
            }
            m_backwardDone = false;
            for (ChannelState& s : m_prefetchStates)
                s.writeIndex = 0;
            m_prefetchRequest.numberOfSamples = static_cast<qint32>(p.firstValid * factor);
            m_prefetchRequest.startTime = begin;
        }
        m_ownPrefetch = true;
        slot_getData(m_prefetchRequest, m_plotID);
    } catch (...) {
        qCritical() << "Scrollcache::startBuffering - databuffer caught an exception from ";
        emit sig_sendError(ErrorBuffer, m_plotID, QString());
        recoverAfterFailure();
    }
}

void Scrollcache::slot_sendError(int errorVal, qulonglong plotID, QString errorMsg)
{
    if (plotID != m_plotID)
        return;
    if (m_resetActive) {
        // The answer to the request in flight when the reset came.
        if (m_resetPending)
            carryOutReset();
        return;
    }
    // Codes below the threshold stop the module until the next initial request. Higher ones are
    // passed on as notices, and data requests continue.
    if (errorVal < NoticeThreshold) {
        m_errorStop = true;
        // The answer in flight will not come: nothing is in flight any more.
        m_storeReady = true;
    }
    // The marker is free before the error is emitted, so a consumer that answers at once with a
    // new initial request can get it sent.
    giveBackMarker();
    emit sig_sendError(errorVal, m_plotID, errorMsg);
}

void Scrollcache::slot_sendUpdateFileEndTime(const pt::ptime& endTime)
{
    // Only noted here: the stores stay as they are, and the next data request compares this with
    // the known end and decides whether to reload.
    m_updatedEnd = endTime;
    emit sig_sendUpdateFileEndTime(endTime);
}
