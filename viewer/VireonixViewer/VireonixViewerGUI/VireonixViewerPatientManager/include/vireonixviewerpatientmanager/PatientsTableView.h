#pragma once

// The table of patients: the patients watcher's patients through a sort-and-search proxy, the
// user's column choice, the selected patient, opening a patient, and deleting one from the
// context menu (locally, or first at the host service for a registered patient, after an
// administrator check or the user's password).

#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QItemSelection>
#include <QList>
#include <QString>
#include <QTableView>

class DBPatientsWatcher;
class OpenButtonDelegate;
class PatientsTableModel;
class QAction;
class SortFilterProxyModel;
class TransactionLogger;

class PatientsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit PatientsTableView(QWidget* parent = nullptr);

    bool init(DBPatientsWatcher* patientsWatcher);
    bool initializeHaldenHostClient();
    void applySearchText(const QString& text);
    void updateColumnVisibility();
    void selectPatientRow(int patientID);
    bool deletePatient(int patientID);
    bool deletePatientFromDatabase(int patientID, QList<QString>& cachedFiles);
    void deleteFileFromFileCache(const QList<QString>& filePaths);
    bool IsUserAdmin();
    unsigned int confirmWindowsCredentials(bool userIsAdmin);
    static QString currentWindowsUserName();

    PatientsTableModel* tableModel() const { return patientsModel; }
    SortFilterProxyModel* proxy() const { return proxyModel; }
    QAction* deleteAction() const { return deletePatientAction; }
    int pendingDeletionID() const { return pendingDeletePatientID; }
    QString pendingDeletionGUID() const { return pendingDeleteGUID; }
    HaldenHostClient& hostClient() { return haldenHostClient; }

    DBConnectionArgs dbConnectionArgs;

signals:
    void sig_sendGUIError();
    void sig_showPatientDetails(int patientID);
    void sig_openPatient(int patientID);
    void sig_sendHTTPError(QString type, QString title, QString message, QString instance);

public slots:
    void slot_refreshPatientsOverview();
    void slot_selectionChanged(QItemSelection selected, QItemSelection deselected);
    void slot_modelAboutToBeReset();
    void slot_requestError(RequestTypes request, QString errorMessage);
    void slot_getRequestSuccessDeletePatient();
    void slot_getRequestSuccessDisconnect();
    void slot_selectNewPatient(int patientID);
    void slot_isHaldenAvailable(bool isAvailable);

private slots:
    void slot_deletePatientActionTriggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool createContextActions();
    bool isPatientCurrentlyAnalysed(int patientID, bool& analysed);
    void endPendingDeletion();
    void showUnableToDeleteBox();

    HaldenHostClient haldenHostClient;
    PatientsTableModel* patientsModel = nullptr;
    SortFilterProxyModel* proxyModel = nullptr;
    OpenButtonDelegate* openButtonDelegate = nullptr;
    QAction* deletePatientAction = nullptr;
    TransactionLogger* transactionLogger = nullptr;
    int pendingDeletePatientID = -1;
    QString pendingDeleteGUID;
    int patientToSelect = -1;
    bool haldenAvailable = false;
    // The source row whose state enabled the delete action (-1 = the first selected row).
    int contextPatientID = -1;
};
