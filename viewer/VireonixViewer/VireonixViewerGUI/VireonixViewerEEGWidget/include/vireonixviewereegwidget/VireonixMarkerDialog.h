/*
 * Pairs a plain struct of widget pointers with the dialog that holds one, and passes the outcome
 * on through signals. The shape, the offered types, the starting texts and the completion words
 * are handed in by separate setters, so each can be changed without touching the others. init()
 * and setCompleterList() report success as a bool that the caller has to test.
 */
#pragma once

// The small modal window in which the reviewer gives a marker its type, comment and sleep
// stage. It writes nothing: the choice is reported by a signal carrying the marker's shape.

#include <markerrecords/MarkerRecords.h>

#include <QDialog>
#include <QStringList>

class PlotMarkerShapeItem;
class QComboBox;
class QCompleter;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class TextEdit;

namespace Ui {
struct markerDialog
{
    // Every pointer starts as null, so none may be dereferenced before setupUi() has run.
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* editMarkergridLayout = nullptr;
    QLabel* markerTypeLbl = nullptr;
    QComboBox* markerTypeComboBox = nullptr;
    QLabel* sleepStageLbl = nullptr;
    QComboBox* sleepStageComboBox = nullptr;
    QLabel* commentMarkerLbl = nullptr;
    TextEdit* markerCommentTextEdit = nullptr;
    QHBoxLayout* setMarkerHLayout = nullptr;
    QPushButton* insertMarkerBtn = nullptr;
    QPushButton* aboutInsertMarkerBtn = nullptr;

    void setupUi(QDialog* dialog);
};
} // namespace Ui

class VireonixMarkerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VireonixMarkerDialog(QWidget* parent = nullptr);
    ~VireonixMarkerDialog() override;

    bool init();
    void setMarkerItem(PlotMarkerShapeItem* item, bool isNew);
    void setMarkerTypes(MarkerTypeMap types);
    void setInitEditInformation(QString type, QString comment, QString sleepStage);
    bool setCompleterList(QStringList completerList);

    Ui::markerDialog ui;
    QLabel* typeLabel = nullptr;
    QStringList completerList;

signals:
    // The argument lists of these three signals match slot_insertNewMarker,
    // slot_editExistingMarker and slot_insertMarkerAbort of VireonixEEGPlot in type and order;
    // change both sides together.
    void sig_insertNewMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool isNew, QString sleepStage);
    void sig_editExistingMarker(QString type, QString comment, PlotMarkerShapeItem* item, bool isNew, QString sleepStage);
    void sig_insertMarkerAbort(PlotMarkerShapeItem* item, bool isNew);
    void sig_sendGUIError();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void slot_exit();
    void slot_insertMarker();
    void slot_abort();
    void slot_markerDialogRejected();

private:
    void leave();

    MarkerTypeMap offeredTypes;
    MarkerTypeMap fixedTypes;
    // A plain pointer that does not reset itself when the shape is deleted, so the shape has to
    // outlive its use here.
    PlotMarkerShapeItem* item = nullptr;
    bool isNew = true;
    PlotMarkerShapeItem* lastInsertedItem = nullptr;
    bool editableType = false;
    QString fixedTypeName; // the type as given, for a fixed type
    QCompleter* completer = nullptr;
};
