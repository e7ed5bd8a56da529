/*
 * Paints cells that look like buttons without creating a widget per row. Only OpenButtonDelegate
 * also handles input, and it reports the patient through its signal.
 */
#pragma once

// The flat-button cells of the patients table: physician (column 5), connection state
// (column 6) and the open button (column 7).

#include <QItemDelegate>

class PhysicianDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ConnectionStateDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class OpenButtonDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // With no real button in the cell, clicks arrive here from the view; returning true marks the
    // event as handled.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void sig_openPatient(int patientID);
};
