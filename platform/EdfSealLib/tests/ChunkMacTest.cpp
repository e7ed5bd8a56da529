/*
 * Compares the tags of ChunkMac, single and in pairs, with those OpenSSL's HMAC gives for the same
 * key and data, over many message lengths.
 */
#include "ChunkMac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> reference(const unsigned char* key, const std::vector<unsigned char>& data,
                                     size_t length)
{
  std::vector<unsigned char> tag(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key, 32, data.data(), length, tag.data(), &n);
  return tag;
}

// Every length class of the padding (a tail of 0..63 bytes, one or two closing blocks) and
// the chunk lengths, through the processor's instructions and the cipher library alike, one
// message and two at once, equal and unequal lengths.
TEST(ChunkMac, TagsEqualTheCipherLibrarysHmac)
{
  // The fixed seed gives the same key and data on each run, so a failure can be repeated.
  std::mt19937 random(5);
  unsigned char key[32];
  for (unsigned char& k : key)
    k = static_cast<unsigned char>(random());
  // 64 bytes more than the longest message, 65536 + 13, so `data` always covers the length asked
  // for.
  std::vector<unsigned char> a(65536 + 13 + 64), b(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<unsigned char>(random());
    b[i] = static_cast<unsigned char>(random());
  }
  std::vector<size_t> lengths = {65536 + 13, 65535 + 13, 13 + 16, 1000, 0};
  // 81 lengths in a row cover each remainder modulo 64. SHA-256 padding needs at least 9 bytes, so
  // a tail of 55 still closes in one block and 56 needs two.
  for (size_t n = 50; n <= 130; ++n)
    lengths.push_back(n);

  for (const bool extensions : {true, false}) {
    edfseal::ChunkMac mac(key, extensions);
    ASSERT_TRUE(mac.ok());
    // A processor without the instructions is reported but does not fail the test.
    if (extensions && !mac.usesExtensions())
      std::printf("this processor has no SHA instructions: the cipher library's path twice\n");
    for (size_t n : lengths) {
      SCOPED_TRACE(std::to_string(n) + (extensions ? " with extensions" : " library"));
      const std::vector<unsigned char> wantA = reference(key, a, n);
      const std::vector<unsigned char> wantB = reference(key, b, n);
      unsigned char one[32], two[32];
      ASSERT_TRUE(mac.tag(a.data(), n, one));
      EXPECT_EQ(std::memcmp(one, wantA.data(), 32), 0);
      ASSERT_TRUE(mac.tag2(a.data(), n, one, b.data(), n, two));
      EXPECT_EQ(std::memcmp(one, wantA.data(), 32), 0);
      EXPECT_EQ(std::memcmp(two, wantB.data(), 32), 0);
      // Unequal lengths, such as 130 and 65, make one message of the pair end before the other.
      const size_t other = n / 2;
      ASSERT_TRUE(mac.tag2(b.data(), n, one, a.data(), other, two));
      EXPECT_EQ(std::memcmp(one, wantB.data(), 32), 0);
      EXPECT_EQ(std::memcmp(two, reference(key, a, other).data(), 32), 0);
    }
  }
}

} // namespace
