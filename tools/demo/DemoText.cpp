// Glyph rendering for the scene pictures.
#include "tools/demo/DemoText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

namespace demo {
namespace {

// The first installed font that draws Chinese text: fontconfig matches a family name with some
// font or other, so each candidate is checked for the glyphs themselves.
class FontHolder {
 public:
  // Each candidate family goes through fontconfig's substitution and defaults, and FcFontMatch
  // returns its best match. The match's file and face index are opened with FreeType, and the face
  // is kept only if it maps both a CJK character and 'A'. Faces that fail the test are released.
  // If FreeType cannot start, both pointers stay null, so HaveTextFont reports false and
  // RenderText returns empty masks.
  FontHolder() {
    if (FT_Init_FreeType(&lib_) != 0) { lib_ = nullptr; return; }
    const char* families[] = {"WenQuanYi Micro Hei", "AR PL UMing CN", "Noto Sans CJK SC",
                              "Droid Sans Fallback"};
    FcInit();
    for (const char* family : families) {
      FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family));
      FcConfigSubstitute(nullptr, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result;
      FcPattern* match = FcFontMatch(nullptr, pat, &result);
      FcPatternDestroy(pat);
      if (!match) continue;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FT_Face face = nullptr;
        if (FT_New_Face(lib_, reinterpret_cast<const char*>(file), index, &face) == 0) {
          if (FT_Get_Char_Index(face, U'胜') != 0 && FT_Get_Char_Index(face, U'A') != 0) {
            face_ = face;
          } else {
            FT_Done_Face(face);
          }
        }
      }
      // The file string belongs to the match pattern, so it must have been used before the pattern
      // is destroyed here.
      FcPatternDestroy(match);
      // The first face that passes ends the search, so later families are never opened.
      if (face_) break;
    }
    FcFini();
  }
  // The face is released before the library it was created from.
  ~FontHolder() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FT_Face Face() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// The function-local static runs the font search once, on first use, and keeps the face open until
// the program exits.
FontHolder& Font() {
  static FontHolder holder;
  return holder;
}

// The lead byte gives the count of continuation bytes: none below 0x80, one below 0xE0, two below
// 0xF0, otherwise three. Its payload bits are masked, then six bits are shifted in per
// continuation byte. For example, C3 A9 gives n = 1 and cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    ++i;
    for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (s[i] & 0x3F);
    out.push_back(cp);
  }
  return out;
}

}  // namespace

bool HaveTextFont() { return Font().Face() != nullptr; }

TextMask RenderText(const std::string& utf8, int pixelSize, int pad) {
  TextMask m;
  FT_Face face = Font().Face();
  if (!face) return m;
  // A width of 0 makes the width follow the height. The size is set on the one shared face, so
  // each call sets it again.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  const std::u32string text = DecodeUtf8(utf8);
  // First pass: the extent of the ink.
  struct Glyph { int x, y, w, h; std::vector<uint8_t> bits; };
  std::vector<Glyph> glyphs;
  int penX = 0;
  // The ascender is 26.6 fixed point, and >> 6 gives whole pixels. Each glyph's y is then measured
  // down from the top of the line.
  const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
  // These sentinels let the first inked glyph set all four bounds.
  int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
  for (char32_t ch : text) {
    // A character that fails to load is skipped without moving the pen.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    Glyph gl{penX + g->bitmap_left, ascent - g->bitmap_top, static_cast<int>(g->bitmap.width),
             static_cast<int>(g->bitmap.rows), {}};
    // The bitmap is copied row by row using the pitch, because the slot is overwritten by the next
    // FT_Load_Char.
    gl.bits.resize(static_cast<size_t>(gl.w) * gl.h);
    for (int r = 0; r < gl.h; ++r)
      for (int col = 0; col < gl.w; ++col)
        gl.bits[r * gl.w + col] = g->bitmap.buffer[r * g->bitmap.pitch + col];
    // Empty bitmaps, such as a space, leave the bounds alone but still advance the pen.
    if (gl.w > 0 && gl.h > 0) {
      minX = std::min(minX, gl.x); minY = std::min(minY, gl.y);
      maxX = std::max(maxX, gl.x + gl.w); maxY = std::max(maxY, gl.y + gl.h);
    }
    penX += static_cast<int>(g->advance.x >> 6);
    glyphs.push_back(std::move(gl));
  }
  // This holds only when no glyph had ink, for example with empty text or only spaces.
  if (maxX <= minX) return m;
  m.Pad = pad;
  // For example, ink from x = -1 to 40 with pad 3 gives W = 41 + 6 = 47.
  m.W = maxX - minX + 2 * pad;
  m.H = maxY - minY + 2 * pad;
  m.A.assign(static_cast<size_t>(m.W) * m.H, 0.f);
  for (const Glyph& gl : glyphs)
    for (int r = 0; r < gl.h; ++r)
      for (int col = 0; col < gl.w; ++col) {
        // Shifting by -minX + pad puts the leftmost ink at column pad and the topmost at row pad.
        int x = gl.x - minX + pad + col, y = gl.y - minY + pad + r;
        float& a = m.A[y * m.W + x];
        // Coverage is added and capped at 1, so overlapping glyphs never exceed full coverage.
        a = std::min(1.f, a + gl.bits[r * gl.w + col] / 255.f);
      }
  return m;
}

// The output is the same size as the input, so growth past the mask edges is cut off; a pad of at
// least radius keeps the whole outline. Each output pixel takes the maximum, over neighbours
// within radius + 1, of their coverage times a weight. That weight is 1 up to radius and falls
// linearly to 0 at radius + 1. For example, with radius 1.5, a neighbour at distance √5 ≈ 2.236 is
// weighted 2.5 − 2.236 ≈ 0.26.
TextMask Grow(const TextMask& m, double radius) {
  TextMask out = m;
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < m.H; ++y)
    for (int x = 0; x < m.W; ++x) {
      float best = 0.f;
      // The search stops early once full coverage is found, checked once per dy row.
      for (int dy = -r; dy <= r && best < 1.f; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          double d = std::sqrt(double(dx * dx + dy * dy));
          if (d > radius + 1) continue;
          float weight = static_cast<float>(std::clamp(radius + 1 - d, 0.0, 1.0));
          best = std::max(best, m.At(x + dx, y + dy) * weight);
        }
      out.A[y * m.W + x] = best;
    }
  return out;
}

// Pixels with zero coverage are skipped. The colour callback gets mask coordinates, while Plot
// gets canvas coordinates, opacity and coverage.
void PaintMask(paint::Canvas& c, const TextMask& m, int x, int y,
               const std::function<uint32_t(int, int)>& colour, int opacity) {
  for (int my = 0; my < m.H; ++my)
    for (int mx = 0; mx < m.W; ++mx) {
      float a = m.A[my * m.W + mx];
      if (a > 0.f) c.Plot(x + mx, y + my, colour(mx, my), opacity, a);
    }
}

// A fixed colour is wrapped as a callback that ignores the coordinates.
void PaintMask(paint::Canvas& c, const TextMask& m, int x, int y, uint32_t colour, int opacity) {
  PaintMask(c, m, x, y, [colour](int, int) { return colour; }, opacity);
}

}  // namespace demo
