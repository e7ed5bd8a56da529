/*
 * Frameless dialog that shows the implant, recorder and tablet IDs of a patient, fetched from a
 * remote host. init() opens the database, configures the host client and connects the signals; it
 * must succeed before retrieveDeviceInfo() is called. That method checks the patient's state and
 * GUID in the database and sends an asynchronous request. The answer arrives in one of two slots:
 * success replaces the status text with rows of value labels, failure changes the status text and
 * forwards the error. The value labels are rebuilt on each successful answer.
 */
#include <vireonixviewerpatientmanager/MoreDeviceInfoDialog.h>

#include <vireonixviewerpatientmanager/HostDialogSupport.h>
#include <vireonixviewerpatientmanager/PatientManagerResources.h>

#include <dbwatcher/PatientRecords.h>
#include <httperrorsender/HTTPErrorSender.h>

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Passed as the last argument of each sig_sendHTTPError this dialog emits.
const QString kInstance = QStringLiteral("Vireonix Viewer");

void critical(const QString& text) { qCritical().noquote() << text; }

} // namespace

MoreDeviceInfoDialog::MoreDeviceInfoDialog(QWidget* parent) : QDialog(parent), haldenHostClient(nullptr)
{
    initPatientManagerResources();
    setObjectName(QStringLiteral("MoreDeviceInfoDialog"));
    setWindowTitle(tr("Dialog"));
    resize(325, 240);
    setMinimumSize(0, 0);
    // The window has no frame of its own (see the flags at the end of the constructor), so this
    // border is its visible edge.
    setStyleSheet(QStringLiteral("QDialog\n{\n\tborder:1px solid gray;\n}"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    titleLbl = new QLabel(tr("Device information"), this);
    titleLbl->setObjectName(QStringLiteral("titleLbl"));
    QFont titleFont = titleLbl->font();
    titleFont.setPointSize(10);
    titleFont.setWeight(QFont::Bold);
    titleLbl->setFont(titleFont);
    titleLbl->setAlignment(Qt::AlignCenter);
    grid->addWidget(titleLbl, 0, 0);

    statusLbl = new QLabel(tr("Retrieving device information for patient..."), this);
    statusLbl->setObjectName(QStringLiteral("statusLbl"));
    statusLbl->setAlignment(Qt::AlignCenter);
    statusLbl->setWordWrap(true);
    grid->addWidget(statusLbl, 1, 0);

    moreDeviceInfoWidget = new QWidget(this);
    moreDeviceInfoWidget->setObjectName(QStringLiteral("moreDeviceInfoWidget"));
    moreDeviceInfoWidget->setMinimumSize(0, 0);
    auto* inner = new QGridLayout(moreDeviceInfoWidget);
    inner->setObjectName(QStringLiteral("gridLayout_2"));
    inner->setSpacing(6);
    inner->setContentsMargins(0, 0, 0, 0);
    // Adds a description label in column 0 and an empty vertical layout in column 1. The returned
    // layout is kept in a member, so that the success slot can later stack one label per ID in it.
    auto addRow = [&](int row, const char* name, const QString& text, const char* layoutName) {
        auto* label = new QLabel(moreDeviceInfoWidget);
        label->setObjectName(QLatin1String(name));
        // Rich text is needed for the span and for entities such as &#8482; in the row texts.
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<html><head/><body><p><span style=\" font-size:8pt;\">%1</span></p></body></html>")
                           .arg(text));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        inner->addWidget(label, row, 0);
        auto* values = new QVBoxLayout();
        values->setObjectName(QLatin1String(layoutName));
        inner->addLayout(values, row, 1);
        return values;
    };
    implantIDLayout = addRow(0, "implantIDDescLbl", tr("Halden&#8482; Tessel implant:"), "implantIDLayout");
    implantIDLayout->setContentsMargins(implantIDLayout->contentsMargins().left(),
                                        implantIDLayout->contentsMargins().top(),
                                        implantIDLayout->contentsMargins().right(), 0);
    recorderUnitLayout = addRow(1, "recorderUnitDescLbl", tr("Halden&#8482; Tessel recorder:"), "recorderUnitLayout");
    tabletIDLayout = addRow(2, "tabletIDDescLbl", tr("Halden&#8482; Tethra:"), "tabletIDLayout");
    grid->addWidget(moreDeviceInfoWidget, 2, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
    // Status text and value rows share spare height equally. Hiding one of them leaves the space
    // to the other.
    grid->setRowStretch(1, 1);
    grid->setRowStretch(2, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("closeBtnLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    closeBtn = new QPushButton(tr("Close"), this);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    buttons->addWidget(closeBtn);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttons, 4, 0);

    // Changing window flags hides a widget that is already visible, so this belongs here, before
    // the dialog is shown.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

MoreDeviceInfoDialog::~MoreDeviceInfoDialog()
{
    clearValues();
}

// Deletes the value labels of the last answer. A deleted widget leaves its parent and its layout
// by itself, so moreDeviceInfoWidget does not delete it a second time. Resetting the pointer and
// the lists allows repeated calls, from the success slot and from the destructor.
void MoreDeviceInfoDialog::clearValues()
{
    delete implantValue;
    implantValue = nullptr;
    qDeleteAll(recorderValues);
    recorderValues.clear();
    qDeleteAll(tabletValues);
    tabletValues.clear();
}

void MoreDeviceInfoDialog::shrinkToMinimumHeight()
{
    // Height 0 is raised to the smallest height the layout allows for the widgets now visible; the
    // width is kept.
    resize(width(), 0);
}

// dbConnectionArgs must be set beforehand. On false the dialog may be partly set up, for example
// with an open database handler but no connections.
bool MoreDeviceInfoDialog::init()
{
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("MoreDeviceInfoDialog"));
    if (!databaseQueryHandler.init()) {
        critical(QStringLiteral("MoreDeviceInfoDialog::init(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    // Runs queries through databaseQueryHandler, so it has to follow that handler's init().
    if (!configureHostClient(databaseQueryHandler, haldenHostClient, QStringLiteral("MoreDeviceInfoDialog::init()")))
        return false;
    bool ok = bool(connect(closeBtn, SIGNAL(released()), this, SLOT(slot_closeBtnPressed())));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendError(RequestTypes, QString)), this,
                       SLOT(slot_requestError(RequestTypes, QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequest(RequestTypes)), this, SLOT(slot_requestSent(RequestTypes))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessDeviceInfo(s_DeviceInformation)), this,
                       SLOT(slot_getRequestSuccessDeviceInfo(s_DeviceInformation))));
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
    // A null sender counts as a failed connection, as && then skips the connect(). Being queued,
    // the slot runs later from the receiver's event loop and not inside the emit.
    ok &= sender && bool(connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                                 SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection));
    if (!ok) {
        critical(QStringLiteral("MoreDeviceInfoDialog::init() - Not all signal/slot connections successful."));
        return false;
    }
    // The rows stay hidden, leaving only the status text, until the first successful answer.
    moreDeviceInfoWidget->hide();
    return true;
}

// Starts the lookup and returns before the answer is there. An unregistered patient closes the
// dialog, and a state outside the three accepted ones ends the call without a request.
void MoreDeviceInfoDialog::retrieveDeviceInfo(const int id)
{
    patientID = id;
    int state = -1;
    // A failed state query does not end the call: the GUID is still read, so a failure there
    // reaches the GUI through sig_sendGUIError.
    if (!databaseQueryHandler.selectConnectionState(patientID, state))
        state = -1;
    QString guid;
    if (!databaseQueryHandler.selectGUID(patientID, guid)) {
        critical(QStringLiteral(
            "MoreDeviceInfoDialog::retrieveDeviceInfo - Function databaseQueryHandler.selectGUID() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    if (state == UNREGISTERED) {
        close();
        return;
    }
    if (state != REGISTERED && state != PASSCODE_ISSUED && state != CONNECTED)
        return;
    // The outcome comes back through slot_getRequestSuccessDeviceInfo() or slot_requestError().
    if (!guid.isEmpty()) {
        haldenHostClient.requestDeviceInfo(guid);
        return;
    }
    // An accepted state without a GUID is inconsistent data. It is logged, sent on as an HTTP
    // error report and shown as a GUI error, and no request goes out.
    critical(QStringLiteral("MoreDeviceInfoDialog::retrieveDeviceInfo - patient %1 is registered but has no GUID.")
                 .arg(patientID));
    emit sig_sendHTTPError(QStringLiteral("patientCreate"), QStringLiteral("GUID not available"),
                           QStringLiteral("A patient in Vireonix Viewer is in state 10 but has no GUID assigned. No "
                                          "device information requested by user was tried to be retrieved."),
                           kInstance);
    emit sig_sendGUIError();
}

void MoreDeviceInfoDialog::slot_getRequestSuccessDeviceInfo(s_DeviceInformation deviceInformation)
{
    // Without this, a second answer would add its labels below those of the first.
    clearValues();
    statusLbl->hide();
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_DEVICEINFO)
                             + QStringLiteral("was retrieved successfully.");
    auto value = [this](const QString& text) {
        auto* label = new QLabel(text, moreDeviceInfoWidget);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    };
    implantValue = value(deviceInformation.implantId);
    implantIDLayout->addWidget(implantValue);
    // One label per ID: two recorder IDs and one tablet ID give two labels in the recorder row and
    // one in the tablet row. An empty list leaves the row with its description only.
    for (const QString& id : deviceInformation.edMIds) {
        recorderValues << value(id);
        recorderUnitLayout->addWidget(recorderValues.last());
    }
    for (const QString& id : deviceInformation.tabletIds) {
        tabletValues << value(id);
        tabletIDLayout->addWidget(tabletValues.last());
    }
    // Must come before the shrinking, because a hidden widget does not count towards the layout's
    // minimum height.
    moreDeviceInfoWidget->show();
    shrinkToMinimumHeight();
}

// Both branches send the report and differ only in its wording; logging and the new status text
// apply to any request type.
void MoreDeviceInfoDialog::slot_requestError(RequestTypes request, QString errorMessage)
{
    if (request == REQUEST_DEVICEINFO)
        emit sig_sendHTTPError(QStringLiteral("patientCreate"), QStringLiteral("HTTP error for device information request"),
                               QStringLiteral("We got an error when trying to retrieve the device information of a "
                                              "registered patient. Following error message was retrieved: ")
                                   + errorMessage,
                               kInstance);
    else
        emit sig_sendHTTPError(QStringLiteral("patientCreate"), QStringLiteral("HTTP error for unknown request type"),
                               QStringLiteral("We got an error within the patient register and pairing process. "
                                              "Following error message was retrieved: ")
                                   + errorMessage,
                               kInstance);
    critical(QStringLiteral("MoreDeviceInfoDialog::slot_requestError - Request error of request of type ")
             + haldenHostClient.requestTypeToString(request) + QStringLiteral(" retrieved."));
    statusLbl->setText(tr("Unable to obtain device information from Halden host for patient."));
    shrinkToMinimumHeight();
}

void MoreDeviceInfoDialog::slot_requestSent(RequestTypes request)
{
    qInfo().noquote() << QStringLiteral("Request to Halden host of type ") + haldenHostClient.requestTypeToString(request)
                             + QStringLiteral(" was sent.");
}

void MoreDeviceInfoDialog::slot_closeBtnPressed()
{
    close();
}
