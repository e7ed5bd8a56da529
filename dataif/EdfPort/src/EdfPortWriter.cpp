// The EDF+/BDF+ writer functions: thin forwards to the EDF library.

#include <edfport/EdfPort.h>

#include <edflib/VelkEdf.h>

// Only a successful open is remembered. The destructor relies on this set to close writers that
// the caller left open.
int EdfPort::edfopenfilewriteonly(const char* path, int filetype, int numberOfSignals)
{
    const int handle = velk_edfopen_file_writeonly(path, filetype, numberOfSignals);
    if (handle >= 0)
        m_writerHandles.insert(handle);
    return handle;
}

// The value is a count per data record, not a rate in hertz. With records of half a second, 128
// samples per record mean 256 samples per second.
int EdfPort::edfsetsamplefrequency(int handle, int signal, int samplesPerRecord)
{
    return velk_edf_set_samplefrequency(handle, signal, samplesPerRecord);
}

// The two physical and two digital limits of a signal together define its scaling. Physical -100
// to 100 over digital -1000 to 1000 makes one digital step 0.1 physical units. openFile tests the
// same four values when it reads a recording and refuses one it cannot scale.
int EdfPort::edfsetphysicalmaximum(int handle, int signal, double value)
{
    return velk_edf_set_physical_maximum(handle, signal, value);
}

int EdfPort::edfsetphysicalminimum(int handle, int signal, double value)
{
    return velk_edf_set_physical_minimum(handle, signal, value);
}

int EdfPort::edfsetdigitalmaximum(int handle, int signal, int value)
{
    return velk_edf_set_digital_maximum(handle, signal, value);
}

int EdfPort::edfsetdigitalminimum(int handle, int signal, int value)
{
    return velk_edf_set_digital_minimum(handle, signal, value);
}

int EdfPort::edfsetlabel(int handle, int signal, const char* text)
{
    return velk_edf_set_label(handle, signal, text);
}

int EdfPort::edfsetphysicaldimension(int handle, int signal, const char* text)
{
    return velk_edf_set_physical_dimension(handle, signal, text);
}

int EdfPort::edfsetprefilter(int handle, int signal, const char* text)
{
    return velk_edf_set_prefilter(handle, signal, text);
}

int EdfPort::edfsettransducer(int handle, int signal, const char* text)
{
    return velk_edf_set_transducer(handle, signal, text);
}

// Nothing is checked at this level; a refused value shows only in the returned result, so callers
// should look at it.
int EdfPort::edfsetstartdatetime(int handle, int year, int month, int day, int hour, int minute,
                                 int second)
{
    return velk_edf_set_startdatetime(handle, year, month, day, hour, minute, second);
}

int EdfPort::edfsetpatientname(int handle, const char* text)
{
    return velk_edf_set_patientname(handle, text);
}

int EdfPort::edfsetpatientcode(int handle, const char* text)
{
    return velk_edf_set_patientcode(handle, text);
}

int EdfPort::edfsetbirthdate(int handle, int year, int month, int day)
{
    return velk_edf_set_birthdate(handle, year, month, day);
}

int EdfPort::edfsetpatientadditional(int handle, const char* text)
{
    return velk_edf_set_patient_additional(handle, text);
}

int EdfPort::edfsetadmincode(int handle, const char* text)
{
    return velk_edf_set_admincode(handle, text);
}

int EdfPort::edfsettechnician(int handle, const char* text)
{
    return velk_edf_set_technician(handle, text);
}

int EdfPort::edfsetequipment(int handle, const char* text)
{
    return velk_edf_set_equipment(handle, text);
}

int EdfPort::edfsetrecordingadditional(int handle, const char* text)
{
    return velk_edf_set_recording_additional(handle, text);
}

// In units of 10 us a one-second record is 100000. Changing it alters the sampling rate that a
// given number of samples per record stands for.
int EdfPort::edfsetdatarecordduration(int handle, int duration)
{
    return velk_edf_set_datarecord_duration(handle, duration);
}

// No length is passed, so the caller's buffer must already hold as many samples as the library
// will take.
int EdfPort::edfwritephysicalsamples(int handle, double* samples)
{
    return velk_edfwrite_physical_samples(handle, samples);
}

int EdfPort::edfwritedigitalsamples(int handle, int* samples)
{
    return velk_edfwrite_digital_samples(handle, samples);
}

// The samples are passed on as 16-bit values without widening here. A short cannot cover the full
// 24-bit range of BDF.
int EdfPort::edfwritedigitalshortsamples(int handle, short* samples)
{
    return velk_edfwrite_digital_short_samples(handle, samples);
}

// In units of 100 us, onset 25000 is 2.5 s and duration 5000 is 0.5 s. The text is not converted
// here, so its encoding must fit the function chosen.
int EdfPort::edfwriteannotationlatin1(int handle, long long onset, long long duration,
                                      const char* text)
{
    return velk_edfwrite_annotation_latin1(handle, onset, duration, text);
}

// getAnnotations decodes annotation texts as UTF-8, so non-ASCII text written this way matches
// what the reader expects.
int EdfPort::edfwriteannotationutf8(int handle, long long onset, long long duration,
                                    const char* text)
{
    return velk_edfwrite_annotation_utf8(handle, onset, duration, text);
}

int EdfPort::edfclosefile(int handle)
{
    const int rc = velk_edfclose_writer(handle);
    // Removed whatever the result was, so the destructor will not close the same handle a second
    // time. It comes after the close so that rc can still be returned.
    m_writerHandles.erase(handle);
    return rc;
}
