#pragma once

// The records and containers that cross the viewer's threads in queued signals, under the names
// the signal and slot texts spell, and the process-wide constants beside them.

#include <markerrecords/MarkerRecords.h>
#include <montagecommon/MontageRecords.h>

#include <Eigen/Dense>
#include <boost/numeric/ublas/vector.hpp>

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

typedef std::map<int, QString> viewerFileAssoc;
typedef std::map<QString, QString> viewerprocessedRanges;
typedef Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> spectrogramResultMatrix;
typedef QList<spectrogramResultMatrix> spectrogramResultTemplate;

Q_DECLARE_METATYPE(viewerFileAssoc)
Q_DECLARE_METATYPE(viewerprocessedRanges)
Q_DECLARE_METATYPE(boost::numeric::ublas::vector<float>)
Q_DECLARE_METATYPE(Eigen::MatrixXf)
Q_DECLARE_METATYPE(spectrogramResultMatrix)
Q_DECLARE_METATYPE(spectrogramResultTemplate)

// Registers the 30 cross-thread types in their fixed order, each under its own name and, where it
// has one, its alias (aliases normalised as Qt normalises type names). Once per process; later
// calls, from any thread, return at once. The application object calls it before any worker
// thread exists.
void registerCrossThreadTypes();

// The names the registration makes known, in registration order (own names and aliases).
QStringList crossThreadTypeNames();

// Hour scale of the report charts: "24", "23", ... "0"; the label at scale value i is entry i.
extern const QStringList reportHourLabels;
// The channel labels a patient import accepts, exactly as written.
extern const QStringList implantChannelLabels;
// One permit: a spectrogram analysis takes it before it runs and gives it back when it ends.
extern QSemaphore spectrogramAnalysisSemaphore;
