/*
 * Drives the measuring overlay and the marker editor with made-up mouse events and checks how
 * markers are painted. BarePlot supplies a canvas of known size, so pixel positions can be worked
 * out by hand, and its send() delivers presses, moves and releases directly to that canvas. The
 * tests then read rectangles, texts, cursors, signals and marker times back from the objects. The
 * last test needs no plot: it paints each marker twice into images and compares the pixels.
 */
#include <vireonixviewereegwidget/PlotMarkerEditor.h>
#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>
#include <testsupport/TempDataFolder.h>

namespace pt = boost::posix_time;

namespace {

// A bare plot whose canvas is 1000 x 300 pixels: x 0 to 10 s, y 0 to 300 units.
struct BarePlot
{
    BarePlot()
    {
        // Hidden axes, no frame and no margins leave the whole window to the canvas; otherwise the
        // pixel numbers in the tests would be off.
        plot.enableAxis(QwtPlot::yLeft, false);
        plot.enableAxis(QwtPlot::xBottom, false);
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        plot.setAxisScale(QwtPlot::yLeft, 0, 300);
        if (auto* c = qobject_cast<QwtPlotCanvas*>(plot.canvas())) {
            c->setFrameShape(QFrame::NoFrame);
            c->setLineWidth(0);
        }
        plot.setContentsMargins(0, 0, 0, 0);
        plot.canvas()->setMouseTracking(true); // as the EEG plot sets it: hovering reaches the filters
        plot.resize(1000, 300);
        // Showing the plot and handling the events lays it out, so the canvas has its real size
        // before the replot.
        plot.show();
        QApplication::processEvents();
        plot.replot();
    }
    QWidget* canvas() { return plot.canvas(); }
    // Delivered at once, so the result can be checked on the next line. b is the button that
    // caused the event and held are those down afterwards: a drag move has NoButton with the left
    // button held, a release has the left button with none held.
    void send(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QMouseEvent e(type, QPointF(p), b, held, m);
        QApplication::sendEvent(canvas(), &e);
    }
    // One second is about 100 pixels, so 2.0 s lies near column 200.
    int xOf(double seconds) { return qRound(plot.canvasMap(QwtPlot::xBottom).transform(seconds)); }
    QwtPlot plot;
};

// A marker bracket from 2 s to 4 s, attached to the plot (which owns it).
PlotMarkerShapeItem* attachBracket(BarePlot& b)
{
    auto* shape = new PlotMarkerShapeItem();
    // The outline is in plot units, seconds by signal units, and the times below must fit it: axis
    // value 2 is 00:00:02.
    shape->setShape(ShapeFactory::makePath(ShapeFactory::BracketTenth, QPointF(2, 0), QSizeF(2, 300)));
    shape->markerBegin = pt::time_from_string("2026-01-02 00:00:02");
    shape->markerEnd = pt::time_from_string("2026-01-02 00:00:04");
    shape->attach(&b.plot);
    // Brings the new item onto the canvas before the first mouse event.
    b.plot.replot();
    return shape;
}

// On the canvas 300 pixels high the tests expect row P from y 50 to 150 and row C from 150 to 250.
s_channelSetup twoChannels()
{
    s_channelSetup s;
    s_channelGroup g;
    g.channels = {QStringLiteral("KX_P"), QStringLiteral("KX_C")};
    s.groups = {g};
    return s;
}

} // namespace

TEST(PlotMeasureOverlay, RectangleSnapsToChannelRows)
{
    BarePlot b;
    // The expected edges hold just for this height, so the test stops if the layout gave another.
    ASSERT_EQ(b.canvas()->height(), 300);
    PlotMeasureOverlay overlay(&b.plot);
    overlay.setChannelSetup(twoChannels());
    overlay.setActive(true);
    // y 160 lies in row C, and the press alone already spans that whole row, 150 to 250.
    b.send(QEvent::MouseButtonPress, QPoint(200, 160), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(overlay.measureRectangle().top(), 150);
    EXPECT_EQ(overlay.measureRectangle().bottom(), 250);
    b.send(QEvent::MouseMove, QPoint(300, 170), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(overlay.coveredChannelLabels(), QStringList{QStringLiteral("KX_C")});
    b.send(QEvent::MouseButtonRelease, QPoint(300, 170), Qt::LeftButton, Qt::NoButton);
    // A new drag outside the edges from y 10 to 290 covers both rows.
    b.send(QEvent::MouseButtonPress, QPoint(600, 10), Qt::LeftButton, Qt::LeftButton);
    // Both ends lie outside the rows, so the rectangle is held to their outer edges: 10 becomes 50
    // and 290 becomes 250.
    b.send(QEvent::MouseMove, QPoint(650, 290), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(overlay.measureRectangle().top(), 50);
    EXPECT_EQ(overlay.measureRectangle().bottom(), 250);
    EXPECT_EQ(overlay.coveredChannelLabels().size(), 2);
    b.send(QEvent::MouseButtonRelease, QPoint(650, 290), Qt::LeftButton, Qt::NoButton);
}

TEST(PlotMeasureOverlay, ResultBoxTexts)
{
    BarePlot b;
    PlotMeasureOverlay overlay(&b.plot);
    overlay.setChannelSetup(twoChannels());
    // Channel P runs from -20 to +30 inside 1 to 1.5 s; channel C has no samples there.
    std::vector<double> x{0.5, 1.1, 1.2, 1.4, 2.0};
    std::vector<double> p{100, -40, 60, 10, -200}; // scale 2: -20 ... 30 uV
    std::vector<double> cx{5.0};
    std::vector<double> c{1.0};
    // The samples at 0.5 and 2.0 s lie outside the measured span. Their large values, 100 and
    // -200, would spoil the result if they were counted.
    overlay.addChannelData(QStringLiteral("KX_P"), x.data(), p.data(), 5, 2.0);
    overlay.addChannelData(QStringLiteral("KX_C"), cx.data(), c.data(), 1, 1.0);
    overlay.setActive(true);
    b.send(QEvent::MouseButtonPress, QPoint(b.xOf(1.0), 10), Qt::LeftButton, Qt::LeftButton);
    // The box must exist from the press on; the checks below dereference it.
    ASSERT_NE(overlay.resultBoxWidget(), nullptr);
    // Back to the press column: one pixel wide, 0.000 s and no frequency.
    b.send(QEvent::MouseMove, QPoint(b.xOf(1.2), 290), Qt::NoButton, Qt::LeftButton);
    b.send(QEvent::MouseMove, QPoint(b.xOf(1.0), 290), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(overlay.resultBoxWidget()->text().contains(QStringLiteral("= 0.000 s")));
    // A width of zero has no frequency, so a dash stands in place of 1 / 0.
    EXPECT_TRUE(overlay.resultBoxWidget()->text().contains(QStringLiteral("= - Hz")));
    b.send(QEvent::MouseMove, QPoint(b.xOf(1.5), 290), Qt::NoButton, Qt::LeftButton);
    const QString text = overlay.resultBoxWidget()->text();
    // Read back instead of taken as 0.5, because the mouse can only hit whole pixels; the expected
    // texts are built from this value.
    const double w = overlay.measurePlotRectangle().width();
    EXPECT_NEAR(w, 0.5, 0.011); // whole pixels of about 0.01 s
    EXPECT_TRUE(text.contains(QStringLiteral("= %1 s").arg(w, 0, 'f', 3))) << text.toStdString();
    // The frequency is the inverse of the width: 0.5 s would give 2.000 Hz.
    EXPECT_TRUE(text.contains(QStringLiteral("= %1 Hz").arg(1.0 / w, 0, 'f', 3))) << text.toStdString();
    // Channel names appear without the "KX_" prefix.
    EXPECT_TRUE(text.contains(QStringLiteral("<tr><td>P</td></tr>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<tr><td>C</td></tr>")));
    // The peak-to-peak value of P: 30 - (-20) = 50.
    EXPECT_TRUE(text.contains(QStringLiteral("= 50.000 μV"))) << text.toStdString();
    // The only sample of C is at 5.0 s, outside the span, so its value is a dash.
    EXPECT_TRUE(text.contains(QStringLiteral("= - μV")));
    b.send(QEvent::MouseButtonRelease, QPoint(b.xOf(1.5), 290), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    b.plot.grab().save(vx::test::picturePath(QStringLiteral("eegplot_measure.png")));
    // Switching off removes the rectangle and the box.
    overlay.setActive(false);
    // Both pointers must be null after switching off, not merely refer to hidden objects.
    EXPECT_EQ(overlay.resultBoxWidget(), nullptr);
    EXPECT_EQ(overlay.overlayItem(), nullptr);
}

TEST(PlotMeasureOverlay, EdgesStayApartAndLeftEdgePastRightNormalises)
{
    BarePlot b;
    PlotMeasureOverlay overlay(&b.plot);
    overlay.setChannelSetup(twoChannels());
    overlay.setActive(true);
    b.send(QEvent::MouseButtonPress, QPoint(200, 60), Qt::LeftButton, Qt::LeftButton);
    b.send(QEvent::MouseMove, QPoint(400, 240), Qt::NoButton, Qt::LeftButton);
    b.send(QEvent::MouseButtonRelease, QPoint(400, 240), Qt::LeftButton, Qt::NoButton);
    // Grab the left edge and drag it past the right edge.
    b.send(QEvent::MouseButtonPress, QPoint(201, 100), Qt::LeftButton, Qt::LeftButton);
    // The press one pixel beside the left edge at 200 takes hold of that edge. Moving it to 500
    // carries it past the right edge at 400.
    b.send(QEvent::MouseMove, QPoint(500, 100), Qt::NoButton, Qt::LeftButton);
    // The width has to stay positive even while the edges are crossed, not just after the release.
    EXPECT_GT(overlay.measurePlotRectangle().width(), 0.0);
    b.send(QEvent::MouseButtonRelease, QPoint(500, 100), Qt::LeftButton, Qt::NoButton);
    // After the release left and right are in order again, whichever edge was dragged.
    EXPECT_LT(overlay.measureRectangle().left(), overlay.measureRectangle().right());
}

TEST(PlotMarkerEditor, EndEdgeDragMovesTheEndAndSignalsOnce)
{
    BarePlot b;
    PlotMarkerEditor editor(&b.plot);
    // An edit may not move a marker beyond these two times; the second half of the test runs into
    // the upper one.
    editor.lowerTimeLimit = pt::time_from_string("2026-01-02 00:00:00");
    editor.upperTimeLimit = pt::time_from_string("2026-01-02 00:00:06");
    PlotMarkerShapeItem* shape = attachBracket(b);
    QSignalSpy endSpy(&editor, SIGNAL(sig_updateMarkerEndTime(PlotMarkerShapeItem*)));
    QSignalSpy editSpy(&editor, SIGNAL(sig_markerEdited(bool,PlotMarkerShapeItem*)));
    // One pixel inside the end of the bracket, close enough to take hold of it.
    const int ex = b.xOf(4.0) - 1;
    b.send(QEvent::MouseMove, QPoint(ex, 150), Qt::NoButton, Qt::NoButton); // hover: resize cursor
    EXPECT_EQ(b.canvas()->cursor().shape(), Qt::SizeHorCursor);
    b.send(QEvent::MouseButtonPress, QPoint(ex, 150), Qt::LeftButton, Qt::LeftButton);
    // The first move with the button held starts the edit: sig_markerEdited comes with true, and
    // the shape is hidden while it is dragged.
    b.send(QEvent::MouseMove, QPoint(ex + 10, 150), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(editSpy.count(), 1);
    EXPECT_TRUE(editSpy.at(0).at(0).toBool());
    EXPECT_FALSE(shape->isVisible());
    // A further move to the same place must not send the end time; that signal waits for the
    // release.
    b.send(QEvent::MouseMove, QPoint(ex + 10, 150), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(endSpy.count(), 0);
    b.send(QEvent::MouseButtonRelease, QPoint(ex + 10, 150), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(endSpy.count(), 1);
    // One signal for the start and one for the finish, the second with false.
    EXPECT_EQ(editSpy.count(), 2);
    EXPECT_FALSE(editSpy.at(1).at(0).toBool());
    EXPECT_TRUE(shape->isVisible());
    // 10 pixels' worth of seconds, in whole microseconds.
    const QwtScaleMap xMap = b.plot.canvasMap(QwtPlot::xBottom);
    // Ten pixels are about 0.1 s, or 100000 microseconds. The real map is used because the scale
    // need not be exactly 100 pixels per second, and the cast cuts off fractions.
    const long micro = static_cast<long>((xMap.invTransform(ex + 10) - xMap.invTransform(ex)) * 1e6);
    EXPECT_EQ(shape->markerEnd, pt::time_from_string("2026-01-02 00:00:04") + pt::microseconds(micro));

    // Dragging the end far to the right stops before the upper limit.
    const int ex2 = b.xOf(4.1);
    b.send(QEvent::MouseMove, QPoint(ex2, 150), Qt::NoButton, Qt::NoButton);
    b.send(QEvent::MouseButtonPress, QPoint(ex2, 150), Qt::LeftButton, Qt::LeftButton);
    // A one-pixel move starts the edit, so that the jump to 9 s below is a separate step.
    b.send(QEvent::MouseMove, QPoint(ex2 + 1, 150), Qt::NoButton, Qt::LeftButton);
    b.send(QEvent::MouseMove, QPoint(b.xOf(9.0), 150), Qt::NoButton, Qt::LeftButton);
    b.send(QEvent::MouseButtonRelease, QPoint(b.xOf(9.0), 150), Qt::LeftButton, Qt::NoButton);
    EXPECT_LE(shape->markerEnd, editor.upperTimeLimit);
    // The jump beyond 6 s is refused as a whole: the end stays near 4.11 s and is not set to the
    // limit.
    EXPECT_LT(shape->markerEnd, pt::time_from_string("2026-01-02 00:00:04.200"));
}

TEST(PlotMarkerEditor, NotEditableShapeIsNotGrabbed)
{
    BarePlot b;
    PlotMarkerEditor editor(&b.plot);
    auto* shape = new PlotMarkerShapeItem();
    shape->setShape(ShapeFactory::makePath(ShapeFactory::BracketTenth, QPointF(2, 0), QSizeF(2, 300)));
    // The single difference that matters to the grab; the outline is the same as in
    // attachBracket().
    shape->notEditable = true;
    shape->attach(&b.plot);
    b.plot.replot();
    // A known cursor, so the check below can tell that hovering over the edge left it alone.
    b.canvas()->setCursor(Qt::ArrowCursor);
    QSignalSpy editSpy(&editor, SIGNAL(sig_markerEdited(bool,PlotMarkerShapeItem*)));
    b.send(QEvent::MouseMove, QPoint(b.xOf(2.0), 150), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(b.canvas()->cursor().shape(), Qt::ArrowCursor);
    b.send(QEvent::MouseButtonPress, QPoint(b.xOf(2.0), 150), Qt::LeftButton, Qt::LeftButton);
    b.send(QEvent::MouseMove, QPoint(b.xOf(2.0) + 5, 150), Qt::NoButton, Qt::LeftButton);
    // Neither the press nor the drag on the edge may start an edit.
    EXPECT_EQ(editSpy.count(), 0);
    // Away from any edge: cross, with Shift the pointing hand.
    b.send(QEvent::MouseButtonRelease, QPoint(b.xOf(2.0) + 5, 150), Qt::LeftButton, Qt::NoButton);
    b.send(QEvent::MouseMove, QPoint(b.xOf(7.0), 150), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(b.canvas()->cursor().shape(), Qt::CrossCursor);
    b.send(QEvent::MouseMove, QPoint(b.xOf(7.0), 150), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(b.canvas()->cursor().shape(), Qt::PointingHandCursor);
}

TEST(PlotMarkerEditor, BeginPastTheLowerLimitStaysAndFollowsBackAtOnce)
{
    BarePlot b;
    PlotMarkerEditor editor(&b.plot);
    // The limit is 0.05 s, about 5 pixels, left of the marker's begin.
    editor.lowerTimeLimit = pt::time_from_string("2026-01-02 00:00:01.950");
    editor.upperTimeLimit = pt::time_from_string("2026-01-02 00:00:09");
    PlotMarkerShapeItem* shape = attachBracket(b);
    QSignalSpy beginSpy(&editor, SIGNAL(sig_updateMarkerBeginTime(PlotMarkerShapeItem*)));
    const int bx = b.xOf(2.0);
    b.send(QEvent::MouseMove, QPoint(bx, 150), Qt::NoButton, Qt::NoButton);
    b.send(QEvent::MouseButtonPress, QPoint(bx, 150), Qt::LeftButton, Qt::LeftButton);
    b.send(QEvent::MouseMove, QPoint(bx - 1, 150), Qt::NoButton, Qt::LeftButton); // grab; 0.01 s left
    const pt::ptime afterFirst = shape->markerBegin;
    EXPECT_LT(afterFirst, pt::time_from_string("2026-01-02 00:00:02"));
    // Thirty pixels left would be about 1.7 s, beyond the limit, so the begin stays near 1.99 s.
    b.send(QEvent::MouseMove, QPoint(bx - 30, 150), Qt::NoButton, Qt::LeftButton); // past the limit: refused
    EXPECT_EQ(shape->markerBegin, afterFirst);
    // Each move counts from the last mouse position, including that of a refused move. Five pixels
    // back therefore add about 0.05 s to 1.99 s, although the pointer is still left of the limit.
    b.send(QEvent::MouseMove, QPoint(bx - 25, 150), Qt::NoButton, Qt::LeftButton); // back 5 pixels: moves at once
    EXPECT_GT(shape->markerBegin, afterFirst);
    b.send(QEvent::MouseButtonRelease, QPoint(bx - 25, 150), Qt::LeftButton, Qt::NoButton);
    // The refused move in between adds no signal; one drag gives one.
    EXPECT_EQ(beginSpy.count(), 1);
    EXPECT_GE(shape->markerBegin, editor.lowerTimeLimit);
}

// A marker drawn as rectangles leaves the same pixels as its outline drawn as a path, for every
// outline kind, narrow and wide, on the canvas and partly beyond it, with translucent fills and
// pens; the highlighted marker's wide pen goes the path's way.
TEST(PlotMarkerShapeItem, RectanglesDrawTheSamePixelsAsThePath)
{
    // Maps set by hand: 40 pixels per second across and one pixel per 3 units down, with y 0 at
    // the bottom.
    QwtScaleMap xMap, yMap;
    xMap.setPaintInterval(0, 400);
    xMap.setScaleInterval(0, 10);
    yMap.setPaintInterval(100, 0);
    yMap.setScaleInterval(0, 300);
    const QRectF canvasRect(0, 0, 400, 100);
    struct Case
    {
        ShapeFactory::Shape shape;
        double x, width, height;
        QPen pen;
    };
    // Width 0 is a cosmetic pen, one pixel wide at any scale.
    const QPen thin(QColor(200, 30, 30), 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    // With a translucent pen, pixels painted twice would come out darker, so overlapping
    // rectangles show up.
    const QPen seeThrough(QColor(20, 60, 200, 120), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen wide(QColor(90, 20, 20, 210), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    // Includes outlines that cross or miss the canvas, such as those at -1.0 and 12.0 s, and one
    // just 0.0011 s wide, which is 0.044 pixels.
    const Case cases[] = {
        {ShapeFactory::BracketTenth, 2.0, 2.0, 300, thin},          {ShapeFactory::BracketTwentieth, 1.013, 3.37, 300, thin},
        {ShapeFactory::BracketTenth, 5.0, 0.025, 300, thin},        {ShapeFactory::BracketTenth, 7.3, 0.0011, 300, seeThrough},
        {ShapeFactory::BracketTenth, -1.0, 2.5, 300, thin},         {ShapeFactory::BracketTwentieth, 9.2, 4.0, 400, seeThrough},
        {ShapeFactory::PlainRect, 3.31, 1.27, 150, seeThrough},     {ShapeFactory::PlainRect, -3.0, 20.0, 500, thin},
        {ShapeFactory::BracketTenth, 12.0, 1.0, 300, thin},         {ShapeFactory::BracketTenth, 2.0, 2.0, 300, wide},
        {ShapeFactory::FlatTriangle, 4.0, 2.0, 300, thin},          {ShapeFactory::BracketTenth, 0.0, 10.0, 300, thin},
        {ShapeFactory::PlainRect, 6.006, 0.0001, 0.1, thin},        {ShapeFactory::BracketTwentieth, 8.0124, 0.0125, 300, seeThrough},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A step of 0.2371 s is 9.484 pixels, so the place within a pixel keeps changing. The widths
    // run from 0 to 0.015 s, at most 0.6 pixels.
    for (int i = 0; i < 40; ++i) // narrow and short markers at every offset within a pixel
        all.push_back({i % 2 ? ShapeFactory::BracketTenth : ShapeFactory::PlainRect, 0.5 + i * 0.2371, 0.0025 * (i % 7),
                       i % 3 ? 300.0 : 2.0 + i, thin});
    // Sizes are chosen in pixels and turned into plot units: w / 40 s is w pixels wide, and (h +
    // offset) * 3 units are h + offset pixels high.
    for (int h = 1; h <= 4; ++h) // a few pixels high and wide, at offsets within a pixel
        for (int w = 0; w <= 3; ++w)
            for (double offset : {0.0, 0.3, 0.5, 0.8})
                all.push_back({ShapeFactory::PlainRect, 1.0 + w + (offset + h) / 40.0, w / 40.0, (h + offset) * 3.0, thin});
    // Counts the cases that leave a mark, since two blank images would be equal as well.
    int drawn = 0;
    for (const Case& c : all) {
        PlotMarkerShapeItem item;
        item.setShape(ShapeFactory::makePath(c.shape, QPointF(c.x, 0), QSizeF(c.width, c.height)));
        item.setPen(c.pen);
        QColor fill = c.pen.color();
        // A translucent fill also shows where fill and outline overlap.
        fill.setAlpha(90);
        item.setBrush(fill);
        QImage path(400, 100, QImage::Format_ARGB32_Premultiplied), rects(path.size(), path.format());
        path.fill(QColor(217, 217, 217));
        rects.fill(QColor(217, 217, 217));
        {
            QPainter p(&path);
            // The qualified call goes to the base class and its path drawing, past the item's own
            // draw().
            item.QwtPlotShapeItem::draw(&p, xMap, yMap, canvasRect);
            QPainter q(&rects);
            // The same item with the same maps, now through its own draw(). Both painters end with
            // this block, before the images are compared.
            item.draw(&q, xMap, yMap, canvasRect);
        }
        EXPECT_EQ(path, rects) << "shape " << c.shape << " at " << c.x << " s, " << c.width << " s wide, pen width "
                               << c.pen.widthF();
        QImage blank(path.size(), path.format());
        blank.fill(QColor(217, 217, 217));
        drawn += rects == blank ? 0 : 1;
    }
    // There are 14 + 40 + 64 = 118 cases, so at least 89 have to be visible.
    EXPECT_GT(drawn, static_cast<int>(all.size()) * 3 / 4); // most of them show
}
