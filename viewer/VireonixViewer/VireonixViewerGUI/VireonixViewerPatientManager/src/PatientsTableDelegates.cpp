#include <vireonixviewerpatientmanager/PatientsTableDelegates.h>

#include <dbwatcher/PatientRecords.h>

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int kPhysicianColumn = 5;
constexpr int kConnectionColumn = 6;
constexpr int kOpenColumn = 7;
constexpr int kButtonSide = 20;

QStyleOptionButton buttonOption(const QStyleOptionViewItem& option, bool looksEnabled)
{
    QStyleOptionButton button;
    button.rect = option.rect;
    button.features = QStyleOptionButton::Flat;
    button.palette = option.palette;
    button.iconSize = QSize(kButtonSide, kButtonSide);
    button.state = looksEnabled ? (QStyle::State_Enabled | QStyle::State_Off) : QStyle::State(QStyle::State_Off);
    return button;
}

void drawButton(QPainter* painter, const QStyleOptionViewItem& option, const QStyleOptionButton& button)
{
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled)
                                               ? ((option.state & QStyle::State_Active) ? QPalette::Active
                                                                                        : QPalette::Inactive)
                                               : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

} // namespace

void PhysicianDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != kPhysicianColumn)
        return;
    QStyleOptionButton button = buttonOption(option, option.state & QStyle::State_Enabled);
    QString text = index.data(Qt::DisplayRole).toString();
    if (text == QLatin1String("unselected"))
        text = tr("unselected");
    button.text = text;
    drawButton(painter, option, button);
}

void ConnectionStateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    if (index.column() != kConnectionColumn)
        return;
    QStyleOptionButton button = buttonOption(option, option.state & QStyle::State_Enabled);
    if (index.data(Qt::DisplayRole).toInt() == CONNECTED) {
        button.text = tr("Connected");
        button.icon = QIcon(QStringLiteral(":file_/Resources/VireonixViewer/PatientManagement/haldenHostConnected.png"));
    } else {
        button.text = tr("Unconnected");
        button.icon =
            QIcon(QStringLiteral(":file_/Resources/VireonixViewer/PatientManagement/haldenHostDisconnected.png"));
    }
    drawButton(painter, option, button);
}

void OpenButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != kOpenColumn)
        return;
    const bool looksEnabled = index.data(Qt::DisplayRole).toInt() > 0 && (option.state & QStyle::State_Enabled);
    QStyleOptionButton button = buttonOption(option, looksEnabled);
    button.icon = QIcon(QStringLiteral(":file_/Resources/VireonixViewer/PatientManagement/openPatientSmallIcon.png"));
    drawButton(painter, option, button);
}

bool OpenButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || index.column() != kOpenColumn)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (index.data(Qt::DisplayRole).toInt() == 0)
        return false;
    const QRect& cell = option.rect;
    const int x0 = int(float(cell.left()) + float(cell.width()) * 0.5f - 10.0f);
    const int y0 = int(float(cell.top()) + float(cell.height()) * 0.5f - 10.0f);
    const QPoint position = mouse->pos();
    if (x0 < position.x() && position.x() < x0 + kButtonSide && y0 < position.y() && position.y() < y0 + kButtonSide) {
        const int patientID = index.model()->index(index.row(), 0, index.parent()).data(Qt::DisplayRole).toInt();
        emit sig_openPatient(patientID);
    }
    return true;
}
