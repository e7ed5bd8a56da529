#pragma once

// The chains of viewer modules between the EEG viewer provider and a consumer (the EEG page or
// its image generator). A chain object is a QThread running its default event loop; the consumer
// moves the object into its own thread and connects started() to slot_checkConnectionFile(),
// which reads the chain file from the Resources folder, loads each module library by plain name
// from the program folder, creates the modules in the chain's thread and wires provider,
// modules and consumer. Every walk over the modules runs in name order; the first Module of
// the file is the head, the one connected to the provider.

#include <dataobjectsbase/DataObjectsBase.h>
#include <montagecommon/MontageReader.h>

#include <QDateTime>
#include <QLibrary>
#include <QMetaType>
#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <vector>

Q_DECLARE_METATYPE(viewerapplyableMontages)

// One module of the chain file.
struct s_moduleEntry
{
    QString name;
    QString library;
    QLibrary* libraryHandle = nullptr; // owned
    CreateViewerModuleFunction create = nullptr;
    DestroyViewerModuleFunction destroy = nullptr;
    DataObjectsBase* module = nullptr;
    QString connectedWith; // "Viewer" or a module name
    bool isFirst = false;
};

// Module name to row, ordered by case-sensitive comparison of the names.
typedef std::map<QString, s_moduleEntry> viewerModuleTable;

// Registers "viewerapplyableMontages" and "viewerMontageMap" with the viewer's record types.
void registerDataObjectChainMetaTypes();

// What the two chain classes share; only they derive from it.
class DataObjectChain : public QThread
{
    Q_OBJECT

public:
    ~DataObjectChain() override;

    // 0 success, -1 failure (logged).
    int checkConnectionFile();
    // 0 when every connection was made, else -1.
    int connectDataObjects();
    // Destroys the modules, unloads the libraries, empties the table.
    void exitModules();

    // Seen from the chain's thread; empty once the thread has ended.
    const viewerModuleTable& moduleTable() const { return modules; }

    // Whether the built chain holds a module that can redraw the recorded channels in another
    // montage (a montage or artefact-separation module). Without one the consumer is given the
    // recorded channels whatever montage it asks for. Answered from any thread once
    // sig_initializingFinished has been emitted; false before.
    bool appliesMontages() const { return m_appliesMontages.load(); }

    // The folder of the chain file and schema; resolveApplicationPath("/Resources/") unless
    // changed before the thread starts (tests use chain files of their own).
    void setConfigurationFolder(const QString& folder) { m_folder = folder; }
    QString configurationFolder() const { return m_folder; }

    // The maximum recording length handed to the provider: from `now` to the same local time
    // 60 calendar months later (a day past the target month's end, or the last day of a
    // month, becomes the target month's last day).
    static boost::posix_time::time_duration recordingLimitFrom(const QDateTime& now);

signals:
    void sig_initializingFinished(quint64 id);
    void sig_sendError(int errorVal, quint64 plotID, QString errorMsg);

public slots:
    void slot_checkConnectionFile();

protected:
    enum class Kind { EEGPage, ImageGenerator };
    DataObjectChain(Kind kind, QObject* consumer, quint64 plotID);

    // The event loop; once it ends, the modules (created in this thread) are destroyed here too.
    void run() override;

    // Sets the provider's maximum recording length; keeps it when the local time is unknown.
    void setProviderRecordingLimit();
    QString prefix() const;
    bool isPage() const { return m_kind == Kind::EEGPage; }

    viewerModuleTable modules;
    QObject* consumer = nullptr;
    quint64 plotID = 0;
    const void* mainInitAlgHandle = nullptr;
    const void* initDSHandle = nullptr;
    viewerapplyableMontages applyableMontages;
    std::vector<QString> standardElectrodes;

private:
    int loadModule(const QString& name, const QString& library, const QString& connectedWith);
    int handOverToPurgeline();

    Kind m_kind;
    QString m_folder;
    std::atomic<bool> m_appliesMontages{false};
};

// The chain of the EEG page ("VireonixDataObjectsConfig.xml", validated against
// "VireonixDataObjectsConfig.xsd"). Sets the provider's maximum recording length when created.
class VireonixEEGPlotDataObject : public DataObjectChain
{
    Q_OBJECT

public:
    VireonixEEGPlotDataObject(QObject* consumer, quint64 plotID);
    ~VireonixEEGPlotDataObject() override;

public slots:
    void slot_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS);
};

// The chain of the EEG image generator ("EEGImageGeneratorDataObjectsConfig.xml", not
// validated). Its owner sets the handles and the electrodes before starting the thread.
class EEGImageGeneratorDataObject : public DataObjectChain
{
    Q_OBJECT

public:
    EEGImageGeneratorDataObject(QObject* consumer, quint64 plotID);
    ~EEGImageGeneratorDataObject() override;

    void setMainInitAlgHandle(const void* handle) { mainInitAlgHandle = handle; }
    void setInitDSHandle(const void* handle) { initDSHandle = handle; }
    void setStandardElectrodes(const std::vector<QString>& electrodes) { standardElectrodes = electrodes; }
    // In the chain's thread (invoked queued): replaces the map and hands a copy to every
    // artefact-separation module.
    void setApplyableMontages(viewerapplyableMontages map);
};
