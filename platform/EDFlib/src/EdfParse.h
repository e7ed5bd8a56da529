#pragma once

// Locale-independent parsers of the EDF/BDF header and of EDF+ time-stamped annotation
// lists. They work on memory only, check every length and never read past `len`.

#include <string>
#include <vector>

namespace velk_edf {

struct SignalDesc {
    std::string label;        // 16 characters as stored
    std::string transducer;
    std::string physdimension;
    std::string prefilter;
    double phys_min = 0.0;
    double phys_max = 0.0;
    int dig_min = 0;
    int dig_max = 0;
    int smp_in_datarecord = 0;
    bool annotation = false;
    long long offsetInRecord = 0; // bytes
};

struct ParsedHeader {
    int filetype = 0;             // 0 EDF, 1 EDF+, 2 BDF, 3 BDF+
    bool discontinuous = false;   // EDF+D / BDF+D
    int bytesPerSample = 2;
    long long headerSize = 0;
    long long records = 0;
    long long recordDuration = 0; // units of 100 ns
    long long recordSize = 0;     // bytes
    int day = 0, month = 0, year = 0;
    int hour = 0, minute = 0, second = 0;
    std::string patient, recording;
    std::string patientcode, gender, birthdate, patient_name, patient_additional;
    std::string admincode, technician, equipment, recording_additional;
    std::vector<SignalDesc> signalList; // all signalList, annotation signalList included
};

constexpr long long MaxRecordSize = 10LL * 1024 * 1024;

// From the first 256 bytes: the full header size in bytes, or -3 when the fixed part is
// damaged (wrong version, signal count outside 1..261, header size that does not match).
long long headerSizeFromFixedPart(const char* data, long long len);

// Parses a complete header of `len` bytes. 0, -3 for format errors.
int parseHeader(const char* data, long long len, ParsedHeader& out);

// Parses a decimal "[+|-]digits[.digits]" into units of 100 ns (extra digits truncated).
bool parseTicks(const char* s, long long len, bool allowSign, long long& ticks);

struct TalAnnotation {
    long long onset = 0;
    std::string duration;
    std::string text;
};

// Parses one annotation signal's bytes of one data record. With `timekeeping` the first
// TAL gives the record's onset (stored in *recordOnset); its further texts and all later
// TALs are annotations. 0, or -1 for a damaged list.
int parseTalBlock(const char* data, long long len, bool timekeeping, long long* recordOnset,
                  std::vector<TalAnnotation>* out);

} // namespace velk_edf
