// The marker table's delegates on a QTableView over the real model and markers watcher: what
// each cell draws, what a click on a button changes, tooltips and the time texts.

#include "ModelTestSupport.h"
#include "WidgetTestSupport.h"

#include <globalmarkerlist/MarkerListDelegates.h>

#include <testsupport/LogCapture.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDateTimeEdit>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <cstdlib>
#include <ctime>

namespace pt = boost::posix_time;
using namespace vx::test;

namespace {

// Column numbers of the model that the tests address. Rating is the column whose delegate depends
// on the mode, see showTable.
enum Column { Rating = 1, Type = 2, Begin = 3, End = 4, Deleted = 6 };

// Alpha is left out of the comparison, because a grabbed pixel and an expected colour may differ
// in it without looking different.
bool sameColour(QRgb a, const QColor& b)
{
    return qRed(a) == b.red() && qGreen(a) == b.green() && qBlue(a) == b.blue();
}

// The colour of a picture's middle (the pictures keep their 6-pixel border transparent).
QColor pictureMiddle(const QString& path)
{
    // (10, 10) is the same offset that the tests probe from the top left of a drawn button square,
    // so the two pixels correspond.
    return QColor(QImage(path).pixel(10, 10));
}

// Counts pure white only; the blended edge pixels of a label do not count. QRect's right() and
// bottom() are the last pixels inside, hence the <= in both loops. The area must lie within the
// image.
int whitePixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    return n;
}

// Sets up a visible table with the three delegates for one test. The tests reach into the public
// fields of the delegates to create states that the database alone would not give.
class DelegatesTest : public ModelDatabaseTest
{
protected:
    void TearDown() override
    {
        // The view and the delegates it owns refer to the model, so they go before the base class
        // takes its objects down.
        view.reset();
        ModelDatabaseTest::TearDown();
    }

    // The colour is "red,green,blue" as text. The selection may carry a label as the second of
    // exactly two parts split by "__;__": "allChannels__;__U" gives U, while one part or three
    // give none. Types are added before showTable, which copies them to the delegate.
    void addType(const QString& name, const QString& colour, const QString& selection = QStringLiteral("allChannels"))
    {
        db.insert(QStringLiteral("vireonix_markerTypes"), QStringLiteral("markertypeid"),
                  {"markerTypeName", "isDefaultUndefined", "color", "selectionType"}, {name, 0, colour, selection});
    }

    // The table as the viewer lays it out: rating mode puts the type delegate on column 1.
    void showTable(size_t markers, bool rating)
    {
        start(markers);
        // An ASSERT inside start() leaves only start() itself, so the failure has to be asked for
        // here before the model is touched. Callers of showTable do the same after it.
        if (HasFatalFailure())
            return;
        model->refreshMarkers(true);
        view = std::make_unique<QTableView>();
        view->setModel(model.get());
        // The delegates have the view as parent and are deleted with it; setting a delegate on a
        // column does not pass ownership to the view.
        buttons = new ButtonDelegate(view.get());
        types = new ButtonMarkerTypeDelegate(view.get());
        times = new LineEditDelegate(view.get());
        // The marker types arrive through their own watcher, apart from the marker list.
        ASSERT_TRUE(waitUntil([&] { return !watchers->markers()->getMarkerTypes().empty(); }));
        types->markerTypes = watchers->markers()->getMarkerTypes();
        types->withRating = rating;
        times->withRating = rating;
        // The cast gives both branches of the conditional one common pointer type.
        view->setItemDelegateForColumn(Rating, rating ? static_cast<QAbstractItemDelegate*>(types) : buttons);
        view->setItemDelegateForColumn(Type, types);
        view->setItemDelegateForColumn(Begin, times);
        view->setItemDelegateForColumn(End, times);
        view->setItemDelegateForColumn(Deleted, buttons);
        // No editor opens on a click, but the view still hands the mouse events to the delegate's
        // editorEvent, which is what the button tests rely on.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->resize(1000, 500);
        view->show();
        // Cell rectangles, grabbed pictures and clicks need a view that is laid out and on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The row is looked up from the marker id at each use, so no test depends on rows being in the
    // order of insertion or staying there after a refresh.
    int rowOf(int markerId) const { return model->indexForMarkerId(markerId, 0).row(); }
    QRect cellRect(int row, int column) const { return view->visualRect(model->index(row, column)); }
    QImage cellImage(int row, int column) const
    {
        // Tests change delegate fields directly, which sends no model signal, so the repaint is
        // asked for here.
        view->viewport()->update();
        return grabImage(view->viewport(), cellRect(row, column));
    }
    // The button square inside the grabbed cell.
    QRect squareInCell(int row, int column) const
    {
        // markerButtonSquare works in viewport coordinates, while the grabbed image starts at the
        // cell's corner. For a cell at (100, 30) of 61 by 31 the square at (120, 35) becomes (20,
        // 5).
        const QRect cell = cellRect(row, column);
        return markerButtonSquare(cell).translated(-cell.topLeft());
    }
    int deletedInDb(int markerId)
    {
        // Reads the table and not the model, so a 1 means that the write has reached the database.
        return db.value(QStringLiteral("SELECT deleted FROM vireonix_markers WHERE markerid = ?"), {markerId}).toInt();
    }
    void click(int row, int column, QPoint inSquare)
    {
        // The offset counts from the square's top left corner and may point outside: the square is
        // 20 wide, so x = 20 is the first pixel to its right.
        const QPoint at = markerButtonSquare(cellRect(row, column)).topLeft() + inSquare;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    std::unique_ptr<QTableView> view;
    // The three raw pointers belong to the view and dangle once it is reset.
    ButtonDelegate* buttons = nullptr;
    ButtonMarkerTypeDelegate* types = nullptr;
    LineEditDelegate* times = nullptr;
};

TEST(MarkerButtonSquare, CentredAndTruncatedTowardZero)
{
    // (61 - 20) / 2 = 20.5 becomes 20 and (31 - 20) / 2 = 5.5 becomes 5, which gives (120, 35).
    EXPECT_EQ(markerButtonSquare(QRect(100, 30, 61, 31)), QRect(120, 35, 20, 20));
    // A cell smaller than the square gives a negative offset: (15 - 20) / 2 = -2.5 becomes -2,
    // where rounding down would give -3.
    EXPECT_EQ(markerButtonSquare(QRect(0, 0, 15, 15)), QRect(-2, -2, 20, 20));
}

// Each type cell: the square in the right colour, the right picture over it, the label.
TEST_P(DelegatesTest, TypeCellsShowColourPictureAndLabel)
{
    addType(QStringLiteral("Spike-Quillon"), QStringLiteral("10,200,30"));
    addType(QStringLiteral("Impedance"), QStringLiteral("20,20,220"));
    addType(QStringLiteral("Generic U"), QStringLiteral("0,90,0"), QStringLiteral("allChannels__;__U"));
    addType(QStringLiteral("One part"), QStringLiteral("0,90,90"), QStringLiteral("allChannels"));
    addType(QStringLiteral("Three parts"), QStringLiteral("90,0,90"), QStringLiteral("a__;__b__;__c"));
    addType(QStringLiteral("Gone"), QStringLiteral("90,90,0"));
    struct Case
    {
        QString type;
        QColor square;   // invalid: no square (an empty button)
        QString picture; // empty: none
        bool label;
    };
    const QString viewer = QStringLiteral(":/file_/Resources/Viewer/");
    // Grouped types expect the colour of their group: Sleep-daytime shows that of Sleep-nocturnal,
    // and the seizure rows the one put into the delegate's map further down.
    const std::vector<Case> cases = {
        {QStringLiteral("Seizure-tonic"), QColor(210, 0, 0), viewer + "markerlist/seizureIcon_20x20.png", false},
        {QStringLiteral("Seizure-rhythmic +"), QColor(210, 0, 0), viewer + "markerlist/seizureIcon_20x20.png", false},
        {QStringLiteral("Sleep-daytime"), QColor(64, 0, 191), viewer + "sleepIconEEGViewer_20x20.png", false},
        {QStringLiteral("Pattern-Rhythmic-Theta"), QColor(251, 171, 81), viewer + "pattern_theta_20x20.png", false},
        {QStringLiteral("Spike-Quillon"), QColor(10, 200, 30), viewer + "markerlist/spikeIcon_20x20.png", false},
        {QStringLiteral("Impedance"), QColor(20, 20, 220), viewer + "impedanceIcon_20x20.png", false},
        {QStringLiteral("Generic U"), QColor(0, 90, 0), QString(), true},
        {QStringLiteral("One part"), QColor(0, 90, 90), QString(), false},
        {QStringLiteral("Three parts"), QColor(90, 0, 90), QString(), false},
        {QStringLiteral("Gone"), QColor(), QString(), false},
    };
    // ids[i] belongs to cases[i]. The rows are found through these ids, as the table may order
    // them differently.
    std::vector<int> ids;
    for (size_t i = 0; i < cases.size(); ++i)
        ids.push_back(addMarker(static_cast<int>(i), QString(), 0, cases[i].type));
    showTable(cases.size(), true);
    ASSERT_FALSE(HasFatalFailure());
    // Makes sure that the group is in the map, since the operator[] used on it below would
    // otherwise quietly create an empty entry.
    ASSERT_EQ(types->markerTypes.count(QStringLiteral("Seizure-Vireonix")), 1u);
    // The marker still carries this type's name but the delegate no longer knows it, which is the
    // case of the empty button.
    types->markerTypes.erase(QStringLiteral("Gone"));
    // The table's own edit gives the first row a database type's text with its "*"; the lookup
    // drops it and the seizure group's colour shows, not the type's own (150, 0, 27).
    ASSERT_TRUE(model->setData(model->index(rowOf(ids[0]), Type), QStringLiteral("Seizure-tonic*")));
    types->markerTypes[QStringLiteral("Seizure-Vireonix")].color = QColor(210, 0, 0);

    // ids[3] is the rhythmic theta marker, so its square, its picture and the pixel outside the
    // square are also checked on a highlighted row.
    view->selectRow(rowOf(ids[3]));
    saveScreenshot(view.get(), QStringLiteral("markertable"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type.toStdString());
        const int row = rowOf(ids[i]);
        const QImage cell = cellImage(row, Type);
        const QRect sq = squareInCell(row, Type);
        if (!c.square.isValid()) {
            // An empty flat button: only the cell's background.
            EXPECT_TRUE(sameColour(cell.pixel(sq.center()), view->palette().color(QPalette::Base)));
            continue;
        }
        // The corners stay clear of pictures and labels: the pictures are transparent for 6 pixels
        // along the border. They show the plain type colour and also pin down the size of the
        // square.
        for (const QPoint& corner : {sq.topLeft(), sq.topRight(), sq.bottomLeft(), sq.bottomRight()})
            EXPECT_TRUE(sameColour(cell.pixel(corner), c.square)) << QColor(cell.pixel(corner)).name().toStdString();
        // Just outside the square the cell's background shows.
        EXPECT_FALSE(sameColour(cell.pixel(sq.topLeft() - QPoint(1, 1)), c.square));
        if (!c.picture.isEmpty())
            EXPECT_TRUE(sameColour(cell.pixel(sq.topLeft() + QPoint(10, 10)), pictureMiddle(c.picture)));
        // White stands for the label. Rows with a picture are not checked for it, because white
        // pixels there would say nothing about a label.
        const int white = whitePixels(cell, sq);
        if (c.label)
            EXPECT_GT(white, 3);
        else if (c.picture.isEmpty())
            EXPECT_EQ(white, 0);
    }
}

// Without the group's type in the map a grouped type keeps its own colour.
TEST_P(DelegatesTest, GroupedTypeWithoutItsGroupTakesItsOwnColour)
{
    const int id = addMarker(0, QString(), 0, QStringLiteral("Sleep-daytime"));
    showTable(1, true);
    ASSERT_FALSE(HasFatalFailure());
    // Sleep-nocturnal lends Sleep-daytime its colour, (64, 0, 191) in the test above. Without that
    // entry the type falls back to its own (255, 255, 0).
    types->markerTypes.erase(QStringLiteral("Sleep-nocturnal"));
    const QImage cell = cellImage(rowOf(id), Type);
    EXPECT_TRUE(sameColour(cell.pixel(squareInCell(rowOf(id), Type).topLeft()), QColor(255, 255, 0)));
}

// A type of an external file format: its colour under the external-format picture, the label
// drawn onto the picture.
TEST_P(DelegatesTest, FileFormatTypeDrawsTheExternalPictureWithItsLabel)
{
    addType(QStringLiteral("Annotation"), QStringLiteral("0,0,160"), QStringLiteral("allChannels__;__A"));
    const int id = addMarker(0, QString(), 0, QStringLiteral("Annotation"));
    showTable(1, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(types->markerTypes.count(QStringLiteral("Annotation")), 1u);
    // The flag is set in the delegate's own map, after the check that the entry exists; the
    // database row stays an ordinary type.
    types->markerTypes[QStringLiteral("Annotation")].isFileFormatType = true;
    const int row = rowOf(id);
    const QImage cell = cellImage(row, Type);
    const QRect sq = squareInCell(row, Type);
    // The picture's frame (grey, 2 px at 1..2) over the colour; the colour at the very corner.
    EXPECT_TRUE(sameColour(cell.pixel(sq.topLeft() + QPoint(4, 4)), QColor(0, 0, 160)));
    EXPECT_TRUE(sameColour(cell.pixel(sq.topLeft() + QPoint(1, 10)), QColor(0x40, 0x40, 0x40)));
    // Three pixels are taken off each side to leave out the frame, so the white counted in the
    // remaining 14 by 14 pixels comes from within it.
    EXPECT_GT(whitePixels(cell, sq.adjusted(3, 3, -3, -3)), 3);
}

TEST_P(DelegatesTest, RatingCodesShowTheirIcons)
{
    const QString base = QStringLiteral(":/file_/Resources/Common/MarkerRating/");
    const std::vector<std::pair<int, QString>> cases = {
        {0, "createdIcon20x20.png"}, {1, "rejectIcon20x20.png"}, {2, "approveIcon20x20.png"},
        {3, "uncertainIcon20x20.png"}, {4, "lockedIcon20x20.png"}};
    std::vector<int> ids;
    for (size_t i = 0; i < cases.size(); ++i)
        ids.push_back(addMarker(static_cast<int>(i), QString(), cases[i].first));
    showTable(cases.size(), true);
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const int row = rowOf(ids[i]);
        const QImage cell = cellImage(row, Rating);
        // One fixed format makes alpha and colour of each icon readable in the same way, however
        // its file is stored.
        const QImage icon = QImage(base + cases[i].second).convertToFormat(QImage::Format_ARGB32);
        const QPoint origin = squareInCell(row, Rating).topLeft();
        int compared = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    ++compared;
                    EXPECT_EQ(cell.pixel(origin + QPoint(x, y)) & 0xffffff, icon.pixel(x, y) & 0xffffff)
                        << x << "," << y;
                    // Stops at the first mismatch, as one misplaced icon could otherwise report up
                    // to 400 pixels.
                    if (HasFailure())
                        return;
                }
        // An icon that did not load or is almost transparent would pass the loop without any
        // comparison.
        EXPECT_GT(compared, 20);
    }
}

// The delete question first, then the square; Yes inside toggles, whatever the marker's state.
TEST_P(DelegatesTest, DeleteButtonAsksThenTogglesInsideTheSquareOnly)
{
    const int a = addMarker(0);
    const int b = addMarker(1);
    // The last argument, 1, makes this a marker that came from a file.
    const int fromFile = addMarker(2, QString(), 0, QStringLiteral("Seizure-Vireonix"), 1);
    showTable(3, true);
    ASSERT_FALSE(HasFatalFailure());
    LogCapture log;
    // Answers each message box with the set button and records its title, text, buttons and
    // default, so no box holds up the test.
    BoxAnswerer boxes(QMessageBox::No);

    click(rowOf(a), Deleted, QPoint(10, 10));
    ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Delete marker")});
    EXPECT_EQ(boxes.texts.first(), QStringLiteral("Do you really want to delete this marker?"));
    EXPECT_EQ(boxes.buttons.first(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.defaults.first(), QMessageBox::NoButton);

    // Yes, but on the square's left and top edge pixels and just past its right edge: outside.
    boxes.setAnswer(QMessageBox::Yes);
    // The square's left column and top row count as outside although they are drawn, and so does x
    // = 20. The clicks at (1, 1) and (19, 19) further down mark the innermost and outermost points
    // that do count.
    click(rowOf(a), Deleted, QPoint(0, 10));
    click(rowOf(a), Deleted, QPoint(10, 0));
    click(rowOf(a), Deleted, QPoint(20, 10));
    // A marker from a file: asked, then nothing.
    click(rowOf(fromFile), Deleted, QPoint(10, 10));
    // One question answered with No, three for clicks outside and one for the file marker: the
    // question appears before position and origin of the marker are looked at.
    EXPECT_EQ(boxes.titles.size(), 5);
    // Yes inside the square on b: its write comes after anything the clicks above could have sent.
    click(rowOf(b), Deleted, QPoint(1, 1));
    ASSERT_TRUE(waitUntil([&] { return deletedInDb(b) == 1; }));
    EXPECT_EQ(deletedInDb(a), 0);
    EXPECT_EQ(deletedInDb(fromFile), 0);
    // A refused edit would be logged under the delegate's name, so silence means that the ignored
    // clicks never tried one.
    EXPECT_FALSE(log.contains(QStringLiteral("ButtonDelegate"))) << log.joined().toStdString();

    // The deleted marker is asked the same question and on Yes gets "0" back.
    ASSERT_TRUE(waitUntil([&] {
        // The next click toggles what the model holds, so it has to wait until the model shows the
        // 1 already in the database; with a stale 0 the marker would be deleted again.
        model->refreshMarkers(false);
        return model->data(model->index(rowOf(b), Deleted)).toInt() == 1;
    }));
    boxes.clear();
    click(rowOf(b), Deleted, QPoint(19, 19));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Do you really want to delete this marker?")});
    ASSERT_TRUE(waitUntil([&] { return deletedInDb(b) == 0; }));
}

// Column 6's picture; a file marker's button is drawn disabled.
TEST_P(DelegatesTest, DeleteButtonOfAFileMarkerIsDrawnDisabled)
{
    const int own = addMarker(0);
    const int fromFile = addMarker(1, QString(), 0, QStringLiteral("Seizure-Vireonix"), 1);
    showTable(2, true);
    ASSERT_FALSE(HasFatalFailure());
    const QColor picture = pictureMiddle(QStringLiteral(":/file_/Resources/Viewer/markerlist/markerdelete.png"));
    // The offset is taken from one row and used for both, as cells of the same column have the
    // same layout.
    const QPoint middle = squareInCell(rowOf(own), Deleted).topLeft() + QPoint(10, 10);
    EXPECT_TRUE(sameColour(cellImage(rowOf(own), Deleted).pixel(middle), picture));
    EXPECT_FALSE(sameColour(cellImage(rowOf(fromFile), Deleted).pixel(middle), picture));
}

// Outside rating mode column 1 is a recycle-bin button; the model takes no rating edit, so a
// click ends in the failure path.
TEST_P(DelegatesTest, RecycleButtonOutsideRatingModeReportsTheRefusedEdit)
{
    const int id = addMarker(0, QString(), 2);
    showTable(1, false);
    ASSERT_FALSE(HasFatalFailure());
    const int row = rowOf(id);
    const QColor recover = pictureMiddle(QStringLiteral(":/file_/Resources/Viewer/recyclebinrecovericon.png"));
    EXPECT_TRUE(sameColour(cellImage(row, Rating).pixel(squareInCell(row, Rating).topLeft() + QPoint(10, 10)), recover));
    LogCapture log;
    QSignalSpy closing(buttons, SIGNAL(sig_closeRecording()));
    // The model turns down the edit of the rating column, and the delegate answers with one log
    // entry and one signal.
    click(row, Rating, QPoint(10, 10));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("ButtonDelegate::editorEvent - setData to model failed. Change not applied."),
                             QtCriticalMsg));
}

TEST_P(DelegatesTest, TimeTextIsGreyOutsideRatingModeUnlessRatingIsOne)
{
    const int grey = addMarker(0, QString(), 2);
    const int black = addMarker(1, QString(), 1);
    showTable(2, false);
    ASSERT_FALSE(HasFatalFailure());
    // Looks for an exact colour anywhere in the cell, which works because the strokes of the text
    // contain some pixels that are not blended with the background.
    const auto has = [](const QImage& img, QRgb colour) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == colour)
                    return true;
        return false;
    };
    const QImage g = cellImage(rowOf(grey), Begin);
    const QImage b = cellImage(rowOf(black), Begin);
    EXPECT_TRUE(has(g, qRgb(150, 150, 150)));
    EXPECT_FALSE(has(g, qRgb(0, 0, 0)));
    EXPECT_TRUE(has(b, qRgb(0, 0, 0)));
    // The same marker with rating 2 turns from grey to black by the delegate's flag alone; neither
    // model nor database changes.
    times->withRating = true;
    EXPECT_TRUE(has(cellImage(rowOf(grey), Begin), qRgb(0, 0, 0)));
    // Shown to the second.
    EXPECT_EQ(times->displayText(model->data(model->index(rowOf(grey), Begin)), QLocale::c()),
              QStringLiteral("2026-01-01 09:00:00"));
}

TEST_P(DelegatesTest, NarrowTypeCellTooltipShowsTheGroupNameAsText)
{
    addType(QStringLiteral("<b>Bold</b> & co"), QStringLiteral("1,2,3"));
    addType(QStringLiteral("Seizure-tachycardia"), QStringLiteral("1,2,4"));
    const int daytime = addMarker(0, QString(), 0, QStringLiteral("Sleep-daytime"));
    const int tachy = addMarker(1, QString(), 0, QStringLiteral("Seizure-tachycardia"));
    const int markup = addMarker(2, QString(), 0, QStringLiteral("<b>Bold</b> & co"));
    showTable(3, true);
    ASSERT_FALSE(HasFatalFailure());
    const auto tip = [&](int row) {
        // A tooltip hides after a short delay; wait until the previous one is gone.
        QToolTip::hideText();
        // A tooltip still showing from the previous call would otherwise be taken for the answer
        // of this one.
        EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        const QModelIndex index = model->index(row, Type);
        const QRect r = view->visualRect(index);
        QHelpEvent event(QEvent::ToolTip, r.center(), view->viewport()->mapToGlobal(r.center()));
        // The event and the style option are built by hand and passed straight to the delegate, so
        // the result does not depend on mouse position or hover delay.
        QStyleOptionViewItem option;
        option.initFrom(view.get());
        option.rect = r;
        EXPECT_TRUE(types->helpEvent(&event, view.get(), option, index));
        // An empty string stands for no visible tooltip, which the wide column below expects.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // 12 pixels are too few for any of the names, so the delegate has to offer the text as a
    // tooltip.
    view->setColumnWidth(Type, 12);
    EXPECT_EQ(tip(rowOf(daytime)), QStringLiteral("<div>Sleep</div>"));
    EXPECT_EQ(tip(rowOf(tachy)), QStringLiteral("<div>Seizure-Vireonix</div>"));
    // The name is escaped before it is wrapped in the div. Otherwise Qt would take "<b>" for
    // markup and show a bold word instead of the name as it is written.
    EXPECT_EQ(tip(rowOf(markup)), QStringLiteral("<div>&lt;b&gt;Bold&lt;/b&gt; &amp; co</div>"));
    // A database type's text with its "*" is shown as it stands.
    ASSERT_TRUE(model->setData(model->index(rowOf(tachy), Type), QStringLiteral("Seizure-tonic*")));
    EXPECT_EQ(tip(rowOf(tachy)), QStringLiteral("<div>Seizure-tonic*</div>"));
    // Wide enough: the model's tooltip (none).
    view->setColumnWidth(Type, 400);
    EXPECT_EQ(tip(rowOf(daytime)), QString());
    // No view: not handled.
    QHelpEvent event(QEvent::ToolTip, QPoint(), QPoint());
    EXPECT_FALSE(types->helpEvent(&event, nullptr, QStyleOptionViewItem(), model->index(0, Type)));
}

// The widgets do not depend on the database kind: one backend is enough.
INSTANTIATE_TEST_SUITE_P(Firebird, DelegatesTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

// A time delegate alone: texts and the range.
TEST(LineEditDelegate, DisplaysTimesToTheSecond)
{
    LineEditDelegate d;
    const QLocale c = QLocale::c();
    struct Case
    {
        QVariant value;
        QString shown;
    };
    // A fraction of three or six digits is dropped. Text that lacks its seconds, has a month 13 or
    // is no time at all gives an empty cell rather than a guessed or partial time.
    const std::vector<Case> cases = {
        {QStringLiteral("2024-05-07 10:15:30"), QStringLiteral("2024-05-07 10:15:30")},
        {QStringLiteral("2024-05-07 10:15:30.250"), QStringLiteral("2024-05-07 10:15:30")},
        {QStringLiteral("2024-05-07 10:15:30.250999"), QStringLiteral("2024-05-07 10:15:30")},
        {QVariant(), QString()},
        {QStringLiteral(""), QString()},
        {QStringLiteral("2024-05-07 10:15"), QString()},
        {QStringLiteral("2024-13-07 10:15:30.000"), QString()},
        {QStringLiteral("not a time at all, really"), QString()},
    };
    for (const Case& cs : cases)
        EXPECT_EQ(d.displayText(cs.value, c), cs.shown) << cs.value.toString().toStdString();
}

TEST(LineEditDelegate, SpringForwardGapTimeIsShownAsItStands)
{
    // The time zone belongs to the whole process, so the old value is kept and put back for the
    // tests that follow.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library reads TZ again only on tzset, so it is called after each change.
    tzset();
    LineEditDelegate d;
    // Clocks in Berlin jump from 02:00 to 03:00 on this night, so 02:30 does not exist there; a
    // conversion through local time would shift it. EXPECT rather than ASSERT lets a failing test
    // still reach the lines that restore TZ.
    EXPECT_EQ(d.displayText(QStringLiteral("2026-03-29 02:30:00.000"), QLocale::c()),
              QStringLiteral("2026-03-29 02:30:00"));
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    tzset();
}

TEST(LineEditDelegate, RefusesARangeWithoutDateTimes)
{
    LineEditDelegate d;
    QSignalSpy closing(&d, SIGNAL(sig_closeRecording()));
    const pt::ptime begin = pt::time_from_string("2026-01-01 08:00:00.250");
    const pt::ptime end = pt::time_from_string("2026-01-02 12:00:00");
    d.setValidBeginAndEndTime(begin, end);
    EXPECT_EQ(closing.count(), 0);
    // The field holds the limits as UTC and keeps the 250 milliseconds, although the displayed
    // text stops at seconds.
    EXPECT_EQ(d.rangeField()->minimumDateTime(), QDateTime(QDate(2026, 1, 1), QTime(8, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(d.rangeField()->maximumDateTime(), QDateTime(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC));
    LogCapture log;
    // Only the end is invalid here, yet the whole call is refused.
    d.setValidBeginAndEndTime(begin, pt::ptime(pt::not_a_date_time));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("LineEditDelegate::setValidBeginAndEndTime - overgiven parameters begin "
                                            "and end time are not date times."),
                             QtCriticalMsg));
    // Both limits keep the values of the first call, so a refused range leaves nothing half
    // applied.
    EXPECT_EQ(d.validBeginTime, begin);
    EXPECT_EQ(d.validEndTime, end);
}

} // namespace
