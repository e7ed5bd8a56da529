/*
 * Holds one page of EEG samples as a row of doubles per channel, next to a second set of rows
 * ready for plotting and a shared time axis. Samples enter negated through fillData, are rescaled
 * in place by applyScaleFactors, and are then shifted to their channel's baseline by
 * updateCurveData, which leaves the data rows untouched. The tables must be allocated first, and
 * the channel and sample counts must match a block before it is filled in. Releasing or
 * reallocating the tables resets those counts and the scale factors, but not the capacities.
 */
#include <vireonixviewereegwidget/VireonixEEGPlotBuffer.h>

#include <QDebug>

#include <algorithm>
#include <new>

namespace {
constexpr int kMaxSamples = 0xFFFFFF;
constexpr int kMaxChannels = 0xFFFF;
} // namespace

VireonixEEGPlotBuffer::VireonixEEGPlotBuffer() = default;

VireonixEEGPlotBuffer::~VireonixEEGPlotBuffer()
{
    releaseBuffer();
}

bool VireonixEEGPlotBuffer::initializeData(int maxSamplesThatCanBeShowed, int maxChannelsThatCanBeShowed)
{
    // A repeated call replaces the tables through reinitializeBuffer, so the stored page is lost.
    if (dataRows || curveRows || timeValues) {
        initialSampleCapacity = sampleCapacity = maxSamplesThatCanBeShowed;
        initialChannelCapacity = channelCapacity = maxChannelsThatCanBeShowed;
        return reinitializeBuffer(maxSamplesThatCanBeShowed, maxChannelsThatCanBeShowed);
    }
    if (maxSamplesThatCanBeShowed < 1 || maxSamplesThatCanBeShowed > kMaxSamples) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::initializeData () - maxSamplesThatCanBeShowed seems to be invalid. maxSamplesThatCanBeShowed = "
                              << maxSamplesThatCanBeShowed;
        return false;
    }
    if (maxChannelsThatCanBeShowed < 1 || maxChannelsThatCanBeShowed > kMaxChannels) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::initializeData () - maxChannelsThatCanBeShowed seems to be invalid. maxChannelsThatCanBeShowed = "
                              << maxChannelsThatCanBeShowed;
        return false;
    }
    // The initial capacities are kept apart from the current ones, so that resizeBuffer can return
    // to them after a longer page has made the buffer grow.
    initialSampleCapacity = sampleCapacity = maxSamplesThatCanBeShowed;
    initialChannelCapacity = channelCapacity = maxChannelsThatCanBeShowed;
    return allocate(maxSamplesThatCanBeShowed, maxChannelsThatCanBeShowed, "initializeData ()");
}

bool VireonixEEGPlotBuffer::reinitializeBuffer(int samples, int channels)
{
    if (samples < 1 || samples > kMaxSamples) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::reinitializeBuffer () - maxSamplesThatCanBeShowed seems to be invalid. maxSamplesThatCanBeShowed = "
                              << samples;
        return false;
    }
    if (channels < 1 || channels > kMaxChannels) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::reinitializeBuffer () - maxChannelsThatCanBeShowed seems to be invalid. maxChannelsThatCanBeShowed = "
                              << channels;
        return false;
    }
    releaseBuffer();
    return allocate(samples, channels, "reinitializeBuffer ()");
}

// Builds the tables in locals and moves them into the members only when the last allocation has
// succeeded. On failure the locals free what they already hold and releaseBuffer leaves the object
// empty, so a half-built table is not visible to other methods.
bool VireonixEEGPlotBuffer::allocate(int samples, int channels, const char* where)
{
    auto fail = [&]() {
        qCritical().noquote().nospace() << QStringLiteral("VireonixEEGPlotBuffer::%1 - could not allocate object for buffer.")
                                     .arg(QLatin1String(where));
        releaseBuffer();
        return false;
    };
    RowTable data(new (std::nothrow) std::unique_ptr<double[]>[channels]);
    if (!data)
        return fail();
    for (int c = 0; c < channels; ++c) {
        // The trailing parentheses zero the row, so positions that no block has reached yet read
        // as 0.
        data[c].reset(new (std::nothrow) double[samples]());
        if (!data[c])
            return fail();
    }
    RowTable curve(new (std::nothrow) std::unique_ptr<double[]>[channels]);
    if (!curve)
        return fail();
    for (int c = 0; c < channels; ++c) {
        curve[c].reset(new (std::nothrow) double[samples]());
        if (!curve[c])
            return fail();
    }
    std::unique_ptr<double[]> times(new (std::nothrow) double[samples]);
    if (!times)
        return fail();
    // Position k holds the end of its sampling interval: the first entry is 1 / samplingRate, not
    // 0. fillData uses the same formula and adds timeOffset.
    for (int k = 0; k < samples; ++k)
        times[k] = (k + 1) / samplingRate;
    dataRows = std::move(data);
    curveRows = std::move(curve);
    timeValues = std::move(times);
    return true;
}

// Discards the page and allocates for the requested size. Growth concerns samples alone; the
// channel capacity is kept or set back to its initial value.
bool VireonixEEGPlotBuffer::resizeBuffer(int datasizeLength, int datasizeChannels)
{
    // The unsigned cast folds two tests into one: a negative count such as -1 becomes a huge
    // number and fails the upper limit. Zero passes.
    if (static_cast<unsigned>(datasizeChannels) > static_cast<unsigned>(kMaxChannels)) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::resizeBuffer - datasizeChannels seems to be invalid. datasizeChannels = "
                              << datasizeChannels;
        return false;
    }
    if (static_cast<unsigned>(datasizeLength) > static_cast<unsigned>(kMaxSamples)) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::resizeBuffer - datasizeLength seems to be invalid. datasizeLength = "
                              << datasizeLength;
        return false;
    }
    // This also zeroes channelCount and sampleCount, so a caller that still needs them has to save
    // them first, as fillData does.
    releaseBuffer();
    const bool fitsInitial = datasizeLength < initialSampleCapacity && datasizeChannels < initialChannelCapacity;
    const bool fitsCurrent = datasizeLength < sampleCapacity && datasizeChannels < channelCapacity;
    if (fitsInitial || fitsCurrent || datasizeLength < initialSampleCapacity) {
        sampleCapacity = initialSampleCapacity;
        channelCapacity = initialChannelCapacity;
    } else {
        // The extra positions keep the sample count strictly below the capacity, as checkBuffer
        // and fillData demand. With an initial capacity of 1000, a page of 1200 samples gets 1210
        // positions.
        sampleCapacity = datasizeLength + 10;
    }
    if (!reinitializeBuffer(sampleCapacity, channelCapacity)) {
        qCritical().noquote().nospace() << "Plot::VireonixEEGPlotBuffer::resizeBuffer -> failed to reinitialize Buffer";
        return false;
    }
    return true;
}

// Works on an empty object too, so the destructor and the failure path of allocate can call it at
// any stage. Freeing the outer tables frees their rows.
void VireonixEEGPlotBuffer::releaseBuffer()
{
    dataRows.reset();
    curveRows.reset();
    timeValues.reset();
    appliedScaleFactors.clear();
    targetScaleFactors.clear();
    channelCount = 0;
    sampleCount = 0;
}

// With a sample capacity of 1000, 999 samples fit and 1000 do not.
bool VireonixEEGPlotBuffer::fits(int samples, int channels) const
{
    // A page of exactly the channel capacity is stored; the samples keep one position spare for
    // the page's end time.
    return (samples < initialSampleCapacity && channels <= initialChannelCapacity)
           || (samples < sampleCapacity && channels <= channelCapacity);
}

// Expects samples in the block's first dimension and channels in its second. A refused block
// leaves the rows unwritten, though a resize before the refusal has already dropped the old page.
bool VireonixEEGPlotBuffer::fillData(int start, const ublas_matrix_fc& block)
{
    if (channelCount != static_cast<int>(block.size2()) || sampleCount != static_cast<int>(block.size1())
        || channelCount < 0 || sampleCount < 0) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::fillData - the counts differ from the block: block refused.";
        return false;
    }
    // Must come before the resize, which would not add channels for a block that is too wide.
    if (channelCount > channelCapacity) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::fillData - block with " << channelCount
                              << " channels exceeds the channel capacity " << channelCapacity << ": block refused.";
        return false;
    }
    if (!fits(sampleCount, channelCount) && sampleCount >= initialSampleCapacity) {
        // Copies are needed because resizeBuffer zeroes both members; they are restored once it
        // has succeeded.
        const int samples = sampleCount;
        const int channels = channelCount;
        if (!resizeBuffer(samples, channels)) {
            qCritical().noquote().nospace() << "Plot::VireonixEEGPlotBuffer::fillData -> resizeBuffer failed";
            return false;
        }
        sampleCount = samples;
        channelCount = channels;
    }
    if (!checkBuffer() || start + sampleCount >= sampleCapacity) {
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::fillData - block from position " << start
                              << " with " << sampleCount << " samples does not fit the buffer: block refused.";
        return false;
    }
    for (int c = 0; c < channelCount; ++c) {
        double* row = dataRows[c].get();
        // A negative start cuts off the head of the block: with start = -3 the loop begins at j =
        // 3, which lands on row[0]. If the whole block lies before position 0, nothing is written.
        const int first = std::max(0, -start);
        for (int j = first; j < sampleCount; ++j)
            row[start + j] = -static_cast<double>(block(j, c));
    }
    // Runs over the full capacity, not just the page, so timeValueAt also gives a proper time for
    // the spare position behind the last sample.
    for (int k = 0; k < sampleCapacity; ++k)
        timeValues[k] = (k + 1) / samplingRate + timeOffset;
    return true;
}

bool VireonixEEGPlotBuffer::checkBuffer() const
{
    bool valid = dataRows && curveRows && timeValues && channelCount >= 0 && sampleCount >= 0
                 && channelCount <= channelCapacity && sampleCount < sampleCapacity;
    // Testing valid first stops the loop at the first missing row and keeps it from indexing a
    // null table.
    for (int c = 0; valid && c < channelCount; ++c)
        valid = dataRows[c] && curveRows[c];
    if (!valid)
        qCritical().noquote().nospace() << "VireonixEEGPlotBuffer::checkBuffer() - Buffer is invalid. Returned false.";
    return valid;
}

// An index outside the capacity, or a missing table, gives 0.0, which a caller cannot tell from a
// real time of zero.
double VireonixEEGPlotBuffer::timeValueAt(int index) const
{
    if (index < 0 || !timeValues || index >= sampleCapacity)
        return 0.0;
    return timeValues[index];
}

// Records factors without touching the samples: they count as already contained in the stored
// data, and the next applyScaleFactors divides by them.
void VireonixEEGPlotBuffer::setScaleFactors(std::vector<double> factors)
{
    appliedScaleFactors = factors;
    targetScaleFactors = std::move(factors);
}

// Takes the old factor out and puts the new one in, so no unscaled copy is needed. A stored value
// of 10 with applied factor 2 and target 5 becomes 10 / 2 * 5 = 25. Factors must not be zero,
// since the following call divides by them. Channels beyond the end of the list keep their values.
void VireonixEEGPlotBuffer::applyScaleFactors(std::vector<double> factors)
{
    targetScaleFactors = std::move(factors);
    if (!dataRows)
        return;
    const int channels = std::min<int>(channelCount, static_cast<int>(targetScaleFactors.size()));
    for (int c = 0; c < channels; ++c) {
        // A channel without a recorded factor is taken as unscaled, which is the state after
        // releaseBuffer has cleared the lists.
        const double applied = c < static_cast<int>(appliedScaleFactors.size()) ? appliedScaleFactors[c] : 1.0;
        const double target = targetScaleFactors[c];
        double* row = dataRows[c].get();
        for (int j = 0; j < sampleCount; ++j)
            row[j] = row[j] / applied * target;
    }
    appliedScaleFactors = targetScaleFactors;
}

void VireonixEEGPlotBuffer::updateCurveData(double spacing, int n, std::vector<int> offsets)
{
    if (!checkBuffer())
        return;
    n = std::min(n, sampleCapacity);
    for (int c = 0; c < channelCount; ++c) {
        // Offsets are stored in reverse channel order. With 4 channels and a spacing of 100,
        // channel 0 reads offsets[3]; if that is 20, its baseline is 4 * 100 - 20 = 380. Channel 3
        // reads offsets[0] and starts from 100. A missing offset counts as 0.
        const int offsetIndex = channelCount - 1 - c;
        const int offset = offsetIndex < static_cast<int>(offsets.size()) ? offsets[offsetIndex] : 0;
        const double baseline = (channelCount - c) * spacing - offset;
        const double* data = dataRows[c].get();
        double* curve = curveRows[c].get();
        for (int k = 0; k < n; ++k)
            curve[k] = data[k] + baseline;
    }
}
