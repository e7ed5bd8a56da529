/*
 * Carries one patient with its results, and the shared montages, marker types and settings, from a
 * reader of one layout to a writer of another as plain structs in memory. A patient is the root of
 * a tree: its result holds sessions by plug-in name, and a session holds its markers, result
 * blocks and metadata, linked by unique_ptr so that destroying the patient frees the tree. Readers
 * and writers pass base references, so columns of a later layout are reached only by casting down
 * to the dynamic type. Source keys do not hold in the target; s_PatientIdMaps translates those of
 * montages and marker types.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// In-memory images of database rows for a migration between layouts. Records of a later layout
// derive from those of the layout before; a record's layout is its dynamic type (test it with
// dynamic_cast). Containers and arguments always hold the 2.0 base types. Texts keep the form
// the database holds them in; a record owns everything below it.

struct s_Vireonix_EEGImage_2_0 {
    int eegImageInfoID = 0;
    int orderIdx = 0;
    QByteArray image;
};

struct s_Vireonix_EEGImageInfo_2_0 {
    int markerID = -1;
    int eegImageInfoID = -1; // -1: the marker has no stored images
    QString filterNotch;
    QString filterHP;
    QString filterLP;
    QString montageName;
    QString xEEGResolution;
    QString yEEGResolution;
    std::vector<std::unique_ptr<s_Vireonix_EEGImage_2_0>> eegImages;
    QByteArray spectrogramImage;
};

// Times are numbers here but texts in s_Vireonix_markers_2_0, so the two cannot be compared or
// copied across without a conversion.
struct s_Vireonix_ACNSMarker_2_0 {
    int sessionWorkUpID = 0;
    int textmarkerID = 0;
    double beginTime = 0.0;
    double endTime = 0.0;
    int ACNSMT2 = 0;
};

// One row shape serves the freqtrend, aEEG and sleep block tables; the row does not say which,
// only the vector holding it does.
struct s_Vireonix_resultBlock_2_0 {
    int sessionWorkUpID = 0;
    int timeIdx = 0;
    QByteArray result;
};

// Later layouts derive from this record and are held and destroyed through pointers to this base,
// which needs the virtual destructor. Copying is deleted because copying through the base would
// slice off the sleep stage texts of a 2.2 marker; the default constructor must then be declared
// explicitly.
struct s_Vireonix_markers_2_0 {
    s_Vireonix_markers_2_0() = default;
    virtual ~s_Vireonix_markers_2_0() = default;
    s_Vireonix_markers_2_0(const s_Vireonix_markers_2_0&) = delete;
    s_Vireonix_markers_2_0& operator=(const s_Vireonix_markers_2_0&) = delete;

    int markerid = -1;
    int markertypeid = -1;
    QString markerTypeName;
    // A key of the database the marker was read from; it means nothing in the target until it is
    // looked up in s_PatientIdMaps::montageIdMap. The same goes for markertypeid and
    // markerTypeIdMap.
    int montageid = -1;
    QString montageName;
    int sessionWorkUpID = -1;
    QString beginTime;
    QString endTime;
    QString comment;
    int visible = 1;
    int deleted = 0;
    int isFromFile = 0;
    QString channelInfo;
    QString creationTimeStamp;
    int rating = 0;
    double selectionTimeDuration = 0.0;
    // Present from construction, so a marker without images has an empty record with
    // eegImageInfoID -1, not a null pointer. Test the id to learn whether there are images.
    std::unique_ptr<s_Vireonix_EEGImageInfo_2_0> images = std::make_unique<s_Vireonix_EEGImageInfo_2_0>();
};

struct s_Vireonix_timeSeriesMetaData_2_0 {
    s_Vireonix_timeSeriesMetaData_2_0() = default;
    virtual ~s_Vireonix_timeSeriesMetaData_2_0() = default;
    s_Vireonix_timeSeriesMetaData_2_0(const s_Vireonix_timeSeriesMetaData_2_0&) = delete;
    s_Vireonix_timeSeriesMetaData_2_0& operator=(const s_Vireonix_timeSeriesMetaData_2_0&) = delete;

    int sessionWorkUpID = 0;
    int lastRecordIndex = 0;
    QString startTime;
    QString channelLabels;
    double samplingRate = 0.0;
    double scaling = 0.0;
    double timeSeriesOffset = 0.0; // column "offset" in layout 2.0
    int samplesPerRecord = 0;
    QString storageDataType;
    int rowMajor = 0;
    int timeIsHorizontal = 0;
    QString appSpecificInfo;
};

struct s_Vireonix_SessionsWorkedUp_2_0 {
    s_Vireonix_SessionsWorkedUp_2_0() = default;
    virtual ~s_Vireonix_SessionsWorkedUp_2_0() = default;
    s_Vireonix_SessionsWorkedUp_2_0(const s_Vireonix_SessionsWorkedUp_2_0&) = delete;
    s_Vireonix_SessionsWorkedUp_2_0& operator=(const s_Vireonix_SessionsWorkedUp_2_0&) = delete;

    int sessionWorkUpID = 0;
    int patientID = 0;
    QString pluginName;
    QString processedBegin;
    QString processedEnd;
    int isCalculating = 0;
    QString stillAliveTimeStamp;
    QString lastResultTimeStamp;
    QString referenceElectrode;
    QString pluginInfoVersionID;
    QString patientIDString;
    QString parameterBlocks;
    // An ordered map holds one record per key and is walked by ascending key; emplacing a second
    // record under a held key leaves the first in place.
    std::map<int, std::unique_ptr<s_Vireonix_markers_2_0>> markers;
    std::map<int, std::unique_ptr<s_Vireonix_ACNSMarker_2_0>> acnsMarkers;
    std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>> freqtrendBlocks;
    std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>> aeegBlocks;
    std::vector<std::unique_ptr<s_Vireonix_timeSeriesMetaData_2_0>> timeSeriesMetaData;
};

struct s_Vireonix_Result_2_0 {
    s_Vireonix_Result_2_0() = default;
    virtual ~s_Vireonix_Result_2_0() = default;
    s_Vireonix_Result_2_0(const s_Vireonix_Result_2_0&) = delete;
    s_Vireonix_Result_2_0& operator=(const s_Vireonix_Result_2_0&) = delete;

    QString patientIDString;
    // The key must equal the session's pluginName, since heldSession looks sessions up by it. Only
    // one session per plug-in name fits. The walk follows QString order, so "CorvaneVireonix"
    // comes before "Somnograph", and that before "VireonixPlugin".
    std::map<QString, std::unique_ptr<s_Vireonix_SessionsWorkedUp_2_0>> sessions; // by plug-in name
};

struct s_Vireonix_fileassociation_2_0 {
    s_Vireonix_fileassociation_2_0() = default;
    virtual ~s_Vireonix_fileassociation_2_0() = default;
    s_Vireonix_fileassociation_2_0(const s_Vireonix_fileassociation_2_0&) = delete;
    s_Vireonix_fileassociation_2_0& operator=(const s_Vireonix_fileassociation_2_0&) = delete;

    int fileassocid = 0;
    int patientID = 0;
    QString filepath; // absolute form of the stored path
    QString startTime;
    QString modality;
    QString samplingRate; // the stored text
    int numberOfSamples = 0;
    QString channelLabels;
    QString channelTypes;
    QString referenceLabels;
    int cacheState = 0;
    int isManuallyImported = 0;
    QString importHostName;
    int calculationState = 0;
    int numberHTTPPackages = 0;
};

struct s_Vireonix_implant_2_0 {
    int implantID = 0; // the target's key, filled by the writer
    QString implantIDHalden;
    QString startTimeOfFileLastReceived;
    QString usedUntilDateTime;
    int implantLocation = 0;
    int implantOrientation = 0;
};

// The writer finds or creates a physician by name and hands back the target's key, so the name is
// what links the two databases, not the id read from the source.
struct s_Vireonix_treatingPhysician_2_0 {
    int treatingPhysicianID = 0;
    QString treatingPhysicianName;
};

struct s_Vireonix_Report_2_0 {
    int patientID = -1; // -1: no report row was read
    QString referencePeriodBegin;
    QString referencePeriodEnd;
    QString currentPeriodBegin;
    QString currentPeriodEnd;
    QString reportedBy;
    QString indicationForTesting;
    QString summaryOfFinding;
    QString diagnosticSignificance;
    QString clinicalComments;
};

struct s_Vireonix_systemreportfile_2_0 {
    int patientID = 0;
    QString filepath; // stored path unchanged
    QString downloadTime;
    int cacheState = 0;
    int numberHTTPPackages = 0;
};

struct s_Vireonix_Patient_2_0 {
    s_Vireonix_Patient_2_0() = default;
    virtual ~s_Vireonix_Patient_2_0() = default;
    s_Vireonix_Patient_2_0(const s_Vireonix_Patient_2_0&) = delete;
    s_Vireonix_Patient_2_0& operator=(const s_Vireonix_Patient_2_0&) = delete;

    int patientID = -1;
    QString GUID;
    // Created with the patient, like treatingPhysician, result and report, so a fresh record can
    // be filled without allocating these first. A non-null pointer therefore does not show that a
    // row was read.
    std::unique_ptr<s_Vireonix_implant_2_0> implant = std::make_unique<s_Vireonix_implant_2_0>();
    std::unique_ptr<s_Vireonix_treatingPhysician_2_0> treatingPhysician =
        std::make_unique<s_Vireonix_treatingPhysician_2_0>();
    QString patientLabel;
    QString firstName;
    QString lastName;
    QString birthDate;
    int sex = -1;
    QString recordingStartDate;
    int connectionState = -1;
    int patientErrorState = -1;
    QString comment;
    QString updateTimeStamp;
    int isFinished = -1;
    std::vector<std::unique_ptr<s_Vireonix_fileassociation_2_0>> fileAssociations;
    std::unique_ptr<s_Vireonix_Result_2_0> result = std::make_unique<s_Vireonix_Result_2_0>();
    std::unique_ptr<s_Vireonix_Report_2_0> report = std::make_unique<s_Vireonix_Report_2_0>();
    std::vector<std::unique_ptr<s_Vireonix_systemreportfile_2_0>> systemReportFiles;
};

struct s_Vireonix_montagereferences_2_0 {
    int referenceID = 0;
    int referenceDeleted = 0;
    QString referenceName;
    QString referenceType;
    QString referenceElectrodes;
};

struct s_Vireonix_signalType_2_0 {
    int signalTypesID = 0;
    int signalTypeDeleted = 0;
    QString signalType;
    double scaling = 0.0;
};

struct s_Vireonix_montageChain_2_0 {
    int montageChainOrder = 0;
    int montageChainDeleted = 0;
    QString montageChainType;
    QString montageChainElectrodes;
    // Refers to a key of referencesByID in the owning montage. That key belongs to the source,
    // while referenceName names the same reference without depending on either database's keys.
    int montageChainReference = 0; // referenceID of the chain's reference, 0 without one
    QString referenceName;         // empty without a reference
    QString signalType;            // name of the chain's signal type
    QString montageChainColor;
};

struct s_Vireonix_montage_2_0 {
    QString montageName;
    QString montageDescription;
    int montageEnabled = 0;
    int montageDeleted = 0;
    int montageOrder = 0;
    std::vector<std::unique_ptr<s_Vireonix_montageChain_2_0>> chains;
    // The same reference records, by id and by name.
    std::map<int, std::shared_ptr<s_Vireonix_montagereferences_2_0>> referencesByID;
    // Shared ownership lets both maps point to one record, so a change made through one is seen
    // through the other. Names need not be as distinct as ids: with ids 4 and 9 under one name,
    // referencesByID holds two entries and this map only one.
    std::map<QString, std::shared_ptr<s_Vireonix_montagereferences_2_0>> referencesByName;
    std::map<QString, std::unique_ptr<s_Vireonix_signalType_2_0>> signalTypesByName;
};

struct s_Vireonix_markerType_2_0 {
    int markertypeid = 0;
    QString markerTypeName;
    int isDefaultUndefined = 0;
    QString color;
    QString selectionType;
};

struct s_Vireonix_transactionLogEntry_2_0 {
    QString patientID; // held as text
    QString logTimeStamp;
    QString logWindowsUser;
    QString logMsg;
};

struct s_Vireonix_globalSetting_2_0 {
    QString settingKey;
    QString settingValue;
};

struct s_Vireonix_globalInformation_2_0 {
    std::vector<std::unique_ptr<s_Vireonix_transactionLogEntry_2_0>> transactionLog;
    std::vector<std::unique_ptr<s_Vireonix_globalSetting_2_0>> globalSettings;
};

// Holds just the session keys of one patient, without their contents: readResultInfo fills it and
// the deletions of the writer take it, so data can be removed without loading markers or blocks.
struct s_Vireonix_ResultInfo_2_0 {
    QString patientIDString;
    std::map<QString, int> sessionIDsByPluginName;
};

struct s_Vireonix_PatientInfo_2_0 {
    int patientID = 0;
    std::vector<int> fileAssocIDs;
    std::vector<std::unique_ptr<s_Vireonix_ResultInfo_2_0>> resultInfos;
};

// Layout 2.1: the patient gains seizureTypes; the other families only mark the layout.
struct s_Vireonix_Result_2_1 : s_Vireonix_Result_2_0 {
};

// Adds no member, yet the type itself carries information: a dynamic_cast to it succeeds for
// layouts 2.1 and 2.2 and fails for a 2.0 session. Creating the base type instead would make the
// record count as layout 2.0.
struct s_Vireonix_SessionsWorkedUp_2_1 : s_Vireonix_SessionsWorkedUp_2_0 {
};

struct s_Vireonix_markers_2_1 : s_Vireonix_markers_2_0 {
};

struct s_Vireonix_fileassociation_2_1 : s_Vireonix_fileassociation_2_0 {
};

struct s_Vireonix_timeSeriesMetaData_2_1 : s_Vireonix_timeSeriesMetaData_2_0 {
};

struct s_Vireonix_Patient_2_1 : s_Vireonix_Patient_2_0 {
    // The base has already created a 2.0 result when this body runs; the assignment frees it and
    // puts a 2.1 result in its place, so that the result's dynamic type matches the patient's.
    // Anything stored in the result before this point would be lost.
    s_Vireonix_Patient_2_1() { result = std::make_unique<s_Vireonix_Result_2_1>(); }
    QString seizureTypes;
};

// Layout 2.2: the deep-sleep results and five columns.
struct s_Vireonix_nocturnalSleep_2_2 {
    int resultID = 0;
    int sessionWorkUpID = 0;
    QString onsetTime;
    QString offsetTime;
    int Wake = 0;
    int REM = 0;
    int N1 = 0;
    int N2 = 0;
    int N3 = 0;
    int missingData0to6 = 0;
};

struct s_Vireonix_Result_2_2 : s_Vireonix_Result_2_1 {
};

// A session reaches these vectors only after a dynamic_cast from the base; the cast gives null for
// a 2.0 or 2.1 session, which must be handled before use.
struct s_Vireonix_SessionsWorkedUp_2_2 : s_Vireonix_SessionsWorkedUp_2_1 {
    std::vector<std::unique_ptr<s_Vireonix_resultBlock_2_0>> sleepResultBlocks; // ascending timeIdx
    std::vector<std::unique_ptr<s_Vireonix_nocturnalSleep_2_2>> nocturnalSleeps;
};

struct s_Vireonix_markers_2_2 : s_Vireonix_markers_2_1 {
    QString sleepStageAlgorithm;
    QString sleepStageUser;
};

struct s_Vireonix_fileassociation_2_2 : s_Vireonix_fileassociation_2_1 {
    QString unavailableForHost;
    int calculationStateSleep = 0;
};

struct s_Vireonix_timeSeriesMetaData_2_2 : s_Vireonix_timeSeriesMetaData_2_1 {
    double defaultValue = 0.0;
};

struct s_Vireonix_Patient_2_2 : s_Vireonix_Patient_2_1 {
    // Runs last of three: a new 2.2 patient first gets a 2.0 result, then a 2.1 one, and ends with
    // this 2.2 one. Without this line its result would stay at layout 2.1.
    s_Vireonix_Patient_2_2() { result = std::make_unique<s_Vireonix_Result_2_2>(); }
};

// One planned patient of a migration with its translation of montage and marker-type keys
// (source key to target key, -1 while the target lacks it).
struct s_PatientIdMaps {
    QString patientIDString;
    // If the target lacks source montage 7, the entry is 7 to -1; once the montage is inserted
    // there under key 31, it must become 7 to 31 before markers that use it are written. Look keys
    // up with find or at: operator[] on an absent key inserts 0, which differs from the -1 that
    // marks a missing montage.
    std::map<int, int> montageIdMap;
    std::map<int, int> markerTypeIdMap;
    int maxTargetMontageOrder = 0;
};

// Can be moved but not copied, because it owns its maps. They live on the heap, so a reference to
// *idMaps stays valid when the plan is moved, for example as a vector of plans grows.
struct s_PatientMigrationPlan {
    int sourcePatientID = 0;
    std::unique_ptr<s_PatientIdMaps> idMaps = std::make_unique<s_PatientIdMaps>();
};
