/*
 * Reads and writes the 512-byte file header. Parse checks the signature and the fixed fields
 * before it takes anything else from the bytes. Serialize writes the whole block again from the
 * fields.
 */
#include "platform/storage/Header.h"

#include <cstring>

namespace storage {
namespace {
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}

bool HasSignature(const uint8_t* bytes) { return std::memcmp(bytes, kSignature, 8) == 0; }

Header::Header() {
  for (uint32_t& d : difat) d = kFreeSect;
}

bool Header::Parse(const uint8_t* b) {
  if (!HasSignature(b)) return false;
  minorVersion = Le16(b + 24);
  majorVersion = Le16(b + 26);
  if (Le16(b + 28) != 0xFFFE) return false;
  sectorShift = Le16(b + 30);
  miniSectorShift = Le16(b + 32);
  // Only two pairings pass: version 3 with 512-byte sectors (1 << 9), or version 4 with 4096-byte
  // sectors (1 << 12).
  if (!((majorVersion == 3 && sectorShift == 9) || (majorVersion == 4 && sectorShift == 12)))
    return false;
  if (miniSectorShift != 6) return false;
  numDirSectors = Le32(b + 40);
  numFatSectors = Le32(b + 44);
  firstDirSector = Le32(b + 48);
  transactionSignature = Le32(b + 52);
  miniStreamCutoff = Le32(b + 56);
  if (miniStreamCutoff != kMiniStreamCutoff) return false;
  firstMiniFatSector = Le32(b + 60);
  numMiniFatSectors = Le32(b + 64);
  firstDifatSector = Le32(b + 68);
  numDifatSectors = Le32(b + 72);
  // The 109 entries fill the rest of the block: 76 + 4 * 109 = 512.
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) difat[i] = Le32(b + 76 + 4 * i);
  return true;
}

void Header::Serialize(uint8_t* b) const {
  // Clearing first leaves the bytes no field covers as zeros, such as offsets 8 to 23 and 34 to
  // 39.
  std::memset(b, 0, 512);
  std::memcpy(b, kSignature, 8);
  Put16(b + 24, minorVersion);
  Put16(b + 26, majorVersion);
  Put16(b + 28, 0xFFFE);
  Put16(b + 30, sectorShift);
  Put16(b + 32, miniSectorShift);
  Put32(b + 40, numDirSectors);
  Put32(b + 44, numFatSectors);
  Put32(b + 48, firstDirSector);
  Put32(b + 52, transactionSignature);
  Put32(b + 56, miniStreamCutoff);
  Put32(b + 60, firstMiniFatSector);
  Put32(b + 64, numMiniFatSectors);
  Put32(b + 68, firstDifatSector);
  Put32(b + 72, numDifatSectors);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) Put32(b + 76 + 4 * i, difat[i]);
}

}  // namespace storage
