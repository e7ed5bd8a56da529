/*
 * Keeps the spectrogram matrices of one time window and hands out single channels as flat value
 * lists. Time ranges and blocks are parallel vectors, and a lookup succeeds only for exactly the
 * begin and end given when the block was stored.
 */
#include <spectrogramanalysis/VireonixSpectrogramContainer.h>

#include <algorithm>

using boost::posix_time::ptime;

VireonixSpectrogramContainer::VireonixSpectrogramContainer(int patient, double rate, QStringList frequencies,
                                                           std::vector<QString> channels)
    : patientId(patient), samplingRate(rate), frequencyAxis(std::move(frequencies)), channelNames(std::move(channels))
{
}

void VireonixSpectrogramContainer::setSpectrograms(ptime begin, ptime end, spectrogramResultTemplate result)
{
    timeRanges.clear();
    spectrograms.clear();
    timeRanges.emplace_back(begin, end);
    spectrograms.push_back(std::move(result));
}

const spectrogramResultMatrix* VireonixSpectrogramContainer::channelMatrix(ptime begin, ptime end, int channel) const
{
    int found = -1;
    for (std::size_t i = 0; i < timeRanges.size(); ++i)
        if (timeRanges[i].first == begin && timeRanges[i].second == end)
            found = static_cast<int>(i);
    if (found < 0)
        return nullptr;
    const spectrogramResultTemplate& block = spectrograms[static_cast<std::size_t>(found)];
    if (channel < 0 || channel >= block.size())
        return nullptr;
    // Points into the stored block, so it is valid only until the next setSpectrograms().
    return &block[channel];
}

bool VireonixSpectrogramContainer::getChannelSpectrogram(ptime begin, ptime end, int channel, QList<double>& values,
                                                         int& columns) const
{
    const spectrogramResultMatrix* m = channelMatrix(begin, end, channel);
    if (!m)
        return false;
    // Reached only after a successful lookup; otherwise values and columns stay untouched. A
    // matrix of 2 frequencies and 3 time points gives 6 values and columns = 3, with frequency f
    // at time t found at f * 3 + t.
    values.clear();
    values.reserve(static_cast<int>(m->size()));
    // Row-major storage: the matrix's data is already row by row.
    for (Eigen::Index i = 0; i < m->size(); ++i)
        values.append(m->data()[i]);
    columns = static_cast<int>(m->cols());
    return true;
}

bool VireonixSpectrogramContainer::getChannelSpectrogram(ptime begin, ptime end, int channel, QVector<double>& values,
                                                         int& columns) const
{
    const spectrogramResultMatrix* m = channelMatrix(begin, end, channel);
    if (!m)
        return false;
    values.resize(static_cast<int>(m->size()));
    std::copy(m->data(), m->data() + m->size(), values.begin());
    // May be 0 although true is returned, namely for a window too short to yield a column.
    columns = static_cast<int>(m->cols());
    return true;
}
