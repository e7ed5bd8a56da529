#pragma once

#include <Eigen/Dense>
#include <QDateTime>
#include <QString>
#include <vector>

// Reads a head model (electrode labels and positions, source space, lead field) from its XML
// file, plain or enciphered (".dat"), validated against "HeadModel.xsd", and keeps a binary
// cache of it per caller name and head-model base name in "<machine data folder>/Velk". The
// cache is used as long as the head-model file's modification time is unchanged.
//
// Every operation returns 0 or -1 and logs its failure; nothing is thrown.
class HeadModelCommon
{
public:
    // Outputs: labels in file order (plus "Remote" with appendRemote); leadField electrodes
    // (+1 zero row with appendRemote) x 3*voxels; sourceSpace voxels x 3; electrodePositions
    // electrodes x 3. The schema is taken from folder when that is given, else from the
    // program's Resources folder; a relative fileName is taken inside folder when given.
    // A cache that cannot be written is a warning only.
    int readHeadModelXmlFile(QString qsCallerName, QString folder, QString fileName,
                             std::vector<QString>& vChannelLabels, Eigen::MatrixXd& leadField,
                             Eigen::MatrixXd& sourceSpace, Eigen::MatrixXd& electrodePositions,
                             bool appendRemote);

    // "<machine data folder>/Velk/<caller>_<base>_cache.dat"; creates the folder. -1 when the
    // folder cannot be created or a name holds a path separator.
    int getCacheFileName(QString qsCallerName, QString qsBaseName, QString& result);

    // 0 only when the cache exists, was written for fileDate and reads back whole and
    // consistent (stream status, matrix sizes, label count); then all four outputs are
    // replaced. Otherwise -1 with a warning, outputs untouched.
    int loadHeadModelFromCacheFile(QString qsCallerName, QString qsBaseName, QDateTime fileDate,
                                   std::vector<QString>& labels, Eigen::MatrixXd& leadField,
                                   Eigen::MatrixXd& sourceSpace, Eigen::MatrixXd& electrodePositions);

    // Writes the cache (replacing an older one as a whole). -1 on any write failure.
    int saveHeadModelToCacheFile(QString qsCallerName, QString qsBaseName, QDateTime fileDate,
                                 const std::vector<QString>& labels, const Eigen::MatrixXd& leadField,
                                 const Eigen::MatrixXd& sourceSpace,
                                 const Eigen::MatrixXd& electrodePositions);
};
