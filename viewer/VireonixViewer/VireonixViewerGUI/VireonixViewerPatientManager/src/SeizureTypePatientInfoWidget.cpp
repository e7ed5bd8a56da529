/*
 * Emits sig_editingFinished when the widget loses focus or receives Escape, Return or Enter. The
 * widget filters its own events, which works only after init.
 */
#include <vireonixviewerpatientmanager/SeizureTypePatientInfoWidget.h>

#include <QEvent>
#include <QKeyEvent>

SeizureTypePatientInfoWidget::SeizureTypePatientInfoWidget(QWidget* parent) : QWidget(parent)
{
}

void SeizureTypePatientInfoWidget::init()
{
    installEventFilter(this);
}

bool SeizureTypePatientInfoWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            emit sig_editingFinished();
    } else if (event->type() == QEvent::FocusOut) {
        emit sig_editingFinished();
    }
    // The event is not consumed, so the key or focus change still gets its normal handling.
    return QWidget::eventFilter(watched, event);
}
