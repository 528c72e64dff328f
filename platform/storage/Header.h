#pragma once
// The file header: format version, sector sizes, where the allocation tables and the
// directory start, and the first 109 allocation-table sector locations.
#include <cstdint>

namespace storage {

inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr uint32_t kHeaderDifatCount = 109;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniStreamCutoff = 4096;

struct Header {
  uint16_t minorVersion = 0x003E;
  uint16_t majorVersion = 3;
  uint16_t sectorShift = 9;
  uint16_t miniSectorShift = 6;
  uint32_t numDirSectors = 0;  // version 4 only
  uint32_t numFatSectors = 0;
  uint32_t firstDirSector = kEndOfChain;
  uint32_t transactionSignature = 0;
  uint32_t miniStreamCutoff = kMiniStreamCutoff;
  uint32_t firstMiniFatSector = kEndOfChain;
  uint32_t numMiniFatSectors = 0;
  uint32_t firstDifatSector = kEndOfChain;
  uint32_t numDifatSectors = 0;
  uint32_t difat[kHeaderDifatCount];

  Header();
  uint32_t SectorSize() const { return 1u << sectorShift; }
  // Checks the signature and the fixed fields; false for anything that is not a compound file
  // this reader understands.
  bool Parse(const uint8_t* bytes);  // 512 bytes
  void Serialize(uint8_t* bytes) const;  // 512 bytes
};

// Whether 8 bytes are the compound-file signature that every such file begins with.
bool HasSignature(const uint8_t* bytes);

// Little-endian field access.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }
inline void Put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = v >> 24;
}
inline void Put64(uint8_t* p, uint64_t v) { Put32(p, static_cast<uint32_t>(v)); Put32(p + 4, v >> 32); }

}  // namespace storage
