#pragma once

// The reporting pages' SQL object: the patient's one report row (vireonix_Reports) and the
// stored exemplar images of the patient's markers. Runs on the handler's own connection, from
// the GUI thread only; every value travels as a bound value. Failures are logged critically
// and returned as false.

#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <QPixmap>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <map>
#include <vector>

// One marker with its stored EEG images.
struct s_ReportEEGImageSeries
{
    int markerid = -1;
    boost::posix_time::ptime beginTime{boost::posix_time::not_a_date_time};
    QString beginTimeString;
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    QString markerTypeName;
    QString comment;
    std::map<int, QPixmap> images; // orderIdx to picture
    QString filterNotch;
    QString filterHP;
    QString filterLP;
    QString montageName;
    QString xEEGResolution;
    QString yEEGResolution;
};

class ReportDatabaseQueryHandler : public DatabaseQueryHandler
{
public:
    // The patient's report row: the lowest reportID (-1 and true when there is none).
    bool selectReportID(const int patientID, int& reportID);
    // Inserts a row holding only the patient id; reportID is then the patient's row as
    // selectReportID reads it (the lowest id, so two viewers inserting at once share one).
    bool insertReport(const int patientID, int& reportID);
    bool selectReportData(const int reportID, QString& referencePeriodBegin, QString& referencePeriodEnd,
                          QString& currentPeriodBegin, QString& currentPeriodEnd, QString& reportedBy,
                          QString& indicationForTesting, QString& summaryOfFinding, QString& diagnosticSignificance,
                          QString& clinicalComments);
    bool updateReportData(const int reportID, const QString referencePeriodBegin, const QString referencePeriodEnd,
                          const QString currentPeriodBegin, const QString currentPeriodEnd, const QString reportedBy,
                          const QString indicationForTesting, const QString summaryOfFinding,
                          const QString diagnosticSignificance, const QString clinicalComments);
    // Left unchanged when the patient does not exist.
    bool selectPatientLabel(const int patientID, QString& patientLabel);
    // The patient's markers with stored EEG images, by marker id; a marker whose time text does
    // not parse is left out (warned).
    bool selectEEGImageSeries(const int patientID, std::vector<s_ReportEEGImageSeries>& series);
    // Marker id to its stored spectrogram image.
    bool selectSpectrogramImage(const int& patientID, std::map<int, QPixmap>& images);

    // The first 19 characters of a stored time text ("yyyy-MM-dd hh:mm:ss"); false when they
    // do not parse.
    static bool parseStoredTime(const QString& text, boost::posix_time::ptime& time);
};
