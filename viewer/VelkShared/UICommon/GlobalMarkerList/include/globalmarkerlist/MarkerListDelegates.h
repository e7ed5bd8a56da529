#pragma once

// The item delegates of the marker table's special columns: the rating and delete buttons
// (columns 1 and 6), the type icon (column 2, in rating mode also the rating in column 1) and
// the begin and end times shown to the second (columns 3 and 4). GUI thread only.

#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QRect>
#include <QStyledItemDelegate>

class QDateTimeEdit;

// The 20 x 20 button square centred in a cell.
QRect markerButtonSquare(const QRect& cell);

class ButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void sig_closeRecording();
};

class ButtonMarkerTypeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonMarkerTypeDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Set by the table view.
    MarkerTypeMap markerTypes;
    bool withRating = false;

signals:
    void sig_closeRecording();
};

class LineEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit LineEditDelegate(QObject* parent = nullptr);
    ~LineEditDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    // The current recording's range; a not-a-date-time bound is refused (logged, sig_closeRecording).
    void setValidBeginAndEndTime(boost::posix_time::ptime begin, boost::posix_time::ptime end);

    boost::posix_time::ptime validBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime validEndTime{boost::posix_time::not_a_date_time};
    // Set by the table view.
    bool withRating = false;
    // The hidden date-time field holding the range (never shown).
    const QDateTimeEdit* rangeField() const { return dateTimeField; }

signals:
    void sig_closeRecording();

private:
    QDateTimeEdit* dateTimeField = nullptr;
};
