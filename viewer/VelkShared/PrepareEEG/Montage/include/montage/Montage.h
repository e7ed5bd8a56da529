#pragma once

// Montages: the recorded montage (channels as recorded, the electrodes they involve, the
// recorded matrix and its damped pseudo-inverse) and output montages computed from montage
// definitions (XML validated against "Montage.xsd"). An output montage applied to recorded
// data is Mout * MrecPinv * recorded channels.
//
// Results: 0 success, -1, -2 or -3 with an error text (see each operation).

#include <Eigen/Dense>

#include <QChar>
#include <QDomNode>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class Montage
{
public:
    enum e_Polarity { Plus = 0, Minus = 1 };
    enum e_DBRmontageType { DBRbipolar = 0, DBRcavg = 1 };

    struct s_Group
    {
        int type = 0; // 1 referential, 0 bipolar
        std::vector<QString> electrodes;
        QString reference;
        QString electrodeType;
        int red = 0;
        int green = 0;
        int blue = 0;
        std::vector<int> rows;
    };

    struct s_AverageReferenceElement
    {
        QString label;
        std::vector<int> electrodes;
    };

    struct s_PriorityReference
    {
        QString electrode;
        int column = -1;
    };

    struct s_GroupInfo
    {
        std::vector<int> rows;
        QChar type; // 'r' referential, 'b' bipolar
        int red = 0;
        int green = 0;
        int blue = 0;
        QString electrodeType;
    };

    struct s_OutputMontage
    {
        Eigen::MatrixXd Mout;
        std::vector<QString> vLabelsPos_out;
        std::vector<QString> vLabelsRef_out;
        std::vector<s_GroupInfo> vGroupInfo;
    };

    Montage();

    // labels: one per recorded channel; refs: the reference of each (empty for none; a
    // missing entry counts as empty). Reads "channelPrefix.txt" again. Always 0.
    int setRecordedMontage(std::vector<QString>& labels, std::vector<QString>& refs);

    // montageSource: the definition itself (beginning with "<?xml") or the folder of
    // "<montageName>.xml". 0 with root = the document element, or -2 with `error`.
    int readMontageFile(QString xsdFolder, QString montageSource, QString montageName, QDomNode& root,
                        QString& error);

    // 0; -1 unreadable groups; -2 definition not found, invalid or DBR generation failed;
    // -3 no channel left.
    int setOutputMontage(bool replace, const QString& xsdFolder, const QString& montageSource,
                         const QString& montageName, QString& error);
    int getOutputChannels(const QString montageName, std::vector<QString>& positiveLabels,
                          std::vector<QString>& referenceLabels, QString& error) const;
    int getOutputMontageMatrix(QString montageName, const Eigen::MatrixXd*& matrix, QString& error) const;
    void getMatrixOperands(const Eigen::MatrixXd*& recorded, const Eigen::MatrixXd*& pseudoInverse) const;
    int makeDBRmontage(std::vector<QString> electrodes, e_DBRmontageType type, QString& xml);

    // Read access.
    const std::vector<QString>& getElectrodes() const { return vElectrodes; }
    const std::map<QString, s_OutputMontage>& getOutputMontages() const { return outputMontages; }

    // The folder of "channelPrefix.txt"; by default the program's Resources folder. For
    // tests and tools that bring their own.
    static void setResourceFolder(const QString& folder);
    // The process-wide prefix list (grows with every setRecordedMontage).
    static QStringList getChannelPrefixes();

private:
    static QString normalizeLabel(const QString& label);
    static std::vector<QString> splitLabel(const QString& label);
    static bool sameName(const QString& a, const QString& b);
    static void matchLabels(const std::vector<QString>& listA, const std::vector<QString>& listB,
                            std::vector<int>& positionsA, std::vector<int>& positionsB);
    static std::vector<int> findLabel(const std::vector<QString>& list, const QString& name);
    static std::vector<QString> splitElectrodeList(const QString& text);
    static bool compareDBRLabels(const QString& a, const QString& b);
    static void readChannelPrefixes();

    int fillAverageRefArray(QDomNode& root, std::map<QString, s_AverageReferenceElement>& refs, QString& error);
    int fillPriorityRefArray(QDomNode& root, std::map<QString, s_PriorityReference>& refs, QString& error);
    int fillMontageGroupArray(QDomNode& root, std::vector<s_Group>& groups, int& channelCount, QString& error);
    int fillOutputMontage(std::vector<s_Group>& groups, int& channelCount,
                          std::map<QString, s_AverageReferenceElement>& averageRefs,
                          std::map<QString, s_PriorityReference>& priorityRefs, s_OutputMontage& out,
                          QString& error);
    int addElectrodeToOutputMontage(e_Polarity polarity, s_Group& group, int groupIndex, int electrodeIndex,
                                    int row, s_OutputMontage& out, QString& error);
    int removeInvalidChannels(s_OutputMontage& out, QString& error);

    std::vector<QString> vLabelsPos_rec;
    std::vector<QString> vLabelsRef_rec;
    std::vector<QString> vElectrodes;
    Eigen::MatrixXd Mrec;
    Eigen::MatrixXd MrecPinv;
    std::map<QString, s_OutputMontage> outputMontages;
};
