/*
 * Offers reading and writing of EDF and BDF files through integer handles. Handles index one table
 * of slots guarded by a single mutex, and a slot holds either a reader or a writer. Reading is
 * done here: opening parses the header and separates annotation signals from the delivered ones,
 * after which reads translate a delivered index into a file signal, load whole data records and
 * decode the samples wanted. Writing goes to EDFlib, with arguments checked first and header
 * setters accepted until the first samples are written. The caller owns the QFile of a reader and
 * passes it again with each read.
 */
#include <edflib/VelkEdf.h>

#include "EdfParse.h"

#include <QFile>
#include <QFileInfo>

#include <edflib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What is remembered about one file open for reading. The QFile is not part of it, so the caller
// must pass the one that belongs to the handle.
struct ReaderState {
    QString path;
    velk_edf::ParsedHeader header;
    // Callers count signals without the annotation ones. If signal 1 of 3 holds annotations, the
    // map is {0, 2}, and delivered index 1 means signal 2 of the file.
    std::vector<int> signalMap;       // delivered index -> index of all signals
    std::vector<int> annotationSignals;
    std::vector<long long> position;  // per delivered signal
    // Filled by velk_edf_get_annotation with read_all; empty until then.
    std::vector<velk_edf::TalAnnotation> annotations;
    long long fileSize = 0;
    // Grows to the largest read so far and is reused, so repeated reads don't allocate. It is
    // released when the reader is closed.
    std::vector<unsigned char> scratch; // whole data records of the last read
};

// What is remembered about one file open for writing. The file itself is held by the writing
// library.
struct WriterState {
    QString path;
    // Kept byte for byte beside the canonical path because closing asks the library about the file
    // by this name.
    QByteArray libPath; // as given to the writing library
    // The library's own handle. It is unrelated to the slot index that callers use, and the two
    // must not be mixed up.
    int libHandle = -1;
    int filetype = 1;
    int signalCount = 0;
    // Set by the first successful write of samples; from then on beforeWriting refuses changes to
    // the header.
    bool written = false;
};

// At most one of the two pointers is set, as the open functions fill a slot that freeSlot reported
// as unused.
struct Slot {
    std::unique_ptr<ReaderState> reader;
    std::unique_ptr<WriterState> writer;
    bool used() const { return reader || writer; }
};

// Guards the slots, their states, g_onsets and the calls into the writing library. It is held
// during file access, so reads through different handles run one after the other. It is not
// recursive: a function holding it must not call another one that locks.
std::mutex g_mutex;
Slot g_slots[VELK_EDF_MAXFILES];
// Shared by all handles: holds the record onsets of the latest annotation read, whichever file
// that was.
std::vector<long long> g_onsets;

// Resolves links so that two spellings of one file compare equal. canonicalFilePath is empty for a
// file that doesn't exist, as is usual before writing, and then the absolute path has to do.
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? info.absoluteFilePath() : c;
}

// Looks at readers and writers alike, so a file can't be read and written at the same time through
// this table. Needs g_mutex held, and held on until the slot is filled.
bool pathInUse(const QString& canonicalPath)
{
    for (const Slot& s : g_slots) {
        if (s.reader && s.reader->path == canonicalPath)
            return true;
        if (s.writer && s.writer->path == canonicalPath)
            return true;
    }
    return false;
}

// Gives the lowest unused index, so the handle of a closed file is soon given out again. Needs
// g_mutex held.
int freeSlot()
{
    for (int i = 0; i < VELK_EDF_MAXFILES; ++i)
        if (!g_slots[i].used())
            return i;
    return -1;
}

// Null for an index out of range, a free slot or a writer's handle, so one test in the caller
// covers all three. The pointer is good while g_mutex is held; afterwards another thread may close
// the file.
ReaderState* reader(int handle)
{
    if (handle < 0 || handle >= VELK_EDF_MAXFILES)
        return nullptr;
    return g_slots[handle].reader.get();
}

// The counterpart for writers: a reader's handle gives null here.
WriterState* writer(int handle)
{
    if (handle < 0 || handle >= VELK_EDF_MAXFILES)
        return nullptr;
    return g_slots[handle].writer.get();
}

// Cuts src to what fits and terminates it in every case. size must be at least 1, or size - 1
// would wrap around.
void copyText(char* dst, size_t size, const std::string& src)
{
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Removes the padding of fixed-width fields but keeps leading blanks, which belong to the text.
std::string rtrim(const std::string& s)
{
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ')
        --e;
    return s.substr(0, e);
}

// Succeeds only when all len bytes arrive. A read may deliver fewer, so it loops; 0 means the file
// ended too early. Moves the position of the file.
bool readAt(QFile* file, long long offset, char* buf, long long len)
{
    if (!file->seek(offset))
        return false;
    long long done = 0;
    while (done < len) {
        const qint64 r = file->read(buf + done, len - done);
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

// Bytes read per system call when whole data records are read.
constexpr long long SpanBytes = 1LL << 20;

// Reads len bytes at offset without moving the file: pread on the file's descriptor, or
// through the file object where it has none.
bool readBytes(QFile* file, long long offset, unsigned char* buf, long long len)
{
    const int fd = file->handle();
    if (fd < 0)
        return readAt(file, offset, reinterpret_cast<char*>(buf), len);
    long long done = 0;
    while (done < len) {
        const ssize_t r = ::pread(fd, buf + done, static_cast<size_t>(len - done), offset + done);
        // A signal may interrupt the call before anything is read. This must come before the next
        // test, which would take the -1 for a real failure.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

// Sign-extended 16-bit (EDF) or 24-bit (BDF) little-endian samples; 16-bit ones eight at a
// time where the CPU has SSE2 (x86 is little-endian, so the bytes load as the samples).
void decodeSamples(const unsigned char* b, int bps, long long count, int* o)
{
    if (bps == 2) {
        long long i = 0;
#if defined(__SSE2__)
        // Each round loads 16 bytes, so it runs only while 8 full samples are left; otherwise it
        // would read past the end of b.
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i));
            // Pairing v with itself puts each sample in both halves of a 32-bit lane, and the
            // arithmetic shift leaves the upper one with its sign: 0xFFFE becomes 0xFFFEFFFE, then
            // -2. The low four samples go to o + i, the high four to o + i + 4.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 4), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
        }
#endif
        // Handles the last 0 to 7 samples, or all of them without SSE2.
        for (; i < count; ++i)
            o[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
    } else {
        for (long long i = 0; i < count; ++i, b += 3) {
            // Bytes FF FF FF give 16777215; bit 23 is set, so 16777216 is subtracted and -1
            // remains.
            int v = b[0] | (b[1] << 8) | (b[2] << 16);
            if (v & 0x800000)
                v -= 0x1000000;
            o[i] = v;
        }
    }
}

// Makes room for `records` whole data records in the reader's scratch buffer.
bool scratchFor(ReaderState& st, long long records)
{
    const size_t bytes = static_cast<size_t>(records * st.header.recordSize);
    try {
        // Growing may move the buffer, so callers must fetch scratch.data() after this call, not
        // before.
        if (st.scratch.size() < bytes)
            st.scratch.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Samples [first, first + n) of the signals sig[0..k) of all signals (equal samples per data
// record, all within the file) into out[j]. Whole data records are read, several per call.
bool readSpan(ReaderState& st, QFile* file, const int* sig, int k, long long first, long long n,
              int* const* out)
{
    const velk_edf::ParsedHeader& h = st.header;
    const long long spr = h.signalList[static_cast<size_t>(sig[0])].smp_in_datarecord;
    // At least one record, even if it is larger than a span. With records of 768 bytes a read
    // covers 1048576 / 768 = 1365 of them.
    const long long perRead = std::max(1LL, SpanBytes / std::max(1LL, h.recordSize));
    const int bps = h.bytesPerSample;
    const long long end = first + n;
    long long pos = first;
    while (pos < end) {
        const long long r0 = pos / spr;
        // (end - 1) / spr is the record of the last sample wanted. With spr 256, first 200 and n
        // 400, end is 600 and the last record is 599 / 256 = 2, so 3 records are read.
        const long long records = std::min((end - 1) / spr - r0 + 1, perRead);
        if (!scratchFor(st, records)
            || !readBytes(file, h.headerSize + r0 * h.recordSize, st.scratch.data(),
                          records * h.recordSize))
            return false;
        for (long long r = 0; r < records; ++r) {
            const long long recordStart = (r0 + r) * spr;
            // lo and hi limit the copy to the wanted part of this record. In the same example
            // record 0 gives samples 200 to 255, record 1 all 256 and record 2 the first 88, 400
            // in total.
            const long long lo = std::max(pos, recordStart) - recordStart;
            const long long hi = std::min(end, recordStart + spr) - recordStart;
            const unsigned char* record = st.scratch.data() + r * h.recordSize;
            for (int j = 0; j < k; ++j) {
                const velk_edf::SignalDesc& s = h.signalList[static_cast<size_t>(sig[j])];
                // The destination counts from `first`: record 1 starts at sample 256 and so lands
                // at out[j] + 56, right after the 56 samples of record 0.
                decodeSamples(record + s.offsetInRecord + lo * bps, bps, hi - lo,
                              out[j] + (recordStart + lo - first));
            }
        }
        // Moves to a record boundary or the end, so later rounds start with a whole record.
        pos = std::min(end, (r0 + records) * spr);
    }
    return true;
}

// Copies the parsed header into the caller's struct, with signals numbered as delivered.
// Everything is zeroed first, so fields not set here, such as the sub-second start, must be filled
// in afterwards.
void fillHeader(const ReaderState& st, int handle, velk_edf_hdr_struct* hdr)
{
    const velk_edf::ParsedHeader& h = st.header;
    std::memset(hdr, 0, sizeof(*hdr));
    hdr->handle = handle;
    hdr->filetype = h.filetype;
    // Annotation signals are left out of this count.
    hdr->edfsignals = static_cast<int>(st.signalMap.size());
    hdr->datarecord_duration = h.recordDuration;
    hdr->datarecords_in_file = h.records;
    hdr->file_duration = h.recordDuration * h.records;
    hdr->startdate_day = h.day;
    hdr->startdate_month = h.month;
    hdr->startdate_year = h.year;
    hdr->starttime_hour = h.hour;
    hdr->starttime_minute = h.minute;
    hdr->starttime_second = h.second;
    // The stored fields are padded with blanks to full width, which callers should not see. The
    // EDF+ subfields below were split at blanks and carry none at their ends.
    copyText(hdr->patient, sizeof(hdr->patient), rtrim(h.patient));
    copyText(hdr->recording, sizeof(hdr->recording), rtrim(h.recording));
    copyText(hdr->patientcode, sizeof(hdr->patientcode), h.patientcode);
    copyText(hdr->gender, sizeof(hdr->gender), h.gender);
    copyText(hdr->birthdate, sizeof(hdr->birthdate), h.birthdate);
    copyText(hdr->patient_name, sizeof(hdr->patient_name), h.patient_name);
    copyText(hdr->patient_additional, sizeof(hdr->patient_additional), h.patient_additional);
    copyText(hdr->admincode, sizeof(hdr->admincode), h.admincode);
    copyText(hdr->technician, sizeof(hdr->technician), h.technician);
    copyText(hdr->equipment, sizeof(hdr->equipment), h.equipment);
    copyText(hdr->recording_additional, sizeof(hdr->recording_additional),
             h.recording_additional);
    for (size_t k = 0; k < st.signalMap.size(); ++k) {
        const velk_edf::SignalDesc& s = h.signalList[static_cast<size_t>(st.signalMap[k])];
        velk_edf_param_struct& p = hdr->signalparam[k];
        // The label keeps its padding, unlike the other texts of the signal.
        copyText(p.label, sizeof(p.label), s.label);
        copyText(p.physdimension, sizeof(p.physdimension), rtrim(s.physdimension));
        copyText(p.prefilter, sizeof(p.prefilter), rtrim(s.prefilter));
        copyText(p.transducer, sizeof(p.transducer), rtrim(s.transducer));
        p.phys_max = s.phys_max;
        p.phys_min = s.phys_min;
        p.dig_max = s.dig_max;
        p.dig_min = s.dig_min;
        p.smp_in_datarecord = s.smp_in_datarecord;
        p.smp_in_file = static_cast<long long>(s.smp_in_datarecord) * h.records;
    }
}

// The annotations of data record r, taken from `record` where it holds the record's bytes,
// else read from the file into buf.
int readRecordAnnotations(const ReaderState& st, QFile* file, long long r, long long* onset,
                          std::vector<velk_edf::TalAnnotation>* out, std::vector<char>& buf,
                          const unsigned char* record = nullptr)
{
    const velk_edf::ParsedHeader& h = st.header;
    // Only the first annotation signal carries the time-keeping TAL, so for a > 0 none is asked
    // for and onset is left as it is.
    for (size_t a = 0; a < st.annotationSignals.size(); ++a) {
        const velk_edf::SignalDesc& s = h.signalList[static_cast<size_t>(st.annotationSignals[a])];
        const long long len = static_cast<long long>(s.smp_in_datarecord) * h.bytesPerSample;
        const char* bytes = nullptr;
        if (record) {
            bytes = reinterpret_cast<const char*>(record + s.offsetInRecord);
        } else {
            // The caller supplies buf so that it can be reused from record to record.
            buf.resize(static_cast<size_t>(len));
            if (!readAt(file, h.headerSize + r * h.recordSize + s.offsetInRecord, buf.data(), len))
                return VELK_EDF_FILE_READ_ERROR;
            bytes = buf.data();
        }
        if (velk_edf::parseTalBlock(bytes, len, a == 0, a == 0 ? onset : nullptr, out) != 0)
            return VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS;
    }
    return 0;
}

// Common exit for a failed open: closes the file, sets the handle to -1 and leaves the error code
// in filetype as well as in the return value. hdr must not be null.
int failOpen(velk_edf_hdr_struct* hdr, QFile* file, int code)
{
    if (file && file->isOpen())
        file->close();
    hdr->handle = -1;
    hdr->filetype = code;
    return code;
}

} // namespace

// Checks the arguments, claims a free slot number, reads and checks the header, and fills the slot
// as the last step. A failure on the way therefore leaves the table unchanged, and the state built
// so far is released by its unique_ptr.
int velk_edfopen_file_readonly(const QString& path, velk_edf_hdr_struct* hdr,
                               int read_annotations, QFile* file)
{
    if (!hdr)
        return VELK_EDF_MALLOC_ERROR;
    std::memset(hdr, 0, sizeof(*hdr));
    if (!file)
        return failOpen(hdr, file, VELK_EDF_MALLOC_ERROR);
    // Annotations are not loaded while opening; velk_edf_get_annotation fetches them later.
    if (read_annotations != VELK_EDF_DO_NOT_READ_ANNOTATIONS)
        return failOpen(hdr, file, VELK_EDF_INVALID_READ_ANNOTS_VALUE);

    // Held to the end, so that no other thread can take the same path or slot between the checks
    // and the assignment.
    std::lock_guard<std::mutex> lock(g_mutex);
    const QString canonicalPath = canonical(path);
    if (pathInUse(canonicalPath))
        return failOpen(hdr, file, VELK_EDF_FILE_ALREADY_OPENED);
    const int handle = freeSlot();
    if (handle < 0)
        return failOpen(hdr, file, VELK_EDF_MAXFILES_REACHED);

    // QFile expects to be closed when its name is set.
    if (file->isOpen())
        file->close();
    file->setFileName(path);
    // Opening a directory or other special entry is ruled out by isFile.
    if (!QFileInfo(path).isFile() || !file->open(QIODevice::ReadOnly))
        return failOpen(hdr, file, VELK_EDF_NO_SUCH_FILE_OR_DIRECTORY);

    std::unique_ptr<ReaderState> st(new (std::nothrow) ReaderState);
    if (!st)
        return failOpen(hdr, file, VELK_EDF_MALLOC_ERROR);
    st->path = canonicalPath;
    st->fileSize = file->size();

    // The fixed part is read first because it tells the full size. With at most 261 signals the
    // buffer below can't exceed 256 * 262 = 67072 bytes.
    char fixed[256];
    if (st->fileSize < 256)
        return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
    if (!readAt(file, 0, fixed, 256))
        return failOpen(hdr, file, VELK_EDF_FILE_READ_ERROR);
    const long long hdrSize = velk_edf::headerSizeFromFixedPart(fixed, 256);
    if (hdrSize < 0)
        return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
    if (st->fileSize < hdrSize)
        return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
    std::vector<char> raw;
    try {
        raw.resize(static_cast<size_t>(hdrSize));
    } catch (const std::bad_alloc&) {
        return failOpen(hdr, file, VELK_EDF_MALLOC_ERROR);
    }
    if (!readAt(file, 0, raw.data(), hdrSize))
        return failOpen(hdr, file, VELK_EDF_FILE_READ_ERROR);
    if (velk_edf::parseHeader(raw.data(), hdrSize, st->header) != 0)
        return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
    const velk_edf::ParsedHeader& h = st->header;
    // Refused because reads compute a record's place in time from its number, which holds only
    // without gaps.
    if (h.discontinuous)
        return failOpen(hdr, file, VELK_EDF_FILE_IS_DISCONTINUOUS);
    // The data part must hold every record the header announces.
    if (st->fileSize - h.headerSize < h.records * h.recordSize)
        return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);

    // Both lists keep the order of the file, so delivered indices rise with the signal numbers.
    for (size_t i = 0; i < h.signalList.size(); ++i) {
        if (h.signalList[i].annotation)
            st->annotationSignals.push_back(static_cast<int>(i));
        else
            st->signalMap.push_back(static_cast<int>(i));
    }
    st->position.assign(st->signalMap.size(), 0);

    // EDF+: the first record's time-keeping annotation gives the sub-second start.
    long long subsecond = 0;
    // Empty for plain EDF and BDF, where no signal is marked as annotation; their start then has
    // no sub-second part.
    if (!st->annotationSignals.empty()) {
        std::vector<char> buf;
        long long onset = 0;
        const int rc = readRecordAnnotations(*st, file, 0, &onset, nullptr, buf);
        if (rc != 0)
            return failOpen(hdr, file, rc);
        if (onset < 0)
            return failOpen(hdr, file, VELK_EDF_FILE_CONTAINS_FORMAT_ERRORS);
        subsecond = onset % VELK_EDF_TIME_DIMENSION;
    }

    // fillHeader clears the struct, so the sub-second start has to be set after it.
    fillHeader(*st, handle, hdr);
    hdr->starttime_subsecond = subsecond;
    g_slots[handle].reader = std::move(st);
    return 0;
}

// Drops the reader with its positions, annotations and scratch buffer. A writer's handle gives -1
// here; that one needs velk_edfclose_writer. The onsets of the latest annotation read stay
// available.
int velk_edfclose_file(int handle, QFile* file)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!reader(handle))
        return -1;
    g_slots[handle].reader.reset();
    if (file && file->isOpen())
        file->close();
    return 0;
}

// Takes no lock itself, as velk_edfseek does and the mutex can't be locked twice by one thread.
long long velk_edfrewind(int handle, int edfsignal)
{
    return velk_edfseek(handle, edfsignal, 0) < 0 ? -1 : 0;
}

// The offset counts samples from the start of the signal and is clamped, not refused: -5 goes to 0
// and anything beyond the end goes to the end, where the next read returns 0. The new position is
// returned.
long long velk_edfseek(int handle, int edfsignal, long long offset)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReaderState* st = reader(handle);
    if (!st || edfsignal < 0 || edfsignal >= static_cast<int>(st->signalMap.size()))
        return -1;
    const velk_edf::SignalDesc& s =
        st->header.signalList[static_cast<size_t>(st->signalMap[static_cast<size_t>(edfsignal)])];
    const long long length = static_cast<long long>(s.smp_in_datarecord) * st->header.records;
    st->position[static_cast<size_t>(edfsignal)] = std::clamp(offset, 0LL, length);
    return st->position[static_cast<size_t>(edfsignal)];
}

// Reads from the signal's own position and moves it on. Returns the number of samples delivered,
// which is smaller than n near the end and 0 at the end, or -1 on error.
long long velk_edfread_digital_samples(int handle, int edfsignal, long long n, int* buf,
                                       QFile* file)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReaderState* st = reader(handle);
    if (!st || !file || n < 0 || edfsignal < 0
        || edfsignal >= static_cast<int>(st->signalMap.size()))
        return -1;
    if (n > 0 && !buf)
        return -1;
    const velk_edf::ParsedHeader& h = st->header;
    const int signal = st->signalMap[static_cast<size_t>(edfsignal)];
    const long long spr = h.signalList[static_cast<size_t>(signal)].smp_in_datarecord;
    // A reference, so that the += below moves the stored position.
    long long& pos = st->position[static_cast<size_t>(edfsignal)];
    const long long length = spr * h.records;
    n = std::min(n, length - pos);
    if (n <= 0)
        return 0;
    // One signal is a block of one: &signal and &buf serve as arrays with a single entry. The
    // position moves after success only, so a failed read can be repeated from the same place.
    if (!readSpan(*st, file, &signal, 1, pos, n, &buf))
        return -1;
    pos += n;
    return n;
}

// Reads the same sample range of several signals with one pass over the records, which spares
// reading each record once per signal. The range comes from `first`, not from the stored
// positions.
long long velk_edfread_digital_block(int handle, const int* edfsignals, int nsignals,
                                     long long first, long long n, int* const* bufs, QFile* file)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReaderState* st = reader(handle);
    // The upper limit on nsignals also protects the fixed-size array `chosen`.
    if (!st || !file || n < 0 || nsignals < 1 || nsignals > VELK_EDF_MAXSIGNALS || !edfsignals
        || !bufs)
        return -1;
    const velk_edf::ParsedHeader& h = st->header;
    int chosen[VELK_EDF_MAXSIGNALS];
    long long spr = -1;
    for (int j = 0; j < nsignals; ++j) {
        const int e = edfsignals[j];
        if (e < 0 || e >= static_cast<int>(st->signalMap.size()) || (n > 0 && !bufs[j]))
            return -1;
        chosen[j] = st->signalMap[static_cast<size_t>(e)];
        const long long s = h.signalList[static_cast<size_t>(chosen[j])].smp_in_datarecord;
        // readSpan uses one number of samples per record for the whole block, so signals with
        // different rates can't be mixed.
        if (spr >= 0 && s != spr)
            return -1;
        spr = s;
    }
    const long long length = spr * h.records;
    // With a length of 1000, first 900 and n 300 deliver 100 samples. A negative first starts at 0
    // without shortening n.
    const long long start = std::clamp(first, 0LL, length);
    n = std::min(n, length - start);
    if (n > 0 && !readSpan(*st, file, chosen, nsignals, start, n, bufs))
        return -1;
    // Single reads continue behind the block. With n = 0 nothing is read, but the positions are
    // still set to start, which makes the call a common seek.
    for (int j = 0; j < nsignals; ++j)
        st->position[static_cast<size_t>(edfsignals[j])] = start + n;
    return n;
}

// With read_all the annotations of the whole file are collected anew before entry n is returned;
// without it, entry n comes from the list collected earlier and file is not used. hdr may be null,
// in which case the count is not reported.
int velk_edf_get_annotation(int handle, int n, velk_edf_hdr_struct* hdr,
                            velk_edf_annotation_struct* annot, QFile* file, int read_all)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReaderState* st = reader(handle);
    if (!st || !annot)
        return -1;
    if (read_all) {
        if (!file)
            return -1;
        // Everything is gathered in local lists first, so a failure halfway leaves the reader's
        // previous annotations in place.
        std::vector<velk_edf::TalAnnotation> all;
        std::vector<long long> onsets;
        std::vector<char> buf;
        const velk_edf::ParsedHeader& h = st->header;
        if (!st->annotationSignals.empty()) {
            try {
                onsets.reserve(static_cast<size_t>(h.records));
            } catch (const std::bad_alloc&) {
                return -1;
            }
            // Whole data records, many per read; where such a read fails, record by record.
            const long long perRead = std::max(1LL, SpanBytes / std::max(1LL, h.recordSize));
            for (long long r0 = 0; r0 < h.records; r0 += perRead) {
                const long long records = std::min(perRead, h.records - r0);
                // If the buffer can't be had or the big read fails, the records are still tried
                // one at a time, each needing just its annotation bytes.
                const bool inMemory = scratchFor(*st, records)
                    && readBytes(file, h.headerSize + r0 * h.recordSize, st->scratch.data(),
                                 records * h.recordSize);
                for (long long r = r0; r < r0 + records; ++r) {
                    long long onset = 0;
                    const unsigned char* record =
                        inMemory ? st->scratch.data() + (r - r0) * h.recordSize : nullptr;
                    if (readRecordAnnotations(*st, file, r, &onset, &all, buf, record) != 0)
                        return -1;
                    // Each record must start exactly one record duration after the one before. On
                    // a jump the onsets up to that point are published, without the one that
                    // jumped, so the caller can see how far the file was regular.
                    if (!onsets.empty() && onset - onsets.back() != h.recordDuration) {
                        g_onsets = onsets;
                        return -1; // a continuous file must not jump
                    }
                    onsets.push_back(onset);
                }
            }
        }
        // Reached after all records were read. A file without annotation signals ends up with both
        // lists empty.
        st->annotations = std::move(all);
        g_onsets = std::move(onsets);
        if (hdr)
            hdr->annotations_in_file = static_cast<long long>(st->annotations.size());
    }
    // An empty list is a success after read_all, and annot is left untouched. Without read_all the
    // range test below gives -1 instead.
    if (read_all && st->annotations.empty())
        return 0; // nothing to fetch: the count in the header says so
    if (n < 0 || n >= static_cast<int>(st->annotations.size()))
        return -1;
    const velk_edf::TalAnnotation& a = st->annotations[static_cast<size_t>(n)];
    annot->onset = a.onset;
    copyText(annot->duration, sizeof(annot->duration), a.duration);
    copyText(annot->annotation, sizeof(annot->annotation), a.text);
    return 0;
}

// Returns a copy made under the lock, so a later annotation read can't change it in the caller's
// hands.
std::vector<long long> velk_edf_datarecord_onsets()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_onsets;
}

// Counts readers and writers together.
int velk_edf_open_file_count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int count = 0;
    for (const Slot& s : g_slots)
        count += s.used() ? 1 : 0;
    return count;
}

// ---- Writing ----

namespace {

// Runs a setter of the writing library for an open writer that has not written yet.
template <typename F>
int beforeWriting(int handle, F f)
{
    // The lock is held while f runs, so f may use the writer freely but must not call a function
    // of this file that locks.
    std::lock_guard<std::mutex> lock(g_mutex);
    WriterState* w = writer(handle);
    if (!w || w->written)
        return -1;
    return f(*w);
}

// Like beforeWriting, but also open to calls after the first samples, as writing samples and
// annotations needs.
template <typename F>
int withWriter(int handle, F f)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    WriterState* w = writer(handle);
    if (!w)
        return -1;
    return f(*w);
}

bool validSignal(const WriterState& w, int s) { return s >= 0 && s < w.signalCount; }

} // namespace

// Returns a handle of this table, or a negative code from the checks here or from the library. The
// path is in the local 8-bit encoding: it is decoded for the comparison with open files, while the
// library gets the bytes as they are.
int velk_edfopen_file_writeonly(const char* path, int filetype, int number_of_signals)
{
    if (filetype != VELK_EDF_FILETYPE_EDFPLUS && filetype != VELK_EDF_FILETYPE_BDFPLUS)
        return VELK_EDF_FILETYPE_ERROR;
    if (number_of_signals < 0 || number_of_signals > VELK_EDF_MAXSIGNALS)
        return VELK_EDF_NUMBER_OF_SIGNALS_INVALID;
    if (!path)
        return VELK_EDF_NO_SUCH_FILE_OR_DIRECTORY;
    std::lock_guard<std::mutex> lock(g_mutex);
    const QString canonicalPath = canonical(QString::fromLocal8Bit(path));
    // Tested before the library is called, so that a file still in use here isn't opened for
    // writing over its contents.
    if (pathInUse(canonicalPath))
        return VELK_EDF_FILE_ALREADY_OPENED;
    const int handle = freeSlot();
    if (handle < 0)
        return VELK_EDF_MAXFILES_REACHED;
    // Allocated before the library opens the file; if this fails, there is no open file to clean
    // up.
    std::unique_ptr<WriterState> w(new (std::nothrow) WriterState);
    if (!w)
        return VELK_EDF_MALLOC_ERROR;
    const int lib = edfopen_file_writeonly(path, filetype, number_of_signals);
    if (lib < 0)
        return lib;
    w->path = canonicalPath;
    w->libPath = QByteArray(path);
    w->libHandle = lib;
    w->filetype = filetype;
    w->signalCount = number_of_signals;
    // From here on callers use the slot index; the library's handle stays inside the state.
    g_slots[handle].writer = std::move(w);
    return handle;
}

int velk_edf_set_samplefrequency(int handle, int edfsignal, int samplefrequency)
{
    // The lambda captures by reference, which is fine because beforeWriting runs it before
    // returning.
    return beforeWriting(handle, [&](WriterState& w) {
        if (!validSignal(w, edfsignal) || samplefrequency < 1)
            return -1;
        return edf_set_samplefrequency(w.libHandle, edfsignal, samplefrequency);
    });
}

int velk_edf_set_physical_maximum(int handle, int edfsignal, double phys_max)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // The value itself is not judged here; the library's answer is passed on.
        return validSignal(w, edfsignal) ? edf_set_physical_maximum(w.libHandle, edfsignal, phys_max) : -1;
    });
}

int velk_edf_set_physical_minimum(int handle, int edfsignal, double phys_min)
{
    return beforeWriting(handle, [&](WriterState& w) {
        return validSignal(w, edfsignal) ? edf_set_physical_minimum(w.libHandle, edfsignal, phys_min) : -1;
    });
}

int velk_edf_set_digital_maximum(int handle, int edfsignal, int dig_max)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // BDF+ stores 24-bit samples and EDF+ 16-bit ones, so 40000 is accepted for the first and
        // refused for the second.
        const int limit = w.filetype == VELK_EDF_FILETYPE_BDFPLUS ? 8388607 : 32767;
        if (!validSignal(w, edfsignal) || dig_max > limit)
            return -1;
        return edf_set_digital_maximum(w.libHandle, edfsignal, dig_max);
    });
}

int velk_edf_set_digital_minimum(int handle, int edfsignal, int dig_min)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // The lower ends of the same two ranges. Only the minimum is compared here, not its
        // relation to the maximum.
        const int limit = w.filetype == VELK_EDF_FILETYPE_BDFPLUS ? -8388608 : -32768;
        if (!validSignal(w, edfsignal) || dig_min < limit)
            return -1;
        return edf_set_digital_minimum(w.libHandle, edfsignal, dig_min);
    });
}

// Generates a complete setter for one text of one signal. A null text gives -1 and doesn't reach
// the library; `name` becomes the public function and libfn the library function it forwards to.
#define VELK_SIGNAL_TEXT_SETTER(name, libfn)                                                \
    int name(int handle, int edfsignal, const char* text)                                  \
    {                                                                                      \
        return beforeWriting(handle, [&](WriterState& w) {                                 \
            return validSignal(w, edfsignal) && text ? libfn(w.libHandle, edfsignal, text) \
                                                     : -1;                                 \
        });                                                                                \
    }

// These lines define the public functions, so a search for one of their names ends here. The
// second macro does the same for texts that belong to the whole file and thus takes no signal
// index.
VELK_SIGNAL_TEXT_SETTER(velk_edf_set_label, edf_set_label)
VELK_SIGNAL_TEXT_SETTER(velk_edf_set_physical_dimension, edf_set_physical_dimension)
VELK_SIGNAL_TEXT_SETTER(velk_edf_set_prefilter, edf_set_prefilter)
VELK_SIGNAL_TEXT_SETTER(velk_edf_set_transducer, edf_set_transducer)

#define VELK_FILE_TEXT_SETTER(name, libfn)                                \
    int name(int handle, const char* text)                                \
    {                                                                     \
        return beforeWriting(handle, [&](WriterState& w) {                \
            return text ? libfn(w.libHandle, text) : -1;                  \
        });                                                               \
    }

VELK_FILE_TEXT_SETTER(velk_edf_set_patientname, edf_set_patientname)
VELK_FILE_TEXT_SETTER(velk_edf_set_patientcode, edf_set_patientcode)
VELK_FILE_TEXT_SETTER(velk_edf_set_patient_additional, edf_set_patient_additional)
VELK_FILE_TEXT_SETTER(velk_edf_set_admincode, edf_set_admincode)
VELK_FILE_TEXT_SETTER(velk_edf_set_technician, edf_set_technician)
VELK_FILE_TEXT_SETTER(velk_edf_set_equipment, edf_set_equipment)
VELK_FILE_TEXT_SETTER(velk_edf_set_recording_additional, edf_set_recording_additional)

int velk_edf_set_startdatetime(int handle, int year, int month, int day, int hour, int minute,
                               int second)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // Each part is tested by itself: 31 passes here as a day in any month.
        if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31
            || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return -1;
        return edf_set_startdatetime(w.libHandle, year, month, day, hour, minute, second);
    });
}

int velk_edf_set_birthdate(int handle, int year, int month, int day)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // Reaches back further than the start date above, since a patient is born well before the
        // recording.
        if (year < 1800 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31)
            return -1;
        return edf_set_birthdate(w.libHandle, year, month, day);
    });
}

int velk_edf_set_datarecord_duration(int handle, int duration)
{
    return beforeWriting(handle, [&](WriterState& w) {
        // Both ends are included; the value goes to the library unchanged.
        if (duration < 100 || duration > 6000000)
            return -1;
        return edf_set_datarecord_duration(w.libHandle, duration);
    });
}

namespace {

// One data record's samples of the next signal; the first success ends the header setters.
template <typename T, typename F>
int writeSamples(int handle, T* buf, F write, bool edfPlusOnly = false)
{
    return withWriter(handle, [&](WriterState& w) {
        if (!buf || (edfPlusOnly && w.filetype != VELK_EDF_FILETYPE_EDFPLUS))
            return -1;
        const int rc = write(w.libHandle, buf);
        // A failed first write leaves the flag unset, so the header can still be changed before
        // another try.
        if (rc == 0)
            w.written = true;
        return rc;
    });
}

} // namespace

int velk_edfwrite_physical_samples(int handle, double* buf)
{
    // T is deduced from buf, so the buffer's type has to match what the library function takes.
    return writeSamples(handle, buf, edfwrite_physical_samples);
}

int velk_edfwrite_digital_samples(int handle, int* buf)
{
    return writeSamples(handle, buf, edfwrite_digital_samples);
}

int velk_edfwrite_digital_short_samples(int handle, short* buf)
{
    // 16-bit input suits EDF+ alone: the last argument makes a BDF+ writer answer -1.
    return writeSamples(handle, buf, edfwrite_digital_short_samples, true);
}

// Doesn't mark the writer as written, so an annotation alone doesn't end the header setters. A
// negative onset is refused, while the duration is passed on as it comes.
int velk_edfwrite_annotation_latin1(int handle, long long onset, long long duration,
                                    const char* text)
{
    return withWriter(handle, [&](WriterState& w) {
        if (onset < 0 || !text)
            return -1;
        char cut[VELK_EDF_WRITE_MAX_ANNOTATION_LEN + 1];
        // strncpy adds no terminator when the text fills the limit, hence the explicit zero after
        // it.
        std::strncpy(cut, text, VELK_EDF_WRITE_MAX_ANNOTATION_LEN);
        cut[VELK_EDF_WRITE_MAX_ANNOTATION_LEN] = 0;
        return edfwrite_annotation_latin1(w.libHandle, onset, duration, cut);
    });
}

int velk_edfwrite_annotation_utf8(int handle, long long onset, long long duration,
                                  const char* text)
{
    return withWriter(handle, [&](WriterState& w) {
        if (onset < 0 || !text)
            return -1;
        char cut[VELK_EDF_WRITE_MAX_ANNOTATION_LEN + 1];
        std::strncpy(cut, text, VELK_EDF_WRITE_MAX_ANNOTATION_LEN);
        cut[VELK_EDF_WRITE_MAX_ANNOTATION_LEN] = 0;
        // A character cut in two would leave a broken sequence: drop its lead and
        // continuation bytes.
        size_t n = std::strlen(cut);
        // Only a text that was really shortened can end in the middle of a character; one that
        // fits exactly is left alone.
        if (n == VELK_EDF_WRITE_MAX_ANNOTATION_LEN && std::strlen(text) > n) {
            size_t lead = n;
            // Steps back over continuation bytes (10xxxxxx), after which cut[lead - 1] is the byte
            // that starts the last character.
            while (lead > 0 && (static_cast<unsigned char>(cut[lead - 1]) & 0xC0) == 0x80)
                --lead;
            if (lead > 0 && (static_cast<unsigned char>(cut[lead - 1]) & 0x80)) {
                const unsigned char c = static_cast<unsigned char>(cut[lead - 1]);
                // The lead byte tells how many bytes the character needs. If the cut leaves E2 82,
                // 3 are needed and 2 are there, so the text ends before E2. With E2 82 AC all 3
                // are there and the character stays.
                const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (n - (lead - 1) < length)
                    cut[lead - 1] = 0;
            }
        }
        return edfwrite_annotation_utf8(w.libHandle, onset, duration, cut);
    });
}

// Returns the library's result. After a non-zero result the handle may still be in use, namely
// when the library keeps the file open; if it has let go of the file, the slot is freed despite
// the error.
int velk_edfclose_writer(int handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    WriterState* w = writer(handle);
    if (!w)
        return -1;
    const int rc = edfclose_file(w->libHandle);
    // A header the library refuses leaves its file open: keep the handle so that the
    // caller can mend the header and close again.
    if (rc == 0 || !edflib_is_file_used(w->libPath.constData()))
        g_slots[handle].writer.reset();
    return rc;
}
