#pragma once

// EDF, EDF+, BDF and BDF+ files: reading through a caller-supplied Qt file object, and
// writing (on the system's EDF writing library) with the checks our callers rely on.
//
// Reader and writer handles share one process-wide table of VELK_EDF_MAXFILES slots.
// The table is guarded internally; the onset list of the last read of all annotations
// is process-wide and overwritten by each such read.

#include <QString>

#include <vector>

class QFile;

#define VELK_EDF_MAXFILES 64
#define VELK_EDF_MAXSIGNALS 261
#define VELK_EDF_TIME_DIMENSION 10000000LL // units of 100 ns per second
#define VELK_EDF_MAX_ANNOTATION_LEN 512
#define VELK_EDF_WRITE_MAX_ANNOTATION_LEN 40

// File types (header filetype >= 0 after a successful open).
#define VELK_EDF_FILETYPE_EDF 0
#define VELK_EDF_FILETYPE_EDFPLUS 1
#define VELK_EDF_FILETYPE_BDF 2
#define VELK_EDF_FILETYPE_BDFPLUS 3

// Error codes of velk_edfopen_file_readonly (in hdr->filetype and as result) and of
// velk_edfopen_file_writeonly.
#define VELK_EDF_MALLOC_ERROR (-1)
#define VELK_EDF_NO_SUCH_FILE_OR_DIRECTORY (-2)
#define VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS (-3)
#define VELK_EDF_MAXFILES_REACHED (-4)
#define VELK_EDF_FILE_READ_ERROR (-5)
#define VELK_EDF_FILE_ALREADY_OPENED (-6)
#define VELK_EDF_FILETYPE_ERROR (-7)
#define VELK_EDF_FILE_WRITE_ERROR (-8)
#define VELK_EDF_NUMBER_OF_SIGNALS_INVALID (-9)
#define VELK_EDF_FILE_IS_DISCONTINUOUS (-10)
#define VELK_EDF_INVALID_READ_ANNOTS_VALUE (-11)

// Annotation modes of velk_edfopen_file_readonly.
#define VELK_EDF_DO_NOT_READ_ANNOTATIONS 0

struct velk_edf_param_struct {
    char label[17];
    long long smp_in_file;
    double phys_max;
    double phys_min;
    int dig_max;
    int dig_min;
    int smp_in_datarecord;
    char physdimension[9];
    char prefilter[81];
    char transducer[81];
};

struct velk_edf_hdr_struct {
    int handle;                 // -1 when no file is open
    int filetype;               // VELK_EDF_FILETYPE_* or a negative error code
    int edfsignals;             // annotation signals not counted
    long long file_duration;    // units of 100 ns
    int startdate_day;
    int startdate_month;
    int startdate_year;
    long long starttime_subsecond; // units of 100 ns
    int starttime_second;
    int starttime_minute;
    int starttime_hour;
    char patient[81];           // the whole local patient field
    char recording[81];         // the whole local recording field
    char patientcode[81];       // EDF+: patient-code subfield
    char gender[16];
    char birthdate[16];         // EDF+: birth-date subfield as written (dd-MMM-yyyy)
    char patient_name[81];      // EDF+: patient-name subfield
    char patient_additional[81];
    char admincode[81];
    char technician[81];
    char equipment[81];
    char recording_additional[81];
    long long datarecord_duration; // units of 100 ns
    long long datarecords_in_file;
    long long annotations_in_file;
    velk_edf_param_struct signalparam[VELK_EDF_MAXSIGNALS];
};

struct velk_edf_annotation_struct {
    long long onset;  // units of 100 ns, relative to the whole-second start time
    char duration[21];
    char annotation[VELK_EDF_MAX_ANNOTATION_LEN + 1]; // UTF-8
};

// Opens `path` read-only through `file` (named after the path and opened here) and fills
// `hdr`. Returns 0 with hdr->filetype 0..3 and hdr->handle >= 0, or a negative code (also
// stored in hdr->filetype): -1 out of memory, -2 no such file, -3 format errors (also more
// than 261 signals, damaged or truncated header or data part), -4 too many files open,
// -5 read error, -6 already open, -10 EDF+D/BDF+D, -11 unknown annotation mode.
// On failure `file` is closed again.
int velk_edfopen_file_readonly(const QString& path, velk_edf_hdr_struct* hdr, int read_annotations,
                               QFile* file);

// Closes a read handle and `file`. 0, or -1 for an invalid handle.
int velk_edfclose_file(int handle, QFile* file);

// Sets the sample position of a signal to 0. Returns 0, or -1 for an invalid handle/signal.
long long velk_edfrewind(int handle, int edfsignal);

// Sets the sample position to `offset` counted from the start, clamped to 0 and the
// signal's length. Returns the new position, or -1 for an invalid handle/signal.
long long velk_edfseek(int handle, int edfsignal, long long offset);

// Reads up to n digital samples from the signal's position on (sign-extended 16-bit EDF or
// 24-bit BDF). Returns the number read (fewer at the end, 0 at the end) or -1 on an invalid
// handle/signal/argument or a read error.
long long velk_edfread_digital_samples(int handle, int edfsignal, long long n, int* buf,
                                       QFile* file);

// Reads up to n digital samples of each of the nsignals signals (equal samples per data
// record) from sample `first` on (clamped to 0 and the length like velk_edfseek) into
// bufs[j]; the position of each ends after the samples read. Returns the number read per
// signal, or -1 on an invalid handle/signal/argument, signals of unequal record layout or a
// read error.
long long velk_edfread_digital_block(int handle, const int* edfsignals, int nsignals,
                                     long long first, long long n, int* const* bufs,
                                     QFile* file);

// Fills `annot` with annotation n. With read_all != 0 every annotation of the file is read
// first (the count lands in hdr->annotations_in_file and the onset of every data record
// in the process-wide onset list); in EDF+C/BDF+C files each data record must start one
// data-record duration after the previous one. Returns 0, or -1 on an invalid handle or
// index (except with read_all in a file without annotations: 0), a damaged annotation signal, a continuity failure or a read error.
int velk_edf_get_annotation(int handle, int n, velk_edf_hdr_struct* hdr,
                            velk_edf_annotation_struct* annot, QFile* file, int read_all);

// Data-record onsets (units of 100 ns) collected by the last read of all annotations.
std::vector<long long> velk_edf_datarecord_onsets();

// Number of slots of the shared table in use (readers and writers).
int velk_edf_open_file_count();

// ---- Writing (EDF+ and BDF+, continuous) ----
// Every function but the open fails with -1 for a handle that is not an open writer.
// "Before writing" setters fail with -1 once a sample write has succeeded.

// filetype 1 (EDF+) or 3 (BDF+), else -7; 0..261 signals, else -9; -4 table full;
// -6 path already open; -1 out of memory; -2 the file cannot be created.
int velk_edfopen_file_writeonly(const char* path, int filetype, int number_of_signals);
int velk_edf_set_samplefrequency(int handle, int edfsignal, int samplefrequency); // > 0
int velk_edf_set_physical_maximum(int handle, int edfsignal, double phys_max);
int velk_edf_set_physical_minimum(int handle, int edfsignal, double phys_min);
int velk_edf_set_digital_maximum(int handle, int edfsignal, int dig_max); // <= 32767 / 8388607
int velk_edf_set_digital_minimum(int handle, int edfsignal, int dig_min); // >= -32768 / -8388608
int velk_edf_set_label(int handle, int edfsignal, const char* label);
int velk_edf_set_physical_dimension(int handle, int edfsignal, const char* phys_dim);
int velk_edf_set_prefilter(int handle, int edfsignal, const char* prefilter);
int velk_edf_set_transducer(int handle, int edfsignal, const char* transducer);
// year 1970..3000 (the writing library itself accepts 1985..2084 only)
int velk_edf_set_startdatetime(int handle, int year, int month, int day, int hour, int minute,
                               int second);
int velk_edf_set_patientname(int handle, const char* text);
int velk_edf_set_patientcode(int handle, const char* text);
int velk_edf_set_birthdate(int handle, int year, int month, int day); // year 1800..3000
int velk_edf_set_patient_additional(int handle, const char* text);
int velk_edf_set_admincode(int handle, const char* text);
int velk_edf_set_technician(int handle, const char* text);
int velk_edf_set_equipment(int handle, const char* text);
int velk_edf_set_recording_additional(int handle, const char* text);
int velk_edf_set_datarecord_duration(int handle, int duration); // units of 10 us, 100..6000000
// One data record's samples of the next signal in turn; 0 or a negative code.
int velk_edfwrite_physical_samples(int handle, double* buf);
int velk_edfwrite_digital_samples(int handle, int* buf);
int velk_edfwrite_digital_short_samples(int handle, short* buf); // EDF+ only
// onset >= 0 and duration (-1: none) in units of 100 us; text cut to 40 characters.
int velk_edfwrite_annotation_latin1(int handle, long long onset, long long duration,
                                    const char* text);
// The same with a UTF-8 text, cut to 40 bytes at a character boundary.
int velk_edfwrite_annotation_utf8(int handle, long long onset, long long duration,
                                  const char* text);
// Writes the annotations and the final header and closes the file.
int velk_edfclose_writer(int handle);
