/*
 * Draws text and rectangles on a surface. A font family is resolved to a file through fontconfig
 * and opened with SDL_ttf at 96 DPI; rendered lines and measured widths are cached by font, size,
 * colour and text. Every cache lives in one process-wide TextSystem, which frees surfaces and
 * fonts and shuts both libraries down at exit. Surfaces handed out by the text cache stay owned by
 * it.
 */
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/dx/Surface.h"

namespace dx {

namespace {

struct FontFile {
  std::string path;
  int index = 0;
};

// Every font and text cache of the process, released at exit (fonts closed, TTF and fontconfig
// shut down) so that nothing stays allocated behind the program's back.
struct TextSystem {
  // Family name to file, failed lookups included with an empty path.
  std::map<std::string, FontFile> resolved;
  // Keyed by file, face index and point size, so two families that resolve to the same file share
  // one font. A failed open is stored as null and is not retried.
  std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;
  std::unordered_map<std::string, SDL_Surface*> texts;
  std::unordered_map<std::string, int> widths;
  bool fcUsed = false;
  // Frees every rendered surface, so any pointer obtained earlier from RenderText is invalid
  // afterwards.
  void ClearTexts() {
    for (auto& [k, s] : texts)
      if (s) SDL_FreeSurface(s);
    texts.clear();
  }
  ~TextSystem() {
    ClearTexts();
    for (auto& [k, f] : fonts)
      if (f) TTF_CloseFont(f);
    fonts.clear();
    // Each library is shut down only when it was set up, since text may never have been drawn.
    if (TTF_WasInit()) TTF_Quit();
    if (fcUsed) FcFini();
  }
};

// A function-local static: the caches are built on first use and destroyed at program exit.
TextSystem& Sys() {
  static TextSystem sys;
  return sys;
}

bool SameFamily(FcPattern* match, const std::string& family) {
  FcChar8* name = nullptr;
  // A match can list several family names; any one equal to the request, ignoring case, counts.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
  }
  return false;
}

// The file fontconfig matches for a family; with exact set, only when the match is that family.
bool MatchFamily(const std::string& family, bool exact, FontFile& out) {
  if (!FcInit()) return false;
  Sys().fcUsed = true;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Substitution fills in the pattern before matching. FcFontMatch returns its closest font even
  // for an unknown family, which is why exact mode checks the family name.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  bool ok = false;
  if (match) {
    FcChar8* file = nullptr;
    if ((!exact || SameFamily(match, family)) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      out.path = reinterpret_cast<const char*>(file);
      int index = 0;
      // When no face index is given, 0 stays, the file's first face.
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return ok;
}

// The requested family when installed, else a Song-style CJK font, else whatever fontconfig has.
FontFile ResolveFont(const std::string& family) {
  auto& cache = Sys().resolved;
  auto it = cache.find(family);
  // Every outcome is cached, so a family that resolves to nothing is not looked up again.
  if (it != cache.end()) return it->second;
  FontFile f;
  const char* song[] = {"SimSun", "宋体", "NSimSun", "AR PL UMing CN", "AR PL UMing TW",
                        "AR PL UMing HK", "WenQuanYi Micro Hei"};
  bool found = MatchFamily(family, true, f);
  // When the family is not installed, the Song-style families are tried in listed order, so a
  // missing Latin family also gets the first CJK font found. Last comes fontconfig's closest
  // match, whatever its name.
  if (!found && (family == "宋体" || family == "SimSun" || family == "新宋体")) {
    for (const char* s : song) {
      if (MatchFamily(s, true, f)) { found = true; break; }
    }
  }
  if (!found) {
    for (const char* s : song) {
      if (MatchFamily(s, true, f)) { found = true; break; }
    }
  }
  if (!found) MatchFamily(family, false, f);
  cache[family] = f;
  return f;
}

bool EnsureTtf() {
  // Initialised once; when TTF_Init fails, every later call keeps returning false.
  static bool ok = TTF_WasInit() || TTF_Init() == 0;
  return ok;
}

// Open fonts by file, face and point size (96 DPI).
TTF_Font* GetFont(const std::string& family, int size) {
  auto& fonts = Sys().fonts;
  if (!EnsureTtf()) return nullptr;
  const FontFile f = ResolveFont(family);
  if (f.path.empty()) return nullptr;
  // A zero or negative size opens at 1 point.
  if (size <= 0) size = 1;
  auto key = std::make_tuple(f.path, f.index, size);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  TTF_Font* font = TTF_OpenFontIndexDPI(f.path.c_str(), size, f.index, 96, 96);
  fonts[key] = font;
  return font;
}

SDL_Surface* RenderText(TTF_Font* font, const std::string& family, int size, TColor color,
                        const std::string& text) {
  // Rendered texts, so that a line drawn every tick is rendered once.
  TextSystem& sys = Sys();
  std::string key = family;
  // The \x01 separators keep the parts apart: family "A" at size 12 and family "A1" at size 2 give
  // different keys.
  key += '\x01';
  key += std::to_string(size);
  key += '\x01';
  key += std::to_string(color);
  key += '\x01';
  key += text;
  auto it = sys.texts.find(key);
  if (it != sys.texts.end()) return it->second;
  // At 512 entries the whole cache is emptied rather than one entry evicted, so the lines of the
  // next frames are rendered once again.
  if (sys.texts.size() >= 512) sys.ClearTexts();
  // TColor is $00BBGGRR: 0x0000FF gives red 255, green 0, blue 0, always fully opaque.
  const SDL_Color c{uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF),
                    uint8_t((color >> 16) & 0xFF), 255};
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), c);
  // Blended text carries per-pixel alpha; this blend mode makes the blit composite it onto the
  // target.
  if (s) SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
  sys.texts[key] = s;
  return s;
}

}  // namespace

std::string FindFontFile(const std::string& family) { return ResolveFont(family).path; }

void TCanvas::TextOut(int X, int Y, const std::string& utf8) {
  if (!surface_ || !surface_->Handle() || utf8.empty()) return;
  TTF_Font* font = GetFont(Font.Name, Font.Size);
  if (!font) return;
  // A solid brush first paints the text's box, at the size SDL_ttf measures for the string.
  if (Brush.Style == bsSolid) {
    int w = 0, h = 0;
    TTF_SizeUTF8(font, utf8.c_str(), &w, &h);
    surface_->FillRect(Bounds(X, Y, w, h), Brush.Color);
  }
  SDL_Surface* s = RenderText(font, Font.Name, Font.Size, Font.Color, utf8);
  if (!s) return;
  SDL_Rect dst{X, Y, s->w, s->h};
  SDL_BlitSurface(s, nullptr, surface_->Handle(), &dst);
}

int TCanvas::TextWidth(const std::string& utf8) {
  TTF_Font* font = GetFont(Font.Name, Font.Size);
  if (!font || utf8.empty()) return 0;
  // The ticker asks for the width of its line every tick: measured once.
  auto& widths = Sys().widths;
  // Colour is left out of the key because it does not change the width.
  std::string key = Font.Name + '\x01' + std::to_string(Font.Size) + '\x01' + utf8;
  auto it = widths.find(key);
  if (it != widths.end()) return it->second;
  if (widths.size() >= 4096) widths.clear();
  int w = 0, h = 0;
  TTF_SizeUTF8(font, utf8.c_str(), &w, &h);
  widths.emplace(std::move(key), w);
  return w;
}

int TCanvas::TextHeight(const std::string& utf8) {
  (void)utf8;
  TTF_Font* font = GetFont(Font.Name, Font.Size);
  return font ? TTF_FontHeight(font) : 0;
}

void TCanvas::FillRect(const TRect& r) {
  if (surface_) surface_->FillRect(r, Brush.Color);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!surface_ || x2 <= x1 || y2 <= y1) return;
  // The brush fills only the inside, one pixel in from each edge; the pen draws over the border.
  if (Brush.Style == bsSolid) surface_->FillRect(Rect(x1 + 1, y1 + 1, x2 - 1, y2 - 1), Brush.Color);
  const int w = std::max(Pen.Width, 1);
  const int off = w / 2;
  // The pen is centred on the edge pixels x1, x2 - 1, y1, y2 - 1.
  const int ol = x1 - off, ot = y1 - off, or_ = x2 - 1 - off + w, ob = y2 - 1 - off + w;
  surface_->FillRect(Rect(ol, ot, or_, ot + w), Pen.Color);            // top
  surface_->FillRect(Rect(ol, ob - w, or_, ob), Pen.Color);            // bottom
  surface_->FillRect(Rect(ol, ot, ol + w, ob), Pen.Color);             // left
  surface_->FillRect(Rect(or_ - w, ot, or_, ob), Pen.Color);           // right
}

}  // namespace dx
