#pragma once

// The review page's rules that need no widgets: the implant's button events among a recording's
// annotations, the splitter's sizes when the upper view changes, and the re-centred window of the
// global time plot.

#include <markerrecords/MarkerRecords.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QList>

#include <utility>

// The annotations whose text is "BUTTON PRESSED" (type "Status check") or "BUTTON DOUBLE PRESSED"
// (type "Patient-reported event"), any letter case, with their text emptied, in order; every other
// annotation is dropped.
viewerMarkerVector patientButtonEvents(const viewerMarkerVector& annotations);

// The splitter's sizes with the view about to be shown taking over the height of the one about to
// be hidden: a zero of item 0 takes item 1's size, a zero of item 1 item 0's, a zero of item 2
// stays, zeros of further items are dropped.
QList<int> adjustedSplitterSizes(const QList<int>& sizes);

// The window of the shown view's width centred on the EEG selection: centre = selection begin plus
// half its length, half width = half the shown window's length. Special values stay special.
std::pair<boost::posix_time::ptime, boost::posix_time::ptime>
recentredWindow(const boost::posix_time::ptime& selectionBegin, const boost::posix_time::ptime& selectionEnd,
                const boost::posix_time::ptime& shownBegin, const boost::posix_time::ptime& shownEnd);
