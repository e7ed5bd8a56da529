#pragma once

// The EEG page of the review screen: finds the plot, legend, time line and navigation controls
// the form created, runs the provider in its "DataProvider" thread and the page's chain in its
// own, keeps one page request in flight (later ones wait and are coalesced) and relays errors.

#include <vireonixviewereegpage/EEGPageRequests.h>
#include <viewerrecords/EEGImageSeries.h>
#include <vireonixviewereegpage/VireonixEEGImageGenerator.h>
#include <vireonixviewerdataobjects/DataObjectChain.h>

#include <montagecommon/MontageReader.h>
#include <montage/MontageDerivation.h>

#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewereegwidget/VireonixEEGPlotLegend.h>

#include <markerrecords/MarkerRecords.h>
#include <viewerrecords/ViewerParams.h>

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class DBMarkersWatcher;
class DBPatientsWatcher;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;
class QToolButton;

class VireonixEEGPlotWidget : public QWidget
{
    Q_OBJECT

public:
    typedef VireonixEEGImageGenerator::RecordingPeriods RecordingPeriods;

    explicit VireonixEEGPlotWidget(QWidget* parent = nullptr);
    ~VireonixEEGPlotWidget() override;

    bool init(DBMarkersWatcher* watcher);
    void setPatientAndDatabase(DBConnectionArgs args, int patient);
    bool initSession();
    void openFiles(QStringList list);
    void resetSession();

    // Navigation.
    void stepForward();
    void stepBackward();
    void moveToBegin();
    void moveToEnd();
    void moveToTime(boost::posix_time::ptime position);
    void highlightMarkerAt(QString timeText);
    void jumpToMarkerTime(QString timePoint);
    void updateScreenCalibration();
    int pageMoveSeconds() const;
    void moveBySeconds(double seconds);
    void stopAutoScroll();
    void setAutoScrollEnabled(bool enable);
    void applyTimeBox();

    // The page's sample count: visible seconds times samples per second, rounded.
    int pageSampleCount() const;

    quint64 plotID = 0;
    DBConnectionArgs dbConnectionArgs;
    int patientID = -1;
    DBMarkersWatcher* markersWatcher = nullptr;
    DBPatientsWatcher* patientsWatcher = nullptr;
    VireonixEEGPlot* eegPlot = nullptr;
    VireonixEEGPlotTimeLine* eegPlotTimeLine = nullptr;
    VireonixEEGPlotLegend* eegPlotLegend = nullptr;
    VireonixEEGImageGenerator* eegImageGenerator = nullptr;
    VireonixEEGPlotDataObject* dataObject = nullptr;
    // The montages of the database.
    MontageReader montageReader;
    QThread* providerThread = nullptr;
    // The folder of the page's chain file; empty: the installed Resources folder. Set before init.
    QString chainFolder;
    // The page's chain draws the montages itself (known once it is built); without that the page
    // derives the chosen montage from the recorded channels of every block.
    bool chainAppliesMontages = false;
    // The derivation of the montage in effect, for the recorded channels it was made from.
    QString derivedMontageName;
    std::vector<QString> derivedMontageRecorded;
    s_derivedMontage derivedMontage;
    s_viewerparams requestParams;
    viewerRequestQueue requestQueue;
    QStringList files;
    s_channelSetup channelSetup;
    Rational::Rational<int> samplingRate{0, 1};
    double samplesPerSecond = 0.0;
    boost::posix_time::ptime recordingBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEnd{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime displayedBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime displayedEnd{boost::posix_time::not_a_date_time};
    RecordingPeriods recordingPeriods;
    viewerapplyableMontages applyableMontages;
    std::vector<QString> standardElectrodes;
    const void* mainInitAlgHandle = nullptr;
    const void* initDSHandle = nullptr;
    QString markerToHighlight;
    bool isFirstInit = true;
    bool isRequestActive = false;
    bool isResetPending = false;
    bool isDataInitialized = false;
    bool isImageGeneratorInitialized = false;
    bool isImageGeneratorResetFinished = true;
    bool hasShownFirstPage = false;
    bool isUserMove = false;
    bool isSelectFromPlot = false;
    QComboBox* xAxisResolutionDropDown = nullptr;
    QComboBox* yAxisResolutionDropDown = nullptr;
    QLineEdit* timeBox = nullptr;
    QDateTimeEdit* timeBoxHelper = nullptr;
    QComboBox* montageComboBox = nullptr;
    QComboBox* filterHighPass = nullptr;
    QComboBox* filterLowPass = nullptr;
    QToolButton* notchFilterCheckBox = nullptr;
    QPushButton* leftBtn = nullptr;
    QPushButton* rightBtn = nullptr;
    QPushButton* autoScrollBtn = nullptr;
    QPushButton* autoScrollFastBtn = nullptr;
    QPushButton* defaultZoomBtn = nullptr;
    QPushButton* zoomBtn = nullptr;
    QPushButton* measureBtn = nullptr;
    bool autoScrollActive = false;
    QColor buttonColour;
    QTimer* autoScrollTimer = nullptr;

// Signals and slots are declared in the order of the page's meta-object.
signals:
    void sig_resetFinished(qulonglong plotID);
    void sig_sendClarivoInformation(std::vector<QString> standardElectrodes, const void* mainInitAlgHandle);
    void sig_sendInitDSObj(const void* initDSHandle);
    void sig_EEGPlotInitialized();
    void sig_updatePatEndTime(boost::posix_time::ptime endTime);
    void sig_sendGUIError();
    void sig_eegImageSeriesResult(s_EEGImageSeries eegImageSeries);
    void sig_updateEEGSelection(boost::posix_time::ptime eegSelBeginTime, boost::posix_time::ptime eegSelEndTime);
    void sig_sendInitializingStatus(QString status);
    void sig_updateRightSideWigets();
    void sig_getData(s_viewerparams params, qulonglong plotID);
    void sig_reset(qulonglong plotID);
    void sig_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);
    void sig_getUpdatedFileEndTime();
    void sig_updatePlotMarkers();
    void sig_sendError(int errorVal, QString strID, QString errorMsg = QString());
    void sig_patientMarkers(viewerMarkerVector patientMarkers, QString currentDataFormat);
    void sig_updateCompleterListInPlot(QStringList autoCompleterList);
    void sig_onMontageChange(QString montageName);
    void sig_updateResizeSpectrogramWidget(boost::posix_time::ptime selBeginTime, boost::posix_time::ptime selEndTime);
    // For the review page's trend plots; the page itself never emits it.
    void sig_updateTrendingSelectionForFirstData(boost::posix_time::ptime selBeginTime,
                                                 boost::posix_time::ptime selEndTime);
    void sig_selectMarker(int markerID);
    void sig_isRequestActive(bool _isRequestActive);

public slots:
    void slot_ratingFilterChanged();
    void slot_generateEEGImageSeries(s_marker marker, double secondsBeforeMarker, double secondsAfterMarker,
                                     double secondsImageLength);
    void slot_EEGImageGeneratorInitialized();
    void slot_EEGImageGeneratorResetFinished(qulonglong plotID);
    void slot_resetFinished(qulonglong plotID);
    void slot_initializingFinished(quint64 id);
    void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg);
    // The same with an empty message.
    void slot_sendError(int errorVal, qulonglong plotID);
    void slot_getData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      qulonglong plotID);
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                              std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                              boost::posix_time::ptime endTime, FileMontagesMap patientMontages, qulonglong plotID);
    void slot_sendUpdateFileEndTime(boost::posix_time::ptime endTime);
    void slot_getClarivoInformation(std::vector<QString> standardElectrodes, const void* mainInitAlgHandle);
    void slot_sendInitDSObj(const void* initDSHandle);
    void slot_sendApplyableMontages(viewerapplyableMontages applyablemontages);
    void slot_vaziVOZInitialized();
    void slot_movePlotInTime(double deltaSeconds);
    void slot_updateEEGPlotPosition(boost::posix_time::ptime position);
    void slot_zoomOneStepIn();
    void slot_zoomOneStepOut();
    void slot_escPressed();
    void slot_resetZoomBtnPressed();

private slots:
    void slot_timeBoxEdited();
    void slot_xResolutionChanged(int index);
    void slot_yResolutionChanged(int index);
    void slot_notchFilterStateChanged(bool checked);
    void slot_montageIndexChanged(int index);
    void slot_filterHighPassIndexChanged(int index);
    void slot_filterLowPassIndexChanged(int index);

    // Public: the main window's Left and Right keys and the tests press the buttons.
public slots:
    void slot_leftBtnPressed();
    void slot_rightBtnPressed();
    void slot_autoScrollBtnPressed();
    void slot_autoScrollFastBtnPressed();
    void slot_moveAutoscrollPage();

private slots:
    void slot_sendSelectMarker(int markerID);

public slots:
    void slot_zoomBtnPressed();
    void slot_measureBtnPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool initDataPipeLine();
    bool makeConnections();
    void requestPage();
    void sendRequest(s_viewerparams request);
    // The first step for every answer: false when a queued request was sent instead.
    bool takeAnswer();
    void setRequestActive(bool active);
    // The first show of a plot that was hidden when the first page was asked for: the same page
    // again when the real width holds another sample count.
    void requestAtShownWidth();
    void loadRecordingPeriods();
    bool initNavigationArea();
    void setInitialControlState();
    // The montage box holds the recorded channels first, then the database's montages.
    void fillMontageBox();
    // The montage of a recording's first page: "Bipolar" where the database holds it, else the
    // recorded channels.
    QString firstPageMontage() const;
    // Turns a block of recorded channels into the channels of the montage in effect; false (logged)
    // when the montage does not fit the recording.
    bool deriveMontageChannels(ublas_matrix_fc& data, s_channelSetup& setup);
    void setFilterPart(int part, const QString& text);
    void stopRunningAutoScroll();
    void showTimeBoxAt(boost::posix_time::ptime middle);
    double visibleSeconds() const;

    bool ownsProviderThread = false;
    bool isPlotShowPending = false;
};
