#pragma once

#include <QItemDelegate>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QTableWidget;
class QTableWidgetItem;

// Edits a selection-type cell with a combo box of a fixed list; a choice is committed at once.
class ComboBoxSelectDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ComboBoxSelectDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    void setItemList(QStringList list);
    QStringList itemList() const { return m_itemList; }

signals:
    void sig_terminateApplicationDueCriticalError() const;

private slots:
    void emitCommitData();

private:
    QStringList m_itemList;
};

// Edits a marker type name (or, in letter mode, a custom letter) in a line edit; a text that
// fails the pattern or clashes with a stored system type or another row is refused with a box.
class RegExLineEditDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit RegExLineEditDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    QString settingsName;
    QString regExPattern;
    bool letterMode = false;

signals:
    void sig_terminateApplicationDueCriticalError() const;

private:
    void refuse(const QString& title, const QString& text) const;
};

// A button in a table cell (colour swatch or delete toggle) that reports the item under it.
class TableColorButton : public QPushButton
{
    Q_OBJECT

public:
    TableColorButton(QTableWidgetItem* item, QWidget* parent);

    QTableWidgetItem* itemBelongsTo = nullptr;

signals:
    void sig_pressed(TableColorButton* me, QTableWidgetItem* itemBelongsTo);
    void sig_toggled(bool toggle, TableColorButton* me, QTableWidgetItem* itemBelongsTo);
    void sig_terminateApplicationDueCriticalError() const;

private slots:
    void slot_pressed();
    void slot_toggled(bool toggle);
};

Q_DECLARE_METATYPE(TableColorButton*)
Q_DECLARE_METATYPE(QTableWidgetItem*)

// The "Marker types" page of the settings dialog: the system, user and file-defined marker type
// tables filled from the per-user viewer settings file. The dialog's save reads them back.
class MarkerTypeEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MarkerTypeEditor(QWidget* parent = nullptr);
    ~MarkerTypeEditor() override;

    // Fills every table afresh from the viewer settings file of that base name.
    bool initTables(QString settingsName);

    QPushButton* addNewTypeBtn = nullptr;
    QPushButton* loadDefinedTypesBtn = nullptr;
    QComboBox* markerListsCmb = nullptr;
    QTableWidget* predefinedTypesTableWidget = nullptr;
    QTableWidget* userdefinedTypesTableWidget = nullptr;
    QTableWidget* micromedFileMarkersTableWidget = nullptr;
    QTableWidget* itmedFileMarkersTableWidget = nullptr;
    QTableWidget* xltekFileMarkersTableWidget = nullptr;
    QTableWidget* emsFileMarkersTableWidget = nullptr;
    QTableWidget* dicomFileMarkersTableWidget = nullptr;
    QTableWidget* eventMarkersTableWidget = nullptr;
    QTableWidget* xmlFileMarkersTableWidget = nullptr;
    QTableWidget* nihonKohdenFileMarkersTableWidget = nullptr;
    QString settingsName;
    bool firstInitialisation = true;

signals:
    void sig_terminateApplicationDueCriticalError();

public slots:
    void slot_tableColorButtonPressed(TableColorButton* btn, QTableWidgetItem* itemBelongsTo);
    void slot_markRowAsDeleted(bool toggle, TableColorButton* me, QTableWidgetItem* itemBelongsTo);
    void slot_addNewMarkerTypePressed();
    void slot_loadDefinedTypesPressed();

private:
    bool initPreDefinedTableWidget();
    bool initUserDefinedTableWidget();
    bool initFileDefinedTableWidgets();
    bool fillPluginMarkerTypes();
    bool fillUserDefinedMarkerTypes();
    bool fillFileDefinedMarkerTypes();

    // The colour swatch over `item` (column 2 of its row); false when the press connection failed.
    bool makeColorButton(QTableWidget* table, QTableWidgetItem* item, int row, const QString& color,
                         const QString& objectName, const QString& styleSheet);
    // The delete toggle of row `row` of the user table; false when the connection failed.
    bool makeDeleteButton(QTableWidgetItem* item, int row);
};

// "r,g,b" as the settings file holds it: an unquoted value reads back as a list of its parts.
QString markerSettingText(const QVariant& value);
