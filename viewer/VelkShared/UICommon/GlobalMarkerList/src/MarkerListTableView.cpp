/*
 * Shows one session's markers in a table and turns selecting, editing, deleting, copying and
 * rating into signals and database writes. init stores the watcher and creates the refresh timer,
 * connectToSessionDB then builds the model and delegates, and initTableFromDB adds the edit
 * dialog. Change notifications set pending flags and start a zero-interval timer, so that several
 * of them end in one slot_refreshView. Rating writes go out through DBMarkersWatcher, and
 * writesInFlight lays their values over what the model still holds until a refresh has caught up.
 * Failed queries ask the owner to close the recording.
 */
#include <globalmarkerlist/MarkerListTableView.h>

#include <globalmarkerlist/ImpedanceDialog.h>
#include <globalmarkerlist/MarkerEditDialog.h>
#include <globalmarkerlist/MarkerListDelegates.h>
#include <globalmarkerlist/MarkerTimeTexts.h>
#include <globalmarkerlistcore/MarkerListModel.h>

#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <progressdialog/ProgressDialog.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>

namespace {

// Logical column numbers, used for model indexes, delegates and header sections alike. Their order
// has to agree with the columns the model delivers. Header sections the user drags elsewhere keep
// their logical number, so moving them does not disturb this code.
enum Column { IdCol = 0, RatingCol = 1, TypeCol = 2, BeginCol = 3, EndCol = 4, CommentCol = 5, DeletedCol = 6,
              FromFileCol = 7 };

// Detected types the table never deletes.
const QStringList& protectedTypes()
{
    // Built once on first use. The lookup ignores case, so "seizure-TONIC" matches too, but
    // spaces, hyphens and the trailing plus sign have to agree exactly.
    static const QStringList types{QStringLiteral("Seizure-rhythmic"),          QStringLiteral("Seizure-rhythmic +"),
                                   QStringLiteral("Seizure-tonic"),             QStringLiteral("Seizure-Vireonix"),
                                   QStringLiteral("Seizure-tachycardia"),       QStringLiteral("Pattern-Rhythmic-Delta-SW"),
                                   QStringLiteral("Pattern-Rhythmic-Theta"),    QStringLiteral("Pattern-Rhythmic-Alpha")};
    return types;
}

// withSleep widens the check to the two sleep types. The context menu passes true, the deletion
// itself passes false.
bool isProtectedType(const QString& type, bool withSleep)
{
    if (protectedTypes().contains(type, Qt::CaseInsensitive))
        return true;
    return withSleep
        && (type.compare(QLatin1String("Sleep-nocturnal"), Qt::CaseInsensitive) == 0
            || type.compare(QLatin1String("Sleep-daytime"), Qt::CaseInsensitive) == 0);
}

// Orders cells by row and then by column. A selection model returns its indexes in no guaranteed
// order, while clipboardTexts decides about separators by comparing neighbours, so unsorted cells
// would tear rows apart.
bool cellLessThan(const QModelIndex& a, const QModelIndex& b)
{
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
}

// Turns the number in the rating column into the word for the clipboard. A code outside 0 to 4
// gives an empty text, while a cell that does not convert to a number arrives here as 0 and reads
// "Created".
QString ratingWord(int code)
{
    switch (code) {
    case 0: return MarkerListTableView::tr("Created");
    case 1: return MarkerListTableView::tr("Rejected");
    case 2: return MarkerListTableView::tr("Approved");
    case 3: return MarkerListTableView::tr("Uncertain");
    case 4: return MarkerListTableView::tr("Locked");
    default: return QString();
    }
}

} // namespace

namespace vx::markerlist {

// Finds where the dialog's top left corner goes, with everything in global coordinates. The click
// is kept if the dialog fits there; otherwise the corner is pushed back inside the table and then
// inside the screen. With a table at left 100 and width 800, a dialog 400 wide and a click at x
// 700, the right edge would be 1100, beyond 900, so x becomes 500. ok turns false, and the click
// comes back unchanged, when no screen contains it.
QPoint markerEditDialogPosition(QPoint click, QSize dialog, const QRect& table, const QList<QRect>& fullGeometries,
                                const QList<QRect>& availableGeometries, bool& ok)
{
    int screen = -1;
    // The full geometries decide whether the click is on a screen at all. A click on a task bar
    // lies inside the full geometry but outside the available one, and would otherwise count as
    // off screen.
    for (int i = 0; i < fullGeometries.size(); ++i)
        if (fullGeometries[i].contains(click))
            screen = i;
    ok = screen >= 0;
    if (!ok)
        return click;
    // A match here replaces the index found above, which requires both lists to describe the same
    // screens in the same order.
    for (int i = 0; i < availableGeometries.size(); ++i)
        if (availableGeometries[i].contains(click))
            screen = i;
    // A list of available areas that is too short falls back to the whole screen instead of being
    // read past its end.
    const QRect area = screen < availableGeometries.size() ? availableGeometries[screen] : fullGeometries[screen];
    const int w = dialog.width();
    const int h = dialog.height();
    // This point lies one pixel beyond the dialog's last one, because a QRect ends at left + width
    // - 1. A dialog that ends exactly on the table's edge therefore fails the test below, and the
    // clamps then leave its position as it is.
    const QPoint corner(click.x() + w, click.y() + h);
    if (area.contains(corner) && table.contains(corner) && table.contains(click))
        return click;
    QPoint p = click;
    if (table.left() + table.width() < p.x() + w)
        p.setX(table.left() + table.width() - w);
    else if (p.x() < table.left())
        p.setX(table.left());
    // The screen's right edge is applied after the table's and so has the last word. For a screen
    // 1280 wide at 0, a table at 1000 with width 600, a dialog 400 wide and a click at 1100, the
    // table accepts 1500 but the screen moves x to 880.
    if (area.left() + area.width() < p.x() + w)
        p.setX(area.left() + area.width() - w);
    if (table.top() + table.height() < p.y() + h)
        p.setY(table.top() + table.height() - h);
    else if (p.y() < table.top())
        p.setY(table.top());
    if (area.top() + area.height() < p.y() + h)
        p.setY(area.top() + area.height() - h);
    return p;
}

// The result is pasted into SQL text, since a table name cannot be a bound parameter. Both
// possible values are fixed here, so no outside text reaches the statement this way.
QString markersTableName(bool ratingMode)
{
    return ratingMode ? QStringLiteral("vireonix_markers") : QStringLiteral("markers");
}

QString sessionsTableName(bool ratingMode)
{
    return ratingMode ? QStringLiteral("vireonix_SessionsWorkedUp") : QStringLiteral("SessionsWorkedUp");
}

// Takes five bound values: four session ids and then the time text, in the order
// slot_selectNearestMarkerAtTimePoint passes them. No distance is computed; beginTime has to match
// the text as a LIKE pattern, and the statement adds no wildcards of its own.
QString nearestMarkerStatement(bool ratingMode)
{
    return QStringLiteral("SELECT markerid FROM %1 WHERE (sessionWorkUpID = ? OR sessionWorkUpID = ? OR "
                          "sessionWorkUpID = ? OR sessionWorkUpID = ?) AND beginTime LIKE ?")
        .arg(markersTableName(ratingMode));
}

// slot_patientMarkers reads the type id, begin and end by position as columns 1, 2 and 3, so the
// order of the selected fields must not change without it.
QString fileMarkersStatement(bool ratingMode)
{
    return QStringLiteral("SELECT markerid, markertypeid, beginTime, endTime FROM %1 WHERE sessionWorkUpID = ? AND "
                          "isFromFile = 1")
        .arg(markersTableName(ratingMode));
}

// Builds the HTML and the plain text in one pass over the cells. The cells have to be sorted by
// row and column, because a change of row between neighbours is what ends a line.
ClipboardTexts clipboardTexts(const QModelIndexList& cells, const QString& patientHeader)
{
    ClipboardTexts out;
    // The style asks spreadsheet programs to keep a line break inside its cell; without it a
    // comment of several lines would be spread over several rows.
    out.html = QStringLiteral("<html><style>br{mso-data-placement:same-cell;}</style>");
    if (!patientHeader.isEmpty()) {
        out.html += QStringLiteral("<p>") + patientHeader.toHtmlEscaped() + QStringLiteral("</p>");
        out.plain += patientHeader + QLatin1Char('\n');
    }
    out.html += QStringLiteral("<table><tr><td>");
    for (int i = 0; i < cells.size(); ++i) {
        const QModelIndex& cell = cells[i];
        const int column = cell.column();
        // The id, deleted and from-file cells are selected along with a row but carry no text for
        // the user. They are left out together with their separator, so they leave no empty
        // columns behind.
        const bool written = column != IdCol && column != DeletedCol && column != FromFileCol;
        if (written) {
            QString text;
            if (column == RatingCol) {
                text = ratingWord(cell.data().toInt());
            } else {
                text = cell.data().toString();
                // Both sleep types are copied under the common word "Sleep". This comparison is
                // case-sensitive, unlike the one in isProtectedType.
                if (text == QLatin1String("Sleep-daytime") || text == QLatin1String("Sleep-nocturnal"))
                    text = QStringLiteral("Sleep");
            }
            out.plain += text;
            // Escaping has to come before the line breaks are replaced, otherwise the inserted br
            // tags would be escaped and show up as text. The plain version keeps the raw line
            // feed.
            out.html += text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        }
        // Separators are written only between two cells, so the last cell adds none and its row is
        // closed after the loop. Within a row, a full selection with rating 2 gives "Approved",
        // type, begin, end and comment, each followed by a tab, because the skipped deleted cell
        // still follows the comment.
        if (i + 1 < cells.size()) {
            if (cells[i + 1].row() == cell.row()) {
                if (written) {
                    out.html += QStringLiteral("</td><td>");
                    out.plain += QLatin1Char('\t');
                }
            } else {
                out.html += QStringLiteral("</td></tr><tr><td>");
                out.plain += QLatin1Char('\n');
            }
        }
    }
    out.html += QStringLiteral("</td></tr>");
    return out;
}

} // namespace vx::markerlist

using namespace vx::markerlist;
namespace pt = boost::posix_time;

MarkerListTableView::MarkerListTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// The edit dialog is created without a parent, so nobody else would free it. The model and the
// actions are children of this view; deleting them here takes them off its child list, so Qt does
// not delete them again. Members that were never created are null, which delete accepts.
MarkerListTableView::~MarkerListTableView()
{
    delete markerEditDlg;
    delete model;
    delete copyToClipboardAct;
    delete editAct;
    delete deleteSelectedAct;
    delete deleteAllAct;
    delete showImpedanceAct;
}

// Returns 0 on success and -1 when an action or a connection fails. A null watcher ends in -1 too,
// as its connects are refused. The watcher is only borrowed and is used by nearly all later slots,
// so it has to outlive the view's work.
int MarkerListTableView::init(DBMarkersWatcher* watcher)
{
    // Signals carrying the program's own types can only be queued between threads once those types
    // are registered with Qt.
    registerMarkerMetaTypes();
    markersWatcher = watcher;
    if (!createActions()) {
        qCritical().noquote()
            << "MarkerListTableView::init()::Error: ContextMenu not properly initialized as createActions failed.";
        return -1;
    }
    // An interval of 0 fires when control returns to the event loop. Starting the timer again
    // while it is pending merely restarts it, which is how a burst of changes is folded into one
    // refresh.
    refreshTimer = new QTimer(this);
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(0);
    connect(refreshTimer, &QTimer::timeout, this, &MarkerListTableView::slot_refreshView);

    // The &= form evaluates each connect even after one has failed, so the log shows every failing
    // one. Those written with SIGNAL and SLOT are resolved by name at run time: renaming a slot
    // still compiles and is noticed only through this result.
    bool ok = true;
    ok &= bool(connect(watcher, SIGNAL(sig_markerTypesChanged()), this, SLOT(initListOfMarkerTypes())));
    ok &= bool(connect(watcher, SIGNAL(sig_markerListChanged(int)), this, SLOT(slot_markerListChanged(int))));
    ok &= bool(connect(watcher, SIGNAL(sig_lastMarkerChanged(s_MarkerResult)), this,
                       SLOT(slot_markerChanged(s_MarkerResult))));
    ok &= bool(connect(watcher, SIGNAL(sig_lastMarkerInserted(int)), this, SLOT(slot_markerInserted(int))));
    ok &= bool(connect(watcher, SIGNAL(sig_setMarkersProgress(int)), this, SLOT(slot_updateSetMarkersProgress(int))));
    // A failed write reports no further progress: the rating writes' dialog closes.
    ok &= bool(connect(watcher, SIGNAL(sig_dbError()), this, SLOT(slot_writeFailed())));
    ok &= bool(connect(watcher, SIGNAL(sig_writeFailed(QString)), this, SLOT(slot_writeFailed())));
    ok &= bool(connect(this, &QAbstractItemView::doubleClicked, this, &MarkerListTableView::slot_itemDoubleClicked));
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::init() -> not all connects are sucessful. ";
        return -1;
    }
    return 0;
}

bool MarkerListTableView::createActions()
{
    // The pointer is taken by reference so that the member itself is replaced. Deleting the
    // previous action first means a repeated call does not leave a second set behind, and on the
    // first call the pointer is null.
    const auto make = [this](QAction*& action, const QString& text, const QString& tip) {
        delete action;
        action = new QAction(text, this);
        action->setStatusTip(tip);
    };
    make(copyToClipboardAct, tr("Copy to Clipboard"), tr("Copy selected markers to clipboard."));
    make(editAct, tr("Edit"), tr("Edit marker under mouse."));
    make(deleteSelectedAct, tr("Delete selected"), tr("Marks all selected markers as deleted."));
    make(deleteAllAct, tr("Delete all"), tr("Marks all markers visible in list as deleted."));
    make(showImpedanceAct, tr("Show Impedance Measurement"),
         tr("Shows the impedance measurement for the current selected impedance marker."));
    bool ok = true;
    ok &= bool(connect(copyToClipboardAct, &QAction::triggered, this, &MarkerListTableView::slot_copySelectedToClipboard));
    ok &= bool(connect(editAct, &QAction::triggered, this, &MarkerListTableView::slot_activated));
    ok &= bool(connect(deleteSelectedAct, &QAction::triggered, this,
                       &MarkerListTableView::slot_changeVisibilityToFalseForSelection));
    ok &= bool(connect(deleteAllAct, &QAction::triggered, this, &MarkerListTableView::slot_changeVisibilityToFalseForAll));
    ok &= bool(connect(showImpedanceAct, &QAction::triggered, this, &MarkerListTableView::slot_showImpedanceDialog));
    if (!ok)
        qCritical().noquote() << "MarkerListTableView::createActions -> not all connects are sucessful. ";
    return ok;
}

// Callers set their pending flags first and then call this. Before init there is no timer, so the
// request starts nothing, but the flags stay set for the next refresh.
void MarkerListTableView::scheduleRefresh()
{
    if (refreshTimer)
        refreshTimer->start();
}

// The first call builds the model, its delegates and the header; later calls only point the
// existing model at another session. Needs init to have run, as the model is given the stored
// watcher. Returns 0 or -1.
int MarkerListTableView::connectToSessionDB(int patient, int session, int sessionWorkUp, QString name)
{
    connectionName = name.isEmpty() ? QStringLiteral("VelkViewer_V2_2") : name;
    patientID = patient;
    sessionID = session;
    sessionWorkUpID = sessionWorkUp;
    // Building everything again would duplicate the signal connections and delegates, so only the
    // ids change and a full reset is scheduled. Clearing measuredMarkerId keeps the time spent on
    // a marker of the previous session from being credited in the new one.
    if (model) {
        model->patientId = patientID;
        model->sessionId = sessionID;
        model->sessionWorkUpId = sessionWorkUpID;
        resetModelPending = markerUpdatePending = completerUpdatePending = true;
        scheduleRefresh();
        scrollToTop();
        measuredMarkerId = -1;
        return 0;
    }
    delete model;
    model = new MarkerListModel(this);
    if (model->connectToSessionDB(markersWatcher, connectionName) != 0) {
        qCritical().noquote() << "MarkerListTableView::connectToSessionDB - connection to database failed.";
        return -1;
    }
    // The filter can be chosen before a model exists. slot_typeToDisplayChanged then only stores
    // it in the view, and it is handed over here.
    model->typesToDisplay = typesToDisplay;
    model->patientId = patientID;
    model->sessionId = sessionID;
    model->sessionWorkUpId = sessionWorkUpID;
    resetModelPending = markerUpdatePending = completerUpdatePending = true;
    scheduleRefresh();
    // Has to come before the header and selection code below: the view gets its new selection
    // model here, and header sections exist only for columns of a set model.
    setModel(model);

    bool ok = true;
    ok &= bool(connect(model, &MarkerListModel::sig_shownRows, this, &MarkerListTableView::sig_shownRows));
    ok &= bool(connect(model, &MarkerListModel::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording));
    ok &= bool(connect(model, &QAbstractItemModel::modelReset, this, &MarkerListTableView::slot_modelReset));
    ok &= bool(connect(model, &MarkerListModel::sig_updateRows, this, &MarkerListTableView::slot_updateRows));

    // A view does not take ownership of column delegates, so each is made a child of this view to
    // be freed with it. ratingMode is consulted while they are built, which means it must have its
    // final value before the first call.
    auto* typeDelegate = new ButtonMarkerTypeDelegate(this);
    connect(typeDelegate, &ButtonMarkerTypeDelegate::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording);
    setItemDelegateForColumn(TypeCol, typeDelegate);
    auto* beginDelegate = new LineEditDelegate(this);
    beginDelegate->withRating = ratingMode;
    connect(beginDelegate, &LineEditDelegate::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording);
    setItemDelegateForColumn(BeginCol, beginDelegate);
    auto* endDelegate = new LineEditDelegate(this);
    connect(endDelegate, &LineEditDelegate::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording);
    setItemDelegateForColumn(EndCol, endDelegate);
    if (ratingMode) {
        auto* ratingDelegate = new ButtonMarkerTypeDelegate(this);
        ratingDelegate->withRating = true;
        connect(ratingDelegate, &ButtonMarkerTypeDelegate::sig_closeRecording, this,
                &MarkerListTableView::sig_closeRecording);
        setItemDelegateForColumn(RatingCol, ratingDelegate);
    } else {
        auto* buttonDelegate = new ButtonDelegate(this);
        connect(buttonDelegate, &ButtonDelegate::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording);
        setItemDelegateForColumn(RatingCol, buttonDelegate);
    }
    auto* deletedDelegate = new ButtonDelegate(this);
    connect(deletedDelegate, &ButtonDelegate::sig_closeRecording, this, &MarkerListTableView::sig_closeRecording);
    setItemDelegateForColumn(DeletedCol, deletedDelegate);

    setSortingEnabled(true);
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(30);
    header->resizeSection(RatingCol, 35);
    header->resizeSection(TypeCol, 35);
    header->setSectionResizeMode(TypeCol, QHeaderView::Fixed);
    header->setSectionResizeMode(RatingCol, QHeaderView::Fixed);
    header->setSectionResizeMode(BeginCol, QHeaderView::Interactive);
    header->setSectionResizeMode(CommentCol, QHeaderView::Stretch);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    // The indicator is placed before sortIndicatorChanged is connected below, so this initial
    // order does not pass through slot_sortIndicatorChanged and causes no change to the model's
    // sort settings there.
    header->setSortIndicator(BeginCol, Qt::AscendingOrder);
    header->show();
    // The hidden columns are still part of the model and of a selected row. The marker id, the end
    // time and the from-file flag are read from them throughout this class.
    for (int column : {IdCol, EndCol, DeletedCol, FromFileCol})
        hideColumn(column);

    // Connected only now because setModel has replaced the selection model; a connection to an
    // earlier one would stay silent.
    ok &= bool(connect(header, &QHeaderView::sortIndicatorChanged, this, &MarkerListTableView::slot_sortIndicatorChanged));
    ok &= bool(connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                       &MarkerListTableView::slot_selectionChanged));
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::connectToSessionDB -> not all connects are sucessful. ";
        return -1;
    }
    measuredMarkerId = -1;
    return 0;
}

// The three ids are ignored; the session is the one set through connectToSessionDB or
// updateFileInformations. Each call schedules a full refresh and reloads the types, but the edit
// dialog is built only once, so later calls end right after that.
int MarkerListTableView::initTableFromDB(int, int, int, QString dataFormat)
{
    currentDataFormat = dataFormat;
    resetModelPending = markerUpdatePending = completerUpdatePending = true;
    scheduleRefresh();
    emit sig_shownRows(0);
    setSortingEnabled(true);
    initListOfMarkerTypes();
    if (markerEditDlg)
        return 0;

    markerEditDlg = new MarkerEditDialog();
    const char* connectFailed = "MarkerListTableView::showMarkerEditDialog - Not all connections successfull.";
    if (!connect(markerEditDlg, &MarkerEditDialog::sig_terminateApplicationDueCriticalError, this,
                 &MarkerListTableView::sig_terminate)
        || !connect(markerEditDlg, &MarkerEditDialog::sig_editMarker, this, &MarkerListTableView::slot_editMarker)
        || !connect(markerEditDlg, &MarkerEditDialog::sig_jumpToEEG, this, &MarkerListTableView::sig_jumpToEEG)) {
        qCritical().noquote() << connectFailed;
        return -1;
    }
    if (markerEditDlg->init(connectionName) != 0) {
        qCritical().noquote() << "MarkerListTableView::showMarkerEditDialog - markerEditDlg->init() returned with error.";
        return -1;
    }
    // This first list of distinct comments comes from rows the model already holds. The refresh
    // scheduled above has not run yet and replaces the dialog's list afterwards, because
    // completerUpdatePending is set.
    QStringList comments;
    if (model) {
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString comment = model->data(model->index(r, CommentCol)).toString();
            if (!comments.contains(comment))
                comments << comment;
        }
    }
    comments.sort(Qt::CaseSensitive);
    markerEditDlg->setCompleterList(comments);
    emit sig_updateCompleterListInPlot(comments);
    // Focus is taken once the event loop runs again, after the caller has finished its own work.
    // With this as context, the call is dropped if the view is destroyed before then.
    QTimer::singleShot(0, this, [this] { setFocus(); });
    return 0;
}

// Supplies the type delegate with the watcher's types and the model with a filtered set. The
// watcher can announce new types before connectToSessionDB has installed the delegate; the cast
// then gives null and only a warning follows.
void MarkerListTableView::initListOfMarkerTypes()
{
    if (!markersWatcher)
        return;
    if (auto* types = qobject_cast<ButtonMarkerTypeDelegate*>(itemDelegateForColumn(TypeCol)))
        types->markerTypes = markersWatcher->getMarkerTypes();
    else
        qWarning().noquote() << "MarkerListTableView::initListOfMarkerTypes - the type column has no delegate yet; "
                                "only the model's types are updated.";
    if (model)
        model->markerTypes = markersWatcher->getMarkerTypesFiltered(0, -1, -1);
    emit sig_sendRuledMarkerTypes();
}

void MarkerListTableView::slot_initMontages(std::map<QString, s_montage> _ruledMontages, QString, bool)
{
    ruledMontages = std::move(_ruledMontages);
}

// Empties the view without changing the session ids. Pending write notes are dropped with the
// rows, so a late report for one of them finds no entry and does nothing.
void MarkerListTableView::clearMarkerView()
{
    impedanceByBeginTime.clear();
    if (model && measuredMarkerId >= 0 && selectionModel() && selectionModel()->selectedRows(IdCol).size() == 1) {
        model->updateSelectionTimeMeasurementForMarker(measuredMarkerId,
                                                       static_cast<float>(selectionTimer.elapsed()) / 1000.0f);
        selectionTimer.restart();
    }
    // Cleared before the rows go: if clearing them resets the model, slot_modelReset then has no
    // measured marker left and cannot credit the same time a second time.
    measuredMarkerId = -1;
    writesInFlight.clear();
    ratingWritesReported.clear();
    if (model)
        model->clearRows();
    clearSelection();
}

// ---- Interaction ----

void MarkerListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!selectionModel() || selectionModel()->selectedIndexes().isEmpty())
        return;
    const QModelIndex clicked = indexAt(event->pos());
    if (!clicked.isValid() || !model)
        return;
    const int row = clicked.row();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // selectedRows counts only rows whose columns are all selected. A single selected cell
    // therefore gives 0, which is why the test below accepts one row or fewer.
    const int selectedRows = selectionModel()->selectedRows(IdCol).size();
    const bool fromFile = model->data(model->index(row, FromFileCol)).toBool();
    const QString type = model->data(model->index(row, TypeCol)).toString();
    const int currentColumn = currentIndex().column();
    const bool singleRow = selected.first().row() == row && selectedRows <= 1 && currentColumn != IdCol
        && currentColumn != RatingCol && currentColumn != DeletedCol && currentColumn != FromFileCol;
    // Judges the clicked row alone, to decide which entries are offered.
    // slot_changeVisibilityToFalseForSelection checks each selected row again, so a mixed
    // selection is still filtered there.
    const bool deletable = !fromFile && (!ratingMode || !isProtectedType(type, true));

    // The actions belong to the view, not to this menu, and survive it. exec returns after the
    // choice, and the chosen slot finds its row through lastClickPos rather than through an
    // argument.
    QMenu menu(this);
    if (selectedRows >= 1)
        menu.addAction(copyToClipboardAct);
    if (singleRow && !fromFile)
        menu.addAction(editAct);
    if (singleRow && type.compare(QLatin1String("Impedance"), Qt::CaseInsensitive) == 0)
        menu.addAction(showImpedanceAct);
    if (selectedRows >= 1 && deletable)
        menu.addAction(deleteSelectedAct);
    if (deletable)
        menu.addAction(deleteAllAct);
    menu.exec(event->globalPos());
}

void MarkerListTableView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2 && selectionModel()) {
        const QModelIndexList rows = selectionModel()->selectedRows(IdCol);
        // Passes an index in the id column, which slot_itemDoubleClicked accepts because it turns
        // away only the rating column.
        if (rows.size() == 1)
            slot_itemDoubleClicked(rows.first());
    }
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        const int section = verticalHeader()->defaultSectionSize();
        // Guards the division below against a row height of 0.
        if (section < 1)
            return;
        const int perPage = viewport()->height() / section;
        if (event->key() == Qt::Key_PageUp) {
            const QModelIndex top = indexAt(viewport()->rect().topLeft());
            if (top.isValid())
                scrollTo(top.sibling(std::max(0, top.row() - perPage - 1), top.column()));
        } else {
            const QModelIndex bottom = indexAt(viewport()->rect().bottomLeft());
            // Only scrolls, so the selection and the marker shown elsewhere stay put, unlike the
            // base class's page keys. With a viewport 600 high and rows of 30, a page is 20 rows:
            // from bottom row 69 of 100 rows it goes to 89, and from there to 99, the last one.
            // When the rows do not reach the bottom of the viewport the index is invalid and
            // nothing moves.
            if (bottom.isValid() && model)
                scrollTo(bottom.sibling(std::min(model->rowCount() - 1, bottom.row() + perPage), bottom.column()));
        }
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        slot_copySelectedToClipboard();
        return;
    }
    if (event->key() == Qt::Key_Delete)
        slot_changeVisibilityToFalseForSelection();
    QTableView::keyPressEvent(event);
}

void MarkerListTableView::mousePressEvent(QMouseEvent* event)
{
    // The right press comes before the context menu, whose slots get no index. They look up the
    // row from this position, and the edit dialog is placed by it.
    if (event->button() == Qt::RightButton)
        lastClickPos = event->pos();
    QTableView::mousePressEvent(event);
}

void MarkerListTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Stored before the base class runs, since that emits doubleClicked and so opens the edit
    // dialog within the call; set afterwards, the dialog would be placed at an older click.
    if (event->button() == Qt::LeftButton)
        lastClickPos = event->pos();
    QTableView::mouseDoubleClickEvent(event);
}

// Fills the dialog from the row and runs it modally. Changes do not come back through the return
// value, which is 0 on all paths, but through sig_editMarker, which ends in slot_editMarker.
int MarkerListTableView::showMarkerEditDialog(const QModelIndex& index)
{
    if (!markerEditDlg || !model) {
        qWarning().noquote() << "MarkerListTableView::showMarkerEditDialog - the edit dialog does not exist yet.";
        return 0;
    }
    const int row = index.row();
    const int id = model->data(model->index(row, IdCol)).toInt();
    const s_MarkerResult marker = model->getMarkerById(id);
    markerEditDlg->setValidBeginAndEndTime(recordingBegin, recordingEnd);
    // The types are fetched again for each edit, because the watcher can change them between two
    // dialogs.
    markerEditDlg->setMarkerTypes(markersWatcher ? markersWatcher->getMarkerTypes() : MarkerTypeMap());
    // A marker whose type is known nowhere is not edited: the dialog reported it already.
    if (!markerEditDlg->setInitEditInformation(id, model->data(model->index(row, TypeCol)).toString(),
                                               model->data(model->index(row, CommentCol)).toString(),
                                               model->data(model->index(row, BeginCol)).toString(),
                                               model->data(model->index(row, EndCol)).toString(), marker.sleepStageUser))
        return 0;
    markerEditDlgPositioning();
    markerEditDlg->exec();
    return 0;
}

void MarkerListTableView::markerEditDlgPositioning()
{
    if (!markerEditDlg)
        return;
    const QPoint click = mapToGlobal(lastClickPos);
    // Both lists are filled in one loop so that the same index means the same screen in each;
    // markerEditDialogPosition relies on this.
    QList<QRect> full;
    QList<QRect> available;
    for (QScreen* screen : QGuiApplication::screens()) {
        full << screen->geometry();
        available << screen->availableGeometry();
    }
    bool ok = false;
    const QRect table(mapToGlobal(QPoint(0, 0)), size());
    const QSize dialog = markerEditDlg->size();
    const QPoint at = markerEditDialogPosition(click, dialog, table, full, available, ok);
    // No screen contains the click, so there is no position to choose and the application is asked
    // to end.
    if (!ok) {
        qCritical().noquote() << "MarkerListTableView::markerEditDlgPositioning:: Big trouble, application decided, "
                                 "that the dialog would be opened on an nonexisting screen. ";
        emit sig_terminate();
        return;
    }
    markerEditDlg->setGeometry(at.x(), at.y(), dialog.width(), dialog.height());
}

void MarkerListTableView::showImpedanceDialog(const QModelIndex& index)
{
    if (!model)
        return;
    const QString begin = model->data(model->index(index.row(), BeginCol)).toString();
    // The key is the begin text exactly as the model shows it, the same text
    // slot_impedanceMeasurements stores. A marker without a measurement opens nothing and reports
    // no error.
    const auto found = impedanceByBeginTime.find(begin);
    if (found == impedanceByBeginTime.end())
        return;
    ImpedanceDialog dialog(this);
    if (!dialog.init(found->second)) {
        qCritical().noquote()
            << "MarkerListTableView::slot_itemDoubleClicked() - Function impedanceDialog.init() returned with error.";
        emit sig_closeRecording();
        return;
    }
    dialog.setModal(true);
    dialog.exec();
}

// Adds the running time to the marker in seconds, so 2500 ms count as 2.5. Neither the timer nor
// measuredMarkerId is changed here: a caller that goes on must restart or clear them, or the same
// span is counted twice.
void MarkerListTableView::creditSelectionTime()
{
    if (model && measuredMarkerId >= 0)
        model->updateSelectionTimeMeasurementForMarker(measuredMarkerId,
                                                       static_cast<float>(selectionTimer.elapsed()) / 1000.0f);
}

// Times how long a marker is the only selected row. Selecting marker 7 starts the timer; going to
// marker 9 after 4 seconds credits 4.0 to marker 7 and starts again for 9; selecting several rows
// or none credits 9 and stops with -1. A repeated notification for the same marker leaves the
// timer running.
void MarkerListTableView::measureSelectionTime()
{
    if (!selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows(IdCol);
    if (measuredMarkerId == -1) {
        if (rows.size() == 1) {
            selectionTimer.restart();
            measuredMarkerId = rows.first().data().toInt();
        }
        return;
    }
    if (rows.size() == 1) {
        const int id = rows.first().data().toInt();
        if (id != measuredMarkerId) {
            creditSelectionTime();
            selectionTimer.restart();
            measuredMarkerId = id;
        }
        return;
    }
    creditSelectionTime();
    measuredMarkerId = -1;
}

// Tells listeners which markers the rating now applies to. An empty selection sends an empty list,
// so a panel can clear itself; a selection for which the model finds no marker sends nothing.
void MarkerListTableView::emitMarkersToBeRated()
{
    QModelIndexList cells = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty() || !model) {
        emit sig_markersToBeRated(QList<s_marker>());
        return;
    }
    std::sort(cells.begin(), cells.end(), cellLessThan);
    QList<s_marker> markers;
    model->getMarkersForIndexes(cells, markers);
    // The model can still hold the values from before a write. Without this overlay the old rating
    // would reappear between sending the write and the next refresh.
    for (s_marker& m : markers)
        showWritesInFlight(m.markerId, m.rating, m.comment);
    // The report flag is looked up for a single marker only; with several, it stays as the model
    // filled it in.
    if (markers.size() == 1)
        markers.first().addedToReport = model->isMarkerAddedToReport(markers.first().markerId);
    if (!markers.isEmpty())
        emit sig_markersToBeRated(markers);
}

// Hands a made-up Down key straight to the handler, so the base view moves the selection as for a
// real key press, even while another widget has the focus. The event can live on the stack because
// it is handled before the call returns.
void MarkerListTableView::selectNextMarker()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), false, 1);
    keyPressEvent(&event);
    setFocus(Qt::OtherFocusReason);
}

void MarkerListTableView::selectPreviousMarker()
{
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), false, 1);
    keyPressEvent(&event);
    setFocus(Qt::OtherFocusReason);
}

// ---- Updates ----

void MarkerListTableView::slot_markerListChanged(int patient)
{
    // The ids of finished rating writes are settled only now that the watcher reports a changed
    // list. This runs before the model check, so that the counts are right even without a model.
    for (int id : ratingWritesReported)
        noteWriteStored(id);
    ratingWritesReported.clear();
    if (!model)
        return;
    // A negative patientID means that no patient is set yet, and any patient is accepted.
    // Otherwise a different one closes the recording rather than mixing two patients' markers.
    if (patientID >= 0 && patient != patientID) {
        qCritical().noquote() << QStringLiteral("MarkerListTableView::slot_markerListChanged - It seems that the "
                                                "patient of the watcher (id %1) changed while the patient (id %2) was open.")
                                     .arg(patient)
                                     .arg(patientID);
        emit sig_closeRecording();
        return;
    }
    markerUpdatePending = completerUpdatePending = true;
    scheduleRefresh();
}

void MarkerListTableView::slot_markerInserted(int markerID)
{
    if (!model)
        return;
    markerUpdatePending = completerUpdatePending = true;
    // The new row is not in the model yet. The id is kept until a refresh finds it, which may be a
    // later one if the current filter hides the marker.
    markerIdToSelect = markerID;
    scheduleRefresh();
}

void MarkerListTableView::slot_ratingFilterChanged()
{
    resetModelPending = markerUpdatePending = completerUpdatePending = true;
    scheduleRefresh();
}

void MarkerListTableView::slot_typeToDisplayChanged(QStringList currentTypes, bool resetModel)
{
    if (resetModel)
        resetModelPending = true;
    markerUpdatePending = completerUpdatePending = true;
    typesToDisplay = currentTypes;
    if (model)
        model->typesToDisplay = typesToDisplay;
    scheduleRefresh();
}

void MarkerListTableView::slot_typeToDisplayChanged(QStringList currentTypes)
{
    slot_typeToDisplayChanged(currentTypes, true);
}

// The view does not sort; it passes the column and direction on, with 0 for ascending and 1 for
// descending, and has the model load its rows in the new order.
void MarkerListTableView::slot_sortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    resetModelPending = true;
    if (model) {
        model->sortColumn = logicalIndex;
        model->sortOrder = order == Qt::AscendingOrder ? 0 : 1;
    }
    scheduleRefresh();
}

// Runs once per batch of changes, and its order matters: the model is refreshed first, because the
// completer list, the rating data and the row to select below are all taken from it.
void MarkerListTableView::slot_refreshView()
{
    if (model)
        model->refreshMarkers(resetModelPending);
    resetModelPending = false;
    // The list now holds every stored write.
    for (auto it = writesInFlight.begin(); it != writesInFlight.end();)
        it = it->second.writes == 0 ? writesInFlight.erase(it) : std::next(it);
    if (completerUpdatePending) {
        completerUpdatePending = false;
        if (markerEditDlg && model)
            markerEditDlg->setCompleterList(model->getDistinctComments());
    }
    if (markerUpdatePending) {
        markerUpdatePending = false;
        slot_markerUpdateRequested(0, markerWindowBegin, markerWindowEnd);
        emitMarkersToBeRated();
    }
    if (markerIdToSelect >= 0 && model) {
        const QModelIndex found = model->indexForMarkerId(markerIdToSelect, IdCol);
        if (found.isValid()) {
            markerIdToSelect = -1;
            const int row = found.row();
            // The selection waits until the event loop runs again, after this refresh is complete.
            // Only the row number is captured, not the index, which a change to the model could
            // make invalid.
            QTimer::singleShot(0, this, [this, row] { selectRow(row); });
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void MarkerListTableView::slot_markerUpdateRequested(qulonglong, boost::posix_time::ptime beginTime,
                                                     boost::posix_time::ptime endTime)
{
    // Without a valid time window, a marker waiting to be selected after a jump is announced once
    // and then forgotten. Wherever selectAfterJump becomes false, markerIdAfterJump is put back to
    // -99.
    if (beginTime.is_not_a_date_time() || endTime.is_not_a_date_time()) {
        if (selectAfterJump) {
            emit sig_selectMarker(markerIdAfterJump);
            selectAfterJump = false;
            markerIdAfterJump = -99;
        }
        return;
    }
    if (markerEditDlg)
        emit sig_updateCompleterListInPlot(markerEditDlg->commentList);
    if (markersWatcher) {
        const MarkerVector inWindow = markersWatcher->getFilteredMarkersWithSelection(beginTime, endTime, false, {}, {});
        if (selectAfterJump || inWindow.empty()) {
            selectAfterJump = false;
            markerIdAfterJump = -99;
        }
    }
}

// A reset empties the selection without sending selectionChanged, so the duties of
// slot_selectionChanged are repeated here: credit the time, report no rows, update the rating data
// and clear the jump.
void MarkerListTableView::slot_modelReset()
{
    if (measuredMarkerId == selectedMarkerId && measuredMarkerId >= 0)
        creditSelectionTime();
    measuredMarkerId = -1;
    markerIdAfterJump = -99;
    selectAfterJump = false;
    emit sig_shownRows(0);
    emitMarkersToBeRated();
    setCurrentIndex(QModelIndex());
    if (selectedMarkerId != -1) {
        // Set before the signal goes out, so that a call coming back during it does not send
        // "clear" again.
        selectedMarkerId = -1;
        emit sig_jumpToEEG(QStringLiteral("clear"));
    }
}

void MarkerListTableView::slot_updateRows(std::vector<int> rows)
{
    if (!model)
        return;
    for (int row : rows)
        for (int c = 0; c < model->columnCount(); ++c)
            update(model->index(row, c));
}

// Leads from a selection change to everything that depends on it: the row count, the time
// measurement, the rating data and the position in the EEG. Only full rows count, and exactly one
// causes a jump.
void MarkerListTableView::slot_selectionChanged()
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(IdCol) : QModelIndexList();
    emit sig_shownRows(rows.size());
    measureSelectionTime();
    emitMarkersToBeRated();
    if (rows.size() == 1) {
        const int id = rows.first().data().toInt();
        // The signal can arrive again for the same marker. Comparing ids keeps the EEG from
        // jumping back to a marker the user has scrolled away from.
        if (id != selectedMarkerId) {
            selectedMarkerId = id;
            const QModelIndex begin = rows.first().sibling(rows.first().row(), BeginCol);
            if (begin.isValid()) {
                selectAfterJump = true;
                markerIdAfterJump = selectedMarkerId;
                emit sig_jumpToEEG(begin.data().toString());
            }
        }
        return;
    }
    markerIdAfterJump = -99;
    selectAfterJump = false;
    if (selectedMarkerId != -1) {
        selectedMarkerId = -1;
        emit sig_jumpToEEG(QStringLiteral("clear"));
    }
}

void MarkerListTableView::slot_requestCurrentSelectedMarker()
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(IdCol) : QModelIndexList();
    emit sig_selectMarker(rows.size() == 1 ? rows.first().data().toInt() : -1);
}

void MarkerListTableView::slot_scrollToThisMarker(int primMarkerID)
{
    if (!model || model->rowCount() == 0)
        return;
    const QModelIndexList hits = model->match(model->index(0, IdCol), Qt::DisplayRole, primMarkerID, 1, Qt::MatchExactly);
    if (hits.isEmpty() || hits.first().column() != IdCol)
        return;
    const int row = hits.first().row();
    // Scrolls to the begin column because the id column is hidden, and a view does not scroll to a
    // hidden cell.
    scrollTo(model->index(row, BeginCol), QAbstractItemView::EnsureVisible);
    // Selecting the row also runs slot_selectionChanged, which asks the EEG to jump if this marker
    // was not selected before.
    selectRow(row);
    emit sig_selectMarker(model->data(model->index(row, IdCol)).toInt());
    setFocus(Qt::OtherFocusReason);
}

void MarkerListTableView::slot_markerChanged(s_MarkerResult marker)
{
    // Has to come before the early return below; a marker whose type is displayed would otherwise
    // keep its write open and cover the list's values for good.
    noteWriteStored(marker.markerId);
    const QString type = marker.markerTypeName;
    // Three entries let a marker through: "All types", its own name, or its name with an asterisk.
    // For the type "Impedance" the entry "impedance*" is enough, since the two name checks ignore
    // case.
    if (typesToDisplay.contains(QStringLiteral("All types")) || typesToDisplay.contains(type, Qt::CaseInsensitive)
        || typesToDisplay.contains(type + QLatin1Char('*'), Qt::CaseInsensitive))
        return;
    const QString quoted = QLatin1Char('"') + type + QLatin1Char('"');
    QMessageBox box(this);
    box.setWindowTitle(tr("Add marker"));
    // The text contains the type's name, which must appear as it is and not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(tr("You inserted or edited a marker in the plot window. The marker is currently not displayed in the "
                   "markerlist because the applied filter is set to a different marker type.")
                + QStringLiteral("\n\n") + tr("Do you want to set the filter to type ") + quoted + QLatin1Char('?'));
    QPushButton* setFilter = box.addButton(tr("Set filter to type ") + quoted, QMessageBox::YesRole);
    box.addButton(tr("No"), QMessageBox::NoRole);
    box.setModal(true);
    box.exec();
    if (box.clickedButton() == setFilter) {
        // Works on a copy. typesToDisplay changes only when slot_typeToDisplayChanged is called
        // with the new list.
        QStringList types = typesToDisplay;
        types << type;
        types.removeDuplicates();
        types.sort(Qt::CaseSensitive);
        emit sig_changeTypeToDisplayFromOutside(types);
    } else {
        // The marker stays filtered out, so the wait for its row ends here; a later filter change
        // would otherwise select it unexpectedly.
        markerIdToSelect = -1;
    }
}

// Looks for a marker of this session or of the related plugin sessions whose begin matches the
// text. sig_nearestMarkerAtTimePointFinished carries the time back on success and an empty string
// when the database or the list has no such marker. A failed query closes the recording instead.
void MarkerListTableView::slot_selectNearestMarkerAtTimePoint(QString timePoint)
{
    if (!model)
        return;
    // An id stays 0 when its plugin has no session here, and still fills its place in the
    // statement. If several sessions match one variable, the last one in the list wins.
    int spikeSession = 0;
    int vireonixSession = 0;
    int trendSession = 0;
    for (const auto& [id, plugin] : model->getSessionsWorkedUpIDsForCurrentSession()) {
        if (ratingMode) {
            if (plugin == QLatin1String("VireonixPlugin"))
                vireonixSession = id;
        } else if (plugin == QLatin1String("QuillonPlugin") || plugin == QLatin1String("Quillon4DBRPlugin")) {
            spikeSession = id;
        } else if (plugin == QLatin1String("BrevantPlugin") || plugin == QLatin1String("BrevantECOGPlugin")) {
            trendSession = id;
        }
    }
    QSqlQueryModel found;
    QString error;
    if (!model->dbConn.executePreparedSelectQueryIntoModel(
            nearestMarkerStatement(ratingMode), {sessionWorkUpID, spikeSession, vireonixSession, trendSession, timePoint},
            found, error)) {
        qCritical().noquote() << QStringLiteral("Viewer - Query failed. - DB Error: ") + error;
        emit sig_closeRecording();
        return;
    }
    if (found.rowCount() == 0) {
        emit sig_nearestMarkerAtTimePointFinished(QString());
        return;
    }
    const int markerId = found.record(0).value(0).toInt();
    const QModelIndexList hits =
        model->rowCount() ? model->match(model->index(0, IdCol), Qt::DisplayRole, markerId, 1, Qt::MatchExactly)
                          : QModelIndexList();
    if (hits.isEmpty() || hits.first().column() != IdCol) {
        emit sig_nearestMarkerAtTimePointFinished(QString());
        return;
    }
    const int row = hits.first().row();
    showColumn(IdCol);
    scrollTo(model->index(row, BeginCol));
    // With fewer than two selected rows the hit replaces the selection; a larger selection is kept
    // and the row is added. The range covers columns 0 to 7 because selectedRows counts a row only
    // when all its columns are selected.
    if (selectionModel()->selectedRows(IdCol).size() < 2) {
        selectRow(row);
    } else {
        selectionModel()->select(QItemSelection(model->index(row, IdCol), model->index(row, FromFileCol)),
                                 QItemSelectionModel::Select);
    }
    emit sig_selectMarker(markerId);
    hideColumn(IdCol);
    emit sig_nearestMarkerAtTimePointFinished(timePoint);
}

// ---- Deletion and clipboard ----

void MarkerListTableView::slot_changeVisibilityToFalseForSelection()
{
    if (!markersWatcher) {
        qCritical().noquote() << "MarkerListTableView::slot_changeVisibilityToFalseForSelection - dbMarkersWatcher is NULL.";
        return;
    }
    if (!selectionModel() || !model)
        return;
    const QModelIndexList ids = selectionModel()->selectedRows(IdCol);
    if (ids.isEmpty())
        return;
    std::vector<int> toDelete;
    for (const QModelIndex& id : ids) {
        const QString type = model->data(model->index(id.row(), TypeCol)).toString();
        const bool fromFile = model->data(model->index(id.row(), FromFileCol)).toBool();
        if (!isProtectedType(type, false) && !fromFile)
            toDelete.push_back(id.data().toInt());
    }
    if (toDelete.empty())
        return;
    auto* box = new QMessageBox(QMessageBox::Question, tr("Delete selected markers"),
                                tr("Are you sure you want to delete the ") + QString::number(toDelete.size())
                                    + tr(" selected and deletable markers permanently?"),
                                QMessageBox::Yes | QMessageBox::No, this);
    // The box frees itself after closing, so it must not be used once exec has returned.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    // Escape gives No as well, because No is the only button that declines.
    if (box->exec() == QMessageBox::No)
        return;
    emit markersWatcher->sig_deleteMarkers(toDelete);
}

// Takes in the rows the model currently holds, so markers hidden by the filter are not included.
// The selection remains even if the user then answers No.
void MarkerListTableView::slot_changeVisibilityToFalseForAll()
{
    selectAll();
    slot_changeVisibilityToFalseForSelection();
}

void MarkerListTableView::slot_copySelectedToClipboard()
{
    if (!selectionModel())
        return;
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return;
    std::sort(cells.begin(), cells.end(), cellLessThan);
    // The placeholders are replaced in the member itself. A second copy finds none left and uses
    // the finished text.
    if (!patientHeaderText.isEmpty()) {
        patientHeaderText.replace(QLatin1String("__PATN__"), tr("Patient: "));
        patientHeaderText.replace(QLatin1String("__PATID__"), tr("Patient ID: "));
    }
    const ClipboardTexts texts = clipboardTexts(cells, patientHeaderText);
    auto* mime = new (std::nothrow) QMimeData;
    if (!mime) {
        qCritical().noquote() << "MarkerListTableView::slot_copySelectedToClipboard - Not able to allocate Object.";
        emit sig_terminate();
        return;
    }
    mime->setHtml(texts.html);
    mime->setText(texts.plain);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// ---- Recording markers, session information and edits ----

void MarkerListTableView::slot_patientMarkers(viewerMarkerVector patientMarkers, QString dataFormat)
{
    if (!markersWatcher) {
        qCritical().noquote() << "MarkerListTableView::slot_patientMarkers - dbMarkersWatcher is NULL.";
        return;
    }
    // The recording's annotations already stored for this session (type, begin, end) keep their
    // rows with the clinician's rating, comment and pictures; only the others are stored. Times
    // are compared in their stored form (milliseconds), which the file's times are stored in.
    struct StoredAnnotation
    {
        int typeId;
        QString begin, end;
        // Lets each stored row answer for one annotation only. If the file holds two identical
        // annotations and one is stored, the first is skipped and the second is still written.
        bool matched = false;
    };
    // Brings a stored time into the text form that toTimeStampText gives for the file's times. A
    // text that does not parse gives an empty string, and such a row is left out of the
    // comparison.
    const auto storedForm = [](const QString& text) {
        pt::ptime time;
        return parseTimeStampText(text, time) && !time.is_special() ? toTimeStampText(time) : QString();
    };
    QString error = QStringLiteral("no database connection.");
    std::vector<StoredAnnotation> stored;
    bool ok = false;
    if (model) {
        QSqlQuery query(model->dbConn.database);
        ok = model->dbConn.executePreparedSelectQuery(fileMarkersStatement(ratingMode), {sessionWorkUpID}, query, error);
        while (ok && query.next()) {
            StoredAnnotation a{query.value(1).toInt(), storedForm(query.value(2).toString()),
                               storedForm(query.value(3).toString())};
            if (!a.begin.isEmpty() && !a.end.isEmpty())
                stored.push_back(a);
        }
    }
    // Stops before anything is written. Going on with an empty list would make every annotation
    // look new and store it a second time.
    if (!ok) {
        qCritical().noquote() << QStringLiteral("Query failed. Error: ") + error;
        emit sig_closeRecording();
        return;
    }
    const MarkerTypeMap types = markersWatcher->getMarkerTypes();
    const auto alreadyStored = [&](const s_marker& m) {
        const auto type = types.find(m.markerTypeName);
        // A type name the watcher does not know cannot have a matching row, so the marker counts
        // as new.
        if (type == types.end())
            return false;
        const QString begin = toTimeStampText(m.beginTimePoint);
        const QString end = toTimeStampText(m.endTimePoint);
        for (StoredAnnotation& a : stored)
            if (!a.matched && a.typeId == type->second.markerTypeId && a.begin == begin && a.end == end) {
                a.matched = true;
                return true;
            }
        return false;
    };
    MarkerVector markers;
    markers.reserve(patientMarkers.size());
    // Without a session the watcher files them under the viewer's own session.
    for (const s_marker& m : patientMarkers) {
        if (alreadyStored(m))
            continue;
        markers.push_back(resultFromFileMarker(m));
        markers.back().sessionWorkUpId = sessionWorkUpID >= 0 ? sessionWorkUpID : -1;
    }
    if (!markers.empty())
        emit markersWatcher->sig_setMarkers(markers);
    currentDataFormat = dataFormat;
    emit sig_sendRuledMarkerTypes();
}

// Links measurements to the impedance rows by their displayed begin time, so the rows have to be
// loaded first. If two measurements show the same time, the later one in the vector is kept.
void MarkerListTableView::slot_impedanceMeasurements(impedanceMeasurementsVector impedanceMeasurements)
{
    if (!model || model->rowCount() == 0)
        return;
    // A hit count of -1 asks for all matching rows; the default would stop after the first.
    const QModelIndexList rows = model->match(model->index(0, TypeCol), Qt::DisplayRole, QStringLiteral("Impedance"),
                                              -1, Qt::MatchExactly | Qt::MatchWrap);
    for (const QModelIndex& row : rows) {
        const QString begin = model->data(model->index(row.row(), BeginCol)).toString();
        for (const s_impedanceMeasurement& m : impedanceMeasurements)
            if (formatTimePointForDisplay(m.time) == begin.trimmed())
                impedanceByBeginTime[begin] = m;
    }
}

// Serves both a double click and F2. Impedance markers open their measurement even if they came
// from the file; other markers from the file cannot be edited and do nothing.
void MarkerListTableView::slot_itemDoubleClicked(QModelIndex index)
{
    if (!index.isValid() || index.column() == RatingCol || !model)
        return;
    const int row = index.row();
    if (model->data(model->index(row, TypeCol)).toString() == QLatin1String("Impedance"))
        showImpedanceDialog(index);
    else if (!model->data(model->index(row, FromFileCol)).toBool())
        showMarkerEditDialog(index);
}

void MarkerListTableView::slot_activated()
{
    const QModelIndex index = indexAt(lastClickPos);
    if (index.isValid() && model && !model->data(model->index(index.row(), FromFileCol)).toBool())
        showMarkerEditDialog(index);
}

void MarkerListTableView::slot_showImpedanceDialog()
{
    const QModelIndex index = indexAt(lastClickPos);
    if (!index.isValid() || !model)
        return;
    const int row = index.row();
    if (model->data(model->index(row, TypeCol)).toString() == QLatin1String("Impedance")
        || !model->data(model->index(row, FromFileCol)).toBool())
        showImpedanceDialog(index);
}

void MarkerListTableView::slot_editMarker(int markerID, QString type, QString comment, QString beginTime,
                                          QString endTime, QString sleepStage)
{
    if (!model || !markersWatcher)
        return;
    // Starts from the marker as the model holds it, so that fields the dialog does not offer, such
    // as the rating, are written back unchanged.
    s_MarkerResult marker = model->getMarkerById(markerID);
    const boost::posix_time::ptime begin = ptimeFromTimeText(beginTime);
    const boost::posix_time::ptime end = ptimeFromTimeText(endTime);
    // One unreadable time rejects the whole edit, including the type and comment, so no marker is
    // stored with half of its values.
    if (begin.is_special() || end.is_special()) {
        qWarning().noquote() << QStringLiteral("MarkerListTableView::slot_editMarker - the times \"%1\" and \"%2\" do not "
                                               "read; the marker is not written.")
                                    .arg(beginTime, endTime);
        return;
    }
    marker.markerTypeName = type;
    marker.comment = comment;
    marker.beginTimePoint = begin;
    marker.endTimePoint = end;
    marker.sleepStageUser = sleepStage;
    markersWatcher->setMarker(marker);
}

// Updates the row of the current sessionWorkUpID, which callers set first. fields and values
// belong together by position. Any failure is logged and closes the recording; the result tells
// whether the update was stored.
bool MarkerListTableView::updateSessionRow(const QList<QString>& fields, const QList<QVariant>& values)
{
    QString error = QStringLiteral("no database connection.");
    QSqlDriver* driver = model ? model->dbConn.database.driver() : nullptr;
    const bool transactions = driver && driver->hasFeature(QSqlDriver::Transactions);
    // Without a model the driver is null and transactions is false, so the steps below are skipped
    // and the failure path does not attempt a rollback.
    bool ok = model && (!transactions || driver->beginTransaction());
    if (model && !ok)
        error = driver->lastError().text();
    if (ok)
        ok = model->dbConn.executeFullyPreparedUpdateQuery(sessionsTableName(ratingMode), fields, values,
                                                           QStringLiteral("WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
                                                           error);
    if (ok && transactions && !driver->commitTransaction()) {
        ok = false;
        error = driver->lastError().text();
    }
    if (!ok) {
        if (transactions)
            driver->rollbackTransaction();
        qCritical().noquote() << QStringLiteral("Query failed. - DB Error: ") + error;
        emit sig_closeRecording();
    }
    return ok;
}

void MarkerListTableView::updateFileInformations(int patient, int session, int sessionWorkUp,
                                                 const boost::posix_time::ptime& begin,
                                                 const boost::posix_time::ptime& end, QString& refElectrode)
{
    // The members are set before updateSessionRow is called, as it picks the row by
    // sessionWorkUpID rather than by an argument.
    recordingBegin = begin;
    recordingEnd = end;
    sessionWorkUpID = sessionWorkUp;
    sessionID = session;
    patientID = patient;
    if (model)
        model->patientId = patientID;
    // Before the delegates exist the cast gives null and the limits are not passed on; the dialog
    // still gets them from the members at each edit.
    for (int column : {BeginCol, EndCol})
        if (auto* times = qobject_cast<LineEditDelegate*>(itemDelegateForColumn(column)))
            times->setValidBeginAndEndTime(recordingBegin, recordingEnd);
    updateSessionRow({QStringLiteral("processedBegin"), QStringLiteral("processedEnd"), QStringLiteral("referenceElectrode")},
                     {formatTimePointForDisplay(begin), formatTimePointForDisplay(end), refElectrode});
}

void MarkerListTableView::slot_sendUpdateInfoForSession(int patient, int session, int sessionWorkUp, QString refElec)
{
    sessionWorkUpID = sessionWorkUp;
    sessionID = session;
    patientID = patient;
    if (model)
        model->patientId = patientID;
    updateSessionRow({QStringLiteral("referenceElectrode")}, {refElec});
}

// ---- Rating writes and report images ----

void MarkerListTableView::slot_updateMarkerRating(QList<s_marker> markersRated)
{
    if (!markersWatcher) {
        qCritical().noquote() << "MarkerListTableView::slot_updateMarkerRating - dbMarkersWatcher is NULL.";
        return;
    }
    if (markersRated.size() == 1 && model) {
        const s_marker& rated = markersRated.first();
        s_MarkerResult stored = model->getMarkerById(rated.markerId);
        // Compares with the value sent last, not with the one in the list. If the list still shows
        // 0, a 2 is on its way and the user goes back to 0, the plain comparison would see no
        // change and leave the 2 in the database.
        showWritesInFlight(rated.markerId, stored.rating, stored.comment);
        // Stored as typed: every write binds its values.
        const QString& comment = rated.comment;
        if (comment != stored.comment || rated.rating != stored.rating) {
            stored.comment = comment;
            stored.rating = rated.rating;
            // Noted before the write is handed over, so a report arriving during the call already
            // finds its entry.
            noteWriteSent(rated.markerId, rated.rating, &comment);
            markersWatcher->setMarker(stored);
        }
    } else if (markersRated.size() > 1) {
        std::vector<int> ids;
        ids.reserve(static_cast<size_t>(markersRated.size()));
        for (const s_marker& m : markersRated) {
            ids.push_back(m.markerId);
            noteWriteSent(m.markerId, markersRated.first().rating, nullptr);
        }
        // One dialog covers every multi-marker write in flight; each write reports its own count.
        if (!progressDialog) {
            progressDialog = new ProgressDialog(tr("Saving markers."), QString(), 0, markersRated.size(), this);
            progressDialog->setWindowFlags(progressDialog->windowFlags() | Qt::FramelessWindowHint);
            progressDialog->setStyleSheet(QStringLiteral("QDialog { border: 1px solid grey }"));
            progressDialog->setWindowTitle(QStringLiteral("Halden Vireonix Vovozede 2.2.0"));
            progressDialog->setWindowModality(Qt::ApplicationModal);
            progressDialog->setMinimumDuration(1000);
            // The dialog must stay when its maximum is reached, since closeProgressDialog ends it
            // and clears the bookkeeping along with it.
            progressDialog->setAutoClose(false);
            progressDialog->setAutoReset(false);
            progressDialog->setValue(0);
            ratingWritesDone = 0;
        } else {
            // A write of 20 markers that joins one of 30 raises the maximum to 50, and the dialog
            // runs on instead of starting again.
            progressDialog->setMaximum(progressDialog->maximum() + markersRated.size());
        }
        const int rating = markersRated.first().rating;
        // Queued before the signal is sent, so the first progress report finds its write. Reports
        // carry no name and are counted for the front entry, which relies on writes finishing in
        // the order they were sent.
        ratingWrites.push_back(std::move(ids));
        emit markersWatcher->sig_setRatingForMarkers(rating, ratingWrites.back());
    }
    setFocus(Qt::OtherFocusReason);
}

// Keeps the newest values per marker and counts the writes still open. A null comment leaves an
// earlier one in place, so a rating for several markers does not hide a comment that is still
// being stored.
void MarkerListTableView::noteWriteSent(int markerId, int rating, const QString* comment)
{
    WriteInFlight& write = writesInFlight[markerId];
    write.rating = rating;
    if (comment)
        write.comment = *comment;
    ++write.writes;
}

void MarkerListTableView::noteWriteStored(int markerId)
{
    const auto found = writesInFlight.find(markerId);
    // A stored marker need not have been counted here: slot_editMarker writes without
    // noteWriteSent. The check keeps the count from going below 0. At 0 the entry stays until the
    // next refresh, as the list still shows the old values.
    if (found != writesInFlight.end() && found->second.writes > 0)
        --found->second.writes;
}

void MarkerListTableView::showWritesInFlight(int markerId, int& rating, QString& comment) const
{
    // Without an entry both arguments keep their values, so callers can pass in what the model
    // gave them.
    const auto found = writesInFlight.find(markerId);
    if (found == writesInFlight.end())
        return;
    rating = found->second.rating;
    if (found->second.comment)
        comment = *found->second.comment;
}

void MarkerListTableView::closeProgressDialog()
{
    ratingWrites.clear();
    ratingWritesDone = 0;
    if (progressDialog) {
        progressDialog->hide();
        // Deletion waits for the event loop, as this can be called while the dialog is still
        // handling an event. The pointer is cleared at once, so the next rating creates a new
        // dialog.
        progressDialog->deleteLater();
        progressDialog = nullptr;
    }
}

// finished counts within the front write only, and ratingWritesDone adds those before it. With
// writes of 30 and 20, a report of 30 shows 30 and removes the first; a report of 5 then shows 35,
// and one of 20 shows 50 and closes the dialog.
void MarkerListTableView::slot_updateSetMarkersProgress(int finished)
{
    if (!progressDialog || ratingWrites.empty())
        return;
    const int size = static_cast<int>(ratingWrites.front().size());
    progressDialog->setValue(std::min(progressDialog->maximum(), ratingWritesDone + finished));
    if (finished < size)
        return;
    ratingWritesDone += size;
    // Reaching the full count does not yet mean that the list has the new ratings. The ids wait
    // here until slot_markerListChanged settles them.
    ratingWritesReported.insert(ratingWritesReported.end(), ratingWrites.front().begin(), ratingWrites.front().end());
    ratingWrites.pop_front();
    if (ratingWrites.empty())
        closeProgressDialog();
}

// A failure is not assigned to a single marker here, so all open notes are dropped. Keeping them
// would go on showing ratings that may not have been stored.
void MarkerListTableView::slot_writeFailed()
{
    closeProgressDialog();
    writesInFlight.clear();
    ratingWritesReported.clear();
    // The rows and the rating panel show again what the database holds.
    if (model) {
        markerUpdatePending = true;
        scheduleRefresh();
    }
}

// The image series and the spectrogram arrive separately and in either order. Nothing is decided
// until both are in; then the flags are reset for the next marker, and either success is reported
// or a cancelled storage is undone.
void MarkerListTableView::settleImageResults(int markerID, bool takeFocus)
{
    if (eegSeriesReceived && spectrogramReceived) {
        eegSeriesReceived = spectrogramReceived = false;
        // Both results have already been inserted by their slots when a cancel takes effect, so
        // both are deleted again here. Doing this at the first result would leave the second one
        // in the database.
        if (imageStorageCancelled) {
            imageStorageCancelled = false;
            if (model) {
                model->deleteEEGImageSeries(markerID);
                model->deleteSpectrogramImage(markerID);
            }
        } else {
            QMessageBox::information(this, tr("EEG Image generation"),
                                     tr("EEG images were successfully generated and added to report."));
        }
    }
    if (takeFocus)
        setFocus(Qt::OtherFocusReason);
}

void MarkerListTableView::slot_eegImageSeriesResult(s_EEGImageSeries eegImageSeries)
{
    if (model)
        model->insertEEGImageSeries(eegImageSeries);
    eegSeriesReceived = true;
    settleImageResults(eegImageSeries.markerID, true);
}

void MarkerListTableView::slot_spectrogramImageResult(int markerID, QPixmap spectrogramImage)
{
    if (model)
        model->insertSpectrogramImage(markerID, spectrogramImage);
    spectrogramReceived = true;
    settleImageResults(markerID, false);
}

void MarkerListTableView::slot_deleteEEGImageSeriesForMarker(int markerID)
{
    if (model)
        model->deleteEEGImageSeries(markerID);
}

void MarkerListTableView::slot_deleteSpectrogramImageForMarker(int markerID)
{
    if (model)
        model->deleteSpectrogramImage(markerID);
}

void MarkerListTableView::slot_currentStorageCancelled()
{
    // Only leaves a note; settleImageResults acts on it once both results have arrived, and clears
    // it then.
    imageStorageCancelled = true;
}
