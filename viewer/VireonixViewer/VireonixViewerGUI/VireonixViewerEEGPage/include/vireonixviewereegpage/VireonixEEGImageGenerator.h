#pragma once

// Off-screen pictures of a marker's EEG for reports: a never shown copy of the EEG page with a
// hidden 1000 x 175 container (plot, legend, time line) and a chain of its own to the provider
// under plot id 2. For a series it requests one page after the other, draws each into the
// container, grabs it and delivers all pictures at once through sig_eegImageSeriesResult.
// Series wait in a queue until the generator has shown its own first page and no request of
// its own is in flight; a series that cannot be served is answered with sig_sendError
// (ImageSeriesNotGenerated) and the queue goes on.

#include <viewerrecords/EEGImageSeries.h>
#include <vireonixviewereegpage/EEGImageGeneratorForm.h>
#include <vireonixviewerdataobjects/DataObjectChain.h>

#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/ViewerParams.h>

#include <QStringList>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <utility>
#include <vector>

class DBMarkersWatcher;
class DBPatientsWatcher;
// The form's pointers (eegPlot, eegPlotLegend, eegPlotTimeLine, ...) refer to the children of
// the hidden container.
class VireonixEEGImageGenerator : public QWidget, public Ui::EEGImageGeneratorWidget
{
    Q_OBJECT

public:
    typedef std::vector<std::pair<boost::posix_time::ptime, boost::posix_time::ptime>> RecordingPeriods;

    // The error value of sig_sendError for a series that is refused or given up; its text says why.
    static constexpr int ImageSeriesNotGenerated = 910;
    // The most pictures one series may hold.
    static constexpr int MaximumImagesPerSeries = 100;

    VireonixEEGImageGenerator(QWidget* parent, quint64 plotID);
    ~VireonixEEGImageGenerator() override;

    bool init();
    void setPatientAndDatabase(DBConnectionArgs args, int patient);
    void setApplyableMontages(viewerapplyableMontages montages);
    void setRecordingPeriods(const RecordingPeriods& periods);
    bool initSession(DBMarkersWatcher* markersWatcher);
    void openFiles(QStringList files);
    void resetSession();
    void generateImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                             double secondsImageLength, QString filterSettings, QString montageName);

    // The display texts of a filter item (the Data model's mappings).
    static QString notchText(const QString& item);
    static QString highPassText(const QString& item);
    static QString lowPassText(const QString& item);
    // The montage text of a series: "Recorded" for the recorded channels ("NONE").
    static QString montageText(const QString& montageName);

    quint64 plotID;
    DBConnectionArgs dbConnectionArgs;
    int patientID = -1;
    DBPatientsWatcher* patientsWatcher = nullptr;
    bool isInitializedReported = false;
    const void* mainInitAlgHandle = nullptr;
    const void* initDSHandle = nullptr;
    std::vector<QString> standardElectrodes;
    viewerapplyableMontages applyableMontages;
    RecordingPeriods recordingPeriods;
    EEGImageGeneratorDataObject* dataObject = nullptr;
    s_viewerparams requestParams;
    QStringList files;
    bool isRequestActive = false;
    bool isResetPending = false;
    QWidget* container = nullptr;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    std::vector<QString> channelLabels;
    std::vector<ElecType> channelTypes;
    s_channelSetup channelSetup;
    double samplesPerSecond = 0.0;
    Rational::Rational<int> samplingRate{0, 1};
    int imageCounter = 0;
    int imageCount = 0;
    bool isGenerating = false;
    double imageSeconds = 0.0;
    s_EEGImageSeries currentSeries;
    // The chain can draw another montage than the recorded one (known once the chain is built).
    bool chainAppliesMontages = false;
    // An error below 800 stopped the chain's modules; they serve again after the next initial data.
    bool isDataPathStopped = false;

signals:
    void sig_getData(s_viewerparams params, qulonglong plotID);
    void sig_reset(qulonglong plotID);
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_EEGImageGeneratorInitialized();
    void sig_resetFinished(qulonglong plotID);
    void sig_sendGUIError();
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());

public slots:
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString());
    void slot_resetFinished(qulonglong plotID);
    void slot_getData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      qulonglong plotID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, qulonglong plotID);
    void slot_vaziVOZInitialized();

private slots:
    void slot_chainInitialized();

private:
    void emitReset();
    bool initDataPipeLine();
    void capturePage();
    void sendRequest();
    double timeLineSeconds() const;
    // The montage requested for a name asked for: the recorded channels unless the chain can draw it.
    QString montageServed(const QString& montageName) const;

    // A series asked for, waiting until the generator is ready for it.
    struct PendingSeries
    {
        s_marker marker;
        double before, after, length;
        QString filter, montage;
    };
    std::vector<PendingSeries> waiting;
    // Ready for a series: own first page shown, nothing in flight, no series running, no reset.
    bool isReadyForSeries() const;
    // Starts waiting series in order; those that cannot be served are refused.
    void startNextSeries();
    bool startSeries(const PendingSeries& series);
    void fitPlotToScale(double seconds);
    void refuseSeries(int markerID, const QString& reason);
    // Ends the running series without a result, and refuses the waiting ones too when
    // `withWaiting` is set.
    void abandonSeries(const QString& reason, bool withWaiting);
    // The chain is wired; until then the last request and a reset are held back.
    bool chainReady = false;
    bool heldRequest = false;
    bool heldReset = false;
};
