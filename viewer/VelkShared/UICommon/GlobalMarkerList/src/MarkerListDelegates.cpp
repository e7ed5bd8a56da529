/*
 * Paints and edits the cells of the marker table through three item delegates: flat icon buttons,
 * type and rating icons, and time texts. Painting reads the cell's value and, where it matters,
 * other columns of the same row through sibling indexes, so the column numbers tie the delegates
 * to the model's layout. A click on a button is tested against the same square that was painted
 * and then goes into the model through setData; a failed write is reported by sig_closeRecording.
 * The time delegate also keeps a hidden date-time field, whose range setValidBeginAndEndTime sets.
 */
#include <globalmarkerlist/MarkerListDelegates.h>

#include <globalmarkerlist/MarkerTimeTexts.h>

#include "MarkerListResources.h"

#include <platform/FailureBox.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDebug>
#include <QFont>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QToolTip>

#include <cstdlib>

namespace pt = boost::posix_time;

namespace {

// Shared by the painted square, the pixmaps and the click test. The 10.0f in markerButtonSquare is
// half of it, so the two have to change together.
constexpr int kIconSize = 20;
// These four numbers agree with the Column enumeration in MarkerListModel.cpp; a column moved
// there has to be moved here as well.
constexpr int kColumnRating = 1;
constexpr int kColumnType = 2;
constexpr int kColumnDeleted = 6;
constexpr int kColumnFromFile = 7;

// Splits a type's selectionType into two parts, the second of which is drawn as a label: "a__;__b"
// gives the label "b".
const QString kSelectionSeparator = QStringLiteral("__;__");

// The two button delegates do not call the base class's paint, which would otherwise draw the
// selection, so they fill the highlight themselves before anything else. A disabled cell takes the
// disabled colours whether or not its window is active.
void fillSelected(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled)
                                               ? ((option.state & QStyle::State_Active) ? QPalette::Active
                                                                                        : QPalette::Inactive)
                                               : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
}

// Draws through the application's style without a widget, so the option has to carry everything
// the style needs. Without State_Enabled the style draws the button as disabled; an empty icon
// leaves just the flat button.
void drawButton(QPainter* painter, const QStyleOptionViewItem& option, const QIcon& icon, bool enabled)
{
    QStyleOptionButton button;
    button.rect = markerButtonSquare(option.rect);
    button.features = QStyleOptionButton::Flat;
    button.state = enabled ? (QStyle::State_Enabled | QStyle::State_Off) : (QStyle::State_ReadOnly | QStyle::State_Off);
    button.text = QString();
    button.icon = icon;
    button.iconSize = QSize(kIconSize, kIconSize);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

// A row without a readable value in that column counts as not coming from a file, because an
// invalid QVariant converts to false.
bool fromFile(const QModelIndex& index)
{
    return index.sibling(index.row(), kColumnFromFile).data().toBool();
}

// The transparent fill comes first because a new QPixmap has undefined contents, which a
// half-transparent colour would otherwise be blended with.
QPixmap colourSquare(const QColor& colour)
{
    QPixmap square(kIconSize, kIconSize);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.fillRect(QRect(0, 0, kIconSize, kIconSize), colour);
    return square;
}

// The colour shows wherever the image is transparent. An image that could not be loaded draws
// nothing and leaves the plain colour square.
QPixmap composed(const QColor& colour, const QPixmap& image)
{
    QPixmap square = colourSquare(colour);
    QPainter p(&square);
    p.drawPixmap(0, 0, image);
    return square;
}

// Paints into the caller's pixmap in place. The pixmap must not be null, since a painter cannot
// begin on one.
void drawLabel(QPixmap& target, const QString& label)
{
    QPainter p(&target);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true); // weight 700
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, target.width(), target.height()), Qt::AlignCenter, label);
}

// The grouped types share the colour of their group's type; without it, their own colour.
const s_markerType* colourSource(const MarkerTypeMap& types, const QString& group, const s_markerType& own)
{
    // The result points into the map or at own, so it holds only as long as the map's entry does;
    // the callers read the colour at once.
    const auto it = types.find(group);
    return it != types.end() ? &it->second : &own;
}

} // namespace

// Centres the square in the cell by taking half the icon size off the cell's middle: left 100 and
// width 60 give 100 + 30 - 10 = 120. In a cell narrower than the icon the square juts out on both
// sides: width 10 gives 95. Painting and click test both use it, so that the button reacts where
// it is seen.
QRect markerButtonSquare(const QRect& cell)
{
    const int left = static_cast<int>(static_cast<float>(cell.left()) + static_cast<float>(cell.width()) * 0.5f - 10.0f);
    const int top = static_cast<int>(static_cast<float>(cell.top()) + static_cast<float>(cell.height()) * 0.5f - 10.0f);
    return QRect(left, top, kIconSize, kIconSize);
}

// ButtonDelegate

ButtonDelegate::ButtonDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    initGlobalMarkerListResources();
}

// In the rating column the value 1 shows the bin and other values the recover icon. A row from a
// file shows the bin whatever its value is, and its buttons are drawn disabled, matching
// editorEvent, which refuses to change such rows. Columns other than rating and deleted get a
// button without an icon.
void ButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    fillSelected(painter, option);
    const bool file = fromFile(index);
    QString image;
    if (index.column() == kColumnRating) {
        image = (file || index.data().toInt() == 1) ? QStringLiteral(":/file_/Resources/Viewer/recyclebinicon.png")
                                                   : QStringLiteral(":/file_/Resources/Viewer/recyclebinrecovericon.png");
    } else if (index.column() == kColumnDeleted) {
        image = QStringLiteral(":/file_/Resources/Viewer/markerlist/markerdelete.png");
    }
    QIcon icon;
    if (!image.isEmpty())
        icon.addPixmap(QPixmap(image), QIcon::Normal, QIcon::Off);
    drawButton(painter, option, icon, !file);
}

// Acts on the release of the left button in the rating and deleted columns. False leaves the event
// to the view; true marks it as handled, which also happens for a click beside the button.
bool ButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (!event || event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int column = index.column();
    if (column != kColumnRating && column != kColumnDeleted)
        return false;
    if (column == kColumnDeleted) {
        // A parent that is no table view gives null here, and the question then opens without a
        // parent window.
        QWidget* parentWidget = qobject_cast<QTableView*>(parent());
        const auto answer = QMessageBox::question(parentWidget, tr("Delete marker"),
                                                  tr("Do you really want to delete this marker?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return false;
    }
    const QRect square = markerButtonSquare(option.rect);
    const QPoint pos = mouse->pos();
    // The comparisons are strict at both ends: with the square's left at 120, x counts from 121 to
    // 139.
    const bool inside = pos.x() > square.left() && pos.x() < square.left() + kIconSize && pos.y() > square.top() &&
                        pos.y() < square.top() + kIconSize;
    if (!inside)
        return true;
    if (fromFile(index))
        return false;
    // Toggles the value and passes it as text: a deleted flag of 0 sends "1", which the model's
    // toBool turns into true, and any other number sends "0".
    const QString next = index.data().toInt() != 0 ? QStringLiteral("0") : QStringLiteral("1");
    if (model && model->setData(index, next, Qt::EditRole))
        return true;
    qCritical().noquote() << "ButtonDelegate::editorEvent - setData to model failed. Change not applied.";
    emit sig_closeRecording();
    return false;
}

// ButtonMarkerTypeDelegate

ButtonMarkerTypeDelegate::ButtonMarkerTypeDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    initGlobalMarkerListResources();
}

// Fills the type column from the type table and, if withRating is set, the rating column from the
// rating's number. A type that the table does not know leaves the button without an icon.
void ButtonMarkerTypeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    fillSelected(painter, option);
    QIcon icon;
    if (index.column() == kColumnType) {
        QString name = index.data().toString();
        // Asterisks are no part of the table's keys as looked up here: "Impedance*" finds the
        // entry "Impedance".
        name.remove(QLatin1Char('*'));
        const auto it = markerTypes.find(name);
        if (it != markerTypes.end()) {
            const s_markerType& own = it->second;
            const auto grouped = [&](const QString& group, const QString& image) {
                return composed(colourSource(markerTypes, group, own)->color, QPixmap(image));
            };
            const auto itself = [&](const QString& image) { return composed(own.color, QPixmap(image)); };
            const QString spike = QStringLiteral(":/file_/Resources/Viewer/markerlist/spikeIcon_20x20.png");
            const QString seizure = QStringLiteral(":/file_/Resources/Viewer/markerlist/seizureIcon_20x20.png");
            QPixmap pixmap;
            if (name == QLatin1String("Spike-Quillon")) {
                pixmap = itself(spike);
            } else if (name == QLatin1String("Seizure-rhythmic") || name == QLatin1String("Seizure-rhythmic +") ||
                       name == QLatin1String("Seizure-tonic") || name == QLatin1String("Seizure-Vireonix")) {
                pixmap = grouped(QStringLiteral("Seizure-Vireonix"), seizure);
            } else if (name == QLatin1String("Seizure-tachycardia")) {
                // Shares the seizure picture but keeps its own colour, unlike the four names
                // above, which take the colour of Seizure-Vireonix.
                pixmap = itself(seizure);
            } else if (name == QLatin1String("Sleep-daytime") || name == QLatin1String("Sleep-nocturnal") ||
                       name == QLatin1String("Sleep")) {
                pixmap = grouped(QStringLiteral("Sleep-nocturnal"),
                                 QStringLiteral(":/file_/Resources/Viewer/sleepIconEEGViewer_20x20.png"));
            } else if (name == QLatin1String("Impedance")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/impedanceIcon_20x20.png"));
            } else if (name == QLatin1String("Pattern-Rhythmic-Delta-SW")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/pattern_deltaplus_20x20.png"));
            } else if (name == QLatin1String("Pattern-Rhythmic-Theta")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/pattern_theta_20x20.png"));
            } else if (name == QLatin1String("Pattern-Rhythmic-Alpha")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/pattern_alpha_20x20.png"));
            } else if (name == QLatin1String("External XML")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/externalXmlMarker_20x20.png"));
            } else if (name == QLatin1String("User seizure marker")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/user-seizure-marker_icon_20_20.png"));
            } else if (name == QLatin1String("User patient-reported event")) {
                pixmap = itself(QStringLiteral(":/file_/Resources/Viewer/user-patient-reported_icon_20_20.png"));
            } else {
                // Empty parts are kept, so "a__;__" still has two parts and an empty label.
                // Without the separator there is one part, with two separators there are three,
                // and neither gets a label.
                const QStringList parts = own.selectionType.split(kSelectionSeparator, Qt::KeepEmptyParts);
                const bool labelled = parts.size() == 2;
                if (own.isFileFormatType) {
                    QPixmap image(QStringLiteral(":/file_/Resources/Viewer/externalMarker_20x20.png"));
                    // The label goes onto the image before the colour is put behind it. If the
                    // image did not load there is nothing to paint on, and composed yields the
                    // bare colour square.
                    if (labelled && !image.isNull())
                        drawLabel(image, parts.at(1));
                    pixmap = composed(own.color, image);
                } else {
                    pixmap = colourSquare(own.color);
                    if (labelled)
                        drawLabel(pixmap, parts.at(1));
                }
            }
            icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        }
    } else if (index.column() == kColumnRating && withRating) {
        QString image;
        // A value that is no number reads as 0 and gets the created icon; numbers outside 0 to 3
        // get the lock.
        switch (index.data().toInt()) {
        case 0: image = QStringLiteral(":/file_/Resources/Common/MarkerRating/createdIcon20x20.png"); break;
        case 1: image = QStringLiteral(":/file_/Resources/Common/MarkerRating/rejectIcon20x20.png"); break;
        case 2: image = QStringLiteral(":/file_/Resources/Common/MarkerRating/approveIcon20x20.png"); break;
        case 3: image = QStringLiteral(":/file_/Resources/Common/MarkerRating/uncertainIcon20x20.png"); break;
        default: image = QStringLiteral(":/file_/Resources/Common/MarkerRating/lockedIcon20x20.png"); break;
        }
        icon.addPixmap(QPixmap(image), QIcon::Normal, QIcon::Off);
    }
    drawButton(painter, option, icon, true);
}

// Shows the type's name as a tool tip just when the cell is narrower than its size hint; other
// tool tips are left to the base class.
bool ButtonMarkerTypeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !view)
        return false;
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QVariant display = index.data(Qt::DisplayRole);
    if (index.column() == kColumnType && view->visualRect(index).width() < sizeHint(option, index).width() &&
        display.canConvert<QString>()) {
        QString text = display.toString();
        // The tool tip folds sub-types into their group's name: "Seizure-tonic" reads
        // "Seizure-Vireonix". Seizure-tachycardia joins the group here, although paint gives it a
        // colour of its own.
        if (text == QLatin1String("Seizure-rhythmic") || text == QLatin1String("Seizure-rhythmic +") ||
            text == QLatin1String("Seizure-tachycardia") || text == QLatin1String("Seizure-tonic"))
            text = QStringLiteral("Seizure-Vireonix");
        else if (text == QLatin1String("Sleep-daytime") || text == QLatin1String("Sleep-nocturnal"))
            text = QStringLiteral("Sleep");
        // Type names are the users' own: shown as text, never as markup.
        QToolTip::showText(event->globalPos(), QStringLiteral("<div>%1</div>").arg(text.toHtmlEscaped()), view);
        return true;
    }
    // With no tip for this cell, one still open from a neighbouring cell is hidden.
    if (!QStyledItemDelegate::helpEvent(event, view, option, index))
        QToolTip::hideText();
    return true;
}

// LineEditDelegate

LineEditDelegate::LineEditDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // The nothrow form returns null when memory runs out instead of throwing, which is what lets
    // the check below work.
    dateTimeField = new (std::nothrow) QDateTimeEdit();
    if (!dateTimeField) {
        qCritical().noquote() << "LineEditDelegate::Constructor - Not able to allocate Object.";
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Application terminate"),
                           QStringLiteral("Application must be terminated due a critical internal error"));
        std::exit(-1);
    }
    // The format has to precede the current section, because the field accepts only a section that
    // its format displays.
    dateTimeField->setDisplayFormat(vx::markerlist::kTimeTextFormat);
    dateTimeField->setCurrentSection(QDateTimeEdit::YearSection);
    // In UTC no daylight saving change of the local zone can skip or shift a time.
    dateTimeField->setTimeSpec(Qt::UTC);
    dateTimeField->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    dateTimeField->hide();
}

LineEditDelegate::~LineEditDelegate()
{
    // The field was created without a parent, so no other object deletes it.
    delete dateTimeField;
}

// Brings the text to millisecond length before parsing: 26 characters with microseconds are cut to
// 23, and 19 characters without a fraction get ".000". Other lengths are parsed as they are. The
// cell shows whole seconds, and a text that is no time shows as empty.
QString LineEditDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.isNull())
        return QString();
    QString text = value.toString();
    if (text.size() >= 23)
        text = text.left(23);
    else if (text.size() == 19)
        text += QStringLiteral(".000");
    const QDateTime dt = vx::markerlist::parseTimeText(text);
    if (!dt.isValid())
        return QString();
    return locale.toString(dt, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void LineEditDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QColor colour(0, 0, 0, 255);
    // Without ratings, rows whose rating column is not 1 are greyed out.
    if (!withRating && index.sibling(index.row(), kColumnRating).data().toInt() != 1)
        colour = QColor(150, 150, 150, 255);
    QStyleOptionViewItem copy(option);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        copy.palette.setBrush(group, QPalette::Text, QBrush(colour));
        // The colour is set for highlighted text too, so that a greyed row stays grey while
        // selected.
        copy.palette.setBrush(group, QPalette::HighlightedText, QBrush(colour));
    }
    QStyledItemDelegate::paint(painter, copy, index);
}

void LineEditDelegate::setValidBeginAndEndTime(pt::ptime begin, pt::ptime end)
{
    // A missing limit leaves the former range in force, in the members as well as in the field.
    if (begin.is_not_a_date_time() || end.is_not_a_date_time()) {
        qCritical().noquote()
            << "LineEditDelegate::setValidBeginAndEndTime - overgiven parameters begin and end time are not date times.";
        emit sig_closeRecording();
        return;
    }
    validBeginTime = begin;
    validEndTime = end;
    dateTimeField->setMinimumDateTime(vx::markerlist::parseTimeText(vx::markerlist::timeTextFromPtime(begin)));
    dateTimeField->setMaximumDateTime(vx::markerlist::parseTimeText(vx::markerlist::timeTextFromPtime(end)));
}
