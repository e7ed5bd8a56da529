/*
 * Frameless popup with version and build texts that hides instead of closing, so the same object
 * can be shown again.
 */
#include <vireonixviewermainui/VireonixAboutWindow.h>

#include <vireonixviewermainui/VireonixWindow.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QtDebug>

namespace {
const char kBuild[] = "67b6223";
const char kYear[] = "2024";
} // namespace

VireonixAboutWindow::VireonixAboutWindow(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    if (!connect(closeAboutBtn, &QPushButton::clicked, this, &VireonixAboutWindow::slot_exit)) {
        qCritical().noquote() << "VireonixAboutWindow::AboutWindow - not all connects successful.";
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error"), QMessageBox::Ok);
        // Returns only when a replacement was set with setProcessEnd; the return below then leaves
        // the labels unset.
        VireonixWindow::endProcess(-1);
        return;
    }

    versionLbl->setText(tr("Serial number:\nHalden%1 Vireonix Vovozede ").arg(QChar(0x2122))
                        + QStringLiteral(VX_VERSION_TEXT) + QStringLiteral(" - Build: ")
                        + QString::fromLatin1(kBuild));
    // The label's own text from the form serves as the pattern, so its place marker must survive
    // changes to the form.
    developedByLbl->setText(developedByLbl->text().arg(QString::fromLatin1(kYear)));
    copyrightLbl->setText(copyrightLbl->text().arg(QString::fromLatin1(kYear)));

    // The casts give the list one element type; without them the differing widget pointers would
    // not form an initializer list.
    for (QWidget* hidden : {static_cast<QWidget*>(medicalDeviceLbl), static_cast<QWidget*>(fdawidget),
                            static_cast<QWidget*>(fdaLbl), static_cast<QWidget*>(ceWidget),
                            static_cast<QWidget*>(udiSignWidget), static_cast<QWidget*>(udiDILbl),
                            static_cast<QWidget*>(udiPILbl), static_cast<QWidget*>(chRepWidget),
                            static_cast<QWidget*>(chRepLbl), static_cast<QWidget*>(ukRepWidget),
                            static_cast<QWidget*>(ukRepLbl)})
        hidden->hide();
}

VireonixAboutWindow::~VireonixAboutWindow() = default;

void VireonixAboutWindow::slot_exit()
{
    hide();
}

void VireonixAboutWindow::closeEvent(QCloseEvent* event)
{
    // An accepted close event would let Qt carry out the close itself; ignoring it leaves hiding
    // as the whole effect.
    event->ignore();
    hide();
}
