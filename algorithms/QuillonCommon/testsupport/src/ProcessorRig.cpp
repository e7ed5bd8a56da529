/*
 * Builds the setup document, the signal and the input and output calls with which tests and
 * benchmarks drive a processor through its C interface. A run configures the "EEG" input, sends
 * cycles cut from the generated signal and fetches the byte blocks after a cycle. The signal, the
 * configured rate and the sending all assume two channels with 265 samples a cycle. The message
 * handler and its counter are shared by the whole process.
 */
#include <quillontest/ProcessorRig.h>

#include <fixturegen/ImplantSignal.h>
#include <quilloncommon/ParamBlock.h>
#include <flowrunner/VelkProcessorInterface.h>
#include <platform/Folders.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillontest {

namespace {

int g_warnings = 0;

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // Counts before testing the limit, so the total goes on rising after printing has stopped at
    // ten.
    if (++g_warnings <= 10)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

QString escaped(QString text)
{
    // The ampersand has to come first: replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    return text.replace('&', "&amp;").replace('"', "&quot;").replace('<', "&lt;").replace('>', "&gt;");
}

} // namespace

QString moduleElement(const QString& name, const QString& library, const std::vector<std::pair<QString, QString>>& params,
                      const std::vector<QStringList>& connects)
{
    QString m = QStringLiteral("    <Module name=\"%1\" library=\"%2\">\n").arg(escaped(name), escaped(library));
    for (const auto& [key, value] : params)
        m += QStringLiteral("      <Param name=\"%1\" value=\"%2\"/>\n").arg(escaped(key), escaped(value));
    for (const QStringList& c : connects)
        m += QStringLiteral("      <Connect module=\"%1\" source=\"%2\" destination=\"%3\"/>\n")
                 .arg(escaped(c.value(0)), escaped(c.value(1)), escaped(c.value(2)));
    m += QStringLiteral("    </Module>\n");
    return m;
}

QByteArray processorSetup(const QString& modules, int secondsNum, int secondsDen, const std::vector<OutputSpec>& outputs,
                          const QString& inputType, const std::vector<std::pair<QString, QString>>& extraInputs)
{
    QString d = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VelkProcessorSetup>\n"
                               "  <Input Name=\"EEG\" Type=\"%1\" ReliabilityOn=\"true\"/>\n")
                    .arg(inputType);
    for (const auto& [inputName, type] : extraInputs)
        d += QStringLiteral("  <Input Name=\"%1\" Type=\"%2\"/>\n").arg(escaped(inputName), escaped(type));
    d += QStringLiteral("  <AlgorithmDefinition Inline=\"true\">\n");
    // Appended as it stands, because the module elements are already XML with escaped values.
    // Keeping them out of arg() also preserves a "%1" inside them.
    d += modules;
    d += QStringLiteral("  </AlgorithmDefinition>\n  <SecondsPerCycle num=\"%1\" den=\"%2\"/>\n")
             .arg(secondsNum)
             .arg(secondsDen);
    for (const OutputSpec& o : outputs)
        d += QStringLiteral("  <Output Name=\"%1\" Type=\"%2\"><ModuleName>%3</ModuleName>"
                            "<ConnectorName>%4</ConnectorName></Output>\n")
                 .arg(escaped(o.name), escaped(o.type), escaped(o.module), escaped(o.connector));
    d += QStringLiteral("  <ModulePath Path=\"%1/\"/>\n</VelkProcessorSetup>\n").arg(escaped(vx::programFolder()));
    return d.toUtf8();
}

std::vector<std::vector<float>> implantEeg(long long samples, unsigned long long seed)
{
    // 265 samples in 1.28 s are 207.03125 Hz. One second is added so that the plan outlasts the
    // samples read: 265 samples ask for 2.28 s.
    const double hours = std::max(1.0 / 3600.0, samples / (265.0 / 1.28) / 3600.0 + 1.0 / 3600.0);
    const vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(hours, seed);
    vx::fixture::ImplantSignal signal(plan, 0);
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(samples)));
    std::vector<int> digital(4096);
    for (int c = 0; c < 2; ++c) {
        for (long long first = 0; first < samples; first += 4096) {
            // The last piece may be shorter: 5000 samples are filled as 4096 and 904.
            const int n = static_cast<int>(std::min<long long>(4096, samples - first));
            signal.fill(first, c, digital.data(), n);
            for (int i = 0; i < n; ++i)
                out[static_cast<size_t>(c)][static_cast<size_t>(first + i)] = 0.1f * static_cast<float>(digital[static_cast<size_t>(i)]);
        }
    }
    return out;
}

int configureImplantEeg(void* processor)
{
    // The interface takes writable char pointers, so these arrays own the characters and must live
    // until the call returns.
    QByteArray l0("sp1"), l1("sp2"), ref("A1"), type("EEG");
    char* labels[] = {l0.data(), l1.data()};
    char* refs[] = {ref.data(), ref.data()};
    char* types[] = {type.data(), type.data()};
    // Rate and delay are fractions: 26500/128 = 207.03125 and 0/1 = 0.
    const int rate[2] = {26500, 128};
    const int delay[2] = {0, 1};
    return velkConfigureInput(processor, "EEG", rate, 2, labels, refs, types, delay);
}

int sendImplantCycle(void* processor, const std::vector<std::vector<float>>& eeg, int cycle)
{
    std::vector<float> data(2 * 265), reliab(2 * 265, 1.0f);
    // The channels lie one after the other, the second from index 265. The signal must reach the
    // end of the cycle: cycle 2 reads samples 530 to 794 of each channel.
    for (int c = 0; c < 2; ++c)
        std::copy_n(eeg[static_cast<size_t>(c)].begin() + 265 * cycle, 265, data.begin() + 265 * c);
    return velkSend(processor, "EEG", 265, 2, data.data(), reliab.data(), 0);
}

int outputBlocks(void* processor, const char* output, std::vector<QByteArray>& blocks)
{
    // Cleared first, so a failed call leaves no blocks of an earlier cycle.
    blocks.clear();
    int count = 0;
    const void* bytes = nullptr;
    const int* lengths = nullptr;
    const int rc = velkGetOutputStreamBF(processor, output, &count, &bytes, &lengths);
    if (rc != 0)
        return rc;
    const char* at = static_cast<const char*>(bytes);
    for (int b = 0; b < count; ++b) {
        // The blocks lie back to back: with lengths 240 and 152 the second starts at byte 240.
        // Each is copied into its own array and does not depend on the processor's buffer.
        blocks.emplace_back(at, lengths[b]);
        at += lengths[b];
    }
    return 0;
}

QByteArray segmentParamBlock(int spc, double rate)
{
    s_ParamBlockType1 block;
    block.samplesPerCycle = spc;
    block.samplesPerSecond = rate;
    block.maxSegmentDelay = 2.0;
    block.maxSegmentLength = 10.0;
    block.channelPairs = {s_Channel{"sp1", "A1"}, s_Channel{"sp2", "A1"}};
    QByteArray xml;
    param2xml(block, xml);
    return xml;
}

void installQuietMessageHandler()
{
    g_warnings = 0;
    // The previous handler is not kept, so this one stays until another is installed.
    qInstallMessageHandler(quietHandler);
}

int loggedWarnings()
{
    return g_warnings;
}

} // namespace quillontest
