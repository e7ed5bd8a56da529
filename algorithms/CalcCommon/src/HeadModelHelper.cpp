#include <calccommon/HeadModelHelper.h>
#include <calccommon/HeadModelCommon.h>

#include <QDebug>
#include <QStringList>
#include <cmath>

HeadModelHelper::HeadModelHelper(QString moduleName)
    : m_moduleName(std::move(moduleName))
{
}

int HeadModelHelper::readHeadModel(QString fileName, Eigen::MatrixXd& sourceSpace)
{
    HeadModelCommon common;
    return common.readHeadModelXmlFile(QStringLiteral("Quillon"), QString(), fileName, m_electrodeLabels,
                                       m_leadField, sourceSpace, m_electrodePositions, false);
}

void HeadModelHelper::setHeadModel(std::vector<QString> labels, Eigen::MatrixXd leadField,
                                   Eigen::MatrixXd electrodePositions)
{
    m_electrodeLabels = std::move(labels);
    m_leadField = std::move(leadField);
    m_electrodePositions = std::move(electrodePositions);
}

int HeadModelHelper::rowOf(const QString& lowerLabel, const Eigen::MatrixXd& matrix) const
{
    if (m_electrodePositions.cols() != 3)
        return -1;
    for (size_t r = 0; r < m_electrodeLabels.size(); ++r) {
        if (m_electrodeLabels[r].toLower() == lowerLabel)
            return static_cast<Eigen::Index>(r) < matrix.rows() ? static_cast<int>(r) : -1;
    }
    return -1;
}

int HeadModelHelper::checkLabels(const QList<QString>& labels) const
{
    for (const QString& label : labels) {
        const QString lower = label.toLower();
        if (rowOf(lower, m_electrodePositions) < 0) {
            qCritical().nospace().noquote()
                << "Module " << m_moduleName
                << ": fillPositionMatrix: label in input connector \"EEG\" not found in head-model. Label=" << lower;
            return -1;
        }
    }
    return 0;
}

void HeadModelHelper::fillLeadFieldMatrix(const QList<QString>& channelLabels, const QList<QString>& referenceLabels,
                                          Eigen::MatrixXd& rereferenceMatrix, Eigen::MatrixXd& channelLeadField,
                                          QList<QString>& usedLabels, Eigen::MatrixXd& usedPositions,
                                          double spCorrection)
{
    // Reference of the first channel: one electrode, or "avg(a;b;...)".
    QString reference = referenceLabels.isEmpty() ? QString() : referenceLabels.first();
    QStringList referenceList;
    if (reference.contains(QLatin1String("avg"), Qt::CaseInsensitive)) {
        reference.remove(QLatin1String("avg("), Qt::CaseInsensitive);
        reference.remove(QLatin1Char(')'), Qt::CaseInsensitive);
        referenceList = reference.split(QLatin1Char(';'));
    } else {
        referenceList << reference;
    }
    const double nRef = static_cast<double>(referenceList.size());

    QStringList modelLabels;
    for (const QString& l : m_electrodeLabels)
        modelLabels << l.toLower();

    usedLabels.clear();
    for (const QString& label : channelLabels)
        if (modelLabels.contains(label) && rowOf(label, m_leadField) >= 0 && rowOf(label, m_electrodePositions) >= 0)
            usedLabels << label;
    const auto m = static_cast<Eigen::Index>(usedLabels.size());

    rereferenceMatrix.setConstant(m, m, -1.0 / nRef);
    for (Eigen::Index k = 0; k < m; ++k) {
        const QString& label = usedLabels[static_cast<int>(k)];
        const Eigen::Index j = usedLabels.indexOf(label);
        if (!referenceList.contains(label)) {
            rereferenceMatrix.col(j).setZero();
            rereferenceMatrix(k, j) = 1.0;
        } else {
            rereferenceMatrix(k, j) = 1.0 - 1.0 / nRef;
        }
    }

    channelLeadField.setZero(m, m_leadField.cols());
    usedPositions.setZero(m, 3);
    for (Eigen::Index i = 0; i < m; ++i) {
        const QString& label = usedLabels[static_cast<int>(i)];
        const int r = rowOf(label, m_leadField);
        channelLeadField.row(i) = m_leadField.row(r);
        usedPositions.row(i) = m_electrodePositions.row(r);
        if (label == QLatin1String("sp1") || label == QLatin1String("sp2"))
            channelLeadField.row(i) *= spCorrection;
    }
}

void HeadModelHelper::calcElectrodeCentre(Eigen::MatrixXd& centre) const
{
    centre.setZero(1, 3);
    if (m_electrodePositions.rows() == 0 || m_electrodePositions.cols() < 3)
        return;
    for (int c = 0; c < 3; ++c)
        centre(0, c) = m_electrodePositions.col(c).mean();
}

int HeadModelHelper::fillPositionMatrix(const QList<QString>& labels)
{
    if (checkLabels(labels) != 0)
        return -1;
    const auto n = static_cast<Eigen::Index>(labels.size());
    m_inputPositions.resize(n, 3);
    for (Eigen::Index i = 0; i < n; ++i) {
        const int r = rowOf(labels[static_cast<int>(i)].toLower(), m_electrodePositions);
        m_inputPositions.row(i) = m_electrodePositions.row(r);
    }
    return 0;
}

void HeadModelHelper::calcDistanceMatrix(Eigen::MatrixXd& distances) const
{
    const Eigen::Index n = m_inputPositions.rows();
    distances.setZero(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < i; ++j) {
            const double d = (m_inputPositions.row(i) - m_inputPositions.row(j)).norm();
            distances(i, j) = d;
            distances(j, i) = d;
        }
}
