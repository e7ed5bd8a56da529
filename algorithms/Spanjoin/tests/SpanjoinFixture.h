#pragma once

#include <spanjoin/Spanjoin.h>

#include <quilloncommon/ParamBlock.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QStringList>

#include <memory>

// A Spanjoin module fed directly through its input connectors: four bipolar derivations
// F3-C3, C3-P3, F4-C4, C4-P4 on "EEG" and six electrodes against Cz on "EEGref"; 256 samples
// per one-second cycle, maxSegmentDelay 2 s and maxSegmentLength 0.5 s (window of 896 rows).
struct SpanjoinHarness
{
    explicit SpanjoinHarness(std::map<QString, QString> parameters = {})
        : module(std::make_unique<Spanjoin>(QStringLiteral("join"), std::move(parameters),
                                            std::map<QString, s_connect>(), std::map<QString, s_connect>()))
    {
        block.maxSegmentDelay = 2.0;
        block.maxSegmentLength = 0.5;
        block.samplesPerCycle = 256;
        block.samplesPerSecond = 256.0;
        for (const auto& p : {std::pair{"F3", "C3"}, {"C3", "P3"}, {"F4", "C4"}, {"C4", "P4"}})
            block.channelPairs.push_back(s_Channel{QString::fromLatin1(p.first), QString::fromLatin1(p.second)});
        eegInfo = streamInfo();
        for (const s_Channel& p : block.channelPairs)
            addChannel(eegInfo, p.Pos, p.Neg);
        refInfo = streamInfo();
        for (const char* e : {"F3", "C3", "P3", "F4", "C4", "P4"})
            addChannel(refInfo, QString::fromLatin1(e), QStringLiteral("Cz"));
    }

    static TimeSeriesInfo<2> streamInfo()
    {
        TimeSeriesInfo<2> info;
        info.timeDim = 0;
        info.samplesPerCycle = 256;
        info.lBound = {-255, 0};
        info.uBound = {0, -1};
        info.effDelay = Rational::Rational<int>(0, 1);
        return info;
    }

    static void addChannel(TimeSeriesInfo<2>& info, const QString& label, const QString& reference)
    {
        s_ElectrodeChannel ch;
        ch.label = label;
        ch.reference = reference;
        info.electrodeSetup.channels.push_back(ch);
        info.uBound[1] = static_cast<int>(info.electrodeSetup.channels.size()) - 1;
    }

    // Hands the stream descriptions and the parameter block to the inputs and initialises.
    int init()
    {
        QByteArray xml;
        param2xml(block, xml);
        if (!rawBlock.isNull())
            xml = rawBlock;
        module->Input.slot_receive(subType, xml);
        module->EEG.slot_receive(eegInfo);
        module->EEGref.slot_receive(refInfo);
        for (ConnectorBase* c : {static_cast<ConnectorBase*>(&module->Input), static_cast<ConnectorBase*>(&module->EEG),
                                 static_cast<ConnectorBase*>(&module->EEGref)})
            c->setConnected(true);
        return module->initModule(secondsPerCycle, boost::posix_time::ptime());
    }

    s_ParamBlockType1 outputBlock() const
    {
        QString sub;
        QByteArray xml;
        module->Output.getParameter(sub, xml);
        s_ParamBlockType1 out;
        xml2param(QString::fromUtf8(xml), out);
        return out;
    }

    // A position whose distance from accessEEG puts it on window row `row`.
    s_Cyple atRow(double row) const
    {
        const s_Cyple& a = module->accessEEG;
        return s_Cyple{a.cycleNum, a.sampleOffset + row + 1.0, a.samplesPerCycle};
    }

    VigilarSeg segment(int firstRow, int lastRow, int channel, double amplitude = 1.0, double id = 0.0) const
    {
        VigilarSeg s;
        s.Begin = atRow(firstRow);
        s.End = atRow(lastRow);
        s.channels = {static_cast<double>(channel)};
        s.Amplitude = {amplitude};
        s.Id = {id};
        return s;
    }

    std::unique_ptr<Spanjoin> module;
    s_ParamBlockType1 block;
    TimeSeriesInfo<2> eegInfo;
    TimeSeriesInfo<2> refInfo;
    QString subType = QStringLiteral("VigilarParamBlockType1");
    QByteArray rawBlock; // replaces the written block when set
    Rational::Rational<int> secondsPerCycle{1, 1};
};
