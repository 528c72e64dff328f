#pragma once
// A minimal PNG writer: 8-bit RGB, no filtering, deflate "stored" blocks (no compression).
#include <cstdint>
#include <string>
#include <vector>

namespace contactsheet {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size);
// PNG file bytes for width x height pixels of 0x00RRGGBB, rows top to bottom.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int width, int height);
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace contactsheet
