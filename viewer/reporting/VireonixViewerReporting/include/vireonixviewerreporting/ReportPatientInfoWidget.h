/*
 * Shows one patient's details in labels and hands the same details out as texts for the PDF. init
 * stores the query handler and has to succeed before refreshView, which takes the patient, the
 * report and both periods, fills the block. The getters are meant to be read after a refresh.
 */
#pragma once

// The report data page's patient block: title, name, birth date, age at the recording start,
// sex, treating physician, implant id, implant side with its position icon, seizure types.

#include <QDate>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class DBPatientsWatcher;
class QLabel;
class ReportDatabaseQueryHandler;

class ReportPatientInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportPatientInfoWidget(QWidget* parent);

    bool init(ReportDatabaseQueryHandler* databaseQueryHandler);
    bool refreshView(DBPatientsWatcher* patientsWatcher, int patientID, int reportID, QDate refPeriodBegin,
                     QDate refPeriodEnd, QDate curPeriodBegin, QDate curPeriodEnd);

    QString getAgeAtStudyTimeText() const;
    QString getDateOfBirthText() const;
    QString getImplantIDText() const;
    QString getImplantLocationText() const;
    // The path is kept beside the pixmap because the PDF code draws pictures from files, not from
    // the label's icon.
    QString getImplantPicturePath() const { return implantPicturePath; }
    QString getSeizureTypeText() const;
    QString getSexText() const;
    QString getTreatingPhysicianText() const;

signals:
    void sig_sendGUIError();

private:
    bool initializeWidgets();

    QLabel* reportForPatientIdTitleLbl = nullptr;
    QLabel* pInfoNameLbl = nullptr;
    QLabel* pInfoDateOfBirthLbl = nullptr;
    QLabel* pInfoAgeAtStudyTimeLbl = nullptr;
    QLabel* pInfoSexLbl = nullptr;
    QLabel* pInfoThreatingPhysicianLbl = nullptr;
    QLabel* pInfoImplantIDLbl = nullptr;
    QLabel* pInfoLocationLbl = nullptr;
    QLabel* qInfoLocationIconLbl = nullptr;
    QLabel* pInfoSeizureTypeLbl = nullptr;
    QPixmap implantLocationIcon;
    QString implantPicturePath;
    QStringList sexTexts;
    // A plain pointer set from outside through init, null until then; the handler must outlive
    // this widget.
    ReportDatabaseQueryHandler* databaseQueryHandler = nullptr;
};
