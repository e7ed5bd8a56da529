#pragma once

// The base of every module of a viewer EEG data chain (buffer, filter, down-sampler), held once
// in this shared library so that the viewer and every module library share one declaration
// and one meta-object: the chain connects modules by member pointers to these signals and
// virtual slots.
//
// Protocol: requests (sig_getData, sig_reset) go upstream towards the provider, answers
// (sig_sendInitialData, sig_sendData, sig_sendError, sig_resetFinished,
// sig_sendUpdateFileEndTime) downstream towards the consumer. Every slot with a plot id ignores
// other ids; errors below 800 stop a module until the next initial request; 800 and above are
// notices.

#include <dataobjectsbase/api.h>

#include <montagecommon/MontageRecords.h>
#include <viewerrecords/ViewerParams.h>

#include <QObject>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

// Montage name to whether an artefact-separation module can apply it.
typedef std::map<QString, bool> viewerapplyableMontages;

class DATAOBJECTSBASE_API DataObjectsBase : public QObject
{
    Q_OBJECT

public:
    // Error codes of the system's modules (sig_sendError; below 800 they stop the chain).
    static constexpr int ErrorFilter = 200;
    static constexpr int ErrorFilterApply = 202;
    static constexpr int ErrorBuffer = 220;
    static constexpr int ErrorDownSampling = 240;
    static constexpr int NoticeThreshold = 800;

    // The module name of the chain configuration is not used.
    explicit DataObjectsBase(QString name);
    ~DataObjectsBase() override;

    // Only for an artefact-separation module; 0 here.
    virtual int startUp(const void* mainInitAlgHandle, std::vector<QString> standardElectrodes);
    virtual void setInitDSObj(const void* initDSHandle);
    virtual void setApplyableMontages(viewerapplyableMontages applyablemontages);
    virtual void updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);
    // The consumer this module serves; called once, right after creation.
    virtual void setPlotID(quint64 plotID) = 0;
    virtual void setResetActive(bool active);
    virtual bool isResetActive();

signals:
    void sig_reset(qulonglong plotID);
    void sig_resetFinished(qulonglong plotID);
    void sig_getData(s_viewerparams params, qulonglong plotID);
    void sig_sendData(ublas_matrix_fc data, s_channelSetup channelSetup, std::vector<ElecType> channelTypes,
                      qulonglong plotID);
    void sig_sendInitialData(ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup channelSetup,
                             std::vector<ElecType> channelTypes, boost::posix_time::ptime startTime,
                             boost::posix_time::ptime endTime, FileMontagesMap patientMontages,
                             qulonglong plotID);
    void sig_sendUpdateFileEndTime(boost::posix_time::ptime endTime);
    void sig_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString());

public slots:
    virtual void slot_reset(qulonglong plotID) = 0;
    virtual void slot_resetFinished(qulonglong plotID) = 0;
    virtual void slot_getData(s_viewerparams params, qulonglong plotID) = 0;
    virtual void slot_sendInitialData(const ublas_matrix_fc& data, const Rational::Rational<int>& sps,
                                      const s_channelSetup& channelSetup, const std::vector<ElecType>& channelTypes,
                                      const boost::posix_time::ptime& startTime,
                                      const boost::posix_time::ptime& endTime,
                                      const FileMontagesMap& patientMontages, qulonglong plotID) = 0;
    virtual void slot_sendData(const ublas_matrix_fc& data, const s_channelSetup& channelSetup,
                               const std::vector<ElecType>& channelTypes, qulonglong plotID) = 0;
    virtual void slot_sendError(int errorVal, qulonglong plotID, QString errorMsg = QString()) = 0;
    virtual void slot_sendUpdateFileEndTime(const boost::posix_time::ptime& endTime) = 0;

protected:
    bool m_resetActive = false;
};

// The entry points every module library exports.
typedef DataObjectsBase* (*CreateViewerModuleFunction)(QString name);
typedef void (*DestroyViewerModuleFunction)(DataObjectsBase* module);

// Defines create_viewermodule and destroy_viewermodule for module class T.
#define VIEWERMODULE_ENTRY_POINTS(T)                                                                \
    VIEWERMODULE_EXPORT DataObjectsBase* create_viewermodule(QString name)                         \
    {                                                                                              \
        try {                                                                                      \
            return new T(std::move(name));                                                         \
        } catch (...) {                                                                            \
            return nullptr;                                                                        \
        }                                                                                          \
    }                                                                                              \
    VIEWERMODULE_EXPORT void destroy_viewermodule(DataObjectsBase* module) { delete module; }
