// contact_sheet [output.png] [scale]: draws every built-in picture, pattern by pattern, on one
// sheet for review. Transparent pixels show the sheet's ground; each picture is labelled.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/builtin/BuiltinArt.h"
#include "game/builtin/Paint.h"
#include "platform/text/Text.h"
#include "tools/contactsheet/PngWriter.h"

namespace {

// A 3 x 5 font for the labels; unknown characters draw as a box.
const char* Glyph3x5(char c) {
  // Each glyph is 15 characters read row by row, three per row and five rows, where '#' is an
  // inked dot; lookup is a linear scan, and only upper case letters appear, so Text upper-cases
  // first.
  static const struct { char C; const char* G; } font[] = {
      {'A', ".#.#.#####.##.#"},
      {'B', "##.#.###.#.###."},
      {'C', ".###..#..#...##"},
      {'D', "##.#.##.##.###."},
      {'E', "####..##.#..###"},
      {'F', "####..##.#..#.."},
      {'G', ".###..#.##.#.##"},
      {'H', "#.##.#####.##.#"},
      {'I', "###.#..#..#.###"},
      {'J', "..#..#..##.#.#."},
      {'K', "#.##.###.#.##.#"},
      {'L', "#..#..#..#..###"},
      {'M', "#.########.##.#"},
      {'N', "##.#.##.##.##.#"},
      {'O', ".#.#.##.##.#.#."},
      {'P', "##.#.###.#..#.."},
      {'Q', ".#.#.##.###..##"},
      {'R', "##.#.###.#.##.#"},
      {'S', ".###...#...###."},
      {'T', "###.#..#..#..#."},
      {'U', "#.##.##.##.####"},
      {'V', "#.##.##.##.#.#."},
      {'W', "#.##.########.#"},
      {'X', "#.##.#.#.#.##.#"},
      {'Y', "#.##.#.#..#..#."},
      {'Z', "###..#.#.#..###"},
      {'0', "####.##.##.####"},
      {'1', ".#.##..#..#.###"},
      {'2', "##...#.#.#..###"},
      {'3', "##...#.#...###."},
      {'4', "#.##.####..#..#"},
      {'5', "####..##...###."},
      {'6', ".###..####.####"},
      {'7', "###..#.#..#..#."},
      {'8', "####.#####.####"},
      {'9', "####.####..###."},
      {'!', ".#..#..#.....#."},
      {' ', "..............."},
      {'?', "##...#.#.....#."},
  };
  for (const auto& g : font)
    if (g.C == c) return g.G;
  return "####.##.##.####";
}

// Pixels are 0x00RRGGBB, starting as the ground colour; Set drops anything outside W x H, so
// labels and pictures near an edge are clipped.
struct Sheet {
  int W, H;
  std::vector<uint32_t> Px;
  Sheet(int w, int h, uint32_t bg) : W(w), H(h), Px(size_t(w) * h, bg) {}
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < W && y < H) Px[size_t(y) * W + x] = c;
  }
  void Text(int x, int y, const std::string& s, uint32_t c) {
    for (char ch : s) {
      char u = text::AsciiUpper(ch);
      // Each byte at or above 0x80 draws as '?', so a character made of several such bytes draws
      // as several marks.
      if (static_cast<unsigned char>(u) >= 0x80) u = '?';
      const char* g = Glyph3x5(u);
      for (int i = 0; i < 15 && g[i]; ++i)
        if (g[i] == '#') {
          // Each glyph dot becomes a 2 x 2 block, making a letter 6 x 10 pixels; for example dot i
          // = 7 (column 1, row 2) fills x+2..x+3, y+4..y+5, and the advance of 8 leaves a 2-pixel
          // gap.
          Set(x + i % 3 * 2, y + i / 3 * 2, c);
          Set(x + i % 3 * 2 + 1, y + i / 3 * 2, c);
          Set(x + i % 3 * 2, y + i / 3 * 2 + 1, c);
          Set(x + i % 3 * 2 + 1, y + i / 3 * 2 + 1, c);
        }
      x += 8;
    }
  }
};

// The ground under the pictures: a muted checker, so both dark and light art stand out.
uint32_t Ground(int x, int y) { return ((x / 8 + y / 8) % 2) ? 0x5A6248 : 0x4E5640; }

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : "/tmp/contact-sheet.png";
  // atoi gives 0 for text that is not a number, so "abc" or "0" becomes scale 1.
  int scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::vector<BuiltinPicture> pics = MakeBuiltinPictures();
  for (BuiltinPicture& p : MakeBuiltinLevelPictures()) pics.push_back(std::move(p));

  const int sheetW = 1600, margin = 8, gap = 6;
  // First pass: layout.
  struct Place { const BuiltinPicture* P; int X, Y; };
  std::vector<Place> places;
  int x = margin, y = margin, rowH = 0;
  // First pass: pictures go left to right and wrap to a new row when the next would cross the
  // right margin; a row is as tall as its tallest picture.
  for (const BuiltinPicture& p : pics) {
    // Pictures without pixels are not placed and not counted in the summary.
    if (p.Pixels.empty()) continue;
    // A zero pattern size means the whole picture is one pattern.
    int pw = p.PatternWidth ? p.PatternWidth : p.Width, ph = p.PatternHeight ? p.PatternHeight : p.Height;
    int n = (p.Width / pw) * (p.Height / ph);
    // With a 64 x 32 picture, 32 x 32 patterns, scale 2 and gap 6: n = 2, w = max(140, 8 per name
    // character), h = 64 + 16, leaving room for the label above.
    int w = std::max(n * (pw * scale + gap), int(p.Name.size()) * 8), h = ph * scale + 16;
    if (x + w > sheetW - margin) {
      x = margin;
      y += rowH + gap;
      rowH = 0;
    }
    places.push_back({&p, x, y});
    // Pictures are three gaps apart, so they stay distinct from the one gap between patterns.
    x += w + 3 * gap;
    rowH = std::max(rowH, h);
  }
  // The sheet's height is known only once the layout pass has ended.
  Sheet sheet(sheetW, y + rowH + margin, 0x2A2E24);
  for (const Place& pl : places) {
    const BuiltinPicture& p = *pl.P;
    sheet.Text(pl.X, pl.Y, p.Name, 0xF0F0F0);
    int pw = p.PatternWidth ? p.PatternWidth : p.Width, ph = p.PatternHeight ? p.PatternHeight : p.Height;
    int cols = p.Width / pw, n = cols * (p.Height / ph);
    for (int k = 0; k < n; ++k) {
      int ox = pl.X + k * (pw * scale + gap), oy = pl.Y + 14;
      // Pattern k is read from column k % cols and row k / cols of the picture's grid.
      int sx0 = (k % cols) * pw, sy0 = (k / cols) * ph;
      for (int py = 0; py < ph * scale; ++py)
        for (int px = 0; px < pw * scale; ++px) {
          // Nearest-neighbour scaling: each source pixel covers scale x scale sheet pixels.
          uint32_t c = p.Pixels[size_t(sy0 + py / scale) * p.Width + sx0 + px / scale];
          // Ground takes coordinates within the pattern, so the checker starts at each pattern's
          // corner.
          sheet.Set(ox + px, oy + py, (p.Transparent && c == p.TransparentColor) ? Ground(px, py) : c);
        }
    }
  }
  // On a failed write the tool reports the path and exits with status 1.
  if (!contactsheet::WritePng(out, sheet.Px, sheet.W, sheet.H)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %zu pictures, %d x %d\n", out.c_str(), places.size(), sheet.W, sheet.H);
  return 0;
}
