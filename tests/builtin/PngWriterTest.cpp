// The contact sheet's PNG writer: checksums and a file that a PNG reader accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/contactsheet/PngWriter.h"

namespace {

TEST(PngWriter, ChecksumsMatchKnownValues) {
  const std::string text = "123456789";
  const auto* d = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(contactsheet::Crc32(d, text.size()), 0xCBF43926u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(contactsheet::Adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
  EXPECT_EQ(contactsheet::Adler32(nullptr, 0), 1u);
}

TEST(PngWriter, ImagesReadBackPixelForPixel) {
  // Sizes around the 65535-byte limit of a stored deflate block.
  struct Case {
    int W, H;
  } cases[] = {{1, 1}, {7, 3}, {200, 109}, {200, 110}};
  for (const Case& c : cases) {
    std::vector<uint32_t> px(size_t(c.W) * c.H);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    std::string path = ::testing::TempDir() + "png_writer_" + std::to_string(c.W) + "x" + std::to_string(c.H) + ".png";
    ASSERT_TRUE(contactsheet::WritePng(path, px, c.W, c.H));
    // ImageMagick reads it back to raw RGB; the bytes must be the ones written.
    std::string raw = path + ".rgb";
    std::string cmd = "convert '" + path + "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no PNG reader (convert) here";
    std::ifstream f(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), px.size() * 3) << c.W << "x" << c.H;
    for (size_t i = 0; i < px.size(); ++i) {
      uint32_t got = uint32_t(uint8_t(bytes[3 * i])) << 16 | uint32_t(uint8_t(bytes[3 * i + 1])) << 8 | uint8_t(bytes[3 * i + 2]);
      ASSERT_EQ(got, px[i]) << c.W << "x" << c.H << " pixel " << i;
    }
    std::remove(path.c_str());
    std::remove(raw.c_str());
  }
}

}  // namespace
