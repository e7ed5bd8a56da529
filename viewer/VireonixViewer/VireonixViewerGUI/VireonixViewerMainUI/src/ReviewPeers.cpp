/*
 * Forwards the review page's requests to its peer widgets by looking their methods up by name at
 * run time. The public functions pack their arguments with Q_ARG and hand them to call(), which
 * invokes the method and logs a failure. No state is kept between calls. Method names and argument
 * types have to match the peers' declarations, because the compiler does not check them here.
 */
#include "ReviewPeers.h"

#include <flowbase/MetaTypes.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <QDebug>
#include <QMetaObject>
#include <QObject>


namespace reviewpeers {

namespace {

template <typename... Args> bool call(QObject* peer, const char* name, Args... args)
{
    // The direct connection runs the method before invokeMethod() returns, so a return argument is
    // filled by then and the data the Q_ARG values point to is still alive. A null peer skips the
    // invocation.
    const bool done = peer && QMetaObject::invokeMethod(peer, name, Qt::DirectConnection, args...);
    if (!done)
        qCritical().noquote() << "ReviewWidget - " + QString::fromLatin1(name) + "() is not available on "
                                     + (peer ? QString::fromLatin1(peer->metaObject()->className()) : QStringLiteral("NULL"))
                                     + ".";
    return done;
}

} // namespace

bool trendInit(QObject* trend, DBMarkersWatcher* markersWatcher, DBNocturnalSleepsWatcher* sleepsWatcher)
{
    bool ok = false;
    // True needs both a successful invocation and a true answer; && reads ok after the call has
    // had its chance to fill it.
    return call(trend, "init", Q_RETURN_ARG(bool, ok), Q_ARG(DBMarkersWatcher*, markersWatcher),
                Q_ARG(DBNocturnalSleepsWatcher*, sleepsWatcher))
           && ok;
}

void trendSetPatient(QObject* trend, const DBConnectionArgs& args, int patientID)
{
    call(trend, "setReviewPatient", Q_ARG(DBConnectionArgs, args), Q_ARG(int, patientID));
}

void trendSetRecording(QObject* trend, ptime begin, ptime end)
{
    // The type is written out in full, not as ptime, because Qt compares argument types by their
    // written names.
    call(trend, "setReviewRecording", Q_ARG(boost::posix_time::ptime, begin), Q_ARG(boost::posix_time::ptime, end));
}

void trendSetSamplingRate(QObject* trend, Rational::Rational<int> samplingRate)
{
    call(trend, "setReviewSamplingRate", Q_ARG(Rational::Rational<int>, samplingRate));
}

void trendSetEEGSelection(QObject* trend, ptime begin, ptime end)
{
    call(trend, "setReviewEEGSelection", Q_ARG(boost::posix_time::ptime, begin), Q_ARG(boost::posix_time::ptime, end));
}

void trendSetViewerStateCache(QObject* trend, ViewerStateCache* cache)
{
    call(trend, "setViewerStateCache", Q_ARG(ViewerStateCache*, cache));
}

std::pair<ptime, ptime> trendShownWindow(QObject* trend)
{
    // The bounds are asked for separately, so one that cannot be read stays not-a-date-time while
    // the other keeps its value.
    ptime begin(boost::posix_time::not_a_date_time);
    ptime end(boost::posix_time::not_a_date_time);
    call(trend, "shownBeginTime", Q_RETURN_ARG(boost::posix_time::ptime, begin));
    call(trend, "shownEndTime", Q_RETURN_ARG(boost::posix_time::ptime, end));
    return {begin, end};
}

void trendResetPlots(QObject* trend)
{
    call(trend, "resetPlots");
}

void trendRequestPluginUpdate(QObject* trend)
{
    call(trend, "requestPluginUpdate");
}

void trendSetMarkerTimePointToSelect(QObject* trend, QString timePoint)
{
    call(trend, "setMarkerTimePointToSelect", Q_ARG(QString, timePoint));
}

void globalSetEditorSelection(QObject* plot, ptime begin, ptime end, bool emitSelection)
{
    call(plot, "setEditorSelection", Q_ARG(boost::posix_time::ptime, begin), Q_ARG(boost::posix_time::ptime, end),
         Q_ARG(bool, emitSelection));
}

int markerListSelectedMarkerId(QObject* list)
{
    int id = -1;
    if (!call(list, "selectedMarkerId", Q_RETURN_ARG(int, id)))
        return -1;
    return id;
}

void markerListUpdateFileInformations(QObject* list, int patientID, int sessionID, int sessionWorkUpID, ptime begin,
                                      ptime end, QString refElectrode)
{
    call(list, "updateFileInformations", Q_ARG(int, patientID), Q_ARG(int, sessionID), Q_ARG(int, sessionWorkUpID),
         Q_ARG(boost::posix_time::ptime, begin), Q_ARG(boost::posix_time::ptime, end), Q_ARG(QString, refElectrode));
}

} // namespace reviewpeers
