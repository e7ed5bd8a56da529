#pragma once

#include <Eigen/Dense>
#include <QList>
#include <QString>
#include <vector>

// Derives what the spike-segment module needs from the head model for its input channels.
// Labels are compared in lower case: channel and reference labels are handed over
// lower-cased; the head model's labels are lower-cased here. Lives during the module's
// initialisation only.
class HeadModelHelper
{
public:
    // The module's name is used in messages.
    explicit HeadModelHelper(QString moduleName);
    // Any module type with getName() (the module base).
    template <typename Module>
    explicit HeadModelHelper(Module* module)
        : HeadModelHelper(module ? module->getName() : QString())
    {
    }

    // Reads fileName (a path) under the caller name "Quillon", schema from the program's
    // Resources folder, without "Remote". 0 or -1.
    int readHeadModel(QString fileName, Eigen::MatrixXd& sourceSpace);

    // 0 when every label (lower-cased) is a head-model electrode, else -1 with a message that
    // names the first missing label. Call before building matrices from the labels.
    int checkLabels(const QList<QString>& labels) const;

    // Lead-field rows, positions and re-referencing matrix of the channels the head model
    // knows (others are left out); rows of sp1 and sp2 scaled by spCorrection.
    void fillLeadFieldMatrix(const QList<QString>& channelLabels, const QList<QString>& referenceLabels,
                             Eigen::MatrixXd& rereferenceMatrix, Eigen::MatrixXd& channelLeadField,
                             QList<QString>& usedLabels, Eigen::MatrixXd& usedPositions,
                             double spCorrection);

    // Mean of the head-model electrode positions, 1 x 3 (zeros without electrodes).
    void calcElectrodeCentre(Eigen::MatrixXd& centre) const;

    // Positions of the given labels; -1 (logged, inputPositions unchanged) when a label is
    // not in the head model.
    int fillPositionMatrix(const QList<QString>& labels);

    // Euclidean distances between the rows of inputPositions.
    void calcDistanceMatrix(Eigen::MatrixXd& distances) const;

    const Eigen::MatrixXd& leadField() const { return m_leadField; }
    const Eigen::MatrixXd& electrodePositions() const { return m_electrodePositions; }
    const Eigen::MatrixXd& inputPositions() const { return m_inputPositions; }
    const std::vector<QString>& electrodeLabels() const { return m_electrodeLabels; }

    // Replaces the head model without reading a file (tests, callers with a model in memory).
    void setHeadModel(std::vector<QString> labels, Eigen::MatrixXd leadField,
                      Eigen::MatrixXd electrodePositions);

private:
    // Row of the first head-model electrode whose lower-cased label equals label; -1 if none
    // (or when the row lies outside the matrices).
    int rowOf(const QString& lowerLabel, const Eigen::MatrixXd& matrix) const;

    QString m_moduleName;
    Eigen::MatrixXd m_leadField;
    Eigen::MatrixXd m_electrodePositions;
    Eigen::MatrixXd m_inputPositions;
    std::vector<QString> m_electrodeLabels;
};
