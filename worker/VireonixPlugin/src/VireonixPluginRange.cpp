// Begin time, restarts, gap filling and the files of the calculated range.
#include <vireonixplugin/TimeText.h>
#include <vireonixplugin/VireonixCalcCore.h>
#include <vireonixplugin/VireonixPlugin.h>

#include <pluginbase/PluginEEGLoader.h>
#include <resultstore/VireonixResultDBManager.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QThread>
#include <QXmlStreamReader>

#include <cmath>

namespace {

const char kConfigFailed[] = "VireonixPlugin: configuration of plugin failed.";

// Text of the first element `element` (or its attribute), empty when there is none.
QString firstOf(const QString& xml, const char* element, const char* attribute, bool& found)
{
    found = false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String(element))
            continue;
        found = true;
        if (attribute)
            return reader.attributes().value(QLatin1String(attribute)).toString();
        return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return QString();
}

bool validDateAndTime(const QString& text)
{
    if (text.size() < 19)
        return false;
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("hh:mm:ss"));
    return day.isValid() && time.isValid();
}

} // namespace

bool VireonixPlugin::waitTillProcessorInitialized()
{
    for (int i = 0; i < 600; ++i) {
        if (isConfigured)
            return true;
        QThread::msleep(50);
    }
    reportText(QStringLiteral("VireonixPlugin::waitTillProcessorInitialized : There is no answer from Vireonix Core for "
                              "a too long time."));
    return false;
}

bool VireonixPlugin::validateBeginTime()
{
    if (lastResultInfo.isEmpty() || lastMessage.isEmpty())
        return true;
    bool found = false;
    const QString expected = firstOf(lastResultInfo, "PeriodProcessed", "End", found);
    bool hasBegin = false;
    const QString configured = firstOf(lastMessage, "BeginTime", nullptr, hasBegin);
    const bool invalid = hasBegin && !validDateAndTime(configured);
    if ((!expected.isEmpty() && configured != expected) || invalid) {
        qCritical().noquote() << QStringLiteral("VireonixPlugin::validateBeginTime: The configured begin time : %1 , "
                                                "doesn't correspond to the expected time: %2")
                                     .arg(configured, expected);
        return false;
    }
    return true;
}

int VireonixPlugin::configureBeginTime()
{
    emit sig_sendHTTPLog(QStringLiteral("VireonixPlugin::configureBeginTime"));
    if (!isConfigured && !waitTillProcessorInitialized())
        return -1;
    lastCommand = QStringLiteral("configureBeginTime");
    lastCommandTime = QDateTime::currentDateTime().toString(Qt::TextDate);
    if (!validateBeginTime()) {
        reportText(QStringLiteral("unknownError: VireonixPlugin::configureBeginTime : Internal start time and integrator "
                                  "start time mismatch."));
        return -1;
    }
    const boost::posix_time::ptime begin = vireonix::parseBeginTime(xmlParser.beginTime);
    if (begin.is_not_a_date_time()) {
        reportText(QStringLiteral("unknownError: VireonixPlugin::configureBeginTime : referenceTime seems not to be a "
                                  "valid datetime."));
        return -1;
    }
    if (!resultDBManager)
        return -1;
    if (resultDBManager->startsFresh) {
        emit sig_updateAbsoluteProcBegin(begin);
        if (calcCore && calcCore->isRunning())
            calcCore->updateBeginTime(0.0);
    } else {
        timeDiff = vireonix::secondsBetween(resultDBManager->beginTime, begin);
        if (timeDiff != 0.0) {
            if (!gapFillingMode && gapFillingModeAnswered)
                emit sig_updateTimeSeriesBlockIndices(timeDiff);
            return 0;
        }
        if (calcCore && calcCore->isRunning())
            calcCore->updateBeginTime(0.0);
        emit sig_deleteResults();
    }
    informPluginAboutNewBeginTime(false, 0.0);
    return 0;
}

void VireonixPlugin::informPluginAboutNewBeginTime(bool goBack, double diff)
{
    using namespace boost::posix_time;
    const ptime B = vireonix::parseBeginTime(xmlParser.beginTime);
    qInfo().noquote() << "VireonixPlugin::informPluginAboutNewBeginTime - newProcessedEndTimeString = "
            + vireonix::timeText(B);
    ptime T = B;
    const ptime storeBegin = resultDBManager ? resultDBManager->beginTime : ptime(not_a_date_time);
    if (gapFillingMode) {
        T = gapFillingBegin;
        if (calcCore && calcCore->isRunning())
            calcCore->updateBeginTime(T, timeDiff);
        calculatedSeconds += timeDiff;
    } else if (goBack) {
        T = storeBegin.is_special() ? storeBegin : storeBegin + microseconds(std::llround(diff * 1e6));
        if (calcCore && calcCore->isRunning())
            calcCore->updateBeginTime(T, T.is_special() || storeBegin.is_special() ? 0.0
                                                                                     : vireonix::secondsBetween(storeBegin, T));
        calculatedSeconds += diff;
    }
    if (xmlParser.eegDataTransferFromOutside)
        return;
    eegLoader->analysisBegin = T;
    // T counts samples at the configured rate, as the calculation does.
    eegLoader->analysisBeginRate = xmlParser.samplingRate;
    if (!eegLoader->initializeDataSet()) {
        reportText(QStringLiteral("VireonixPlugin::configureBeginTime() : Unable to initialize EEG data loading."));
        sendHTTPError(QLatin1String(kConfigFailed));
        return;
    }
    const int result = eegLoader->loadNextDataChunk();
    if (result < 0) {
        reportText(QStringLiteral("VireonixPlugin::configureBeginTime() : EEG dataloading was unable to load the first "
                                  "data block."));
        sendHTTPError(QLatin1String(kConfigFailed));
    } else if (result == 1) {
        calculatedSeconds = eegLoader->dataSetBegin.is_special() || eegLoader->requestParams.startTime.is_special()
            ? 0.0
            : vireonix::secondsBetween(eegLoader->dataSetBegin, eegLoader->requestParams.startTime);
        const ptime end = eegLoader->dataSetBegin.is_special()
            ? eegLoader->dataSetBegin
            : eegLoader->dataSetBegin + microseconds(static_cast<long long>(calculatedSeconds * 1e6));
        qInfo().noquote() << "VireonixPlugin::informPluginAboutNewBeginTime - reached the end of file, therefore request "
                             "exit plugin. - calculatedSeconds = "
                + QString::number(calculatedSeconds, 'g', 6) + "; calculatedEndString = " + vireonix::timeText(end);
        handleIsFinished();
        requestExit();
    }
}

void VireonixPlugin::slot_goBackToBeginOfLastBlock(double diff, boost::posix_time::ptime newStartTime,
                                                   boost::posix_time::ptime newEndTime)
{
    if (gapFillingMode) {
        gapFillingBegin = newStartTime;
        gapFillingEnd = newEndTime;
    }
    if (!isConfigured) {
        emit sig_createProcessor();
        if (!waitTillProcessorInitialized())
            return;
    }
    informPluginAboutNewBeginTime(true, diff);
}

void VireonixPlugin::slot_answerGapFillingMode(QString fileName)
{
    gapFillingModeAnswered = true;
    if (!fileName.isEmpty()) {
        qInfo().noquote() << "VireonixPlugin::slot_answerGapFillingMode - plugin works in gap filling mode with file "
                + fileName;
        gapFillingMode = true;
        emit sig_adaptBeginTimeToFillGap();
    } else if (timeDiff > 0) {
        emit sig_updateTimeSeriesBlockIndices(timeDiff);
    }
}

void VireonixPlugin::slot_doImmediateExitAfterGapFilling()
{
    handleIsFinished();
    requestExit();
}

void VireonixPlugin::slot_currentlyCalculatedRange(quint64 samplesStart, quint64 samplesEnd)
{
    if (gapFillingMode || !eegLoader)
        return;
    QStringList files, second;
    eegLoader->getFilesOfSampleRange(samplesStart, samplesEnd, files, second);
    QStringList started, left;
    for (const QString& f : files)
        if (!filesInRange.contains(f))
            started << f;
    for (const QString& f : filesInRange)
        if (!files.contains(f))
            left << f;
    if (!started.isEmpty() || !left.isEmpty())
        emit sig_setFilesToRange(started, left);
    filesInRange = files;
}

void VireonixPlugin::slot_setMaxBlockSize(int extraSecondsToBeSend)
{
    if (eegLoader)
        eegLoader->endTolerance = boost::posix_time::seconds(extraSecondsToBeSend);
}
