#pragma once

// A montage's channels over recorded channels, for a consumer that applies it to blocks of
// recorded samples (the spectrogram view, the EEG page).
#include <Eigen/Dense>

#include <QString>

#include <vector>

struct s_derivedMontage
{
    // Recorded channels x output channels: a block with one column per recorded channel, times
    // this matrix, gives one column per output channel.
    Eigen::MatrixXf matrix;
    // "<electrode>-<reference>" per output channel, label decorations removed.
    std::vector<QString> labels;
};

// Derives the montage `name` (the database's montage names; "Recorded" or "NONE" for the channels
// as recorded) from its definition over the recorded channels, given as "<electrode>-<reference>"
// or a bare label. schemaFolder holds "Montage.xsd". False with the reason in error.
bool deriveMontage(const std::vector<QString>& recordedLabels, const QString& name, const QString& definition,
                   const QString& schemaFolder, s_derivedMontage& result, QString& error);
