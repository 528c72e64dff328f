// Loading a level: clearing the old one, the file step, and building the background, the start
// tanks and one terrain sprite per cell, with the loading screen.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/Main2.h"
#include "game/EnemyTank.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "platform/image/Dib.h"
#include "platform/text/Text.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

// The background picture name a level file gives, as a path below the program folder: "\" is a
// folder separator; an absolute name, a drive or stream colon, a ".." part, or a control
// character refuses the name (empty result), so a level file never opens a file elsewhere.
std::string BackgroundRelativePath(const std::string& name) {
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.front() == '/') return {};
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F || c == ':') return {};
    // C1 controls, U+0080 to U+009F, in UTF-8.
    if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F) return {};
  }
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (path.compare(from, to - from, "..") == 0 && to - from == 2) return {};
    from = to + 1;
  }
  return path;
}

// Reads the tile at tile.Path. A stream whose bytes hold no readable bitmap fails like a missing
// tile (with its beep) and leaves the record as it was. *why says why it failed.
bool LoadTileRecord(TTile& tile, std::string* why) {
  try {
    if (tile.LoadFromLibrary()) return true;
    *why = StgLastError();
    if (why->empty()) *why = "the tile's stream is empty";
  } catch (const image::BitmapError&) {
    uMyTile::Beep();
    *why = "the tile's stream holds no readable picture";
  }
  return false;
}

// The cells of one build that got no tile from an existing library, and why.
struct TileFailures {
  int64_t cells = 0;
  bool held = false;     // another program held the library at some cell
  bool damaged = false;  // some cell failed for another reason than a tile the library lacks
  std::string firstPath, firstWhy;

  void Add(const std::string& path, const std::string& why) {
    if (cells++ == 0) {
      firstPath = path;
      firstWhy = why;
    }
    if (why == kStgHeldElsewhere)
      held = true;
    else if (why != kStgNoSuchElement)
      damaged = true;
  }

  // The window's line and the reason for standard error. Another program's hold comes first:
  // it goes away by itself. A library that lacks tiles but reads well is not called damaged.
  std::pair<std::string, std::string> Told(const std::string& file, const std::string& name,
                                           int64_t tiled) const {
    const std::string count = std::to_string(cells) + " 个地图格没有图片";
    const std::string of = std::to_string(cells) + " of the level's " + std::to_string(tiled) +
                           " tiled cells get no tile (the first, " + firstPath + ": " + firstWhy +
                           ")";
    if (held)
      return {"图库文件 " + name + " 正被其它程序使用：" + count,
              "tile library " + file + " is open in another program; " + of};
    if (damaged)
      return {"图库文件 " + name + " 已损坏：" + count, "tile library " + file + " is damaged; " + of};
    return {"图库文件 " + name + " 缺少图片：" + count,
            "tile library " + file + " lacks tiles the level names; " + of};
  }
};

// The tile's bitmap as the item's picture, by way of its BMP image; a BMP variant the picture
// loader does not take goes in as plain pixels.
void SetTilePicture(dx::TPictureCollectionItem& item, const image::Dib& bitmap) {
  const std::vector<uint8_t> bmp = bitmap.Write();
  try {
    item.LoadFromBmpBytes(bmp.data(), bmp.size());
    return;
  } catch (const dx::DXError&) {
  }
  const std::vector<uint32_t> rgb = bitmap.ToRGB();
  item.LoadFromPixels(bitmap.Width(), bitmap.Height(), rgb.data());
}

}  // namespace

void TMainForm::ClearLevel() {
  SpriteEngine.ClearChildren();
  ClearLayers();
  Player1Tank = nullptr;
  Player2Tank = nullptr;
  BackgroundSprite = nullptr;
  while (DXImageList.Count() > 3) DXImageList.Delete(DXImageList.Count() - 1);
}

void TMainForm::LoadMap(const std::string& FileName) {
  ClearLevel();
  Host.SetCaption(FileName);
  DXWaveList.StopPlayback(DXWaveList.FindWave("背景音乐"));
  PlayWave("飞机声");
  // A missing file builds nothing and leaves the music off; a rejected one beeps as the reader
  // says and ends the tick with a silent abort. Either way the player is told why.
  LevelFileRead read;
  try {
    if (!ReadLevelFile(FileName, *this, [this] { Host.Beep(); }, &read)) {
      TellLevelFileProblem(FileName, read);
      return;
    }
  } catch (const ESilentAbort&) {
    TellLevelFileProblem(FileName, read);
    throw;
  }
  SpawnedCount = 0;
  BuildLevel();
  if (MusicOn) DXWaveList.StartPlayback(DXWaveList.FindWave("背景音乐"));
}

void TMainForm::TellLevelFileProblem(const std::string& mapFile, const LevelFileRead& read) {
  const std::string path = read.Found ? read.Path : mapFile;
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string file = "level file " + path, stays = "; the level stays empty";
  const std::string size = " (" + std::to_string(read.Size) + " bytes)";
  const std::string cutShort = "地图文件 " + name + " 不完整";
  if (!read.Found) {
    TellFileProblem("地图文件 " + name + " 不存在", file + " is missing" + stays);
  } else if (read.Status == LevelFileStatus::BadSignature) {
    const std::string why = " is not a level file: it does not begin with the level signature";
    TellFileProblem(name + " 不是地图文件", file + why + stays);
  } else if (read.Status == LevelFileStatus::TooShort) {
    const std::string why = " is cut short: it ends after the spawn cells";
    TellFileProblem(cutShort, file + why + size + stays);
  } else if (read.Status == LevelFileStatus::Truncated) {
    const std::string why = " is cut short: it ends inside the picture name or the cells it counts";
    TellFileProblem(cutShort, file + why + size + stays);
  }
}

void TMainForm::BuildLevel() {
  FileProblem.clear();
  SpriteEngine.ClearChildren();
  // No tick runs while the build presents its own frames; the loading frames do not wait for
  // the vertical blank. Both come back on every way out, an error included.
  DXTimer.SetEnabled(false);
  Host.SetWaitVBlank(false);
  struct Resume {
    TMainForm& form;
    ~Resume() {
      form.Host.SetWaitVBlank(true);
      form.DXTimer.SetEnabled(true);
    }
  } resume{*this};
  loadFrameShown_ = false;

  while (DXImageList.Count() > 3) DXImageList.Delete(DXImageList.Count() - 1);
  const TLayer* layers[3] = {Layer1.get(), Layer2.get(), Layer3.get()};
  int64_t cells = 0;
  for (const TLayer* l : layers) cells += l != nullptr ? l->Count() : 0;
  LoadTotal = int32_t(std::min<int64_t>(cells + 3, INT32_MAX));
  LoadDone = 0;
  TTile tile;
  // Without the library every cell beeps and shows no tile: say why.
  int64_t tiled = 0;
  for (const TLayer* l : layers)
    if (l != nullptr)
      for (const auto& cell : l->Cells) tiled += cell->TilePath.empty() ? 0 : 1;
  std::error_code error;
  const std::string library = std::filesystem::path(TileLibFile).filename().string();
  const bool libraryThere = tiled == 0 || std::filesystem::is_regular_file(TileLibFile, error);
  if (!libraryThere) {
    const std::string why = " is missing; the level's " + std::to_string(tiled) + " cells get no tiles";
    TellFileProblem("图库文件 " + library + " 不存在", "tile library " + TileLibFile + why);
  }
  TileFailures failures;

  // The level's own background, else the built-in one.
  dx::TPictureCollectionItem& backItem = DXImageList.Add();
  dx::TPictureCollectionItem* background = DXImageList.FindPicture("Back0");
  const std::string relative = BackgroundRelativePath(BackPictureName);
  const std::string file = relative.empty() ? std::string() : FindFileIgnoringCase(ExeDir + relative);
  if (!file.empty()) {
    try {
      backItem.LoadFromFile(file);
      backItem.Name = "Lowerest";
      background = &backItem;
    } catch (const dx::DXError&) {
      // Not a readable bitmap: the item stays empty and unnamed.
    }
  }
  BackgroundSprite = NewBackgroundSprite(background);
  LoadDone += 1;
  DrawLoadProgress();

  SpawnStartTanks();
  LoadDone += 1;
  DrawLoadProgress();
  LoadDone += 1;
  DrawLoadProgress();

  // One picture per distinct tile path, found without regard to ASCII case among the tile
  // pictures of this build only; every cell still reads its own pass bits and life.
  std::unordered_map<std::string, dx::TPictureCollectionItem*> pictures;
  const int zOrders[3] = {0, 3, 5};
  for (int l = 0; l < 3; ++l) {
    if (layers[l] == nullptr) continue;
    for (const auto& cell : layers[l]->Cells) {
      tile.Path = cell->TilePath;
      std::string why;
      if (!LoadTileRecord(tile, &why) && !cell->TilePath.empty() && libraryThere)
        failures.Add(cell->TilePath, why);
      auto [at, added] = pictures.try_emplace(text::AsciiUpper(cell->TilePath), nullptr);
      if (added) {
        dx::TPictureCollectionItem& item = DXImageList.Add();
        SetTilePicture(item, tile.Bitmap);
        item.Name = cell->TilePath;
        item.PatternWidth = item.PictureWidth();
        item.PatternHeight = item.PictureHeight();
        at->second = &item;
      }
      dx::TPictureCollectionItem& item = *at->second;
      item.Transparent = true;
      item.TransparentColor = dx::clBlack;
      LoadDone += 1;
      DrawLoadProgress();
      auto* terrain = new TTerrSprite(&SpriteEngine);
      terrain->SpriteImage = &item;
      terrain->BoxWidth = item.Width();
      terrain->BoxHeight = item.Height();
      terrain->PosX = double(cell->Col) * 32;
      terrain->PosY = double(cell->Row) * 32;
      terrain->SetZOrder(zOrders[l]);
      terrain->Attr = tile.Attributes;
      terrain->Life = tile.Life;
    }
  }

  if (failures.cells > 0) {
    const auto [line, reason] = failures.Told(TileLibFile, library, tiled);
    TellFileProblem(line, reason);
  }

  DXWaveList.StopPlayback(DXWaveList.FindWave("飞机声"));
  DXImageList.BuildColorTable();
  std::copy(std::begin(DXImageList.ColorTable), std::end(DXImageList.ColorTable), DXDraw.ColorTable);
  std::copy(std::begin(DXImageList.ColorTable), std::end(DXImageList.ColorTable),
            DXDraw.DefaultColorTable);
  DXDraw.ApplyPalette();
  // Reopening the display builds the drawing surfaces of the pictures added above.
  DXDraw.OpenDisplay();
  DXInput.OpenKeyboard();
  Scene = ScenePlaying;
}

dx::TBackgroundSprite* TMainForm::NewBackgroundSprite(dx::TPictureCollectionItem* picture) {
  auto* back = new dx::TBackgroundSprite(&SpriteEngine);
  back->SpriteImage = picture;
  back->ResizeMap(1, 1);
  back->PosX = 0;
  back->PosY = 0;
  back->SetZOrder(-1);
  back->Tiled = true;
  back->Shown = true;
  return back;
}

// One frame of the loading screen. A frame that would follow the last one within a display
// refresh is never seen, so it is neither drawn nor presented, except the last frame of the
// build, which always shows. Window events are pumped, not handled, while the build runs.
void TMainForm::DrawLoadProgress() {
  dx::Clock& clock = Host.GetClock();
  const bool last = LoadDone >= LoadTotal;
  if (!last && loadFrameShown_ && clock.NowMs() - loadFrameAt_ < Host.RefreshPeriodMs()) return;
  Host.PumpEvents();
  if (!DXDraw.ReadyToDraw()) return;
  DXDraw.FillSurface(0);
  SpriteEngine.FreeDead();
  dx::TDirectDrawSurface& surface = DXDraw.Surface();
  if (dx::TPictureCollectionItem* star = ImageList.FindPicture("Star"))
    star->DrawPattern(surface, 0, 0, 0);
  const int w = W(), h = H();
  const int64_t total = LoadTotal > 0 ? LoadTotal : 1;
  const int64_t done = LoadDone;
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Pen.Color = dx::clWhite;
  c.Pen.Width = 8;
  c.Brush.Style = dx::bsClear;
  c.Rectangle(100, h / 2 - 20, w - 84, h / 2 + 21);
  // The bar grows from the left and turns from blue to red.
  c.Brush.Style = dx::bsSolid;
  c.Brush.Color = dx::RGBColor(uint8_t(done * 255 / total), 0, uint8_t((total - done) * 255 / total));
  c.FillRect(dx::Rect(104, h / 2 - 16, int(105 + int64_t(w - 200) * done / total), h / 2 + 16));
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 9;
  c.Font.Color = LoadDone % 60 <= 30 ? dx::clYellow : dx::clWhite;
  c.TextOut(204, h / 2 - 6, "正在装入地图......" + std::to_string(LoadDone));
  DXDraw.ReleaseCanvas();
  DXDraw.PresentFrame();
  loadFrameShown_ = true;
  loadFrameAt_ = clock.NowMs();
}

void TMainForm::SpawnStartTanks() {
  TSavedTank* saved[2] = {&Saved1, &Saved2};
  for (int p = 1; p <= 2; ++p) {
    const bool deathsLeft = p == 1 ? Deaths1 <= Lives1 : Deaths2 <= Lives2;
    uint8_t& alive = p == 1 ? Player1Alive : Player2Alive;
    if (!deathsLeft && !alive) continue;
    TMyTank* t = PlacePlayerTank(p);
    if (LevelWon && alive) {
      const TSavedTank& s = *saved[p - 1];
      t->Score = s.Score;
      t->Speed = s.Speed;
      t->AllPass = s.AllPass;
      t->MaxShots = s.MaxShots;
      t->BulletSpeed = s.BulletSpeed;
      t->BulletPower = s.BulletPower;
      t->BulletSize = s.BulletSize;
      t->Spread = s.Spread;
      t->ReloadTicks = s.ReloadTicks;
      t->Life = AddClamped(s.Life, 200);
    }
    t->RankLevel = t->Score / 50000;
    alive = 1;
  }
  for (int i = 0; i < 3; ++i) {
    auto* e = new TEnemyTank(&SpriteEngine);
    e->Team = 10;
    e->PosX = double(EnemySpawns[size_t(i)].Col) * 32;
    e->PosY = double(EnemySpawns[size_t(i)].Row) * 32;
    e->SetZOrder(1);
    e->FrameCount = e->SpriteImage != nullptr ? e->SpriteImage->PatternTotal() : 0;
    e->FrameLoop = true;
    e->FrameSpeed = 0.015;
    SpawnedCount = AddClamped(SpawnedCount, 1);
  }
}
