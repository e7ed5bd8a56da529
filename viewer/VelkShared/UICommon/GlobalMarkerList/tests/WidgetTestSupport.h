#pragma once

// Answers the real message boxes that a widget opens, and reads what a widget drew.

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace vx::test {

// While it lives, every message box that turns up is noted (title and text) and answered with
// the button given; polls, so a box that opens late is still answered.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::Icon> icons;
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::StandardButton> defaults;
    void clear()
    {
        titles.clear();
        texts.clear();
        icons.clear();
        buttons.clear();
        defaults.clear();
    }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("vxAnswered").toBool())
                continue;
            box->setProperty("vxAnswered", true);
            titles << box->windowTitle();
            texts << box->text();
            icons << box->icon();
            buttons << box->standardButtons();
            defaults << (box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton);
            if (QAbstractButton* b = box->button(m_answer))
                b->click();
            else
                box->reject();
        }
    }
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

inline QImage grabImage(QWidget* w, const QRect& rect = QRect())
{
    return w->grab(rect.isNull() ? QRect(QPoint(0, 0), w->size()) : rect).toImage().convertToFormat(QImage::Format_RGB32);
}

// With VX_SCREENSHOTS naming a folder, keeps what the widget shows there for a look by eye.
inline void saveScreenshot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOTS");
    if (!folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace vx::test
