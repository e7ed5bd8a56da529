#pragma once

// A spectrogram result as the page, the plots and the report renderer receive it: the
// per-channel matrices of one analysed window with their frequency and channel labels.

#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>
#include <vector>

class VireonixSpectrogramContainer
{
public:
    VireonixSpectrogramContainer(int patientId, double samplingRate, QStringList frequencyAxis,
                                 std::vector<QString> channelNames);

    // Replaces the stored blocks by this one.
    void setSpectrograms(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                         spectrogramResultTemplate spectrograms);
    // The matrix of `channel` of the block stored for exactly (begin, end), row by row; false
    // when no block matches or the channel does not exist.
    bool getChannelSpectrogram(boost::posix_time::ptime begin, boost::posix_time::ptime end, int channel,
                               QList<double>& values, int& columns) const;
    // The same as one block copy, for the plots' raster.
    bool getChannelSpectrogram(boost::posix_time::ptime begin, boost::posix_time::ptime end, int channel,
                               QVector<double>& values, int& columns) const;
    QStringList getFrequencyAxis() const { return frequencyAxis; }
    int getPatientId() const { return patientId; }
    int getNumberOfFrequencies() const { return frequencyAxis.size(); }

    int patientId = -1;
    double samplingRate = 0.0;
    QStringList frequencyAxis;
    std::vector<QString> channelNames;
    std::vector<std::pair<boost::posix_time::ptime, boost::posix_time::ptime>> timeRanges;
    std::vector<spectrogramResultTemplate> spectrograms;

private:
    const spectrogramResultMatrix* channelMatrix(boost::posix_time::ptime begin, boost::posix_time::ptime end,
                                                 int channel) const;
};
