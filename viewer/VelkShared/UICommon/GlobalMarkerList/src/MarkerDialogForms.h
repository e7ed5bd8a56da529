/*
 * Creates the child widgets and layouts of two dialogs and keeps raw pointers to them, while the
 * widgets themselves belong to the dialog passed to setupUi. Each form works in two steps: setupUi
 * makes, names and arranges the widgets, then calls retranslateUi, which fills in the texts. The
 * dialog classes reach the widgets through the public pointers, which are null until setupUi has
 * run. The order of the sleep stage entries is shared with the dialog code, which reads and sets
 * them by index.
 */
#pragma once

// The forms of the marker edit dialog and the impedance dialog, built in code.

#include <vireonixviewereegwidget/TextEdit.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>

// The pointer itself is not const and so has external linkage; inline lets several source files
// include this header without a duplicate definition.
inline const char* kProductLogo = ":/file_/Resources/Viewer/vireonixIcon.png";

namespace Ui {

// A grid with labels in column 0 and fields in column 1, above a row with the save and cancel
// buttons. Destroying this object deletes no widget, as its pointers own nothing.
class markerEditDialog
{
public:
    QGridLayout* gridLayout_2 = nullptr;
    QGridLayout* editMarkergridLayout = nullptr;
    QHBoxLayout* setMarkerHLayout = nullptr;
    QPushButton* editMarkerBtn = nullptr;
    QPushButton* aboutInsertMarkerBtn = nullptr;
    QLabel* markerTypeLbl = nullptr;
    QComboBox* markerTypeComboBox = nullptr;
    QLabel* sleepStageLbl = nullptr;
    QComboBox* sleepStageComboBox = nullptr;
    QLabel* begintimeLbl = nullptr;
    QLineEdit* beginTimeLineEdit = nullptr;
    QLabel* endtimeLbl = nullptr;
    QLineEdit* endTimeLineEdit = nullptr;
    QLabel* commentMarkerLbl = nullptr;
    TextEdit* markerCommentTextEdit = nullptr;

    // Needs a dialog that has no layout yet, because gridLayout_2 installs itself as the dialog's
    // layout and a widget can have just one.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("markerEditDialog"));
        dialog->resize(256, 202);
        dialog->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
        dialog->setMinimumSize(QSize(220, 200));
        // 16777215 is Qt's QWIDGETSIZE_MAX, so the dialog has no upper size limit.
        dialog->setMaximumSize(QSize(16777215, 16777215));
        dialog->setFocusPolicy(Qt::TabFocus);
        dialog->setWindowIcon(QIcon(QString::fromLatin1(kProductLogo)));
        dialog->setStyleSheet(QString());

        gridLayout_2 = new QGridLayout(dialog);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
        gridLayout_2->setSpacing(0);
        gridLayout_2->setContentsMargins(4, 4, 4, 4);

        // Made without a parent; addLayout further down hands it to gridLayout_2, which then owns
        // it.
        editMarkergridLayout = new QGridLayout();
        editMarkergridLayout->setObjectName(QStringLiteral("editMarkergridLayout"));
        editMarkergridLayout->setSpacing(4);
        // Just the bottom margin gets a new value; the other three are written back as the layout
        // reports them.
        const QMargins m = editMarkergridLayout->contentsMargins();
        editMarkergridLayout->setContentsMargins(m.left(), m.top(), m.right(), 3);

        markerTypeLbl = label(dialog, "markerTypeLbl", 0);
        // MarkerEditDialog later puts a plain label into the same cell (0, 1) and shows either the
        // box or the label, depending on whether the type may be changed.
        markerTypeComboBox = new QComboBox(dialog);
        markerTypeComboBox->setObjectName(QStringLiteral("markerTypeComboBox"));
        editMarkergridLayout->addWidget(markerTypeComboBox, 0, 1, 1, 1);

        sleepStageLbl = label(dialog, "sleepStageLbl", 1);
        sleepStageComboBox = new QComboBox(dialog);
        sleepStageComboBox->setObjectName(QStringLiteral("sleepStageComboBox"));
        // Six entries without text hold the places, since retranslateUi uses setItemText, which
        // changes existing entries and adds none.
        for (int i = 0; i < 6; ++i)
            sleepStageComboBox->addItem(QString());
        editMarkergridLayout->addWidget(sleepStageComboBox, 1, 1, 1, 1);

        begintimeLbl = label(dialog, "begintimeLbl", 2);
        beginTimeLineEdit = new QLineEdit(dialog);
        beginTimeLineEdit->setObjectName(QStringLiteral("beginTimeLineEdit"));
        editMarkergridLayout->addWidget(beginTimeLineEdit, 2, 1, 1, 1);

        endtimeLbl = label(dialog, "endtimeLbl", 3);
        endTimeLineEdit = new QLineEdit(dialog);
        endTimeLineEdit->setObjectName(QStringLiteral("endTimeLineEdit"));
        editMarkergridLayout->addWidget(endTimeLineEdit, 3, 1, 1, 1);

        commentMarkerLbl = label(dialog, "commentMarkerLbl", 4);
        markerCommentTextEdit = new TextEdit(dialog);
        markerCommentTextEdit->setObjectName(QStringLiteral("markerCommentTextEdit"));
        markerCommentTextEdit->setStyleSheet(QString());
        editMarkergridLayout->addWidget(markerCommentTextEdit, 4, 1, 1, 1);

        gridLayout_2->addLayout(editMarkergridLayout, 0, 0, 1, 1);

        setMarkerHLayout = new QHBoxLayout();
        setMarkerHLayout->setObjectName(QStringLiteral("setMarkerHLayout"));
        setMarkerHLayout->setSpacing(4);
        editMarkerBtn = new QPushButton(dialog);
        editMarkerBtn->setObjectName(QStringLiteral("editMarkerBtn"));
        setMarkerHLayout->addWidget(editMarkerBtn);
        aboutInsertMarkerBtn = new QPushButton(dialog);
        aboutInsertMarkerBtn->setObjectName(QStringLiteral("aboutInsertMarkerBtn"));
        setMarkerHLayout->addWidget(aboutInsertMarkerBtn);
        gridLayout_2->addLayout(setMarkerHLayout, 1, 0, 1, 1);

        // Each call moves its second widget behind its first, so the calls have to run from front
        // to back to give the chain save, cancel, type, begin, end, comment.
        QWidget::setTabOrder(editMarkerBtn, aboutInsertMarkerBtn);
        QWidget::setTabOrder(aboutInsertMarkerBtn, markerTypeComboBox);
        QWidget::setTabOrder(markerTypeComboBox, beginTimeLineEdit);
        QWidget::setTabOrder(beginTimeLineEdit, endTimeLineEdit);
        QWidget::setTabOrder(endTimeLineEdit, markerCommentTextEdit);

        retranslateUi(dialog);
        // Looks for slots named on_<object name>_<signal> and matches them with the child object
        // names, so it has to come after the children are made and named.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Touches texts alone, so it can run again without changing the selected stage. It
    // dereferences the widget pointers and therefore needs setupUi first.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(tr("Edit marker"));
        editMarkerBtn->setText(tr("Save marker"));
        aboutInsertMarkerBtn->setText(tr("Cancel"));
        markerTypeLbl->setText(tr("Marker type"));
        sleepStageLbl->setText(tr("Sleep Stage"));
        // The position is the meaning: MarkerEditDialog stores index 0 to 4 as the stages Wake to
        // N3 and treats index 5, Automatic, as no stage. A new or moved entry has to be matched
        // there, in both directions, and in the two loops that count to 6.
        const char* stages[] = {"Wake", "REM", "N1", "N2", "N3", "Automatic"};
        for (int i = 0; i < 6; ++i)
            sleepStageComboBox->setItemText(i, tr(stages[i]));
        begintimeLbl->setText(tr("Begin time"));
        endtimeLbl->setText(tr("End time"));
        commentMarkerLbl->setText(tr("Comment"));
    }

private:
    // Looks the text up in the translation context "markerEditDialog"; without a translation the
    // English text comes back unchanged.
    static QString tr(const char* text) { return QCoreApplication::translate("markerEditDialog", text); }
    // Makes the label for one grid row and puts it into column 0. It writes to
    // editMarkergridLayout, so that layout has to exist before the first call; the text follows in
    // retranslateUi.
    QLabel* label(QDialog* dialog, const char* name, int row)
    {
        auto* l = new QLabel(dialog);
        l->setObjectName(QString::fromLatin1(name));
        editMarkergridLayout->addWidget(l, row, 0, 1, 1);
        return l;
    }
};

// From top to bottom: a line with the measurement time, the two-column table and the close button.
// The rows are left to ImpedanceDialog::init().
class impadanceDialog
{
public:
    QGridLayout* gridLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* impedanceAtDescLbl = nullptr;
    QLabel* impdanceMeasurementTimeLbl = nullptr;
    QGridLayout* gridLayout = nullptr;
    QTableWidget* impedanceTableWidget = nullptr;
    QPushButton* closeBtn = nullptr;

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("impadanceDialog"));
        dialog->resize(319, 361);
        dialog->setWindowIcon(QIcon(QString::fromLatin1(kProductLogo)));

        gridLayout_2 = new QGridLayout(dialog);
        gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(9, 9, 9, 9);
        impedanceAtDescLbl = new QLabel(dialog);
        impedanceAtDescLbl->setObjectName(QStringLiteral("impedanceAtDescLbl"));
        horizontalLayout->addWidget(impedanceAtDescLbl);
        impdanceMeasurementTimeLbl = new QLabel(dialog);
        impdanceMeasurementTimeLbl->setObjectName(QStringLiteral("impdanceMeasurementTimeLbl"));
        horizontalLayout->addWidget(impdanceMeasurementTimeLbl);
        // The expanding spacer takes the spare width, which keeps the description and the time
        // together at the left.
        horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        gridLayout_2->addLayout(horizontalLayout, 0, 0, 1, 2);

        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        impedanceTableWidget = new QTableWidget(dialog);
        impedanceTableWidget->setObjectName(QStringLiteral("impedanceTableWidget"));
        impedanceTableWidget->setColumnCount(2);
        // Both header items have to exist here, because a QTableWidget returns null for a header
        // item that was not set and retranslateUi dereferences the two.
        impedanceTableWidget->setHorizontalHeaderItem(0, new QTableWidgetItem());
        impedanceTableWidget->setHorizontalHeaderItem(1, new QTableWidgetItem());
        impedanceTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
        impedanceTableWidget->setDragDropOverwriteMode(false);
        impedanceTableWidget->setDropIndicatorShown(false);
        impedanceTableWidget->horizontalHeader()->setStretchLastSection(true);
        impedanceTableWidget->verticalHeader()->setVisible(false);
        impedanceTableWidget->verticalHeader()->setStretchLastSection(false);
        gridLayout->addWidget(impedanceTableWidget, 0, 0, 1, 1);
        gridLayout_2->addLayout(gridLayout, 1, 0, 1, 2);

        // Fills column 0 of the last row and so pushes the close button to the right edge.
        gridLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0, 1, 1);
        closeBtn = new QPushButton(dialog);
        closeBtn->setObjectName(QStringLiteral("closeBtn"));
        gridLayout_2->addWidget(closeBtn, 2, 1, 1, 1);

        retranslateUi(dialog);
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(tr("Impedance"));
        impedanceAtDescLbl->setText(tr("Impedance values at"));
        // A sample text that ImpedanceDialog::init() replaces with the time of the measurement.
        // Running retranslateUi again after init() would bring the sample back.
        impdanceMeasurementTimeLbl->setText(tr("2018-12-07 11:11:11.000"));
        impedanceTableWidget->horizontalHeaderItem(0)->setText(tr("Electrode"));
        impedanceTableWidget->horizontalHeaderItem(1)->setText(tr("Value"));
        closeBtn->setText(tr("Close"));
    }

private:
    static QString tr(const char* text) { return QCoreApplication::translate("impadanceDialog", text); }
};

} // namespace Ui
