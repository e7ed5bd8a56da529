#pragma once

// The user actions the spectrogram page keeps while it waits for a spectrogram: page steps
// (1 back, 2 forward), EEG windows (3) and overview selections (4), and whether the montage
// changed meanwhile. Only the newest action is replayed.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QObject>
#include <QString>

#include <vector>

class VireonixSpectrogramEventCache : public QObject
{
    Q_OBJECT

public:
    explicit VireonixSpectrogramEventCache(QObject* parent = nullptr) : QObject(parent) {}

    void addEvent(int code, boost::posix_time::ptime begin, boost::posix_time::ptime end);
    // Copies the newest entry; false when there is none. The list stays as it is.
    bool loadLastEvent();
    boost::posix_time::ptime getLastEventBegin() const { return lastEvent.begin; }
    boost::posix_time::ptime getLastEventEnd() const { return lastEvent.end; }
    bool isMoveEvent(bool& forward) const;
    bool isEEGSelectionEvent() const { return lastEvent.code == 3; }
    bool isSelectionEvent() const { return lastEvent.code == 4; }
    bool isEmpty() const { return events.empty() && !montageChanged; }
    void clearEvents() { events.clear(); }
    void clear();
    void setMontageChanged(QString montageName);
    bool isMontageChanged() const { return montageChanged; }
    void clearMontageChanged() { montageChanged = false; }

private:
    struct Event
    {
        int code = 0;
        boost::posix_time::ptime begin{boost::posix_time::not_a_date_time};
        boost::posix_time::ptime end{boost::posix_time::not_a_date_time};
    };

    bool montageChanged = false;
    std::vector<Event> events;
    Event lastEvent;
};
