/*
 * Takes a patient through registration, pairing and disconnection with the Halden host, one
 * asynchronous request at a time. connectPatient() reads the stored connection state and starts
 * the matching request; the success slots store the new state and, after a GUID, go on to request
 * the passcode. patientID and GUID are members because the replies arrive after connectPatient()
 * has returned and carry no patient. init() has to succeed before connectPatient() is called,
 * since it sets up the database handler, the host client and the connections. Database failures
 * are announced through sig_sendGUIError, host failures through slot_requestError().
 */
#include <vireonixviewerpatientmanager/ConnectPatientDialog.h>

#include <vireonixviewerpatientmanager/HostDialogSupport.h>
#include <vireonixviewerpatientmanager/PatientManagerResources.h>
#include <vireonixviewerpatientmanager/QRCodeWidget.h>

#include <dbwatcher/PatientRecords.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <transactionlogger/TransactionLogger.h>

#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

const QString kInstance = QStringLiteral("Vireonix Viewer");
// The trade mark sign, inserted into the translated texts through %1 so that their source strings
// need not contain it.
const QChar kTradeMark(0x2122);

void critical(const QString& text) { qCritical().noquote() << text; }

// The two expanding spacers share the spare width equally, which keeps the widget in the middle.
// The layout is returned without a parent, so the caller has to pass it to addLayout(), which
// takes ownership. Without the margins flag the layout keeps its default margins.
QHBoxLayout* centred(QWidget* widget, const char* name, bool margins)
{
    auto* layout = new QHBoxLayout();
    layout->setObjectName(QLatin1String(name));
    if (margins)
        layout->setContentsMargins(9, 9, 9, 9);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(widget);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return layout;
}

} // namespace

// Builds the whole interface in code, without touching the database or the host. The widgets get
// this dialog or the frame as parent, so Qt deletes them along with it.
ConnectPatientDialog::ConnectPatientDialog(QWidget* parent) : QDialog(parent), haldenHostClient(nullptr)
{
    initPatientManagerResources();
    setObjectName(QStringLiteral("ConnectPatientDialog"));
    setWindowTitle(tr("Dialog"));
    resize(723, 592);
    setStyleSheet(QStringLiteral("QDialog\n{\n\tborder:1px solid gray;\n}"));
    // The rows used below are 0, 1, 3, 7, 8, 11 and 12. Grid rows without items take no space, so
    // it is the order of the numbers that matters, not the gaps.
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));

    connectPatientTitleLbl = new QLabel(this);
    connectPatientTitleLbl->setObjectName(QStringLiteral("connectPatientTitleLbl"));
    connectPatientTitleLbl->setText(
        tr("<html><head/><body><p align=\"center\"><span style=\" font-size:12pt; font-weight:600;\">Connect patient "
           "to Halden&#8482; Nimbra</span><br/><img src=\":/file_/Resources/VireonixViewer/PatientManagement/"
           "connectIcon.png\"/></p><p align=\"center\"><br/></p></body></html>"));
    grid->addWidget(connectPatientTitleLbl, 0, 0);

    statusLbl = new QLabel(this);
    statusLbl->setObjectName(QStringLiteral("statusLbl"));
    statusLbl->setAlignment(Qt::AlignCenter);
    grid->addWidget(statusLbl, 1, 0);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("QFrame\n{\n\tbackground-color:white;\n}"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout"));
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    qrCodeWidget = new QRCodeWidget(frame);
    qrCodeWidget->setObjectName(QStringLiteral("qrCodeWidget"));
    qrCodeWidget->setStyleSheet(QString());
    frameLayout->addWidget(qrCodeWidget);
    grid->addLayout(centred(frame, "horizontalLayout_3", true), 3, 0);

    passCodeDescLbl = new QLabel(tr("Passcode:"), this);
    passCodeDescLbl->setObjectName(QStringLiteral("passCodeDescLbl"));
    passCodeDescLbl->setAlignment(Qt::AlignCenter);
    grid->addWidget(passCodeDescLbl, 7, 0);

    passCodeLineEdit = new QLineEdit(this);
    passCodeLineEdit->setObjectName(QStringLiteral("passCodeLineEdit"));
    passCodeLineEdit->setReadOnly(true);
    grid->addLayout(centred(passCodeLineEdit, "horizontalLayout_4", true), 8, 0);

    errorLbl = new QLabel(this);
    errorLbl->setObjectName(QStringLiteral("errorLbl"));
    errorLbl->setStyleSheet(QStringLiteral("QLabel\n{\n\tfont-weight: bold;\n\tcolor:red;\n}"));
    errorLbl->setAlignment(Qt::AlignCenter);
    grid->addWidget(errorLbl, 11, 0);

    cancelBtn = new QPushButton(tr("Cancel"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    grid->addLayout(centred(cancelBtn, "horizontalLayout", false), 12, 0);

    // A frameless dialog has no title bar to close it with, which leaves that to cancelBtn. The
    // flags are set here, before the dialog is shown, because setWindowFlags() hides a window that
    // is already visible.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The passcode widgets stay hidden until a passcode has arrived, and errorLbl until a request
    // fails. They are hidden before the shrinking because a layout leaves hidden widgets out of
    // its minimum size.
    qrCodeWidget->hide();
    passCodeLineEdit->hide();
    passCodeDescLbl->hide();
    errorLbl->hide();
    shrinkToMinimumHeight();
}

void ConnectPatientDialog::shrinkToMinimumHeight()
{
    // A height of 0 is not taken literally: resize() is bounded by the minimum size that the
    // layout sets, so the dialog becomes as low as its visible content permits and keeps its
    // width.
    resize(width(), 0);
}

void ConnectPatientDialog::appendStatus(const QString& line)
{
    // Adds no separator of its own, so callers end their text with a newline to keep the progress
    // steps on separate lines.
    statusLbl->setText(statusLbl->text() + line);
}

// Needs dbConnectionArgs to be set beforehand. The query handler is initialised first because
// configureHostClient() is given it to work with.
bool ConnectPatientDialog::init()
{
    databaseQueryHandler.setConnectionArgs(dbConnectionArgs, QStringLiteral("ConnectPatientDialog"));
    if (!databaseQueryHandler.init()) {
        critical(QStringLiteral("ConnectPatientDialog::init(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    if (!configureHostClient(databaseQueryHandler, haldenHostClient, QStringLiteral("ConnectPatientDialog::init()")))
        return false;
    // The results are gathered with &= so that a failed connection does not keep the following
    // ones from being tried; a single failure still makes init() return false.
    bool ok = bool(connect(cancelBtn, SIGNAL(released()), this, SLOT(slot_cancelBtnPressed())));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendError(RequestTypes, QString)), this,
                       SLOT(slot_requestError(RequestTypes, QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequest(RequestTypes)), this, SLOT(slot_requestSent(RequestTypes))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessGUID(QString)), this,
                       SLOT(slot_getRequestSuccessGUID(QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessPassCode(QString)), this,
                       SLOT(slot_getRequestSuccessPassCode(QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessDisconnect()), this,
                       SLOT(slot_getRequestSuccessDisconnect())));
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
    // A null sender counts as a failure here, and the test in front keeps it from reaching
    // connect(). The queued connection lets an emit return at once, as the report is handled later
    // in the sender's event loop.
    ok &= sender && bool(connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                                 SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection));
    if (!ok) {
        critical(QStringLiteral("ConnectPatientDialog::init() - Not all signal/slot connections successful."));
        return false;
    }
    return true;
}

bool ConnectPatientDialog::getImplantID(QString& implantID)
{
    if (!databaseQueryHandler.getImplantId(patientID, implantID, false)) {
        critical(QStringLiteral("ConnectPatientDialog::getImplantID - getImplantId failed."));
        return false;
    }
    return true;
}

// Starts the request that fits the stored state and returns without waiting for the reply. The
// GUID and the implant ID are read before the switch, so a failed lookup of either one ends the
// attempt before anything is sent.
void ConnectPatientDialog::connectPatient(const int id)
{
    patientID = id;
    int state = -1;
    // Resets the state in case the failed query had already written to it, so that -1 stands for a
    // state that could not be read.
    if (!databaseQueryHandler.selectConnectionState(patientID, state))
        state = -1;
    // Fills the member, not a local, because the passcode and disconnect requests below use it. An
    // empty GUID is not an error at this point: an unregistered patient has none yet.
    if (!databaseQueryHandler.selectGUID(patientID, GUID)) {
        critical(QStringLiteral(
            "ConnectPatientDialog::connectPatient - Function databaseQueryHandler.selectGUID() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    QString implantID;
    if (!getImplantID(implantID)) {
        critical(QStringLiteral("ConnectPatientDialog::connectPatient - Function getImplantID() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    switch (state) {
    case UNREGISTERED:
        appendStatus(tr("Start connecting patient\n"));
        haldenHostClient.requestGUID();
        break;
    case REGISTERED:
    // A patient whose passcode was already issued takes the same path as a registered one, so
    // opening the dialog again requests another passcode for the existing GUID.
    case PASSCODE_ISSUED:
        appendStatus(tr("Start pairing patient device\n"));
        if (!GUID.isEmpty()) {
            haldenHostClient.requestPassCode(GUID, implantID);
            break;
        }
        qWarning().noquote() << "ConnectPatientDialog::connectPatient - patient is in connection state REGISTERED "
                                "(connectionState = 10), but GUID in database is empty. An error was sent to Halden, "
                                "the patient was set back to connection state = 5 to recover. Trying to register "
                                "patient to retrieve a new GUID.";
        // The reset has to be stored before connectPatient() is called again, because that call
        // reads the state from the database. For example, state 10 with an empty GUID is set to 5,
        // and the second call then takes the UNREGISTERED branch and requests a GUID. If the old
        // state were still stored, the call would come back to this point without end.
        if (!databaseQueryHandler.updateConnectionState(patientID, UNREGISTERED)) {
            critical(QStringLiteral("ConnectPatientDialog::connectPatient - Function "
                                    "databaseQueryHandler.updateConnectionState() returned with error."));
            emit sig_sendGUIError();
            return;
        }
        emit sig_sendHTTPError(QStringLiteral("patientCreate"), QStringLiteral("GUID not available"),
                               QStringLiteral("A patient in Vireonix Viewer is in state 10 but has no GUID assigned. "
                                              "Patient was therefore set back to status 5, a new GUID will be tried "
                                              "to be retrieved from Halden host."),
                               kInstance);
        connectPatient(patientID);
        break;
    case CONNECTED:
        appendStatus(tr("Disconnect patient from Halden%1 Nimbra\n").arg(kTradeMark));
        // Keeps the user from closing the dialog through the button while the disconnection is
        // under way. It is enabled again once the new state has been stored or the request has
        // failed.
        cancelBtn->setEnabled(false);
        haldenHostClient.requestDisconnectGUID(GUID);
        break;
    default:
        break;
    }
}

// Second step for an unregistered patient: stores the new GUID and goes straight on to the
// passcode, without another call to connectPatient().
void ConnectPatientDialog::slot_getRequestSuccessGUID(QString guid)
{
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_GUID)
                             + QStringLiteral("was retrieved successfully.");
    GUID = guid;
    appendStatus(tr("Retrieved GUID \n"));
    // The GUID is written before the state. Should the second write fail, the patient is still
    // unregistered and the next attempt requests a GUID again; the reverse order could leave a
    // registered patient without one.
    if (!databaseQueryHandler.updateGUID(patientID, GUID)) {
        critical(QStringLiteral("ConnectPatientDialog::slot_getRequestSuccessGUID - Function "
                                "databaseQueryHandler.updateGUID() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    if (!databaseQueryHandler.updateConnectionState(patientID, REGISTERED)) {
        critical(QStringLiteral("ConnectPatientDialog::slot_getRequestSuccessGUID - Function "
                                "databaseQueryHandler.updateConnectionState() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    QString implantID;
    if (!getImplantID(implantID)) {
        critical(QStringLiteral(
            "ConnectPatientDialog::slot_getRequestSuccessGUID - Function getImplantID() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    haldenHostClient.requestPassCode(GUID, implantID);
}

// Last step of the pairing on this side. The state is stored first, so a failed write ends the
// slot before the passcode is shown or the connection logged.
void ConnectPatientDialog::slot_getRequestSuccessPassCode(QString passCode)
{
    if (!databaseQueryHandler.updateConnectionState(patientID, PASSCODE_ISSUED)) {
        critical(QStringLiteral("ConnectPatientDialog::slot_getRequestSuccessPassCode - Function "
                                "databaseQueryHandler.updateConnectionState() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_PASSCODE)
                             + QStringLiteral(" was retrieved successfully.");
    appendStatus(tr("Retrieved Passcode \n"));
    const int modules = QRCodeWidget::symbolSize(passCode);
    // Three pixels per module, with room for two modules more than the symbol has. A symbol of 21
    // modules gives (21 + 2) * 3 = 69 pixels a side.
    const int side = (modules + 2) * 3;
    qrCodeWidget->setFixedSize(side, side);
    qrCodeWidget->resize(side, side);
    // Hides the mouse pointer over the code, where it would otherwise cover modules and could
    // disturb scanning.
    qrCodeWidget->setCursor(Qt::BlankCursor);
    qrCodeWidget->show();
    passCodeLineEdit->show();
    passCodeDescLbl->show();
    shrinkToMinimumHeight();
    // The dialog has just changed its height, so it is centred again using the new size(). The
    // screen is the one under the middle of the top edge; if that point lies on no screen, the
    // result is null and the dialog stays where it is.
    if (QScreen* screen = QGuiApplication::screenAt(mapToGlobal(QPoint(width() / 2, 0))))
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    passCodeLineEdit->setText(passCode);
    // The text is assigned directly to a member, which does not repaint anything by itself, hence
    // the call to update().
    qrCodeWidget->text = passCode;
    qrCodeWidget->update();
    // Changes the caption alone: the button still runs slot_cancelBtnPressed(), as it does when it
    // reads "Close" after an error.
    cancelBtn->setText(tr("Ok"));
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(patientID, QStringLiteral("Patient connected from Halden for: patientID: %1").arg(patientID));
}

void ConnectPatientDialog::slot_getRequestSuccessDisconnect()
{
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_DISCONNECTGUID)
                             + QStringLiteral("was retrieved successfully.");
    // The patient goes back to REGISTERED, not to UNREGISTERED, and the stored GUID is kept. A
    // later connectPatient() can therefore skip the registration and ask for a passcode right
    // away.
    if (!databaseQueryHandler.updateConnectionState(patientID, REGISTERED)) {
        critical(QStringLiteral("ConnectPatientDialog::slot_getRequestSuccessDisconnect - Function "
                                "databaseQueryHandler.updateConnectionState() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    appendStatus(tr("Patient device disconnected  \n"));
    TransactionLogger::getInstance(dbConnectionArgs)
        ->log(patientID, QStringLiteral("Patient disconnected from Halden for: patientID: %1").arg(patientID));
    cancelBtn->setEnabled(true);
    cancelBtn->setText(tr("Ok"));
}

// Handles a failure twice over: a detailed report with the host's message goes out through
// sig_sendHTTPError, and the user sees a shorter text without it. The stored connection state is
// not changed, so a new attempt starts from the last step that was saved.
void ConnectPatientDialog::slot_requestError(RequestTypes request, QString errorMessage)
{
    // Appends the host's error message to the fixed text, which is why the texts passed in end
    // with a colon and a space. QLatin1String suits them because they are plain ASCII.
    const auto report = [&](const char* type, const char* title, const char* message) {
        emit sig_sendHTTPError(QLatin1String(type), QLatin1String(title), QLatin1String(message) + errorMessage,
                               kInstance);
    };
    switch (request) {
    case NONE:
        report("patientCreate", "HTTP error for unknown request type",
               "We got an error within the patient register and pairing process. Following error message was "
               "retrieved: ");
        errorLbl->setText(tr("An unknown error occured when trying to connect the patient to Halden%1 Nimbra.")
                              .arg(kTradeMark));
        break;
    case REQUEST_GUID:
        report("patientCreate", "HTTP error for GUID request",
               "We got an error within the patient register and pairing process when trying to retrieve the GUID for "
               "an unregistered patient. Following error message was retrieved: ");
        errorLbl->setText(tr("The GUID for the patient to be connected could not be retrieved from Halden%1 Nimbra.")
                              .arg(kTradeMark));
        break;
    case REQUEST_PASSCODE:
        report("patientCreate", "HTTP error for pass code request",
               "We got an error within the patient register and pairing process when trying to retrieve the passcode "
               "for registered patient. Following error message was retrieved: ");
        errorLbl->setText(
            tr("The passcode for pairing the patient device could not be retrieved from Halden%1 Nimbra.")
                .arg(kTradeMark));
        break;
    case REQUEST_DISCONNECTGUID:
        report("patientConsentState", "HTTP error for disconnecting patient request",
               "We got an error when trying to disconnect a registered patient (revoke). Following error message was "
               "retrieved: ");
        errorLbl->setText(tr("The patient device could not be disconnected from the Halden%1 Nimbra.").arg(kTradeMark));
        // Undoes the disabling done in connectPatient(), as the user could not use the button to
        // leave the dialog otherwise.
        cancelBtn->setEnabled(true);
        break;
    default:
        break;
    }
    critical(QStringLiteral("ConnectPatientDialog::slot_requestError - Request error of request of type ")
             + haldenHostClient.requestTypeToString(request) + QStringLiteral(" retrieved."));
    errorLbl->show();
    // The dialog is fitted again after errorLbl has become visible, so that its height takes in
    // the extra row.
    shrinkToMinimumHeight();
    cancelBtn->setText(tr("Close"));
}

void ConnectPatientDialog::slot_requestSent(RequestTypes request)
{
    qInfo().noquote() << QStringLiteral("Request to Halden host of type ") + haldenHostClient.requestTypeToString(request)
                             + QStringLiteral(" was sent.");
}

// Serves the button under its captions "Cancel", "Ok" and "Close", so the patient's update time is
// written however the process ended. If that write fails, the dialog stays open and
// sig_sendGUIError is emitted instead.
void ConnectPatientDialog::slot_cancelBtnPressed()
{
    // Local time in whole seconds, not UTC.
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    if (!databaseQueryHandler.updatePatientUpdateTimeStamp(patientID, now)) {
        critical(QStringLiteral("ConnectPatientDialog::slot_cancelBtnPressed - Function "
                                "databaseQueryHandler.updatePatientUpdateTimeStamp() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    close();
}
