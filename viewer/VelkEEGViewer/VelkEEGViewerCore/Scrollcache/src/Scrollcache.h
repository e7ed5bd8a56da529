#pragma once

#include <dataobjectsbase/DataObjectsBase.h>

#include <QSemaphore>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <optional>
#include <vector>

// The buffer of a viewer data chain: keeps thirty seconds of every channel around the consumer's
// view, or for longer views up to a view either side of it (so a page turn finds the next page
// read ahead), answers moves and zooms from that store where it can, asks upstream only for
// the missing piece, and when idle fills the store by one-second requests after and before the
// stored stretch. Positions count the samples of the blocks it receives (down-sampled samples
// behind a down-sampler).
class Scrollcache : public DataObjectsBase
{
    Q_OBJECT

public:
    explicit Scrollcache(QString name);
    ~Scrollcache() override;

    void setPlotID(quint64 plotID) override;

public slots:
    void slot_reset(qulonglong plotID) override;
    void slot_resetFinished(qulonglong plotID) override;
    void slot_getData(s_viewerparams params, qulonglong plotID) override;
    void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                              const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                              const boost::posix_time::ptime& startTime, const boost::posix_time::ptime& endTime,
                              const FileMontagesMap& patientMontages, qulonglong plotID) override;
    void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                       const std::vector<ElecType>& channelTypes, qulonglong plotID) override;
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString()) override;
    void slot_sendUpdateFileEndTime(const boost::posix_time::ptime& endTime) override;

private:
    struct ChannelState
    {
        int64_t firstValid = 0;
        int64_t lastValid = 0;
        int64_t writeIndex = 0;
        int64_t viewIndex = 0;
        boost::posix_time::ptime viewTime{boost::posix_time::not_a_date_time};
        boost::posix_time::ptime beforeTime{boost::posix_time::not_a_date_time};
        boost::posix_time::ptime afterTime{boost::posix_time::not_a_date_time};
    };

    void startBuffering();
    // slot_getData after the checks.
    void getData(const s_viewerparams& params, int factor);
    // Steps of a data request r; c is the request served before it.
    void dataRequest(s_viewerparams r, const s_viewerparams& c, int factor);
    void reload(const s_viewerparams& r, const s_viewerparams& c, int factor);
    void move(s_viewerparams r, const s_viewerparams& c, int factor);
    void zoom(s_viewerparams r, const s_viewerparams& c, int factor);

    void resetState();
    void carryOutReset();
    // Samples per channel store for a view of n: the store seconds, or more, up to the read-ahead
    // seconds, so that a view either side of the view fits and a page turned either way is
    // answered from the store once the prefetch has filled it.
    int storeLengthFor(int n) const;
    // Times and sample counts on the provider's grid (the nearest sample to a time, counted from
    // the recording start at the exact rate), so that what the store serves for a time is what a
    // fresh read of it gives; without a rate or start, relative durations at the rounded rate.
    bool onGrid(const boost::posix_time::ptime& t) const;
    boost::posix_time::ptime moved(const boost::posix_time::ptime& t, int64_t samples) const;
    int64_t samplesBetween(const boost::posix_time::ptime& from, const boost::posix_time::ptime& to) const;
    void layout(int viewSamples, const boost::posix_time::ptime& viewTime);
    void shift(int64_t a, int factor);
    // Serves the view through slot_sendData with the from-store flag.
    void serveThroughSendData();
    // Copies the view into the output block and sends it; false when a store cannot supply it.
    bool serveFromStore();
    bool copyIntoStores(const ublas_matrix_fc& data, int64_t writeIndex);
    // After a failure of its own: the marker back, the waiting request dropped, no prefetch.
    void recoverAfterFailure();
    void giveBackMarker();
    bool rangeContains(const std::vector<ChannelState>& states, int64_t index) const;

    static bool readFactor(const QString& text, int& factor);
    static int64_t toModuleSamples(int64_t recordingSamples, int factor);
    boost::posix_time::time_duration samplesToDuration(int64_t samples) const;
    int64_t durationToSamples(const boost::posix_time::time_duration& d) const;
    int factorOf(const s_viewerparams& p) const;

    QSemaphore m_inFlight{1};
    quint64 m_plotID = ~quint64(0);
    int m_blockRows = 0;
    int m_channelCount = 0;
    std::vector<std::vector<float>> m_stores;
    ublas_matrix_fc m_output;
    s_viewerparams m_currentRequest;
    s_viewerparams m_lastRequest;
    s_viewerparams m_prefetchRequest;
    int m_servedLength = 0;
    int m_targetLength = 0;
    std::vector<ElecType> m_channelTypes;
    s_channelSetup m_channelSetup;
    double m_fs = 256.0;
    Rational::Rational<int> m_secondsPerSample{0, 1};
    bool m_errorStop = false;
    std::optional<s_viewerparams> m_waiting;
    int m_storeSeconds = 30;
    static constexpr int kReadAheadSeconds = 60;
    int m_viewLength = 0;
    std::vector<ChannelState> m_states;
    std::vector<ChannelState> m_prefetchStates;
    int m_storeLength = 0;
    bool m_fromStore = false;
    bool m_directionForward = false;
    bool m_backwardDone = false;
    bool m_forwardDone = false;
    bool m_ownPrefetch = false;
    bool m_storeReady = true;
    bool m_viewRequestActive = true;
    boost::posix_time::ptime m_recordingStart{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_recordingEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime m_updatedEnd{boost::posix_time::not_a_date_time};
    bool m_montageChanged = false;
    bool m_optionsChanged = false;
    bool m_fresh = true;
    bool m_resetPending = false;
};
