/*
 * Computes HMAC-SHA256 tags under one key. The constructor hashes the key's two pad blocks once
 * and keeps the results, either as raw states for the processor's SHA instructions or as OpenSSL
 * digest contexts. tag() and tag2() start from copies of those states, so a message costs its own
 * blocks plus one outer block. On the OpenSSL path the calls share one work context, so one object
 * must not tag from two threads at once. If construction fails, both functions return false.
 */
#include "ChunkMac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define EDFSEAL_HAVE_SHA_NI 1
#endif

namespace edfseal {

namespace {

// The starting state of SHA-256, from which the constructor hashes each pad block.
constexpr uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                  0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// The round constants of SHA-256. group() reads them four at a time with an aligned load, which
// faults if the 16-byte alignment is dropped.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

// SHA-256 stores its words with the most significant byte first, whatever the host's byte order.
void putBe32(unsigned char* p, uint32_t v)
{
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The padded end of a message: its last `tail` bytes, 0x80, zeros and the length in bits,
// as one or two blocks. Returns the block count.
size_t padTail(const unsigned char* tail, size_t tailLength, uint64_t totalBytes,
               unsigned char* blocks)
{
  // Nine bytes are needed behind the tail: the 0x80 mark and the eight length bytes. A tail of 55
  // bytes still fits one block, one of 56 takes two, so `blocks` needs room for 128 bytes.
  const size_t count = tailLength + 9 <= 64 ? 1 : 2;
  // The outer hash passes the same buffer as tail and as blocks, so the regions may overlap. The
  // zeros go in afterwards and begin behind the tail.
  std::memmove(blocks, tail, tailLength);
  std::memset(blocks + tailLength, 0, 64 * count - tailLength);
  blocks[tailLength] = 0x80;
  // The total includes the 64-byte pad block hashed in the constructor, not just the bytes passed
  // here. For the outer hash it is 64 + 32 = 96 bytes, or 768 bits.
  const uint64_t bits = totalBytes * 8;
  for (int i = 0; i < 8; ++i)
    blocks[64 * count - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  return count;
}

#ifdef EDFSEAL_HAVE_SHA_NI

bool askProcessor()
{
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
    return false;
  // Leaf 7 holds the SHA flag and may be queried only if the processor reports that many leaves.
  if (__get_cpuid_max(0, nullptr) < 7)
    return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_SHA) != 0;
}

// Asked once: under a hypervisor every query leaves the guest.
bool processorHasSha()
{
  static const bool has = askProcessor();
  return has;
}

// Lets single functions use these instructions while the rest is compiled for the base processor.
// Such functions may run only after processorHasSha() has returned true.
#define VX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The eight state words in the grouping the round instruction expects, with a and c in the highest
// positions.
struct Lane {
  __m128i abef;
  __m128i cdgh;
};

VX_SHA_TARGET inline Lane loadState(const uint32_t* s)
{
  // Written from high word to low, the two shuffles give c d a b and e f g h. The align then joins
  // a b with e f, and the blend joins c d with g h.
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0xB1);
  const __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), 0x1B);
  return Lane{_mm_alignr_epi8(dcba, efgh, 8), _mm_blend_epi16(efgh, dcba, 0xF0)};
}

VX_SHA_TARGET inline void storeState(const Lane& lane, uint32_t* s)
{
  // The reverse of loadState(): the shuffles give f e b a and d c h g, from which the words return
  // to memory in the order a to h.
  const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// The message words of the last four groups of four rounds.
struct Schedule {
  // A ring: the words of group g stand in w[g % 4], replacing those of group g - 4.
  __m128i w[4];
};

VX_SHA_TARGET inline void loadBlock(Schedule& s, const unsigned char* p)
{
  // Reverses the bytes within each 32-bit word, since the message is big-endian: the bytes 61 62
  // 63 80 become the word 0x61626380.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  for (int i = 0; i < 4; ++i)
    s.w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
}

// Group g of 16 (four rounds): the group's words (from g = 4 on computed from earlier ones),
// then two double rounds.
template <int G>
VX_SHA_TARGET inline void group(Schedule& s, Lane& lane)
{
  if constexpr (G >= 4) {
    __m128i& w = s.w[G % 4];
    // The words seven places back, which straddle two earlier groups. For group 4 (words 16 to 19)
    // these are words 9 to 12.
    const __m128i t = _mm_alignr_epi8(s.w[(G + 3) % 4], s.w[(G + 2) % 4], 4);
    w = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w, s.w[(G + 1) % 4]), t),
                             s.w[(G + 3) % 4]);
  }
  __m128i m = _mm_add_epi32(s.w[G % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * G)));
  // Each instruction does two rounds and returns the new a b e f; the old a b e f serves as the
  // next c d g h. The result therefore goes into cdgh first, and after the second call both names
  // fit again.
  lane.cdgh = _mm_sha256rnds2_epu32(lane.cdgh, lane.abef, m);
  // The round instruction takes its two words from the low half, so the upper two are moved down.
  m = _mm_shuffle_epi32(m, 0x0E);
  lane.abef = _mm_sha256rnds2_epu32(lane.abef, lane.cdgh, m);
}

template <int... G>
VX_SHA_TARGET inline void allGroups(Schedule& s, Lane& lane, std::integer_sequence<int, G...>)
{
  (group<G>(s, lane), ...);
}

// Group by group for both lanes, so that their independent rounds overlap.
template <int... G>
VX_SHA_TARGET inline void allGroups2(Schedule& s1, Lane& l1, Schedule& s2, Lane& l2,
                                     std::integer_sequence<int, G...>)
{
  ((group<G>(s1, l1), group<G>(s2, l2)), ...);
}

// Advances the state by whole 64-byte blocks; with a count of 0 it stays as it is. The data needs
// no alignment.
VX_SHA_TARGET void blocksNi(uint32_t* state, const unsigned char* p, size_t blocks)
{
  Lane lane = loadState(state);
  for (size_t b = 0; b < blocks; ++b, p += 64) {
    const Lane saved = lane;
    Schedule s;
    loadBlock(s, p);
    allGroups(s, lane, std::make_integer_sequence<int, 16>());
    // SHA-256 adds the state from before the block to the result of its 64 rounds.
    lane.abef = _mm_add_epi32(lane.abef, saved.abef);
    lane.cdgh = _mm_add_epi32(lane.cdgh, saved.cdgh);
  }
  storeState(lane, state);
}

// Two messages of the same block count, their rounds interleaved.
VX_SHA_TARGET void blocksNi2(uint32_t* state1, const unsigned char* p1, uint32_t* state2,
                             const unsigned char* p2, size_t blocks)
{
  Lane l1 = loadState(state1);
  Lane l2 = loadState(state2);
  for (size_t b = 0; b < blocks; ++b, p1 += 64, p2 += 64) {
    const Lane saved1 = l1;
    const Lane saved2 = l2;
    Schedule s1, s2;
    loadBlock(s1, p1);
    loadBlock(s2, p2);
    allGroups2(s1, l1, s2, l2, std::make_integer_sequence<int, 16>());
    l1.abef = _mm_add_epi32(l1.abef, saved1.abef);
    l1.cdgh = _mm_add_epi32(l1.cdgh, saved1.cdgh);
    l2.abef = _mm_add_epi32(l2.abef, saved2.abef);
    l2.cdgh = _mm_add_epi32(l2.cdgh, saved2.cdgh);
  }
  storeState(l1, state1);
  storeState(l2, state2);
}

#else

// With this answer m_ni stays false, so the empty block functions below are not reached.
bool processorHasSha() { return false; }
void blocksNi(uint32_t*, const unsigned char*, size_t) {}
void blocksNi2(uint32_t*, const unsigned char*, uint32_t*, const unsigned char*, size_t) {}

#endif

void digestBytes(const uint32_t* state, unsigned char* out)
{
  for (int i = 0; i < 8; ++i)
    putBe32(out + 4 * i, state[i]);
}

} // namespace

// The cipher library's keyed inner and outer digest states, copied for each message.
struct ChunkMac::Library {
  // Each allocation may yield null. The constructor checks all three before use, and the free
  // function accepts null.
  EVP_MD_CTX* inner = EVP_MD_CTX_new();
  EVP_MD_CTX* outer = EVP_MD_CTX_new();
  EVP_MD_CTX* work = EVP_MD_CTX_new();
  ~Library()
  {
    EVP_MD_CTX_free(inner);
    EVP_MD_CTX_free(outer);
    EVP_MD_CTX_free(work);
  }
  // The copies overwrite `work` and leave `inner` and `outer` untouched for the next message. The
  // first pass hashes the message, the second the 32-byte inner digest.
  bool tag(const unsigned char* data, size_t length, unsigned char* out)
  {
    unsigned char digest[32];
    unsigned int n = 0;
    const bool ok = EVP_MD_CTX_copy_ex(work, inner) == 1 && EVP_DigestUpdate(work, data, length) == 1
                    && EVP_DigestFinal_ex(work, digest, &n) == 1 && n == 32
                    && EVP_MD_CTX_copy_ex(work, outer) == 1 && EVP_DigestUpdate(work, digest, 32) == 1
                    && EVP_DigestFinal_ex(work, out, &n) == 1 && n == 32;
    OPENSSL_cleanse(digest, sizeof digest);
    return ok;
  }
};

ChunkMac::ChunkMac(const unsigned char* key32, bool useExtensions)
{
  // HMAC extends a short key with zeros to the 64-byte block, so the last 32 bytes keep the bare
  // pad value.
  unsigned char pad[64];
  std::memset(pad, 0x36, sizeof pad);
  for (int i = 0; i < 32; ++i)
    pad[i] ^= key32[i];
  m_ni = useExtensions && processorHasSha();
  if (m_ni) {
    std::memcpy(m_inner, kInitial, sizeof m_inner);
    blocksNi(m_inner, pad, 1);
    // Turns the inner pad into the outer one without reading the key again: (k ^ 0x36) ^ (0x36 ^
    // 0x5c) = k ^ 0x5c.
    for (unsigned char& b : pad)
      b ^= 0x36 ^ 0x5c;
    std::memcpy(m_outer, kInitial, sizeof m_outer);
    blocksNi(m_outer, pad, 1);
    m_ok = true;
  } else {
    m_library = std::make_unique<Library>();
    Library& l = *m_library;
    m_ok = l.inner && l.outer && l.work && EVP_DigestInit_ex(l.inner, EVP_sha256(), nullptr) == 1
           && EVP_DigestUpdate(l.inner, pad, sizeof pad) == 1;
    for (unsigned char& b : pad)
      b ^= 0x36 ^ 0x5c;
    m_ok = m_ok && EVP_DigestInit_ex(l.outer, EVP_sha256(), nullptr) == 1
           && EVP_DigestUpdate(l.outer, pad, sizeof pad) == 1;
  }
  // The key can be read back from the pad by one XOR.
  OPENSSL_cleanse(pad, sizeof pad);
}

ChunkMac::~ChunkMac()
{
  // These states are enough to compute tags without the key, so they are wiped as the key would
  // be.
  OPENSSL_cleanse(m_inner, sizeof m_inner);
  OPENSSL_cleanse(m_outer, sizeof m_outer);
}

bool ChunkMac::tag(const unsigned char* data, size_t length, unsigned char* out)
{
  if (!m_ok)
    return false;
  if (!m_ni)
    return m_library->tag(data, length, out);
  uint32_t state[8];
  std::memcpy(state, m_inner, sizeof state);
  // Whole blocks are hashed straight from the caller's data; just the remainder is copied. A
  // message of 100 bytes gives one full block and a tail of 36, padded to one block with a total
  // of 164 bytes.
  const size_t full = length / 64;
  blocksNi(state, data, full);
  unsigned char blocks[128];
  blocksNi(state, blocks, padTail(data + 64 * full, length % 64, 64 + length, blocks));
  // The outer hash over the 32-byte inner digest: one block.
  digestBytes(state, blocks);
  padTail(blocks, 32, 96, blocks);
  std::memcpy(state, m_outer, sizeof state);
  blocksNi(state, blocks, 1);
  digestBytes(state, out);
  OPENSSL_cleanse(blocks, sizeof blocks);
  OPENSSL_cleanse(state, sizeof state);
  return true;
}

bool ChunkMac::tag2(const unsigned char* data1, size_t length1, unsigned char* out1,
                    const unsigned char* data2, size_t length2, unsigned char* out2)
{
  if (!m_ok)
    return false;
  // Interleaving needs the same number of blocks on both sides. In the fallback the second tag is
  // not computed when the first fails.
  if (!m_ni || length1 != length2)
    return tag(data1, length1, out1) && tag(data2, length2, out2);
  uint32_t s1[8], s2[8];
  std::memcpy(s1, m_inner, sizeof s1);
  std::memcpy(s2, m_inner, sizeof s2);
  const size_t full = length1 / 64;
  blocksNi2(s1, data1, s2, data2, full);
  unsigned char b1[128], b2[128];
  // Equal lengths give equal tail block counts, so the second call's result is not needed.
  const size_t tail = padTail(data1 + 64 * full, length1 % 64, 64 + length1, b1);
  padTail(data2 + 64 * full, length2 % 64, 64 + length2, b2);
  blocksNi2(s1, b1, s2, b2, tail);
  // The tail blocks have been hashed, so their buffers are reused for the outer message.
  digestBytes(s1, b1);
  digestBytes(s2, b2);
  padTail(b1, 32, 96, b1);
  padTail(b2, 32, 96, b2);
  std::memcpy(s1, m_outer, sizeof s1);
  std::memcpy(s2, m_outer, sizeof s2);
  blocksNi2(s1, b1, s2, b2, 1);
  digestBytes(s1, out1);
  digestBytes(s2, out2);
  OPENSSL_cleanse(b1, sizeof b1);
  OPENSSL_cleanse(b2, sizeof b2);
  OPENSSL_cleanse(s1, sizeof s1);
  OPENSSL_cleanse(s2, sizeof s2);
  return true;
}

} // namespace edfseal
