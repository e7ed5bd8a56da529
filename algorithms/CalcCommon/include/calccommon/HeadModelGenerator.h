#pragma once

#include <Eigen/Dense>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Synthetic head models for development and tests: electrodes on a spherical scalp, a grid of
// sources inside it and the lead field of a current dipole in an unbounded homogeneous
// conductor (potential at each electrode, in microvolts per nanoampere-metre, for unit dipoles
// along x, y and z). Coordinates in millimetres: x to the right, y to the nose, z up.

struct SyntheticHeadModelOptions
{
    QStringList labels;          // empty: defaultHeadModelLabels()
    double radius = 90.0;        // scalp radius, mm
    double sourceRadius = 65.0;  // sources lie within this radius, mm
    double gridStep = 15.0;      // source grid spacing, mm
    double conductivity = 0.33;  // S/m
};

struct HeadModelData
{
    std::vector<QString> labels;
    Eigen::MatrixXd electrodePositions; // electrodes x 3
    Eigen::MatrixXd sourceSpace;        // voxels x 3
    Eigen::MatrixXd leadField;          // electrodes x 3*voxels
};

// The 10-20 electrodes (Fp1 ... O2, Fpz, Oz, A1, A2) and the implant's sp1 and sp2.
QStringList defaultHeadModelLabels();

// Position on the scalp sphere of a label known to the generator; false for another label.
bool headModelElectrodePosition(const QString& label, double radius, Eigen::Vector3d& position);

// 0, or -1 with error set (an unknown label, no source inside the grid).
int makeSyntheticHeadModel(const SyntheticHeadModelOptions& options, HeadModelData& model, QString& error);

// The head-model XML text of model.
QByteArray headModelToXml(const HeadModelData& model);

// Writes model to path: plain XML, or enciphered with headModelKey() when the path ends in
// ".dat". 0, or -1 with error set.
int writeHeadModelFile(const HeadModelData& model, const QString& path, QString& error);
