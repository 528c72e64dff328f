#include "game/Main2.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "game/builtin/BuiltinArt.h"
#include "platform/text/Text.h"

namespace {

// The scene pictures: item name and file name.
struct ScenePicture {
  const char* item;
  const char* file;
};
constexpr ScenePicture kScenePictures[] = {
    {"Star", "背景1.BMP"}, {"Logo", "标题.BMP"}, {"胜利", "胜利.BMP"},
    {"失败", "失败.BMP"},   {"边框", "边框1.BMP"},
};

// Splits text into lines at CR LF, CR or LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

void AddPicture(dx::TDXImageList& list, const BuiltinPicture& p) {
  if (p.Width > 0 && p.Height > 0 && p.Pixels.size() == size_t(p.Width) * size_t(p.Height)) {
    dx::TPictureCollectionItem& item =
        list.AddFromPixels(p.Name, p.Width, p.Height, p.PatternWidth, p.PatternHeight,
                           p.Transparent, p.TransparentColor, p.Pixels);
    item.SystemMemory = p.SystemMemory;
    return;
  }
  // An item with its settings whose picture comes from a file later.
  dx::TPictureCollectionItem& item = list.Add();
  item.Name = p.Name;
  item.PatternWidth = p.PatternWidth;
  item.PatternHeight = p.PatternHeight;
  item.Transparent = p.Transparent;
  item.TransparentColor = dx::RGBToColor(p.TransparentColor);
  item.SystemMemory = p.SystemMemory;
}

}  // namespace

TMainForm* FormOf(const dx::TSprite* sprite) {
  if (sprite == nullptr) return nullptr;
  auto* engine = dynamic_cast<TGameSpriteEngine*>(sprite->OwnerEngine);
  if (engine == nullptr) engine = dynamic_cast<TGameSpriteEngine*>(const_cast<dx::TSprite*>(sprite));
  return engine != nullptr ? engine->Form : nullptr;
}

TMainForm::TMainForm(dx::Backend& backend, TMainFormOptions options)
    : Host(backend),
      DXDraw(backend),
      DXTimer(backend.GetClock()),
      DXInput(backend),
      ImageList(&DXDraw),
      DXImageList(&DXDraw),
      DXSound(backend.Audio()),
      DXWaveList(DXSound),
      SpriteEngine(&DXDraw, this),
      Application(backend, DXTimer),
      options_(std::move(options)) {
  if (options_.Random != nullptr) {
    rng_ = options_.Random;
  } else {
    ownRandom_ = std::make_unique<TLcgRandom>();
    rng_ = ownRandom_.get();
  }
  DXTimer.Interval = 33;
  DXTimer.ActiveOnly = true;
  DXTimer.OnTimer = [this](int) { RunTick(); };
  DXTimer.OnActivate = [this] { DXTimerActivate(); };
  DXTimer.OnDeactivate = [this] { DXTimerDeactivate(); };
  DXDraw.OnInitializing = [this] { DXDrawInitializing(); };
  DXDraw.OnInitialize = [this] { DXDrawInitialize(); };
  DXDraw.OnFinalize = [this] { DXDrawFinalize(); };
  DXInput.ActiveOnly = true;
  Application.Title = kAppTitle;
  Application.OnKeyDown = [this](int key, dx::TShiftState shift) { FormKeyDown(key, shift); };
  Application.OnMouseDown = [this](dx::TMouseButton b, dx::TShiftState s, int x, int y) {
    DXDrawMouseDown(b, s, x, y);
  };
  LoadBuiltinLists();
}

TMainForm::~TMainForm() {
  FormDestroy();
  // Sprites refer to pictures: free them before the lists go.
  SpriteEngine.ClearChildren();
}

void TMainForm::Report(const std::string& message) {
  if (options_.Report)
    options_.Report(message);
  else
    std::fprintf(stderr, "Ordrake: %s\n", message.c_str());
}

void TMainForm::TellFileProblem(const std::string& line, const std::string& reason) {
  Report(reason);
  FileProblem = line;
}

void TMainForm::LoadBuiltinLists() {
  for (const BuiltinPicture& p : MakeBuiltinPictures()) AddPicture(ImageList, p);
  for (const BuiltinPicture& p : MakeBuiltinLevelPictures()) AddPicture(DXImageList, p);
  for (const BuiltinSound& s : MakeBuiltinSounds()) {
    dx::TWaveCollectionItem& item = DXWaveList.AddFromBytes(s.Name, s.Wav);
    item.MaxPlayingCount = s.MaxPlayingCount;
    if (s.Looped) item.SetLooped(true);
  }
}

// ---- start-up ----

void TMainForm::FormCreate() {
  // The folder of levels, help text and music: the program's own unless the caller names one.
  ExeDir = options_.ProgramFolder.empty() ? ProgramFolder() : options_.ProgramFolder;
  if (!ExeDir.empty() && ExeDir.back() != '/') ExeDir += '/';
  // The help ticker's lines, when the help file is there.
  LoadHelpText();
  // The backend places the window over the whole display and hides the system cursor.
  // The ticker, sound, music and panel start switched on.
  TickerLine = 0;
  TickerOn = SoundOn = MusicOn = PanelOn = 1;
  // Rules of play and the counters of both players.
  SlideTolerance = 10;
  MaxLife = 2000;
  SnowOn = 1;
  GemLife = 900;
  GemChance = 0.005;
  PowerUpTime = 300;
  BaseEnemyCount = 20;
  StartLives = 5;
  Lives1 = Lives2 = StartLives;
  DeathTotal = Deaths1 = Deaths2 = 0;
  SpawnInterval = 90;
  TurnChance = 0.06;
  // The random generator, seeded once from the clock (and nowhere else).
  const uint32_t seed =
      options_.SeedClock
          ? options_.SeedClock()
          : uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count());
  rng_->Randomize(seed);
  // Level 1, its file, and that file as the caption.
  LevelNo = 1;
  MapFile = ExeDir + LevelFileName(LevelNo);
  Host.SetCaption(MapFile);
  // The display (an error here ends start-up: there is nothing to show on).
  DXDraw.OpenDisplay();
  // The three map layers, empty until a level is loaded.
  CreateLayers();
  // The snow drifts to the left.
  WindDir = 0;
  // The five scene pictures, from the current folder, else the program folder.
  LoadScenePictures();
  // The colour table (no effect in 16-bit output, kept for the palette path).
  ImageList.BuildColorTable();
  std::copy(std::begin(ImageList.ColorTable), std::end(ImageList.ColorTable), DXDraw.ColorTable);
  std::copy(std::begin(ImageList.ColorTable), std::end(ImageList.ColorTable),
            DXDraw.DefaultColorTable);
  DXDraw.ApplyPalette();
  // The looped music item, started at once.
  StartMusic();
  // The first help line starts at the middle of the screen.
  TickerX = W() / 2;
  // The title scene.
  SwitchScene(SceneTitle);
}

void TMainForm::LoadHelpText() {
  memo.clear();
  const std::string path = FindFileIgnoringCase(ExeDir + "操作帮助.TXT");
  if (path.empty()) return;  // no help text: no ticker
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    Report("cannot read the help text " + path);
    return;
  }
  const std::string gbk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  memo = SplitLines(text::GbkToUtf8(gbk));
}

void TMainForm::LoadScenePictures() {
  std::string current = options_.CurrentFolder.empty() ? "./" : options_.CurrentFolder;
  if (current.back() != '/') current += '/';
  for (const ScenePicture& sp : kScenePictures) {
    dx::TPictureCollectionItem* item = ImageList.FindPicture(sp.item);
    if (item == nullptr) {
      item = &ImageList.Add();
      item->Name = sp.item;
    }
    // The current folder first; the program folder when it lacks the picture.
    std::string path = FindFileIgnoringCase(current + sp.file);
    if (path.empty()) path = FindFileIgnoringCase(ExeDir + sp.file);
    if (path.empty()) {
      Report(std::string("scene picture ") + sp.file + " not found; it stays empty");
      continue;
    }
    try {
      item->LoadFromFile(path);
      item->Restore();
    } catch (const std::exception& e) {
      Report(std::string("scene picture ") + path + ": " + e.what() + "; it stays empty");
    }
  }
  // The backdrop keeps its pattern size whatever the size of the file's picture.
  if (dx::TPictureCollectionItem* star = ImageList.FindPicture("Star")) {
    star->PatternWidth = 1024;
    star->PatternHeight = 768;
  }
}

void TMainForm::StartMusic() {
  DXSound.CloseSoundDevice();
  dx::TWaveCollectionItem& music = DXWaveList.Add();
  const std::string path = FindFileIgnoringCase(ExeDir + "背景音乐.wav");
  if (path.empty()) {
    Report("music 背景音乐.wav not found; the game stays without music");
  } else {
    try {
      music.LoadWaveFile(path);
    } catch (const std::exception& e) {
      Report("music " + path + ": " + e.what() + "; the game stays without music");
    }
  }
  music.Name = "背景音乐";
  music.SetLooped(true);
  try {
    DXSound.OpenSoundDevice();
  } catch (const std::exception& e) {
    Report(std::string("no sound device (") + e.what() + "); the game stays silent");
  }
  PlayWave("背景音乐");
}

// ---- window events ----

void TMainForm::FormDestroy() { DXTimer.SetEnabled(false); }

void TMainForm::DXDrawInitializing() {}  // borderless window, cursor hidden: the backend's

void TMainForm::DXDrawInitialize() { DXTimer.SetEnabled(true); }

void TMainForm::DXDrawFinalize() { DXTimer.SetEnabled(false); }

void TMainForm::DXTimerActivate() { Host.SetCaption(MapFile); }

void TMainForm::DXTimerDeactivate() { Host.SetCaption(std::string(kAppTitle) + " [Pause]"); }

void TMainForm::FormKeyDown(int Key, dx::TShiftState) {
  switch (Key) {
    case dx::VK_F1:
      TickerOn = TickerOn ? 0 : 1;
      break;
    case dx::VK_F3:
      DXTimer.SetEnabled(!DXTimer.Enabled());
      break;
    case dx::VK_F8:
      WindDir = 1;
      break;
    case dx::VK_F9:
      WindDir = 0;
      break;
    case dx::VK_F10:
      PanelOn = PanelOn ? 0 : 1;
      break;
    case dx::VK_F11: {
      MusicOn = MusicOn ? 0 : 1;
      dx::TWaveCollectionItem& music = DXWaveList.FindWave("背景音乐");
      if (MusicOn)
        DXWaveList.StartPlayback(music);
      else
        DXWaveList.StopPlayback(music);
      break;
    }
    case dx::VK_F12:
      SoundOn = SoundOn ? 0 : 1;
      break;
    default:
      break;
  }
}

// ---- the tick ----

void TMainForm::RunTick() {
  try {
    DXTimerTimer(1);
  } catch (const ESilentAbort&) {
    // The rest of this tick is skipped; the next one runs normally.
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void TMainForm::DXTimerTimer(int) {
  if (!DXDraw.ReadyToDraw()) return;
  Tick += 1;
  DXInput.Poll();
  switch (Scene) {
    case SceneTitle: TickTitle(); break;
    case ScenePlaying: TickPlaying(); break;
    case SceneLevelEnd: TickLevelEnd(); break;
    case SceneDifficulty: TickDifficulty(); break;
    default: break;
  }
  if (PendingScene != 0) {
    SwitchScene(PendingScene);
    PendingScene = 0;
  }
  DrawStatusLine();
  DrawFileProblem();
  DrawTicker();
  if (Scene == ScenePlaying) DrawPlayerPanel();
  DrawCursor();
  DXDraw.PresentFrame();
  CheckLevelResult();
}

void TMainForm::DrawStatusLine() {
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  const std::string line = StatusLineText(*this);
  c.Font.Color = dx::clBlack;
  c.TextOut(4, 4, line);
  c.Font.Color = dx::clYellow;
  c.TextOut(3, 3, line);
  DXDraw.ReleaseCanvas();
}

void TMainForm::DarkenBehind(dx::TCanvas& c, int x, int y, const std::string& line) {
  const int tw = c.TextWidth(line), th = c.TextHeight(line);
  DXDraw.Surface().DarkenRect(dx::Rect(x - 8, y - 3, x + tw + 9, y + th + 3), 200);
}

// Centred below the players' panel, light red on a black shadow like the status line, on a dark
// band so that it reads over the moving playfield.
void TMainForm::DrawFileProblem() {
  if (FileProblem.empty()) return;
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  const int x = (W() - c.TextWidth(FileProblem)) / 2, y = 64;
  DarkenBehind(c, x, y, FileProblem);
  c.Font.Color = dx::clBlack;
  c.TextOut(x + 1, y + 1, FileProblem);
  c.Font.Color = dx::RGBColor(255, 96, 96);
  c.TextOut(x, y, FileProblem);
  DXDraw.ReleaseCanvas();
}

void TMainForm::DrawTicker() {
  if (!TickerOn || memo.empty()) return;
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  if (TickerLine < 0 || size_t(TickerLine) >= memo.size()) TickerLine = 0;
  const std::string& line = memo[size_t(TickerLine)];
  c.Font.Color = dx::clBlack;
  c.TextOut(TickerX, H() - 20, line);
  c.Font.Color = dx::clYellow;
  c.TextOut(TickerX - 1, H() - 21, line);
  TickerX -= 2;
  if (int64_t(c.TextWidth(line)) + TickerX <= 0) {
    TickerLine += 1;
    TickerX = W();
    if (size_t(TickerLine) >= memo.size()) TickerLine = 0;
  }
  DXDraw.ReleaseCanvas();
}

void TMainForm::DrawCursor() {
  if (dx::TPictureCollectionItem* cursor = ImageList.FindPicture("Cursor")) {
    const dx::TPoint p = Host.MousePos();
    cursor->DrawPattern(DXDraw.Surface(), p.X, p.Y, CursorFrame / 8);
  }
  CursorFrame = uint8_t((CursorFrame + 1) % 32);
}

// ---- services ----

void TMainForm::PlayWave(const std::string& Name) {
  if (!SoundOn) return;
  DXWaveList.StartPlayback(DXWaveList.FindWave(Name));
}

void TMainForm::Pause(uint32_t ms) { Host.GetClock().SleepMs(ms); }

void TMainForm::LeaveScene() {
  // The difficulty screen covers a scene without leaving it: a level in play under the screen is
  // left here, so that its sprites and tanks never outlive it.
  const uint8_t left = Scene == SceneDifficulty ? SavedScene : Scene;
  if (left == ScenePlaying) LeavePlaying();
}

void TMainForm::SwitchScene(uint8_t NewScene) {
  LeaveScene();
  for (int s = dx::InputButton1; s < dx::kInputStateCount; ++s) DXInput.States.Remove(s);
  Scene = NewScene;
  if (NewScene == ScenePlaying) EnterPlaying();
}
