#pragma once

// The review page's calls into the trend view, the global time plot and the marker list. Their
// classes do not declare these operations yet, so the calls go through the meta-object by name
// (slots or invokable functions of these names); a peer without one logs a critical entry and
// answers false, -1 or not-a-date-time. Once the classes declare them, these become direct calls.

#include <commonconfig/DBConnectionArgs.h>
#include <flowbase/Rational.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QString>

#include <utility>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class QObject;
class ViewerStateCache;

namespace reviewpeers {

using boost::posix_time::ptime;

// Trend view.
bool trendInit(QObject* trend, DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* sleepsWatcher);
void trendSetPatient(QObject* trend, const DBConnectionArgs& args, int patientID);
void trendSetRecording(QObject* trend, ptime begin, ptime end);
void trendSetSamplingRate(QObject* trend, Rational::Rational<int> samplingRate);
void trendSetEEGSelection(QObject* trend, ptime begin, ptime end);
void trendSetViewerStateCache(QObject* trend, ViewerStateCache* cache);
std::pair<ptime, ptime> trendShownWindow(QObject* trend);
void trendResetPlots(QObject* trend);
void trendRequestPluginUpdate(QObject* trend);
void trendSetMarkerTimePointToSelect(QObject* trend, QString timePoint);

// Global time plot.
void globalSetEditorSelection(QObject* plot, ptime begin, ptime end, bool emitSelection);

// Marker list.
int markerListSelectedMarkerId(QObject* list);
void markerListUpdateFileInformations(QObject* list, int patientID, int sessionID, int sessionWorkUpID, ptime begin,
                                      ptime end, QString refElectrode);

} // namespace reviewpeers
