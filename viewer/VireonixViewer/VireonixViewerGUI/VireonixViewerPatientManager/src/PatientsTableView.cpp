/*
 * Shows the patients in a sortable, searchable table, reports the selected patient, opens one on
 * double click and runs the deletion of a patient. An unregistered patient is deleted locally at
 * once; for the other deletable states the host service is asked first, and the local deletion
 * follows only when its success reply arrives. Between request and reply the deletion lives in
 * pendingDeletePatientID and pendingDeleteGUID, which the reply slots check and clear. Rows are
 * addressed through the proxy model, so code that has to survive a refresh or a new sort order
 * keeps the patient ID and not the row. init() must have succeeded before the table is used.
 */
#include <vireonixviewerpatientmanager/PatientsTableView.h>

#include <vireonixviewerpatientmanager/PatientManagerResources.h>
#include <vireonixviewerpatientmanager/PatientsTableDelegates.h>
#include <vireonixviewerpatientmanager/PatientsTableModel.h>
#include <vireonixviewerpatientmanager/SortFilterProxyModel.h>
#include <vireonixviewerpatientmanagercore/DatabaseQueryHandler.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <dbwatcher/WatcherSupport.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/FailureBox.h>
#include <platform/SystemLogin.h>
#include <transactionlogger/TransactionLogger.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <exception>

namespace {

const QString kInstance = QStringLiteral("Vireonix Viewer");
const QChar kTradeMark(0x2122);

void critical(const QString& text) { qCritical().noquote() << text; }

} // namespace

PatientsTableView::PatientsTableView(QWidget* parent) : QTableView(parent), haldenHostClient(nullptr)
{
    initPatientManagerResources();
}

// The action is created once and kept, with the view as its parent; contextMenuEvent() only adds
// it to a short-lived menu. The slot therefore gets no patient with the signal and has to take it
// from contextPatientID or the selection.
bool PatientsTableView::createContextActions()
{
    deletePatientAction = new QAction(tr("Delete selected patient"), this);
    if (!deletePatientAction) {
        critical(QStringLiteral("PatientsTableView::createActions - Not able to allocate Object."));
        return false;
    }
    if (!connect(deletePatientAction, SIGNAL(triggered()), this, SLOT(slot_deletePatientActionTriggered()))) {
        critical(QStringLiteral("PatientsTableView::createActions -> not all connects are sucessful. "));
        return false;
    }
    return true;
}

// Builds the model, fills it, puts the proxy on top and only then sets up header and connections,
// since the column settings need a model with columns and the selection model comes with
// setModel(). The first failing step ends the set-up with false.
bool PatientsTableView::init(DBPatientsWatcher* patientsWatcher)
{
    if (!createContextActions()) {
        critical(QStringLiteral(
            "PatientsTableView::init()::Error: ContextMenu not properly initialized as createActions failed."));
        return false;
    }
    patientsModel = new PatientsTableModel(this);
    if (!patientsModel->init(patientsWatcher)) {
        critical(QStringLiteral("PatientsTableView::init - connection to database failed."));
        return false;
    }
    // The view does not take ownership of column delegates; the parent given here is what deletes
    // them. openButtonDelegate is kept because its signal is connected further down.
    setItemDelegateForColumn(PatientsTableModel::COL_CONNECTION, new ConnectionStateDelegate(this));
    openButtonDelegate = new OpenButtonDelegate(this);
    setItemDelegateForColumn(PatientsTableModel::COL_OPEN, openButtonDelegate);
    setItemDelegateForColumn(PatientsTableModel::COL_PHYSICIAN, new PhysicianDelegate(this));
    // The table is still empty, so this takes the reset path of refresh(). The reset signal is
    // connected later, so slot_modelAboutToBeReset() does not run for this first fill.
    if (!patientsModel->refresh(false)) {
        critical(QStringLiteral("PatientsTableView::init - Function patientsModel->refresh() returned with error."));
        return false;
    }
    proxyModel = new SortFilterProxyModel(this);
    proxyModel->setSourceModel(patientsModel);
    proxyModel->setExcludedColumns({PatientsTableModel::COL_ID, PatientsTableModel::COL_CONNECTION,
                                    PatientsTableModel::COL_OPEN});
    // With -1 the Qt filter looks at all columns instead of a single one.
    proxyModel->setFilterKeyColumn(-1);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(proxyModel);

    // The setting is a comma-separated list of column numbers: "3,5" hides columns 3 and 5. An
    // empty setting splits into one empty part, which toInt() turns into 0, and column 0 is the ID
    // column that is hidden anyway.
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    const QStringList parts =
        settings.value(QStringLiteral("UserSettings/PatientColumnsHidden")).toString().split(QLatin1Char(','));
    hideColumn(PatientsTableModel::COL_ID);
    for (const QString& part : parts)
        hideColumn(part.toInt());

    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(30);
    setSortingEnabled(true);
    // The 12 pixels are added to the text before the lower limit applies: a text of 20 pixels
    // gives 32 and is raised to 35, one of 40 gives 52.
    const int openWidth = qMax(header->fontMetrics().horizontalAdvance(tr("Open")) + 12, 35);
    const int connectionWidth = viewport()->fontMetrics().horizontalAdvance(tr("Unconnected")) + 35;
    // This call sets the mode of all sections, so it has to come before the two exceptions. Fixed
    // sections ignore the user's dragging and keep the widths set by resizeSection().
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(PatientsTableModel::COL_CONNECTION, QHeaderView::Fixed);
    header->setSectionResizeMode(PatientsTableModel::COL_OPEN, QHeaderView::Fixed);
    header->resizeSection(PatientsTableModel::COL_OPEN, openWidth);
    header->resizeSection(PatientsTableModel::COL_CONNECTION, connectionWidth);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // Sorting is enabled by now, so setting the indicator also sorts the rows by this column.
    header->setSortIndicator(PatientsTableModel::COL_LABEL, Qt::AscendingOrder);
    header->show();

    clearSelection();
    // The value -1 stands for "no patient", as it does in slot_selectionChanged().
    emit sig_showPatientDetails(-1);

    // Every connect is tried and one failure is enough to make ok false. selectionModel() may be
    // asked only after setModel(), because a new model brings a new selection model and a
    // connection to an earlier one would be lost.
    bool ok = true;
    ok &= bool(connect(patientsModel, SIGNAL(modelAboutToBeReset()), this, SLOT(slot_modelAboutToBeReset())));
    ok &= bool(connect(selectionModel(), SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this,
                       SLOT(slot_selectionChanged(QItemSelection, QItemSelection))));
    ok &= bool(connect(openButtonDelegate, SIGNAL(sig_openPatient(int)), this, SIGNAL(sig_openPatient(int))));
    if (!ok) {
        critical(QStringLiteral("PatientsTableView::init() -> not all connects are sucessful. "));
        return false;
    }
    // Mouse events of a table reach its viewport, not the view itself, so the double click is
    // caught there. The positions are then in the coordinates indexAt() expects.
    viewport()->installEventFilter(this);
    if (!initializeHaldenHostClient()) {
        critical(QStringLiteral(
            "PatientsTableView::init() -> Function initializeHaldenHostClient() returned with error."));
        return false;
    }
    return true;
}

// Reads address and user name from the database, hands them to the client, initialises it and
// connects its replies. dbConnectionArgs has to be filled before init() is called, since the
// queries here already use it.
bool PatientsTableView::initializeHaldenHostClient()
{
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("DeletePatientConn"));
    if (!handler.init()) {
        critical(QStringLiteral(
            "PatientsTableView::initializeHaldenHostClient()(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    QString hostName, port;
    if (!handler.selectHaldenHostConfiguration(hostName, port)) {
        critical(QStringLiteral("PatientsTableView::initializeHaldenHostClient() : Function "
                                "databaseQueryHandler.selectHaldenHostConfiguration() returned with error."));
        return false;
    }
    QString address;
    // Host "h1" and port "8443" give "h1:8443". If either is empty the address stays empty, and
    // this function goes on instead of treating it as an error.
    if (!hostName.isEmpty() && !port.isEmpty()) {
        address = hostName + QStringLiteral(":") + port;
        if (!QUrl(address, QUrl::TolerantMode).isValid()) {
            critical(QStringLiteral("PatientsTableView::initializeHaldenHostClient(): halden url retrieved from database "
                                    "seems not to be valid. Url retrieved from corvane database: ")
                     + address);
            return false;
        }
    }
    haldenHostClient.setHostURL(address);
    QString storedUserName;
    if (!handler.selectHaldenHostViewerUserName(storedUserName)) {
        critical(QStringLiteral("PatientsTableView::initializeHaldenHostClient(): Function "
                                "databaseQueryHandler.selectHaldenHostViewerUserName() returned with error."));
        return false;
    }
    // The user name is stored in the same encoded form as a password, so it has to pass through
    // decryptStoredPassword() before the client gets it.
    haldenHostClient.setUserName(decryptStoredPassword(storedUserName));
    if (!haldenHostClient.init()) {
        critical(QStringLiteral(
            "PatientsTableView::initializeHaldenHostClient(): Function haldenHostClient.init() returned with error."));
        return false;
    }
    bool ok = true;
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendError(RequestTypes, QString)), this,
                       SLOT(slot_requestError(RequestTypes, QString))));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessDeletePatient()), this,
                       SLOT(slot_getRequestSuccessDeletePatient())));
    ok &= bool(connect(&haldenHostClient, SIGNAL(sig_sendRequestSuccessDisconnect()), this,
                       SLOT(slot_getRequestSuccessDisconnect())));
    // A null sender counts as a failed connection. The queued connection lets the emit return at
    // once, and the sender's slot runs later from the event loop of its thread.
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
    ok &= sender && bool(connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                                 SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection));
    if (!ok) {
        critical(QStringLiteral(
            "PatientsTableView::initializeHaldenHostClient(): Not all signal/slot connections successful."));
        return false;
    }
    return true;
}

// The text is matched literally and without regard to case: escape() makes "a.b" find only "a.b"
// and not "axb". An empty text gives an empty pattern, which matches every row and so lifts the
// filter. Before init() has created the proxy the call does nothing.
void PatientsTableView::applySearchText(const QString& text)
{
    if (!proxyModel)
        return;
    proxyModel->setFilterRegularExpression(
        QRegularExpression(QRegularExpression::escape(text), QRegularExpression::CaseInsensitiveOption));
}

// Applies a changed setting to the running table. The columns are first all shown, because a
// column that was taken off the stored list would otherwise stay hidden.
void PatientsTableView::updateColumnVisibility()
{
    // The limit of 8 matches the number of headers in PatientsTableModel and has to change with
    // it. Column 0 is left out because it stays hidden.
    for (int column = 1; column < 8; ++column)
        showColumn(column);
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("UserSettings/PatientColumnsHidden")).toString();
    hideColumn(PatientsTableModel::COL_ID);
    if (stored.isEmpty())
        return;
    for (const QString& part : stored.split(QLatin1Char(',')))
        hideColumn(part.toInt());
}

// Searches the proxy rows, since these are the rows the view numbers after sorting and filtering.
// A patient that the search text filters out is not found, and the selection then stays as it is.
// A hit goes through selectRow(), so the details follow by way of slot_selectionChanged().
void PatientsTableView::selectPatientRow(int patientID)
{
    if (!proxyModel)
        return;
    for (int row = 0; row < proxyModel->rowCount(); ++row) {
        if (proxyModel->index(row, PatientsTableModel::COL_ID).data().toInt() == patientID) {
            selectRow(row);
            return;
        }
    }
}

// Updates the table without a forced reset, so the selection can survive. A failed refresh is
// reported, but a waiting selection is still tried afterwards.
void PatientsTableView::slot_refreshPatientsOverview()
{
    if (!patientsModel || !patientsModel->refresh(false)) {
        critical(QStringLiteral(
            "PatientsTableView::slot_refreshPatientsOverview() - Function patientsModel->refresh() returned with error."));
        emit sig_sendGUIError();
    }
    // The row of a new patient exists only after the refresh, which is why slot_selectNewPatient()
    // leaves its ID here. The ID is cleared before the search, so it is used once, whether the
    // patient is found or not.
    if (patientToSelect != -1) {
        const int id = patientToSelect;
        patientToSelect = -1;
        selectPatientRow(id);
    }
}

void PatientsTableView::slot_selectionChanged(QItemSelection selected, QItemSelection deselected)
{
    if (selected.isEmpty() && deselected.isEmpty())
        return;
    // The first index of a range is its top left cell. It holds the patient ID only if the range
    // starts at the ID column, so this relies on whole rows being selected. When rows were only
    // deselected, -1 is sent.
    int patientID = -1;
    if (!selected.isEmpty() && !selected.indexes().isEmpty() && selected.indexes().first().isValid())
        patientID = selected.indexes().first().data().toInt();
    emit sig_showPatientDetails(patientID);
}

// A model reset clears the selection without a selectionChanged signal, so the details have to be
// emptied here; otherwise they would go on showing a patient from before the reset.
void PatientsTableView::slot_modelAboutToBeReset()
{
    emit sig_showPatientDetails(-1);
}

// Takes over left double clicks and passes every other event on. Returning true keeps the view
// from handling the double click itself, even when no patient is opened.
bool PatientsTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonDblClick
        || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return QTableView::eventFilter(watched, event);
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty())
        return true;
    const QModelIndex under = indexAt(static_cast<QMouseEvent*>(event)->pos());
    // A whole row gives eight indexes, one for each column. Sorted by column, position 0 is the ID
    // and position 7 the file flag, which holds as long as a single row is selected.
    if (under.isValid() && selected.size() >= 8) {
        // Hidden columns are selected too; the row's indexes in source column order.
        QModelIndexList row = selectionModel()->selectedIndexes();
        std::sort(row.begin(), row.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.column() < b.column(); });
        bool underSelected = false;
        for (const QModelIndex& index : row)
            underSelected = underSelected || (index.row() == under.row());
        const QModelIndex id = row.at(0);
        const QModelIndex files = row.at(7);
        // The flag is 1 when the watcher reported files for the patient and 0 otherwise, so a
        // patient without files is not opened. The click must also have hit the selected row.
        if (underSelected && id.isValid() && files.isValid() && files.data().toInt() > 0)
            emit sig_openPatient(id.data().toInt());
    }
    return true;
}

void PatientsTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex under = indexAt(event->pos());
    if (!under.isValid() || !selectionModel())
        return;
    // The deletion acts on the row under the mouse: it is selected first.
    if (!selectionModel()->isRowSelected(under.row(), QModelIndex()))
        selectRow(under.row());
    if (selectionModel()->selectedIndexes().isEmpty())
        return;
    // Row numbers of the view are proxy rows, so state and ID are read from proxyModel and not
    // from patientsModel.
    const int state = proxyModel->index(under.row(), PatientsTableModel::COL_CONNECTION).data().toInt();
    QModelIndex proxyId = proxyModel->index(under.row(), PatientsTableModel::COL_ID);
    // exec() runs its own event loop, in which a refresh may move or remove rows. The ID stays
    // right where a row number would not. The action's slot runs before exec() returns, so it
    // still sees this value, and the reset to -1 afterwards keeps it from reaching a later call.
    contextPatientID = proxyId.data().toInt();
    QMenu menu(this);
    menu.addAction(deletePatientAction);
    // Only a first hint for the user: the slot reads the state again and decides by itself which
    // states it accepts.
    deletePatientAction->setEnabled(state <= PASSCODE_ISSUED);
    menu.exec(event->globalPos());
    contextPatientID = -1;
}

// The return value tells whether the query worked, and the answer is in analysed. A caller may
// read analysed only after true.
bool PatientsTableView::isPatientCurrentlyAnalysed(int patientID, bool& analysed)
{
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientsTableViewAnalysed"));
    if (!handler.init()) {
        critical(QStringLiteral(
            "PatientsTableView::isPatientCurrentlyAnalysed(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    if (!handler.selectIfPatientCurrentlyAnalysed(patientID, analysed)) {
        critical(QStringLiteral("PatientsTableView::isPatientCurrentlyAnalysed(): Function "
                                "databaseQueryHandler.selectIfPatientCurrentlyAnalysed() returned with error."));
        return false;
    }
    return true;
}

// Both members are cleared together. From then on the success slots ignore late replies, and a new
// deletion may start; an exit that skipped this would block all later deletions.
void PatientsTableView::endPendingDeletion()
{
    pendingDeletePatientID = -1;
    pendingDeleteGUID.clear();
}

// Serves the cases where the host did not delete the patient: it is unavailable or a request
// failed. In both the local database has not been touched, as the text says.
void PatientsTableView::showUnableToDeleteBox()
{
    vx::showFailureBox(vx::FailureLevel::Critical, tr("Unable to delete patient"),
                       tr("An error occured when trying to delete registered patient from Halden%1 Nimbra. The patient "
                          "was not deleted from Halden%1 Nimbra and not from Halden%1 Vireonix.")
                           .arg(kTradeMark),
                       this);
}

// Checks that the deletion is possible, asks the user, and then either deletes locally or sends
// the first request to the host. In the second case the slot returns with the deletion pending,
// and the reply slots finish it.
void PatientsTableView::slot_deletePatientActionTriggered()
{
    if (!proxyModel || !selectionModel())
        return;
    int patientID = contextPatientID;
    int state = 0;
    int proxyRow = -1;
    // Without a patient from the context menu the first selected row counts.
    if (patientID == -1) {
        const QModelIndexList rows = selectionModel()->selectedRows(PatientsTableModel::COL_ID);
        if (rows.isEmpty())
            return;
        proxyRow = rows.first().row();
        patientID = rows.first().data().toInt();
    } else {
        // The search stops at the first hit. If a refresh or the filter has taken the patient out
        // of the table meanwhile, nothing is deleted.
        for (int row = 0; row < proxyModel->rowCount() && proxyRow < 0; ++row)
            if (proxyModel->index(row, PatientsTableModel::COL_ID).data().toInt() == patientID)
                proxyRow = row;
        if (proxyRow < 0)
            return;
    }
    state = proxyModel->index(proxyRow, PatientsTableModel::COL_CONNECTION).data().toInt();
    // There is one place for a pending deletion. A second one would overwrite the ID while the
    // first reply is still on its way, and that reply would then delete the wrong patient locally.
    if (pendingDeletePatientID != -1) {
        qWarning().noquote() << "PatientsTableView::slot_deletePatientActionTriggered() - a deletion at the host "
                                "service is under way; patient"
                             << pendingDeletePatientID << "first.";
        return;
    }

    bool analysed = false;
    // A failed query stops the deletion just as a running analysis does, since it leaves open
    // whether the data is in use.
    if (!isPatientCurrentlyAnalysed(patientID, analysed)) {
        critical(QStringLiteral("PatientsTableView::slot_deletePatientActionTriggered(): Function "
                                "isPatientCurrentlyAnalysed() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    if (analysed) {
        vx::showFailureBox(vx::FailureLevel::Warning, tr("Deletion currently not possible"),
                           tr("Patient data is  being analysed. Deleting patient profile is currently not possibly. "
                              "Please try again later."),
                           this);
        return;
    }

    // An unregistered patient takes the local path: one question, no credentials and no request to
    // the host.
    if (state == UNREGISTERED) {
        if (!vx::askYesNo(tr("Delete patient"),
                          tr("Warning: The patient profile and all data will be deleted. This includes all personal "
                             "data, recorded data and all data analysis results available for the patient.\n\nAre you "
                             "sure that you want delete the patient?"),
                          false))
            return;
        if (!deletePatient(patientID)) {
            critical(QStringLiteral("PatientsTableView::slot_deletePatientActionTriggered(): Function deletePatient() "
                                    "returned with error."));
            emit sig_sendGUIError();
        }
        return;
    }
    // The menu entry is enabled by a "less or equal" comparison, so an in-between state could get
    // this far. It is logged and refused.
    if (state != REGISTERED && state != PASSCODE_ISSUED) {
        qWarning().noquote() << QStringLiteral("PatientsTableView::slot_deletePatientActionTriggered() - deletion for "
                                               "patient ignored as connection state is not 5 or 10. Connection state "
                                               "of current patient: ")
                                    + QString::number(state);
        return;
    }

    if (!vx::askYesNo(tr("Delete patient"),
                      tr("The patient will be permanently deleted. That includes all personal data of the patient and "
                         "all data analysis results available for the patient.\n\nAre you sure that you want delete "
                         "the patient?"),
                      false))
        return;
    // Asked once and used twice: it selects the text that announces the login prompt and later
    // decides whether the prompt appears.
    const bool admin = IsUserAdmin();
    const QString secondText =
        admin ? tr("Deletion will also cause deletion of the data on Halden%1 Nimbra.\n\nAre you sure that you want "
                   "to delete the patient?")
              : tr("Deletion will also cause deletion of the data on Halden%1 Nimbra.\n\nYou will be prompted to enter "
                   "your windows user credentials for deletion of the patient.\n\nAre you sure that you want to "
                   "delete the patient?");
    if (!vx::askYesNo(tr("Delete all patient data from Halden%1 Nimbra.").arg(kTradeMark), secondText.arg(kTradeMark),
                      false))
        return;
    // Both non-zero results end the deletion: 1223 for a cancelled prompt, 1 for credentials that
    // were not accepted. The second has already been shown to the user.
    if (confirmWindowsCredentials(admin) != 0)
        return;

    // Set before any request goes out, because the success slots drop replies that find no pending
    // deletion. Each early return from here on has to call endPendingDeletion().
    pendingDeletePatientID = patientID;
    pendingDeleteGUID.clear();
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("DeletePatientConn"));
    if (!handler.init() || !handler.selectGUID(patientID, pendingDeleteGUID)) {
        critical(QStringLiteral("PatientsTableView::slot_deletePatientActionTriggered(): Reading the GUID of patient %1 "
                                "returned with error.")
                     .arg(patientID));
        endPendingDeletion();
        emit sig_sendGUIError();
        return;
    }
    // The host knows the patient by the GUID, so without one no request can be made. The success
    // slots also treat an empty GUID as nothing pending.
    if (pendingDeleteGUID.isEmpty()) {
        critical(QStringLiteral("PatientsTableView::slot_deletePatientActionTriggered(): Patient %1 is registered but "
                                "has no GUID.")
                     .arg(patientID));
        emit sig_sendHTTPError(QStringLiteral("patientCreate"), QStringLiteral("GUID not available"),
                               QStringLiteral("A patient in Vireonix Viewer is in state %1 but has no GUID assigned. "
                                              "The patient was not deleted.")
                                   .arg(state),
                               kInstance);
        endPendingDeletion();
        emit sig_sendGUIError();
        return;
    }
    if (!haldenAvailable) {
        endPendingDeletion();
        showUnableToDeleteBox();
        return;
    }
    // A registered patient is deleted at the host directly. With only a passcode issued the GUID
    // is disconnected first, and slot_getRequestSuccessDisconnect() sends the delete request. The
    // local data stays until slot_getRequestSuccessDeletePatient() runs.
    if (state == REGISTERED)
        haldenHostClient.requestDeletePatient(pendingDeleteGUID);
    else
        haldenHostClient.requestDisconnectGUID(pendingDeleteGUID);
}

// Second step for a patient whose passcode was issued. The pending members stay set, because the
// reply to the delete request needs them again.
void PatientsTableView::slot_getRequestSuccessDisconnect()
{
    if (pendingDeletePatientID == -1 || pendingDeleteGUID.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_DISCONNECTGUID)
                             + QStringLiteral("was retrieved successfully.");
    haldenHostClient.requestDeletePatient(pendingDeleteGUID);
}

void PatientsTableView::slot_getRequestSuccessDeletePatient()
{
    if (pendingDeletePatientID == -1 || pendingDeleteGUID.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("Response from Halden host for type ")
                             + haldenHostClient.requestTypeToString(REQUEST_DELETEPATIENT)
                             + QStringLiteral("was retrieved successfully.");
    // Copied first, since endPendingDeletion() sets the member to -1.
    const int patientID = pendingDeletePatientID;
    // The pending deletion ends here, whatever the local deletion gives.
    endPendingDeletion();
    if (!deletePatient(patientID)) {
        critical(QStringLiteral("PatientsTableView::slot_getRequestSuccessDeletePatient(): Function deletePatient() "
                                "returned with error."));
        emit sig_sendGUIError();
    }
}

// Ends the deletion after a failed request, be it the disconnect or the delete. The local patient
// is kept, the error goes to the HTTP error sender with a text chosen by request type, and the
// user is told. Other request types get a general text but end the pending deletion as well.
void PatientsTableView::slot_requestError(RequestTypes request, QString errorMessage)
{
    QString title, message;
    switch (request) {
    case REQUEST_DELETEPATIENT:
        title = QStringLiteral("HTTP error for delete GUID request");
        message = QStringLiteral("We got an error within the patient deletion from Halden host process when trying to "
                                 "delete an registered patient. Following error message was retrieved: ");
        break;
    case REQUEST_DISCONNECTGUID:
        title = QStringLiteral("HTTP error for offline GUID request");
        message = QStringLiteral("We got an error when disconnecting the patient from Halden host when trying to "
                                 "disconnect an registered patient. Following error message was retrieved: ");
        break;
    default:
        title = QStringLiteral("HTTP error for unknown request type");
        message = QStringLiteral("We got an error within the patient deletion from Halden host process. Following "
                                 "error message was retrieved: ");
        break;
    }
    emit sig_sendHTTPError(QStringLiteral("patientDelete"), title, message + errorMessage, kInstance);
    // A later success reply must not delete a patient the user is told was kept.
    endPendingDeletion();
    critical(QStringLiteral("PatientsTableView::slot_requestError - Request error of request of type ")
             + haldenHostClient.requestTypeToString(request) + QStringLiteral(" retrieved."));
    showUnableToDeleteBox();
}

bool PatientsTableView::deletePatientFromDatabase(int patientID, QList<QString>& cachedFiles)
{
    DatabaseQueryHandler handler;
    handler.setConnectionArgs(dbConnectionArgs, QStringLiteral("PatientsTableViewDelete"));
    if (!handler.init()) {
        critical(QStringLiteral(
            "PatientsTableView::deletePatientFromDatabase(): Function databaseQueryHandler.init() returned with error."));
        return false;
    }
    // The cache paths are looked up by patient ID, so they are read while the patient is still in
    // the database. If this fails nothing has been deleted yet.
    if (!handler.selectFilePathsForFileInCache(patientID, cachedFiles)) {
        critical(QStringLiteral("PatientsTableView::deletePatientFromDatabase(): Function "
                                "databaseQueryHandler.selectFilePathsForFileInCache() returned with error."));
        return false;
    }
    if (!handler.deletePatient(patientID)) {
        critical(QStringLiteral("PatientsTableView::deletePatientFromDatabase(): Function "
                                "databaseQueryHandler.deletePatient() returned with error."));
        return false;
    }
    // The logger is fetched at the first deletion and kept. Only a deletion that succeeded is
    // logged.
    if (!transactionLogger)
        transactionLogger = TransactionLogger::getInstance(dbConnectionArgs);
    transactionLogger->log(patientID, QStringLiteral("Delete patient: PatientID: %1").arg(patientID));
    return true;
}

// The database goes first: if it fails, the cached files are left alone and still match the
// patient. Trouble with the files afterwards is shown to the user but does not make the result
// false. The model is not changed here, so the row goes with the next refresh.
bool PatientsTableView::deletePatient(int patientID)
{
    QList<QString> cachedFiles;
    if (!deletePatientFromDatabase(patientID, cachedFiles)) {
        critical(QStringLiteral("PatientsTableView::deletePatient(): Function patientsModel->deletePatientFromDatabase() "
                                "returned with error."));
        return false;
    }
    deleteFileFromFileCache(cachedFiles);
    return true;
}

// Tries every path and collects the failures, so one stubborn file does not keep the rest from
// being removed. Files that were already gone are listed apart from those that could not be
// removed, and one box reports both.
void PatientsTableView::deleteFileFromFileCache(const QList<QString>& filePaths)
{
    QStringList notRemoved, notExisting;
    for (const QString& path : filePaths) {
        if (QFileInfo::exists(path)) {
            if (!QFile::remove(path)) {
                notRemoved << path;
                qWarning().noquote() << QStringLiteral("PatientsTableView::deleteFileFromFileCache - Patient Delete - "
                                                       "file from cache to be deleted: ")
                                            + path + QStringLiteral(" could not removed.");
            }
        } else {
            notExisting << path;
            qWarning().noquote() << QStringLiteral("PatientsTableView::deleteFileFromFileCache - Patient Delete - file "
                                                   "from cache to be deleted: ")
                                        + path + QStringLiteral(" seems not to exist.");
        }
    }
    if (notRemoved.isEmpty() && notExisting.isEmpty())
        return;
    // Keeps the box small: seven paths give five lines and then "...", exactly five give no dots.
    auto listed = [](const QStringList& paths) {
        QString text;
        for (int i = 0; i < paths.size() && i < 5; ++i)
            text += QStringLiteral("\n") + paths.at(i);
        if (paths.size() > 5)
            text += QStringLiteral("\n...");
        return text;
    };
    QString text = tr("Not all files could be removed from the file cache.");
    if (!notRemoved.isEmpty())
        text += tr("\nThe following files could not be removed from the file cache:") + listed(notRemoved);
    if (!notExisting.isEmpty())
        text += tr("\nThe following files to be deleted did not exist in the file cache:") + listed(notExisting);
    vx::showFailureBox(vx::FailureLevel::Warning, tr("Delete patient"), text, this);
}

// Membership in the configured group decides, with "sudo" as the default when the settings or the
// entry are missing. An exception counts as "not an admin", so the user then has to log in instead
// of skipping the prompt.
bool PatientsTableView::IsUserAdmin()
{
    try {
        auto settings = openCommonSettings();
        const QString group =
            settings ? settings->value(QStringLiteral("Security/PatientDeletionGroup"), QStringLiteral("sudo")).toString()
                     : QStringLiteral("sudo");
        return vx::isEffectiveUserInGroup(group);
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("Exception caught during delete patient in PatientsTableView::IsUserAdmin() of the type: %1")
                   .arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Returns 0 when the deletion may go on. Members of the deletion group pass without a prompt;
// other users must enter the name and password of the account they are working under.
unsigned int PatientsTableView::confirmWindowsCredentials(bool userIsAdmin)
{
    if (userIsAdmin)
        return 0;
    QString user, password;
    if (!vx::promptForLogin(user, password, this))
        return 1223; // cancelled
    const QString expected = currentWindowsUserName();
    auto settings = openCommonSettings();
    const QString service =
        settings ? settings->value(QStringLiteral("Security/PatientDeletionPamService"), QStringLiteral("login")).toString()
                 : QStringLiteral("login");
    // The account name without a domain part is what the system knows.
    const QString account = user.contains(QLatin1Char('\\')) ? user.section(QLatin1Char('\\'), -1) : user;
    QString reason;
    // The name is compared in full, with its domain part. With USERDOMAIN set to "LAB" and the
    // user "anna" the expected text is "LAB\anna", so "anna" alone is refused; the password check
    // itself gets only "anna".
    const bool nameMatches = !user.isEmpty() && user == expected;
    // The password is checked only when the name matches, so another account's password is not
    // tried here.
    const bool passwordAccepted = nameMatches && vx::checkSystemPassword(service, account, password, &reason);
    // clear() alone would release the text without overwriting it, so the characters are set to
    // zero first.
    for (QChar& c : password)
        c = QChar(0);
    password.clear();
    if (nameMatches && passwordAccepted)
        return 0;
    // A reason exists only if the password check ran, which needs a matching name.
    if (nameMatches)
        qWarning().noquote() << "PatientsTableView::confirmWindowsCredentials - the password check failed:" << reason;
    vx::showFailureBox(vx::FailureLevel::Warning, tr("Delete patient"),
                       tr("The entered credentials: %1 \ndon't match with the user credentials: %2 \n \nTo delete the "
                          "patient please authenticate with %2.")
                           .arg(user, expected),
                       this);
    return 1;
}

// An empty result means the user could not be determined. The name check in
// confirmWindowsCredentials() then fails, since it demands a non-empty name that equals this one.
QString PatientsTableView::currentWindowsUserName()
{
    const QString user = vx::effectiveUserName();
    if (user.isEmpty())
        return QString();
    const QString domain = qEnvironmentVariable("USERDOMAIN");
    return domain.isEmpty() ? user : domain + QStringLiteral("\\") + user;
}

// Only notes the ID, as the new patient may not be in the table yet;
// slot_refreshPatientsOverview() makes the selection. A second call before that refresh replaces
// the first ID.
void PatientsTableView::slot_selectNewPatient(int patientID)
{
    patientToSelect = patientID;
    setFocus();
}

// The value is looked at just before a host request is sent. A change after that does not stop a
// request already under way.
void PatientsTableView::slot_isHaldenAvailable(bool isAvailable)
{
    haldenAvailable = isAvailable;
}
