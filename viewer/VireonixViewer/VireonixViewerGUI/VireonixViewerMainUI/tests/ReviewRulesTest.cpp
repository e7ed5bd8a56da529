// The review page's headless rules: button events, splitter sizes, re-centring.

#include <vireonixviewermainuicore/ReviewRules.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

namespace {

// Sets just the id and the comment, so a type name found on a result was put there by the function
// under test.
s_marker annotation(int id, const char* text)
{
    s_marker marker;
    marker.markerId = id;
    marker.comment = QString::fromLatin1(text);
    return marker;
}

} // namespace

TEST(ReviewRulesTest, OnlyTheImplantsButtonEventsAreKeptWithTheirTypes)
{
    // The ids show which inputs survive and in what order: 1, 3 and 5. Case is ignored, but the
    // trailing blank of number 4 is enough to drop it, so the text is not trimmed before matching.
    const viewerMarkerVector events = patientButtonEvents(
        {annotation(1, "BUTTON PRESSED"), annotation(2, "Recording start"), annotation(3, "button double pressed"),
         annotation(4, "BUTTON PRESSED "), annotation(5, "Button Pressed"), annotation(6, "")});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].markerId, 1);
    EXPECT_EQ(events[0].markerTypeName, QStringLiteral("Status check"));
    EXPECT_EQ(events[1].markerId, 3);
    EXPECT_EQ(events[1].markerTypeName, QStringLiteral("Patient-reported event"));
    EXPECT_EQ(events[2].markerId, 5);
    // The annotation text is cleared once the type name carries its meaning.
    for (const s_marker& event : events)
        EXPECT_TRUE(event.comment.isEmpty());
    EXPECT_TRUE(patientButtonEvents({annotation(7, "Impedance")}).empty());
    EXPECT_TRUE(patientButtonEvents({}).empty());
}

TEST(ReviewRulesTest, TheViewAboutToBeShownTakesTheHiddenViewsHeight)
{
    struct Case
    {
        // Heights in splitter order: spectrogram, trend, EEG page.
        QList<int> sizes;
        QList<int> expected;
    };
    const Case cases[] = {
        {{0, 300, 500}, {300, 300, 500}}, // spectrogram hidden, about to show
        {{250, 0, 500}, {250, 250, 500}}, // trend hidden
        {{0, 0, 500}, {0, 0, 500}},
        {{200, 300, 0}, {200, 300, 0}},  // the EEG page's zero stays
        {{200, 300, 400, 0, 7}, {200, 300, 400, 7}}, // further zeros dropped
        {{}, {}},
        {{0}, {0}},
    };
    // A single zero among the first two entries takes the other's height; when both are zero there
    // is no height to copy.
    for (const Case& c : cases)
        EXPECT_EQ(adjustedSplitterSizes(c.sizes), c.expected);
}

TEST(ReviewRulesTest, WindowIsCentredOnTheEEGSelectionWithTheShownWidth)
{
    const ptime begin = time_from_string("2026-03-01 10:00:00");
    // The first pair is the EEG selection, the second the window shown now. The centre is 10:00:05
    // and the shown width two hours, which gives 09:00:05 to 11:00:05.
    auto window = recentredWindow(begin, begin + seconds(10), begin - seconds(3600), begin + seconds(3600));
    EXPECT_EQ(window.first, begin + seconds(5) - seconds(3600));
    EXPECT_EQ(window.second, begin + seconds(5) + seconds(3600));
    // An odd length halves to the microsecond.
    window = recentredWindow(begin, begin + seconds(1), begin, begin + seconds(3));
    // The centre 10:00:00.5 less half of three seconds gives 09:59:59.
    EXPECT_EQ(window.first, begin + boost::posix_time::milliseconds(500) - boost::posix_time::milliseconds(1500));

    // Special values stay special rather than turning into a time.
    const ptime nadt(boost::posix_time::not_a_date_time);
    window = recentredWindow(nadt, nadt, begin, begin + seconds(60));
    EXPECT_TRUE(window.first.is_special());
    EXPECT_TRUE(window.second.is_special());
    // A valid selection does not help when the shown window has no width to keep.
    window = recentredWindow(begin, begin + seconds(10), nadt, nadt);
    EXPECT_TRUE(window.first.is_special());
    EXPECT_TRUE(window.second.is_special());
    window = recentredWindow(begin, ptime(boost::posix_time::pos_infin), begin, begin + seconds(60));
    EXPECT_TRUE(window.first.is_special());
}
