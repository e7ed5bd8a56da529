#pragma once

// HMAC-SHA256 with one key for many messages. On processors with the SHA instructions the
// compression runs here, two messages interleaved where two are tagged at once (one
// message's rounds form a single dependency chain that leaves the unit half idle); elsewhere
// the cipher library's keyed digest states are copied for each message.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace edfseal {

class ChunkMac {
public:
  // useExtensions false: always the cipher library's path (for comparison).
  explicit ChunkMac(const unsigned char* key32, bool useExtensions = true);
  ~ChunkMac();
  ChunkMac(const ChunkMac&) = delete;
  ChunkMac& operator=(const ChunkMac&) = delete;

  bool ok() const { return m_ok; }
  bool usesExtensions() const { return m_ni; }
  // The 32-byte tag of one message.
  bool tag(const unsigned char* data, size_t length, unsigned char* out);
  // The tags of two messages; faster than two tag() calls when the lengths are equal.
  bool tag2(const unsigned char* data1, size_t length1, unsigned char* out1,
            const unsigned char* data2, size_t length2, unsigned char* out2);

private:
  struct Library;
  bool m_ok = false;
  bool m_ni = false;
  uint32_t m_inner[8]{}; // hash states after the key's inner and outer pad blocks
  uint32_t m_outer[8]{};
  std::unique_ptr<Library> m_library;
};

} // namespace edfseal
