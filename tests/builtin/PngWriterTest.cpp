// The contact sheet's PNG writer: checksums and a file that a PNG reader accepts.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tools/contactsheet/PngWriter.h"

namespace {

// 0xCBF43926 is the standard CRC-32 check value for "123456789", and an empty Adler-32 returns its
// starting value 1.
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
  const testsupport::TempFolder dir;
  for (const Case& c : cases) {
    std::vector<uint32_t> px(size_t(c.W) * c.H);
    // Multiplying the index by 2654435761 makes neighbouring pixels differ; the top byte is masked
    // off because the read-back value is masked the same way.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    const std::string path = dir / ("png_writer_" + std::to_string(c.W) + "x" + std::to_string(c.H) + ".png");
    ASSERT_TRUE(contactsheet::WritePng(path, px, c.W, c.H));
    // An independent PNG reader (SDL2_image) must give back the pixels written.
    SDL_Surface* read = IMG_Load(path.c_str());
    ASSERT_NE(read, nullptr) << c.W << "x" << c.H << ": " << IMG_GetError();
    // RGB888 puts red in bits 16–23, the same layout as px, whatever format the loader returned.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(read, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(read);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgb->w, c.W);
    ASSERT_EQ(rgb->h, c.H);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const uint32_t got =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch)[x] & 0xFFFFFF;
        ASSERT_EQ(got, px[size_t(y) * c.W + x]) << c.W << "x" << c.H << " pixel " << x << "," << y;
      }
    SDL_FreeSurface(rgb);
  }
}

}  // namespace
