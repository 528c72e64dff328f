/*
 * Holds the pixel operations shared by the built-in picture drawers. All of them work on a
 * row-major Argb buffer whose top byte is alpha. They cover exact quarter turns, hardening alpha,
 * one-pixel outlines and filling enclosed holes. A 5 x 7 table font draws text as filled squares.
 * MakeStrip joins same-sized patterns side by side into one picture after flattening each one onto
 * the key colour.
 */
#include "game/builtin/ArtCommon.h"

#include <cstring>

namespace builtin_art {

// The size is swapped; source (x, y) lands at column H-1-y, row x. In a 2-wide, 3-high pattern,
// (0,0) goes to (2,0).
Sprite RotateCW(const Sprite& s) {
  Sprite r(s.H, s.W);
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) r.Px[size_t(x) * r.W + (s.H - 1 - y)] = s.Px[size_t(y) * s.W + x];
  return r;
}
// Source (x, y) lands at column y, row W-1-x.
Sprite RotateCCW(const Sprite& s) {
  Sprite r(s.H, s.W);
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) r.Px[size_t(s.W - 1 - x) * r.W + y] = s.Px[size_t(y) * s.W + x];
  return r;
}
Sprite Rotate180(const Sprite& s) {
  Sprite r(s.W, s.H);
  // In a row-major buffer, reversing the pixel order is the same as a half turn.
  for (size_t i = 0; i < s.Px.size(); ++i) r.Px[s.Px.size() - 1 - i] = s.Px[i];
  return r;
}

void Harden(Sprite& s, int threshold) {
  // Pixels below the threshold are zeroed entirely, colour included.
  for (uint32_t& p : s.Px) p = int(p >> 24) >= threshold ? (p | 0xFF000000u) : 0;
}

void Outline(Sprite& s, uint32_t color) {
  Harden(s);
  // Writing to a copy means that outline pixels added in this pass do not count as opaque for
  // their neighbours, so the outline stays one pixel wide.
  std::vector<uint32_t> out = s.Px;
  for (int y = 0; y < s.H; ++y)
    for (int x = 0; x < s.W; ++x) {
      // Opaque is false outside the bounds, so edge pixels need no special case.
      if (s.Opaque(x, y)) continue;
      if (s.Opaque(x - 1, y) || s.Opaque(x + 1, y) || s.Opaque(x, y - 1) || s.Opaque(x, y + 1))
        out[size_t(y) * s.W + x] = 0xFF000000u | (color & 0xFFFFFF);
    }
  s.Px.swap(out);
}

void FillHoles(Sprite& s, uint32_t color) {
  // Marks every non-opaque pixel reachable from the border, using an explicit stack instead of
  // recursion.
  std::vector<char> outside(s.Px.size(), 0);
  std::vector<int> stack;
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= s.W || y >= s.H) return;
    size_t i = size_t(y) * s.W + x;
    if (outside[i] || s.Opaque(x, y)) return;
    outside[i] = 1;
    stack.push_back(int(i));
  };
  // Seeds from all four borders.
  for (int x = 0; x < s.W; ++x) push(x, 0), push(x, s.H - 1);
  for (int y = 0; y < s.H; ++y) push(0, y), push(s.W - 1, y);
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    // Turns the stored index back into x and y.
    int x = i % s.W, y = i / s.W;
    push(x + 1, y);
    push(x - 1, y);
    push(x, y + 1);
    push(x, y - 1);
  }
  // Only pixels not reached from the border and below half alpha are painted; opaque pixels keep
  // their colour.
  for (size_t i = 0; i < s.Px.size(); ++i)
    if (!outside[i] && (s.Px[i] >> 24) < 128) s.Px[i] = 0xFF000000u | (color & 0xFFFFFF);
}

namespace {
struct Glyph {
  char C;
  const char* Rows[7];
};
// 5 x 7 glyphs; '#' is a lit pixel.
const Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
};
// A linear search that gives nullptr for a character not in the table.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kFont)
    if (g.C == c) return &g;
  return nullptr;
}
}  // namespace

int TextWidth(const std::string& text, int scale) {
  // Each character is 5 pixels plus a 1-pixel gap; the last gap is dropped. "12" at scale 2 gives
  // 24 - 2 = 22.
  return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

void DrawText(paint::Canvas& c, int x, int y, const std::string& text, uint32_t rgb, int scale) {
  for (char ch : text) {
    if (const Glyph* g = FindGlyph(ch))
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 5; ++k)
          if (g->Rows[r][k] == '#') c.FillRect(x + k * scale, y + r * scale, scale, scale, rgb);
    // The pen advances even for an unknown glyph, which leaves the gap.
    x += 6 * scale;
  }
}

BuiltinPicture MakeStrip(const std::string& name, const std::vector<Sprite>& patterns, uint32_t key,
                         bool wholePicture) {
  BuiltinPicture p;
  p.Name = name;
  p.TransparentColor = key;
  p.Transparent = true;
  p.PatternCount = int(patterns.size());
  // With no patterns, the picture keeps its default size and has no pixels.
  if (patterns.empty()) return p;
  // Every pattern is taken to have the first pattern's size.
  int pw = patterns[0].W, ph = patterns[0].H;
  p.Width = pw * int(patterns.size());
  p.Height = ph;
  p.PatternWidth = wholePicture ? 0 : pw;
  p.PatternHeight = wholePicture ? 0 : ph;
  p.Pixels.assign(size_t(p.Width) * p.Height, 0);
  for (size_t i = 0; i < patterns.size(); ++i) {
    // Flattens a copy, leaving the caller's pattern unchanged.
    std::vector<uint32_t> flat = patterns[i].Px;
    paint::Flatten(flat, key);
    // Pattern i fills columns i x pw onward, one row at a time, at 4 bytes per pixel.
    for (int y = 0; y < ph; ++y)
      std::memcpy(&p.Pixels[size_t(y) * p.Width + i * pw], &flat[size_t(y) * pw], size_t(pw) * 4);
  }
  return p;
}

}  // namespace builtin_art
