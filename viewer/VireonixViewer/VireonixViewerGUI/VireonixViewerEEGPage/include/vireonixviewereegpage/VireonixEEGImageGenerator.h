#pragma once

// Off-screen pictures of a marker's EEG for reports: a never shown copy of the EEG page with a
// hidden 1000 x 175 container (plot, legend, time line) and a chain of its own to the provider
// under plot id 2. For a series it requests one page after the other, draws each into the
// container, grabs it and delivers all pictures at once through sig_eegImageSeriesResult.

#include <vireonixviewereegpage/EEGImageSeries.h>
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

    // A series asked for while one runs, started once the running one is delivered.
    struct PendingSeries
    {
        s_marker marker;
        double before, after, length;
        QString filter, montage;
    };
    std::vector<PendingSeries> waiting;
    // The chain is wired; until then the last request and a reset are held back.
    bool chainReady = false;
    bool heldRequest = false;
    bool heldReset = false;
};
