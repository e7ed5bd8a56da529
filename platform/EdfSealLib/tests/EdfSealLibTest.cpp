/*
 * Builds small EDF and BDF recordings in memory, seals them into a temporary folder and checks
 * what the sealing library gives back when it opens, reads, seeks in or unseals them. The damage
 * tests compute byte positions from the container's layout: a 128-byte header, then chunks of
 * 65536 bytes with a 32-byte tag after each. The expected samples come from rampValue(), the
 * counterpart of the rampSpec() that described the recording, so any block can be checked without
 * a stored copy. The fixture sets the key in the library before each of its tests, and open()
 * relies on it because it passes no key itself. SealedFile pairs the library's handle with the C
 * stream it reads from and gives both back in its destructor.
 */
#include <edfseallib/edfseallib.h>

#include <fixturegen/Fixtures.h>
#include <testsupport/TempDataFolder.h>

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vx::fixture;

namespace {

// Gives a repeatable key that differs between seeds: seed 1 starts 31, 38, 45 and seed 2 starts
// 62, 69, 76. Sums beyond a byte wrap in the conversion to char, which does no harm since only
// equality of keys matters.
QByteArray testKey(char seed = 1)
{
  QByteArray key(EDFSEAL_KEY_BYTES, '\0');
  for (int i = 0; i < key.size(); ++i)
    key[i] = char(seed * 31 + i * 7);
  return key;
}

// Borrows the array's own memory, so the pointer holds only while the array lives and is not
// changed.
const unsigned char* bytes(const QByteArray& a)
{
  return reinterpret_cast<const unsigned char*>(a.constData());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// build the caller therefore goes on with an empty array, and the test is already marked as
// failed.
QByteArray plainBytes(const EdfSpec& spec)
{
  QString error;
  const QByteArray plain = buildEdf(spec, error);
  EXPECT_FALSE(plain.isEmpty()) << error.toStdString();
  return plain;
}

// One sealed file on disk, opened through the library.
class SealedFile {
public:
  // Only stores the path. Nothing is opened until open(), so a test can first change the file or
  // expect a refusal.
  SealedFile(const QString& path) : m_path(path) {}
  ~SealedFile() { close(); }

  // Returns 0 or an EDFSEAL_ code. A path that cannot be opened gives the same code as the
  // library's own answer to a null stream.
  int open()
  {
    m_file = std::fopen(QFile::encodeName(m_path).constData(), "rb");
    if (!m_file)
      return EDFSEAL_NO_SUCH_FILE;
    // The library gets the stream to read from as well as the path. By the path it can recognise a
    // file that is open already, even though the stream is a new one.
    return edfopen_file_readonly_cpp(QFile::encodeName(m_path).constData(), m_file, &hdr,
                                     EDFSEAL_READ_ANNOTATIONS);
  }
  void close()
  {
    // The library's handle goes first, while the stream given to it at open is still valid.
    // Setting -1 and null afterwards makes a later call, such as the one in the destructor, do
    // nothing.
    if (hdr.handle >= 0)
      edfclose_file_cpp(hdr.handle);
    hdr.handle = -1;
    if (m_file)
      std::fclose(m_file);
    m_file = nullptr;
  }

  // Filled by the library in open(). After a refused open, filetype holds the error code and
  // handle is -1; after a successful one, handle is what the read, seek and annotation calls need.
  edf_hdr_struct_decrypt hdr{};

private:
  QString m_path;
  FILE* m_file = nullptr;
};

// Each test gets its own folder and the same key. Tests that need the library without a key, or no
// library files at all, use plain TEST instead.
class EdfSealLibTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The library keeps this key between calls, and every open() in the test is judged against it.
    // ASSERT stops the test here, as all later opens would fail for the wrong reason.
    ASSERT_EQ(edfseal_set_key(bytes(m_key)), 0);
  }

  // Derives the nonce from the file name, so the same bytes, key and name give the same sealed
  // file, while another name gives another nonce. Sealing again under a used name replaces the
  // earlier file.
  QString seal(const QByteArray& plain, const QString& name, const QByteArray& key)
  {
    const QString path = m_folder.filePath(name);
    QString error;
    EXPECT_TRUE(sealToFile(plain, key, fixtureNonce(1, name), path, error)) << error.toStdString();
    return path;
  }
  QString seal(const QByteArray& plain, const QString& name) { return seal(plain, name, m_key); }

  vx::test::TempDataFolder m_folder;
  QByteArray m_key = testKey();
};

TEST_F(EdfSealLibTest, RoundTripKeepsHeaderSamplesAndAnnotations)
{
  // One pass per format, since the 16-bit and 24-bit sample widths and the plain and plus headers
  // are read differently.
  struct Case {
    EdfKind kind;
    int type;
  };
  const Case cases[] = {{EdfKind::Edf, EDFSEAL_FILETYPE_EDF},
                        {EdfKind::EdfPlusC, EDFSEAL_FILETYPE_EDFPLUS},
                        {EdfKind::Bdf, EDFSEAL_FILETYPE_BDF},
                        {EdfKind::BdfPlusC, EDFSEAL_FILETYPE_BDFPLUS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // 200 records of 2 x 256 samples: several 64 KiB chunks, so reads cross chunk borders.
    EdfSpec spec = rampSpec(c.kind, 2, 256, 200);
    // Half the rate of signal 0, so the two signals take up different widths in a record and a
    // wrong offset shows. An EDF record is then (256 + 128) * 2 = 768 bytes, and 200 of them after
    // a 768-byte header make 154368 bytes, which is three chunks.
    spec.signalList[1].samplesPerRecord = 128;
    spec.signalList[1].prefilter = "HP:1Hz";
    // A leap day two seconds before midnight, which is valid only if day, month and year are taken
    // together.
    spec.startDate = "29.02.24";
    spec.startTime = "23.59.58";
    if (isPlus(c.kind)) {
      spec.patient = "P0042 F 02-MAY-1951 Alpha_Beta extra info";
      spec.recording = "Startdate 29-FEB-2024 ADM42 Tech_A Vxrec-1 more";
      spec.startSubsecond = 0.125;
      // A duration of -1.0 stands for an annotation without one and comes back as -1. The name in
      // the second text holds a two-byte UTF-8 character, which has to come through unchanged.
      spec.annotations = {{0.5, -1.0, "First"}, {100.25, 3.5, "Seizure \xC3\xA4"}, {199.0, 0.0, "Last"}};
    } else {
      spec.patient = "P0042 F 02-MAY-1951 Alpha_Beta";
      spec.recording = "Plain recording";
    }
    const QString path = seal(plainBytes(spec), QStringLiteral("rt%1.edfe").arg(c.type));
    SealedFile file(path);
    ASSERT_EQ(file.open(), 0) << edfseal_error_text(file.hdr.filetype);
    const edf_hdr_struct_decrypt& h = file.hdr;
    EXPECT_EQ(h.filetype, c.type);
    EXPECT_EQ(h.edfsignals, 2);
    EXPECT_EQ(h.datarecords_in_file, 200);
    // Times are counted in units of 100 ns, so one second is 10000000. By the same scale the start
    // fraction 0.125 becomes 1250000 and the onset 100.25 becomes 1002500000.
    EXPECT_EQ(h.datarecord_duration, 10000000);
    EXPECT_EQ(h.startdate_day, 29);
    EXPECT_EQ(h.startdate_month, 2);
    EXPECT_EQ(h.startdate_year, 2024);
    EXPECT_EQ(h.starttime_hour, 23);
    EXPECT_EQ(h.starttime_minute, 59);
    EXPECT_EQ(h.starttime_second, 58);
    EXPECT_STREQ(h.signalparam[0].label, "EEG C1-Ref");
    EXPECT_EQ(h.signalparam[0].smp_in_datarecord, 256);
    EXPECT_EQ(h.signalparam[1].smp_in_datarecord, 128);
    EXPECT_EQ(h.signalparam[1].smp_in_file, 128 * 200);
    EXPECT_STREQ(h.signalparam[1].prefilter, "HP:1Hz");
    EXPECT_STREQ(h.signalparam[0].transducer, "AgAgCl electrode");
    EXPECT_STREQ(h.signalparam[0].physdimension, "uV");
    EXPECT_EQ(h.signalparam[0].dig_max, isBdf(c.kind) ? 8388607 : 32767);
    EXPECT_EQ(h.signalparam[0].dig_min, isBdf(c.kind) ? -8388608 : -32768);
    EXPECT_STREQ(h.signalparam[0].phys_max, isBdf(c.kind) ? "838860.7" : "3276.7");
    if (isPlus(c.kind)) {
      // In the plus formats the patient line is split into its parts and the raw field stays
      // empty. The plain formats do the reverse, as the other branch checks.
      EXPECT_STREQ(h.patient, "");
      EXPECT_STREQ(h.patientcode, "P0042");
      EXPECT_STREQ(h.birthdate, "02-MAY-1951");
      EXPECT_STREQ(h.patient_name, "Alpha_Beta");
      EXPECT_STREQ(h.patient_additional, "extra info");
      EXPECT_STREQ(h.equipment, "Vxrec-1");
      EXPECT_EQ(h.starttime_subsecond, 1250000);
      ASSERT_EQ(h.annotations_in_file, 3);
      edf_annotation_struct_decrypt a;
      ASSERT_EQ(edf_get_annotation_cpp(h.handle, 1, &a), 0);
      EXPECT_EQ(a.onset, 1002500000);
      EXPECT_EQ(a.duration, 35000000);
      EXPECT_STREQ(a.annotation, "Seizure \xC3\xA4");
      ASSERT_EQ(edf_get_annotation_cpp(h.handle, 0, &a), 0);
      EXPECT_EQ(a.duration, -1);
      // Indexes run from 0 to 2 here, so 3 is the first one refused.
      EXPECT_EQ(edf_get_annotation_cpp(h.handle, 3, &a), -1);
    } else {
      EXPECT_STREQ(h.patient, "P0042 F 02-MAY-1951 Alpha_Beta");
      EXPECT_STREQ(h.recording, "Plain recording");
      EXPECT_EQ(h.annotations_in_file, 0);
    }

    // Random access: blocks at the start, across records and chunks, and at the end.
    for (int signal = 0; signal < 2; ++signal) {
      const int64_t length = h.signalparam[signal].smp_in_file;
      // Sample 255 is the last of a record for both signals, so the block starting there goes on
      // into the next record. The block at length - 100 asks for 300 samples and gets 100.
      for (int64_t first : {int64_t(0), int64_t(255), int64_t(12000), length - 100}) {
        std::vector<int> buffer(300, 0);
        // The seek returns the new position, and the read after it starts there. Each signal has a
        // position of its own that a read moves on.
        ASSERT_EQ(edfseek_cpp(h.handle, signal, first, 0), first);
        const int got = edfread_digital_samples_cpp(h.handle, signal, 300, buffer.data());
        ASSERT_EQ(got, int(std::min<int64_t>(300, length - first)));
        for (int i = 0; i < got; ++i)
          ASSERT_EQ(buffer[size_t(i)], rampValue(c.kind, signal, first + i)) << "sample " << first + i;
      }
      // The last block above ended at the end of the signal, so a further read returns 0 samples
      // rather than an error.
      EXPECT_EQ(edfread_digital_samples_cpp(h.handle, signal, 10, std::vector<int>(10).data()), 0);
    }
  }
}

TEST_F(EdfSealLibTest, UnsealGivesBackTheExactPlainBytes)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::EdfPlusC, 3, 500, 150));
  const QString sealed = seal(plain, QStringLiteral("a.edfe"));
  const QString back = m_folder.filePath(QStringLiteral("a.edf"));
  // Takes its key as an argument, unlike open(), which uses the key set in the library.
  ASSERT_EQ(edfseal_unseal_file(QFile::encodeName(sealed).constData(), QFile::encodeName(back).constData(),
                                bytes(m_key)),
            0);
  EXPECT_EQ(vx::test::readFile(back), plain);
  // And sealing the same bytes with the same nonce is reproducible; another nonce differs.
  EXPECT_EQ(vx::test::readFile(seal(plain, QStringLiteral("a.edfe"))), vx::test::readFile(sealed));
  // Only the name differs, and through it the nonce. Everything else that goes into the two files
  // is equal.
  EXPECT_NE(vx::test::readFile(seal(plain, QStringLiteral("b.edfe"))), vx::test::readFile(sealed));
}

TEST_F(EdfSealLibTest, DamagedForeignAndWrongKeyFilesAreToldApart)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 2, 256, 200)); // about 200 KiB
  const QByteArray good = vx::test::readFile(seal(plain, QStringLiteral("good.edfe")));
  // The offsets below reach into the second chunk and its surroundings, so the file has to be long
  // enough for them. It holds 768 + 200 * 1024 = 205568 plain bytes, hence four chunks, the last
  // one short.
  ASSERT_GT(good.size(), 3 * 65536);

  // Works on a copy, so each case differs from the good file in exactly one bit.
  auto flipped = [&good](int at) {
    QByteArray b = good;
    b[at] = char(b[at] ^ 0x01);
    return b;
  };
  // Bytes 64 to 95 hold the SHA-256 of the first 64 bytes. Changing only the version byte breaks
  // that digest and counts as damage; with the digest renewed, the header is consistent and the
  // version itself is what gets refused.
  QByteArray newerVersion = good;
  newerVersion[8] = 2;
  {
    // A consistent header of a newer version: its digest is recomputed.
    QByteArray digest = QCryptographicHash::hash(newerVersion.left(64), QCryptographicHash::Sha256);
    newerVersion.replace(64, 32, digest);
  }
  const QString otherKeyPath = seal(plain, QStringLiteral("other.edfe"), testKey(2));
  const QString notEdfPath = seal(QByteArray(4000, 'x'), QStringLiteral("notedf.edfe"));
  // Both recordings have the same gap, the third record starting at 4 s instead of 2 s, and differ
  // in their label. One that declares the gap is reported as discontinuous, one that claims to be
  // continuous as a format error.
  EdfSpec discontinuous = rampSpec(EdfKind::EdfPlusD, 1, 16, 3);
  discontinuous.recordOnsets = {0.0, 1.0, 4.0};
  const QString edfDPath = seal(plainBytes(discontinuous), QStringLiteral("d.edfe"));
  EdfSpec jumping = rampSpec(EdfKind::EdfPlusC, 1, 16, 3);
  jumping.recordOnsets = {0.0, 1.0, 4.0}; // labelled continuous, but the records jump
  const QString jumpPath = seal(plainBytes(jumping), QStringLiteral("jump.edfe"));

  struct Case {
    const char* name;
    QByteArray content; // written to a file unless empty
    QString path;
    int code;
  };
  // The flips at 30 and 45 lie under the header digest, so they count as damage before the key is
  // judged; a wrong key is reported only for an intact header. The cut at 128 + 65536 + 32 leaves
  // one complete chunk with a valid tag, so only the missing rest can give it away.
  const Case cases[] = {
      {"plain EDF (foreign file)", plain, QString(), EDFSEAL_NOT_SEALED},
      {"empty file", QByteArray(), QStringLiteral("empty"), EDFSEAL_NOT_SEALED},
      {"only the magic", good.left(8), QString(), EDFSEAL_DAMAGED},
      {"truncated in the header", good.left(100), QString(), EDFSEAL_DAMAGED},
      {"truncated by one byte", good.left(good.size() - 1), QString(), EDFSEAL_DAMAGED},
      {"truncated at a chunk border", good.left(128 + 65536 + 32), QString(), EDFSEAL_DAMAGED},
      {"one byte more", good + QByteArray(1, '\0'), QString(), EDFSEAL_DAMAGED},
      {"flipped version byte", flipped(8), QString(), EDFSEAL_DAMAGED},
      {"flipped nonce byte", flipped(30), QString(), EDFSEAL_DAMAGED},
      {"flipped key check byte", flipped(45), QString(), EDFSEAL_DAMAGED},
      {"flipped header MAC byte", flipped(100), QString(), EDFSEAL_DAMAGED},
      {"flipped byte in the first chunk", flipped(128 + 300), QString(), EDFSEAL_DAMAGED},
      {"flipped byte in a chunk tag", flipped(128 + 65536 + 5), QString(), EDFSEAL_DAMAGED},
      {"flipped last byte", flipped(good.size() - 1), QString(), EDFSEAL_DAMAGED},
      {"newer format version", newerVersion, QString(), EDFSEAL_UNSUPPORTED_VERSION},
      {"another key", QByteArray(), otherKeyPath, EDFSEAL_WRONG_KEY},
      {"sealed bytes that are not EDF", QByteArray(), notEdfPath, EDFSEAL_FORMAT_ERRORS},
      {"EDF+D", QByteArray(), edfDPath, EDFSEAL_DISCONTINUOUS},
      {"EDF+C whose records jump", QByteArray(), jumpPath, EDFSEAL_FORMAT_ERRORS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString path = c.path;
    // A case without a path, and the one marked "empty", gets a new file written from its content.
    // The others name a file that was sealed above and are opened as they are.
    if (path.isEmpty() || path == QLatin1String("empty")) {
      path = m_folder.filePath(QStringLiteral("case%1.edfe").arg(n++));
      ASSERT_TRUE(vx::test::writeFile(path, c.content));
    }
    SealedFile file(path);
    EXPECT_EQ(file.open(), c.code);
    // The code is reported twice, as the return value and in filetype, and the handle must be -1
    // so that nobody closes or reads through it.
    EXPECT_EQ(file.hdr.filetype, c.code);
    EXPECT_EQ(file.hdr.handle, -1);
    EXPECT_STRNE(edfseal_error_text(c.code), "");
  }
  // The good file still opens after all that (no handle leaked).
  SealedFile file(seal(plain, QStringLiteral("good.edfe")));
  EXPECT_EQ(file.open(), 0);
}

TEST_F(EdfSealLibTest, ChunksCannotBeSwappedRepeatedOrTakenFromAnotherFile)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 2, 256, 200)); // four chunks
  const QByteArray good = vx::test::readFile(seal(plain, QStringLiteral("good.edfe")));
  // The same bytes under the same key, another nonce: its chunks carry valid tags of their own.
  const QByteArray other = vx::test::readFile(seal(plain, QStringLiteral("other.edfe")));
  // Chunks 0 to 2 of the four are full ones, so swapping or replacing them keeps the file's length
  // and leaves the tags as the only thing that can reveal it.
  const int full = 65536 + 32;
  auto chunk = [full](const QByteArray& file, int i) { return file.mid(128 + i * full, full); };
  auto withChunk = [&](int at, const QByteArray& replacement) {
    QByteArray b = good;
    b.replace(128 + at * full, full, replacement);
    return b;
  };
  // Chunk 1 is replaced first and chunk 2 then gets the old chunk 1, taken from the untouched good
  // file.
  QByteArray swapped = withChunk(1, chunk(good, 2));
  swapped.replace(128 + 2 * full, full, chunk(good, 1));
  // Each chunk used here carries a tag that was valid where it came from. To be refused, a tag has
  // to depend on the chunk's place and on the file's nonce as well as on its bytes.
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {
      {"chunks 1 and 2 swapped", swapped},
      {"chunk 0 repeated as chunk 1", withChunk(1, chunk(good, 0))},
      {"chunk 1 from another file", withChunk(1, chunk(other, 1))},
      {"header of another file", other.left(128) + good.mid(128)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = m_folder.filePath(QStringLiteral("spliced.edfe"));
    ASSERT_TRUE(vx::test::writeFile(path, c.content));
    SealedFile file(path);
    EXPECT_EQ(file.open(), EDFSEAL_DAMAGED);
  }
}

TEST_F(EdfSealLibTest, ChunkChangedOnDiskAfterOpenIsNotRead)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 2, 256, 200));
  const QString path = seal(plain, QStringLiteral("changing.edfe"));
  SealedFile file(path);
  ASSERT_EQ(file.open(), 0);
  {
    // The inner block closes the file before the read below, so the changed byte has reached the
    // disk by then.
    QFile disk(path);
    ASSERT_TRUE(disk.open(QIODevice::ReadWrite));
    // Byte 10 of chunk 2, at 128 + 2 * 65568 + 10 = 131274. getChar() moves the position on by
    // one, so it is set back before the byte is written.
    ASSERT_TRUE(disk.seek(128 + 2 * (65536 + 32) + 10));
    char byte = 0;
    ASSERT_TRUE(disk.getChar(&byte));
    ASSERT_TRUE(disk.seek(disk.pos() - 1));
    ASSERT_TRUE(disk.putChar(char(byte ^ 0x40)));
  }
  // Asks for the whole of signal 0. The open has already accepted all tags, so the failure shows
  // that a chunk is checked again when it is read, and the call returns -1 instead of the samples
  // before the bad chunk.
  std::vector<int> samples(256 * 200);
  EXPECT_EQ(edfread_digital_samples_cpp(file.hdr.handle, 0, int(samples.size()), samples.data()), -1);
}

// Record 127 (plain bytes 130816 to 131840) lies across the border of chunks 1 and 2, which
// such a read takes from disk together; a read on from chunk 0 (held since the header was
// read) takes chunk 2 along with chunk 1. A chunk changed after open fails every read that
// needs it and only those.
TEST_F(EdfSealLibTest, ReadAcrossAChunkBorderChecksBothChunks)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 2, 256, 200));
  const QString path = seal(plain, QStringLiteral("border.edfe"));
  const QByteArray good = vx::test::readFile(path);
  struct Case {
    int damagedChunk; // -1: none
    int record;
    bool readable;
  };
  // Record 126 ends at byte 130816, still inside chunk 1, so damage to chunk 2 must not touch it.
  // Record 130 starts at 768 + 130 * 1024 = 133888, inside chunk 2, and is readable although chunk
  // 1 is bad.
  const Case cases[] = {{-1, 127, true}, {2, 127, false}, {2, 126, true},
                        {1, 127, false}, {1, 130, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.damagedChunk) + " " + std::to_string(c.record));
    // Undoes the damage of the case before. The file is then opened anew, so no chunk held from an
    // earlier case can hide a change.
    ASSERT_TRUE(vx::test::writeFile(path, good));
    SealedFile file(path);
    ASSERT_EQ(file.open(), 0);
    if (c.damagedChunk >= 0) {
      QByteArray changed = good;
      const int at = 128 + c.damagedChunk * (65536 + 32) + 300;
      changed[at] = char(changed[at] ^ 0x01);
      ASSERT_TRUE(vx::test::writeFile(path, changed));
    }
    const int both[] = {0, 1};
    std::vector<int> s0(256), s1(256);
    int* out[] = {s0.data(), s1.data()};
    // Reads the same range of several signals in one call, with one output buffer for each listed
    // signal. The result is the number of samples per signal, or -1 for the whole call.
    const int64_t got = edfread_digital_block_cpp(file.hdr.handle, both, 2, c.record * 256LL, 256, out);
    if (!c.readable) {
      EXPECT_EQ(got, -1);
      continue;
    }
    ASSERT_EQ(got, 256);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(s0[size_t(i)], rampValue(EdfKind::Edf, 0, c.record * 256LL + i)) << i;
      ASSERT_EQ(s1[size_t(i)], rampValue(EdfKind::Edf, 1, c.record * 256LL + i)) << i;
    }
  }
}

// Files read at random on several threads at once, which take turns with the shared helper
// that reads chunks ahead of their tags: every block read holds that file's samples, and in
// the file whose chunk 4 is changed after open exactly the reads that need chunk 4 fail.
TEST_F(EdfSealLibTest, FilesReadOnSeveralThreadsAtOnceKeepTheirOwnSamplesAndDamage)
{
  constexpr int kFiles = 4;
  // An EDF header has 256 bytes plus 256 for each signal, and a record here holds two signals of
  // 256 samples at 2 bytes each.
  constexpr int64_t kHeaderBytes = 256 * 3;
  constexpr int64_t kRecordBytes = 2 * 256 * 2;
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 2, 256, 600));
  std::unique_ptr<SealedFile> files[kFiles];
  for (int f = 0; f < kFiles; ++f) {
    files[f] = std::make_unique<SealedFile>(seal(plain, QStringLiteral("parallel%1.edfe").arg(f)));
    ASSERT_EQ(files[f]->open(), 0);
  }
  {
    // Changed only after all files are open, since the open would refuse it. The byte lies 5000
    // bytes into chunk 4, which holds the plain bytes 262144 to 327679.
    const QString damaged = m_folder.filePath(QStringLiteral("parallel0.edfe"));
    QByteArray changed = vx::test::readFile(damaged);
    const int at = 128 + 4 * (65536 + 32) + 5000;
    changed[at] = char(changed[at] ^ 0x04);
    ASSERT_TRUE(vx::test::writeFile(damaged, changed));
  }
  // The threads count their mismatches here and the test checks the sum once after the join,
  // because a fatal assertion would end only the function it stands in.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int f = 0; f < kFiles; ++f) {
    // The index is copied, as the loop changes it while the threads run. The rest is used by
    // reference and stays alive until the join below.
    threads.emplace_back([&, f] {
      // A fixed seed per file makes each thread ask for the same blocks in every run.
      std::mt19937 random{unsigned(f + 1)};
      const int both[] = {0, 1};
      std::vector<int> s0(3000), s1(3000);
      int* out[] = {s0.data(), s1.data()};
      for (int i = 0; i < 150; ++i) {
        // Start and count are limited so that a block never passes the end of the 153600 samples.
        // A good read must therefore return exactly the count asked for.
        const int64_t first = random() % (600 * 256 - 3000);
        const int64_t count = 1 + random() % 3000;
        const int64_t got = edfread_digital_block_cpp(files[f]->hdr.handle, both, 2, first, count, out);
        // Plain bytes the read needs: whole records from the header on.
        const int64_t from = kHeaderBytes + first / 256 * kRecordBytes;
        // The end is exclusive and rounded up to a whole record. For first 65200 and count 400,
        // records 254 to 256 are needed, bytes 260864 to 263936; that reaches past 262144 into
        // chunk 4, so the read has to fail.
        const int64_t to = kHeaderBytes + ((first + count - 1) / 256 + 1) * kRecordBytes;
        const bool needsDamaged = f == 0 && from < 5 * 65536 && to > 4 * 65536;
        if (needsDamaged) {
          // Reads that need the changed chunk must fail as a whole; returning samples counts as an
          // error here.
          wrong += got != -1;
          continue;
        }
        if (got != count) {
          ++wrong;
          continue;
        }
        for (int64_t k = 0; k < count; ++k)
          if (s0[size_t(k)] != rampValue(EdfKind::Edf, 0, first + k)
              || s1[size_t(k)] != rampValue(EdfKind::Edf, 1, first + k)) {
            ++wrong;
            break;
          }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(EdfSealLibTest, WriterTakesAFreshRandomNonceAndRefusesUnreadableLengths)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 1, 16, 4));
  QByteArray written[2];
  // Writes the same bytes with the same key to the same path twice, so the random nonce is all
  // that can make the results differ.
  for (QByteArray& bytesOut : written) {
    const QString path = m_folder.filePath(QStringLiteral("random.edfe"));
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(out, nullptr);
    // A null nonce asks the library to draw one itself.
    EXPECT_EQ(edfseal_write_stream(bytes(plain), plain.size(), bytes(m_key), nullptr, out), 0);
    // Closing the stream writes out what it still buffers, which has to happen before the file is
    // read back and opened.
    std::fclose(out);
    bytesOut = vx::test::readFile(path);
    SealedFile file(path);
    EXPECT_EQ(file.open(), 0);
  }
  // The nonce stands in bytes 24 to 39 of the header. It must change between the two files and
  // with it the sealed chunks, and it must not have been left at zero.
  EXPECT_NE(written[0].mid(24, 16), written[1].mid(24, 16));
  EXPECT_NE(written[0].mid(128), written[1].mid(128));
  EXPECT_NE(written[0].mid(24, 16), QByteArray(16, '\0'));

  // A length beyond what a reader accepts is refused before a byte is read or written.
  const QString path = m_folder.filePath(QStringLiteral("huge.edfe"));
  FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
  ASSERT_NE(out, nullptr);
  // The length is far larger than the buffer behind the pointer, so the refusal has to come before
  // the first byte is touched. The shift is done in 64 bits because 1 << 49 does not fit an int.
  EXPECT_EQ(edfseal_write_stream(bytes(plain), int64_t(1) << 49, bytes(m_key), nullptr, out),
            EDFSEAL_INVALID_ARGUMENT);
  std::fclose(out);
  EXPECT_TRUE(vx::test::readFile(path).isEmpty());
}

TEST_F(EdfSealLibTest, OddStartDates)
{
  struct Case {
    EdfKind kind;
    const char* date;
    const char* recording;
    int code, year, month, day;
  };
  // Two-digit years from 85 on belong to 1985 and later, those up to 84 to 2000 and later. In EDF+
  // the recording field can supply the full year, but only if its day and month match the date
  // field: 01-JUN-2099 turns year 99 into 2099, while 01-JUL-2099 is ignored and leaves 1999. A
  // date without year digits is refused if no other source gives the year.
  const Case cases[] = {
      {EdfKind::Edf, "31.02.26", "X", 0, 2026, 2, 31}, // no calendar date: the reader decides
      {EdfKind::Edf, "01.01.85", "X", 0, 1985, 1, 1},
      {EdfKind::Edf, "31.12.84", "X", 0, 2084, 12, 31},
      {EdfKind::EdfPlusC, "01.06.yy", "Startdate 01-JUN-2099 X X X", 0, 2099, 6, 1},
      {EdfKind::EdfPlusC, "01.06.99", "Startdate 01-JUN-2099 X X X", 0, 2099, 6, 1},
      {EdfKind::EdfPlusC, "01.06.99", "Startdate 01-JUL-2099 X X X", 0, 1999, 6, 1}, // not this date
      {EdfKind::EdfPlusC, "01.06.yy", "Startdate X X X X", EDFSEAL_FORMAT_ERRORS, 0, 0, 0},
      {EdfKind::Edf, "01.06.yy", "X", EDFSEAL_FORMAT_ERRORS, 0, 0, 0},
      {EdfKind::Edf, "1x.03.26", "X", EDFSEAL_FORMAT_ERRORS, 0, 0, 0},
      {EdfKind::Edf, "00.03.26", "X", EDFSEAL_FORMAT_ERRORS, 0, 0, 0},
      {EdfKind::Edf, "01.13.26", "X", EDFSEAL_FORMAT_ERRORS, 0, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.recording);
    EdfSpec spec = rampSpec(c.kind, 1, 8, 2);
    spec.startDate = c.date;
    spec.recording = c.recording;
    SealedFile file(seal(plainBytes(spec), QStringLiteral("date%1.edfe").arg(n++)));
    ASSERT_EQ(file.open(), c.code);
    // A refused file has no date to compare, so the zeros in those rows are never looked at.
    if (c.code != 0)
      continue;
    EXPECT_EQ(file.hdr.startdate_year, c.year);
    EXPECT_EQ(file.hdr.startdate_month, c.month);
    EXPECT_EQ(file.hdr.startdate_day, c.day);
  }
}

TEST_F(EdfSealLibTest, DamagedEdfContentIsRefusedOrReadSafely)
{
  // Single-byte changes of the plain EDF+ bytes behind an intact container: every header
  // byte and the annotation bytes of the first record. Each open either fails with a code or
  // gives a file that can be read to its end.
  EdfSpec spec = rampSpec(EdfKind::EdfPlusC, 2, 4, 3);
  spec.annotations = {{0.5, 1.0, "Event"}};
  const QByteArray plain = plainBytes(spec);
  // 256 bytes for the file and 256 for each of the two signals and the annotation signal. What
  // remains is shared equally by the three records.
  const int headerBytes = 256 * 4;
  const int recordBytes = (plain.size() - headerBytes) / 3;
  std::vector<int> positions;
  for (int i = 0; i < headerBytes + recordBytes; ++i)
    positions.push_back(i);
  int opened = 0;
  int refused = 0;
  for (int position : positions) {
    // Characters that can turn a number field into another number, a blank, a negative one or no
    // number. The bytes 0x14 and 0 separate and end EDF+ annotations, so they also break up the
    // lists in the first record.
    for (char value : {'9', ' ', '-', '\x14', '\0'}) {
      QByteArray changed = plain;
      if (changed[position] == value)
        continue;
      changed[position] = value;
      // The change is made before sealing, so all tags are valid and only the EDF parser stands
      // between the changed byte and the reader.
      SealedFile file(seal(changed, QStringLiteral("mutant.edfe")));
      const int rc = file.open();
      if (rc != 0) {
        EXPECT_STRNE(edfseal_error_text(rc), "") << position;
        ++refused;
        continue;
      }
      ++opened;
      for (int signal = 0; signal < file.hdr.edfsignals; ++signal) {
        // One sample more than the header promises is asked for, and exactly the promised number
        // must come back. This ties the reported length to what can really be read, whatever the
        // changed field says.
        std::vector<int> buffer(size_t(file.hdr.signalparam[signal].smp_in_file) + 1);
        EXPECT_EQ(edfread_digital_samples_cpp(file.hdr.handle, signal, int(buffer.size()), buffer.data()),
                  file.hdr.signalparam[signal].smp_in_file);
      }
      edf_annotation_struct_decrypt a;
      for (int i = 0; i < file.hdr.annotations_in_file; ++i)
        EXPECT_EQ(edf_get_annotation_cpp(file.hdr.handle, i, &a), 0);
    }
  }
  // Both outcomes have to occur, or one of the two branches above was never exercised.
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

// Stands outside the fixture because SetUp() would set a key. It needs a process in which none has
// been set before.
TEST(EdfSealLibNoKey, OpenWithoutKeyIsRefused)
{
  vx::test::TempDataFolder folder;
  QString error;
  const QString path = folder.filePath(QStringLiteral("x.edfe"));
  ASSERT_TRUE(sealToFile(buildEdf(rampSpec(EdfKind::Edf, 1, 8, 1), error), testKey(), QByteArray(), path, error));
  SealedFile file(path);
  EXPECT_EQ(file.open(), EDFSEAL_NO_KEY);
}

TEST_F(EdfSealLibTest, HandleTableLimitsAndInvalidArguments)
{
  const QByteArray plain = plainBytes(rampSpec(EdfKind::Edf, 1, 8, 4));
  std::vector<std::unique_ptr<SealedFile>> files;
  // Fills the table with files of different names, as a file that is open cannot be opened a
  // second time.
  for (int i = 0; i < EDFSEAL_MAX_OPEN_FILES; ++i) {
    files.push_back(std::make_unique<SealedFile>(seal(plain, QStringLiteral("f%1.edfe").arg(i))));
    ASSERT_EQ(files.back()->open(), 0) << i;
  }
  SealedFile extra(seal(plain, QStringLiteral("extra.edfe")));
  EXPECT_EQ(extra.open(), EDFSEAL_TOO_MANY_FILES);
  // Destroying the last wrapper closes its handle and frees one place in the table.
  files.pop_back();
  SealedFile again(m_folder.filePath(QStringLiteral("f0.edfe")));
  // The file f0 is still open through the first wrapper, so it is refused although a place is
  // free. The refusal must not use up that place, which the next line needs for the extra file.
  EXPECT_EQ(again.open(), EDFSEAL_ALREADY_OPENED);
  EXPECT_EQ(extra.open(), 0);

  const int h = files.front()->hdr.handle;
  int buffer[64];
  EXPECT_EQ(edfread_digital_samples_cpp(h, 1, 4, buffer), -1);   // no such signal
  EXPECT_EQ(edfread_digital_samples_cpp(h, 0, -1, buffer), -1);  // negative count
  EXPECT_EQ(edfread_digital_samples_cpp(-1, 0, 4, buffer), -1);
  EXPECT_EQ(edfread_digital_samples_cpp(99, 0, 4, buffer), -1);
  // The signal has 4 * 8 = 32 samples. The third argument is the offset and the fourth its origin:
  // 0 from the start, 1 from the current position, 2 from the end. The calls build on each other:
  // 100 is cut to 32, then 32 - 5 gives 27, and 32 - 40 is raised to 0.
  EXPECT_EQ(edfseek_cpp(h, 0, 100, 0), 32);  // clamped to the signal's length
  EXPECT_EQ(edfseek_cpp(h, 0, -5, 1), 27);
  EXPECT_EQ(edfseek_cpp(h, 0, -40, 2), 0);
  EXPECT_EQ(edfseek_cpp(h, 0, 0, 3), -1);
  EXPECT_EQ(edfseek_cpp(h, 5, 0, 0), -1);
  // Puts the position back to 0, so the request for 64 samples returns all 32 and the last one
  // lands in buffer[31].
  edfrewind_cpp(h, 0);
  EXPECT_EQ(edfread_digital_samples_cpp(h, 0, 64, buffer), 32);
  EXPECT_EQ(buffer[31], rampValue(EdfKind::Edf, 0, 31));
  edf_annotation_struct_decrypt a;
  EXPECT_EQ(edf_get_annotation_cpp(h, 0, &a), -1);
  EXPECT_EQ(edfclose_file_cpp(h), 0);
  EXPECT_EQ(edfclose_file_cpp(h), -1);
  // The handle was closed directly and not through the wrapper, so the wrapper is told, or its
  // destructor would close the same number again.
  files.front()->hdr.handle = -1;
  EXPECT_EQ(edfopen_file_readonly_cpp("x", nullptr, &extra.hdr, 1), EDFSEAL_NO_SUCH_FILE);
  EXPECT_EQ(edfseal_set_key(nullptr), EDFSEAL_INVALID_ARGUMENT);
}

// Blanks and line ends around the digits are accepted, as is a mix of upper and lower case. One
// digit too few or too many, a character that is no hex digit and an empty text are refused.
TEST(EdfSealLibKeyText, ParsesExactlySixtyFourHexDigits)
{
  unsigned char key[EDFSEAL_KEY_BYTES];
  const std::string hex(64, 'a');
  EXPECT_EQ(edfseal_parse_key_hex((" " + hex + "\n").c_str(), key), 0);
  EXPECT_EQ(key[0], 0xAA);
  EXPECT_EQ(edfseal_parse_key_hex("00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff", key), 0);
  EXPECT_EQ(key[31], 0xFF);
  for (const std::string& bad : {hex.substr(0, 63), hex + "a", hex.substr(0, 63) + "g", std::string()})
    EXPECT_EQ(edfseal_parse_key_hex(bad.c_str(), key), EDFSEAL_INVALID_ARGUMENT) << bad;
}

} // namespace

// 8192 records: their annotations are parsed in two ranges side by side (the border at record
// 4096). Records that do not follow one another are refused, also where only the border
// shows it; the annotations come back in file order.
TEST_F(EdfSealLibTest, AnnotationsOfManyRecordsParseInOrderAndContinuityHoldsAcrossRanges)
{
  constexpr int records = 8192;
  EdfSpec spec = rampSpec(EdfKind::EdfPlusC, 1, 4, records);
  for (int r = 0; r < records; r += 13)
    spec.annotations.push_back({r + 0.5, -1.0, QByteArray("Note ") + QByteArray::number(r)});
  const QByteArray plain = plainBytes(spec);
  {
    SealedFile file(seal(plain, QStringLiteral("many.edfe")));
    ASSERT_EQ(file.open(), 0);
    // One annotation for each 13th record, starting at record 0 and rounded up: 8204 / 13 gives
    // 631, the last one in record 8190.
    ASSERT_EQ(file.hdr.annotations_in_file, (records + 12) / 13);
    for (int i = 0; i < file.hdr.annotations_in_file; ++i) {
      edf_annotation_struct_decrypt a;
      ASSERT_EQ(edf_get_annotation_cpp(file.hdr.handle, i, &a), 0);
      ASSERT_EQ(a.onset, (13LL * i) * 10000000LL + 5000000) << i;
      ASSERT_EQ(std::string(a.annotation), "Note " + std::to_string(13 * i)) << i;
    }
  }
  // The text that opens each record's annotation list: its onset, then two 0x14 bytes. The
  // annotations added above have a fraction and only one such byte after the onset, so they do not
  // match.
  auto tal = [](int onset) { return QByteArray("+") + QByteArray::number(onset) + "\x14\x14"; };
  struct Case {
    const char* what;
    int from, to, shift; // records [from, to) get onsets `shift` seconds later
  };
  // Moving all records from 4096 on by the same 1000 s keeps both halves gapless in themselves, so
  // only a comparison of record 4095 with 4096 finds the jump. The shifts also keep the number of
  // digits, for example 8191 to 9191, so no byte behind them moves.
  const Case cases[] = {{"gap at the border only", 4096, records, 1000},
                        {"one record inside a range", 6000, 6001, 1},
                        {"the last record", records - 1, records, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray changed = plain;
    int at = 0;
    for (int r = c.from; r < c.to; ++r) {
      // The search goes on from the last hit, which keeps it from scanning the whole file again
      // for each record.
      at = changed.indexOf(tal(r), at); // records in file order
      ASSERT_GT(at, 0) << r;
      changed.replace(at, tal(r).size(), tal(r + c.shift));
    }
    ASSERT_EQ(changed.size(), plain.size());
    SealedFile file(seal(changed, QStringLiteral("gap.edfe")));
    EXPECT_EQ(file.open(), EDFSEAL_FORMAT_ERRORS);
  }
}

// About 140 chunks: checked on several threads at open.
TEST_F(EdfSealLibTest, LargeFileBlockReadsAnnotationsAndDamageAnywhere)
{
  EdfSpec spec = rampSpec(EdfKind::EdfPlusC, 3, 500, 3000);
  for (int r = 0; r < 3000; r += 7)
    spec.annotations.push_back({r + 0.25, -1.0, QByteArray("Mark ") + QByteArray::number(r)});
  const QByteArray plain = plainBytes(spec);
  const QString path = seal(plain, QStringLiteral("large.edfe"));
  const QByteArray good = vx::test::readFile(path);
  ASSERT_GT(good.size(), 128 * (65536 + 32));
  {
    SealedFile file(path);
    ASSERT_EQ(file.open(), 0);
    // One annotation for each seventh record, 3000 / 7 rounded up; the last has index 428 and
    // belongs to record 428 * 7 = 2996.
    ASSERT_EQ(file.hdr.annotations_in_file, 429);
    edf_annotation_struct_decrypt a;
    ASSERT_EQ(edf_get_annotation_cpp(file.hdr.handle, 428, &a), 0);
    EXPECT_EQ(a.onset, 2996 * 10000000LL + 2500000);
    EXPECT_STREQ(a.annotation, "Mark 2996");

    const int handle = file.hdr.handle;
    const int both[] = {0, 2};
    const int64_t length = 500LL * 3000;
    std::vector<int> a0(70000), a2(70000), single(70000);
    int* out[] = {a0.data(), a2.data()};
    // Starts outside the signal are moved to its nearest end while the count stays: -3 with 600
    // gives samples 0 to 599, and length + 1 gives none. The 10 samples before the end answer a
    // request for 100.
    const int64_t cases[][2] = {{0, 1},        {-3, 600},          {499, 2},
                                {12345, 65000}, {length - 10, 100}, {length + 1, 5},
                                {700000, 0}};
    for (const auto& c : cases) {
      const int64_t first = std::clamp<int64_t>(c[0], 0, length);
      const int64_t expected = std::min(c[1], length - first);
      ASSERT_EQ(edfread_digital_block_cpp(handle, both, 2, c[0], c[1], out), expected) << c[0];
      for (int j = 0; j < 2; ++j) {
        // Reads the same range again, one signal at a time, so that both ways of reading must
        // agree on clamping, count and samples.
        ASSERT_EQ(edfseek_cpp(handle, both[j], c[0], 0), first);
        ASSERT_EQ(edfread_digital_samples_cpp(handle, both[j], int(c[1]), single.data()), expected);
        for (int64_t i = 0; i < expected; ++i) {
          ASSERT_EQ(out[j][i], rampValue(EdfKind::EdfPlusC, both[j], first + i)) << c[0] << " " << i;
          ASSERT_EQ(single[size_t(i)], out[j][i]);
        }
      }
    }
    // The recording has data signals 0 to 2, so 3 is refused, and one bad entry fails the call for
    // the valid signal too.
    const int outside[] = {0, 3};
    EXPECT_EQ(edfread_digital_block_cpp(handle, outside, 2, 0, 5, out), -1);
    EXPECT_EQ(edfread_digital_block_cpp(handle, both, 2, 0, -1, out), -1);
    EXPECT_EQ(edfread_digital_block_cpp(handle + 1, both, 2, 0, 5, out), -1);
  }

  // A flipped byte in any chunk refuses the file, also when the EDF header is bad as well.
  const int full = 65536 + 32;
  const int chunks = (good.size() - 128) / full + 1;
  // The first two chunks, one in the middle and the last two, so the damage falls into different
  // parts of the work when threads share the check.
  for (int chunk : {0, 1, chunks / 2, chunks - 2, chunks - 1}) {
    for (const bool badHeader : {false, true}) {
      SCOPED_TRACE(chunk);
      // Overwriting the first byte spoils the EDF header before sealing, so the container around
      // it is intact. With a flipped byte on top, the damage has to be reported in preference to
      // the format error.
      QByteArray changed = badHeader ? vx::test::readFile(seal(QByteArray(plain).replace(0, 1, "X"),
                                                                QStringLiteral("badheader.edfe")))
                                     : good;
      // The last chunk may be shorter than 1000 bytes; the position is then limited to the last
      // byte of the file.
      const int at = std::min(changed.size() - 1, 128 + chunk * full + 1000);
      changed[at] = char(changed[at] ^ 0x10);
      const QString damaged = m_folder.filePath(QStringLiteral("damaged.edfe"));
      ASSERT_TRUE(vx::test::writeFile(damaged, changed));
      SealedFile file(damaged);
      EXPECT_EQ(file.open(), EDFSEAL_DAMAGED);
    }
  }
  // Without the flipped byte the same bad header gives the format error, so the result above
  // really came from the damage.
  SealedFile badHeader(seal(QByteArray(plain).replace(0, 1, "X"), QStringLiteral("badheader.edfe")));
  EXPECT_EQ(badHeader.open(), EDFSEAL_FORMAT_ERRORS);
}
