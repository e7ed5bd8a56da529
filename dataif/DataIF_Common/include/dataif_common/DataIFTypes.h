#pragma once

// Types exchanged through the data-interface contract.

#include <dataif_common/api.h>
#include <dataif_common/Rational.h>

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <vector>

namespace dataif {
namespace ublas = boost::numeric::ublas;

using GainVector = ublas::vector<float>;
using ReliabilityMatrix = ublas::matrix<float, ublas::column_major>;

using MatrixDoubleCM = ublas::matrix<double, ublas::column_major>;
using MatrixInt32CM = ublas::matrix<qint32, ublas::column_major>;
using MatrixUInt16CM = ublas::matrix<quint16, ublas::column_major>;
using MatrixInt16RM = ublas::matrix<qint16, ublas::row_major>;
using MatrixInt16CM = ublas::matrix<qint16, ublas::column_major>;
using MatrixFloatCM = ublas::matrix<float, ublas::column_major>;
} // namespace dataif

#include <flowbasetypes/ElecType.h>

// One annotation of a recording. A point event has endTime == startTime.
struct AnnotationFromFile {
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
    QString text;
    QString type;
};

// The recording files of a data set with one modality text per file (equal lengths).
struct FileMetaData {
    QStringList allFiles;
    QStringList modalities;
};

// One impedance measurement.
struct ImpedanceFromFile {
    QStringList electrodes;
    QList<double> values;
    QStringList valueTexts;
    boost::posix_time::ptime time{boost::posix_time::not_a_date_time};
};

// One video belonging to a recording.
struct VideoInformation {
    QString fileName;
    QString description;
    boost::posix_time::ptime startTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime endTime{boost::posix_time::not_a_date_time};
};

// One physically continuous segment of a recording, in samples.
struct FilePhysicalSegments {
    QString fileName;
    qint64 firstSample = 0;
    qint64 numberOfSamples = 0;
};

Q_DECLARE_METATYPE(AnnotationFromFile)
Q_DECLARE_METATYPE(QList<AnnotationFromFile>)
Q_DECLARE_METATYPE(ElecType)
Q_DECLARE_METATYPE(std::vector<ElecType>)
Q_DECLARE_METATYPE(FileMetaData)

namespace dataif {
// Registers the contract's types with the Qt meta-type system (safe to call repeatedly).
DATAIF_COMMON_API void registerMetaTypes();
} // namespace dataif
