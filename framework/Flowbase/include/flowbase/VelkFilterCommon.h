#pragma once

#include <flowbase/MetaTypes.h>
#include <flowbase/Rational.h>
#include <flowbase/api.h>

#include <QString>

#include <vector>

class Profiler;
struct ProfilerTask;
class QDomNode;

// Class of a filter in the coefficient file; selects the element name "FIR" or "IIR".
enum FilterClass { FIR = 0, IIR = 1 };

// Common base of the framework's sample-block filters. Reads coefficient sets from a
// filter-coefficient XML file (validated against "filtercoeff.xsd" of the resource folder):
// one set per filter class, filter type and sampling rate. Blocks are column-major float
// matrices with one row per sample and one column per channel.
class FLOWBASE_API VelkFilterCommon
{
public:
    VelkFilterCommon() = default;
    VelkFilterCommon(const VelkFilterCommon&) = default;
    VelkFilterCommon& operator=(const VelkFilterCommon&) = default;
    virtual ~VelkFilterCommon();

    // Throws std::logic_error (after logging) when the coefficients cannot be read.
    virtual void init(const QString& coeffFilePath, const QString& filterType, unsigned int samplesPerCycle,
                      Rational::Rational<int> secondsPerCycle, unsigned int channels, bool skipReliability) = 0;
    virtual void calculate(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                           ublas_matrix_fc& outputReliab) = 0;
    virtual void cyclic() = 0;

    void setProfiler(Profiler* p)
    {
        profiler = p;
        profileNode = nullptr;
    }
    Profiler* getProfiler() const { return profiler; }

    // Finds the set and appends its values to the lists; false (logged) on any failure.
    template <typename T>
    static bool ReadFilterCoeffFromXml(const QString& filePath, FilterClass filterClass, const QString& filterType,
                                       double samplingRate, std::vector<T>& numerator, std::vector<T>& denominator);
    template <typename T>
    static bool ReadFilterCoeffFromXmlNode(const QDomNode& set, std::vector<T>& numerator, std::vector<T>& denominator);
    template <typename T>
    static bool ReadFilterCoeffNumerator(const QDomNode& node, std::vector<T>& values);
    template <typename T>
    static bool ReadFilterCoeffDenominator(const QDomNode& node, std::vector<T>& values);
    // An empty schema path skips the validation (the file must still be readable).
    static bool ValidateXml(const QString& filePath, const QString& schemaPath);

protected:
    // Sampling rate of a stream: samples per cycle divided by seconds per cycle.
    static double samplingRate(unsigned int samplesPerCycle, const Rational::Rational<int>& secondsPerCycle);
    // Copies the overlap of two blocks.
    static void copyBlock(const ublas_matrix_fc& in, ublas_matrix_fc& out);
    // A filter of type "off": output = input, output reliability = input reliability unless skipped.
    static void passThrough(const ublas_matrix_fc& input, ublas_matrix_fc& output, const ublas_matrix_fc& inputReliab,
                            ublas_matrix_fc& outputReliab, bool skipReliability);

    // The profiler's node of the filter's own step, found at its first recording.
    ProfilerTask* timedStep(const QString& task, const QString& subTask);

    Profiler* profiler = nullptr;
    ProfilerTask* profileNode = nullptr;
};
