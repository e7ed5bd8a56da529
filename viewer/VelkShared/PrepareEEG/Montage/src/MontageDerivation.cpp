/*
 * Turns recorded channel labels and a montage definition into output labels and a float weight
 * matrix. The labels are split into electrode and reference, handed to a local Montage as the
 * recorded montage, and the requested output montage is then built on top of that, so the order of
 * the calls matters. The result is reset on entry and filled at the end; a refused input returns
 * false with a text in error.
 */
#include <montage/MontageDerivation.h>

#include <montage/Montage.h>

bool deriveMontage(const std::vector<QString>& recordedLabels, const QString& name, const QString& definition,
                   const QString& schemaFolder, s_derivedMontage& result, QString& error)
{
    result = s_derivedMontage();
    std::vector<QString> electrodes, references;
    for (const QString& label : recordedLabels) {
        // Empty parts are dropped, so "P-" counts as a lone electrode with no reference, while ""
        // and "A-B-C" are refused.
        const QStringList parts = label.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.size() > 2) {
            error = QStringLiteral("the montage data is inconsistent, the montage size = ") + QString::number(parts.size());
            return false;
        }
        electrodes.push_back(parts.at(0));
        references.push_back(parts.size() == 2 ? parts.at(1) : QString());
    }
    Montage montage;
    if (montage.setRecordedMontage(electrodes, references) != 0) {
        error = QStringLiteral("Could not set recorded montage.");
        return false;
    }
    // The engine knows the recorded montage as "recording"; requests name it "NONE".
    const bool recordedMontage = name == QLatin1String("Recorded") || name == QLatin1String("NONE");
    const QString engineName = recordedMontage ? QStringLiteral("recording") : name;
    const Eigen::MatrixXd* output = nullptr;
    std::vector<QString> first, second;
    QString engineError;
    montage.setOutputMontage(true, schemaFolder, definition, engineName, engineError);
    montage.getOutputMontageMatrix(engineName, output, engineError);
    const Eigen::MatrixXd* recordedMatrix = nullptr;
    const Eigen::MatrixXd* recordedOperand = nullptr;
    montage.getMatrixOperands(recordedMatrix, recordedOperand);
    // The size checks guard the product below: its inner dimensions must agree, and each matrix
    // row needs its own label.
    if (name.isEmpty() || !output || montage.getOutputChannels(engineName, first, second, engineError) != 0
        || !recordedOperand || output->cols() != recordedOperand->rows()
        || recordedOperand->cols() != static_cast<Eigen::Index>(electrodes.size())
        || output->rows() != static_cast<Eigen::Index>(first.size())) {
        error = QStringLiteral("not able to get the montage strings.");
        if (!engineError.isEmpty())
            error += QLatin1Char(' ') + engineError;
        return false;
    }
    for (std::size_t j = 0; j < first.size(); ++j) {
        QString positive = first[j];
        QString reference = j < second.size() ? second[j] : QString();
        positive.remove(QStringLiteral("KX_"));
        reference.remove(QStringLiteral("KX_"));
        result.labels.push_back(positive + QLatin1Char('-') + reference);
    }
    // With 3 electrodes, 2 recorded channels and 1 output channel, (1x3)(3x2) gives 1x2;
    // transposed, there is one row per recorded channel and one column per label.
    result.matrix = ((*output) * (*recordedOperand)).transpose().cast<float>();
    return true;
}
