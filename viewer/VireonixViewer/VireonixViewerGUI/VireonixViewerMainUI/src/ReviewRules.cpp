/*
 * Holds the review page's stateless rules: which annotations count as patient button events, how
 * collapsed splitter panes get a size, and where a time window is centred.
 */
#include <vireonixviewermainuicore/ReviewRules.h>

viewerMarkerVector patientButtonEvents(const viewerMarkerVector& annotations)
{
    viewerMarkerVector events;
    // The marker is taken by value, so renaming it and clearing its comment leaves the caller's
    // annotations as they were.
    for (s_marker marker : annotations) {
        if (marker.comment.compare(QLatin1String("BUTTON PRESSED"), Qt::CaseInsensitive) == 0)
            marker.markerTypeName = QStringLiteral("Status check");
        else if (marker.comment.compare(QLatin1String("BUTTON DOUBLE PRESSED"), Qt::CaseInsensitive) == 0)
            marker.markerTypeName = QStringLiteral("Patient-reported event");
        else
            continue;
        marker.comment.clear();
        events.push_back(marker);
    }
    return events;
}

QList<int> adjustedSplitterSizes(const QList<int>& sizes)
{
    QList<int> adjusted;
    for (int i = 0; i < sizes.size(); ++i) {
        const int size = sizes.at(i);
        // A collapsed first or second pane borrows the other's size: {0, 300, 500} becomes {300,
        // 300, 500}. The third may stay at 0.
        if (size != 0 || i == 2)
            adjusted.append(size);
        else if (i == 0)
            adjusted.append(sizes.size() > 1 ? sizes.at(1) : 0);
        else if (i == 1)
            adjusted.append(sizes.at(0));
    }
    return adjusted;
}

std::pair<boost::posix_time::ptime, boost::posix_time::ptime>
recentredWindow(const boost::posix_time::ptime& selectionBegin, const boost::posix_time::ptime& selectionEnd,
                const boost::posix_time::ptime& shownBegin, const boost::posix_time::ptime& shownEnd)
{
    // Selection 10:00:00 to 10:00:20 with 09:00 to 11:00 shown gives centre 10:00:10 and window
    // 09:00:10 to 11:00:10.
    const boost::posix_time::time_duration halfSelection = (selectionEnd - selectionBegin) / 2;
    const boost::posix_time::ptime centre = selectionBegin + halfSelection;
    const boost::posix_time::time_duration halfWidth = (shownEnd - shownBegin) / 2;
    return {centre - halfWidth, centre + halfWidth};
}
