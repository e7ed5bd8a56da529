#pragma once

// The dialog that changes one marker of the marker list: its type (where it may change), begin
// and end, comment and sleep stage. The entered times are checked against the open recording
// and against each other before sig_editMarker hands them back; the dialog never writes the
// database. One dialog serves every edit of a table.

#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QCompleter;
class QDateTimeEdit;
class QLabel;

namespace Ui {
class markerEditDialog;
}

class MarkerEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MarkerEditDialog(QWidget* parent = nullptr);
    ~MarkerEditDialog() override;

    // 0, or -1 logged.
    int init(QString connectionName);
    void setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end);
    void setMarkerTypes(MarkerTypeMap types);
    // Fills the dialog with one marker. False (logged, sig_terminateApplicationDueCriticalError
    // emitted) when its type is known nowhere: the dialog then holds no marker and Save writes
    // nothing.
    bool setInitEditInformation(int markerID, QString type, QString comment, QString beginTime, QString endTime,
                                QString sleepStage);
    void setCompleterList(QStringList list);

    const QStringList& getCommentList() const { return commentList; }
    bool isTypeEditable() const { return typeEditable; }
    const MarkerTypeMap& getEditableTypes() const { return editableTypes; }
    const MarkerTypeMap& getFixedTypes() const { return fixedTypes; }
    QCompleter* getCommentCompleter() const { return commentCompleter; }
    QLabel* getTypeLabel() const { return typeLabel; }

    QStringList commentList;

signals:
    void sig_terminateApplicationDueCriticalError();
    void sig_editMarker(int markerID, QString type, QString comment, QString beginTime, QString endTime,
                        QString sleepStage);
    void sig_jumpToEEG(QString timeStrToJump);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void slot_exit();
    void slot_editMarker();
    void slot_abort();
    void slot_markerDialogRejected();

private:
    void warn(const QString& title, const QString& text);
    QString editorText(const QDateTimeEdit* editor) const;

    std::unique_ptr<Ui::markerEditDialog> ui;
    QString connectionName;
    MarkerTypeMap editableTypes;
    MarkerTypeMap fixedTypes;
    QLabel* typeLabel = nullptr;
    bool typeEditable = false;
    QDateTimeEdit* beginTimeEdit = nullptr;
    QDateTimeEdit* endTimeEdit = nullptr;
    boost::posix_time::ptime validBegin{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime validEnd{boost::posix_time::not_a_date_time};
    int markerID = -1;
    bool holdsMarker = false; // set by a complete setInitEditInformation
    QString markerType;
    QString receivedType;
    QString comment;
    QString beginTime;
    QString endTime;
    QString sleepStage;
    QCompleter* commentCompleter = nullptr;
};
