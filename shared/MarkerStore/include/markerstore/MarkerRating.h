#pragma once

#include <QtGlobal>

// Rating codes of a marker row (vireonix_markers.rating).
enum MarkerRating : qint32 { Created = 0, Rejected = 1, Approved = 2, Uncertain = 3, Locked = 4 };

// The rating of a stored code; false for a code that is none of them.
inline bool markerRatingFromCode(qint64 code, MarkerRating& rating)
{
    if (code < Created || code > Locked)
        return false;
    rating = static_cast<MarkerRating>(code);
    return true;
}
