/*
 * Shows one impedance measurement as a read-only table of electrodes and values with the time it
 * was taken. The constructor builds the form, and init() then connects the closing signals, checks
 * the measurement and fills the table. It is written for one init() per dialog: a second one would
 * connect again and insert its rows above the old ones.
 */
#include <globalmarkerlist/ImpedanceDialog.h>

#include "MarkerDialogForms.h"
#include "MarkerListResources.h"

#include <markerrecords/MarkerRecords.h>

#include <QCloseEvent>
#include <QDebug>

#include <new>

ImpedanceDialog::ImpedanceDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::impadanceDialog>())
{
    // Comes before setupUi, which sets the window icon from a ":/" resource path.
    initGlobalMarkerListResources();
    ui->setupUi(this);
}

ImpedanceDialog::~ImpedanceDialog() = default;

bool ImpedanceDialog::init(s_impedanceMeasurement measurement)
{
    const bool rejectedConnected = static_cast<bool>(connect(this, SIGNAL(rejected()), this, SLOT(slot_rejected())));
    const bool closeConnected =
        static_cast<bool>(connect(ui->closeBtn, SIGNAL(clicked()), this, SLOT(slot_rejected())));
    if (!rejectedConnected || !closeConnected) {
        qCritical().noquote() << "ImpedanceDialog::init() - not all connects successful.";
        return false;
    }
    // The loop below reads both lists with one index, so unequal lengths are refused before the
    // first row is made. Two empty lists pass and leave the table without rows.
    if (measurement.electrodes.size() != measurement.values.size()) {
        qCritical().noquote() << "ImpedanceDialog::init() - impedance measurement has not an equal number of "
                                 "electrodes according to available values.";
        return false;
    }
    for (int i = 0; i < measurement.electrodes.size(); ++i) {
        ui->impedanceTableWidget->insertRow(i);
        auto* electrode = new (std::nothrow) QTableWidgetItem();
        auto* value = new (std::nothrow) QTableWidgetItem();
        if (!electrode || !value) {
            // Until setItem hands them to the table, the two items belong to this loop; deleting
            // the null one has no effect.
            delete electrode;
            delete value;
            qCritical().noquote() << "ImpedanceDialog::init() - not able to allocate object.";
            return false;
        }
        electrode->setText(measurement.electrodes.at(i));
        value->setText(measurement.values.at(i));
        electrode->setFlags(electrode->flags() & ~Qt::ItemIsEditable);
        value->setFlags(value->flags() & ~Qt::ItemIsEditable);
        ui->impedanceTableWidget->setItem(i, 0, electrode);
        ui->impedanceTableWidget->setItem(i, 1, value);
    }
    ui->impdanceMeasurementTimeLbl->setText(formatTimePointForDisplay(measurement.time));
    return true;
}

void ImpedanceDialog::slot_rejected()
{
    close();
}

void ImpedanceDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the dialog.
    close();
    event->accept();
}
