#pragma once
// The main window: its components, start-up, the tick loop, scene switching and the services the
// other game units use (PlayWave, SwitchScene). All game state lives here, so a test builds one
// form on the headless backend and drives it tick by tick.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/GameState.h"
#include "game/RandomSource.h"
#include "platform/dx/Application.h"
#include "platform/dx/Backend.h"
#include "platform/dx/DXDraw.h"
#include "platform/dx/ImageList.h"
#include "platform/dx/Input.h"
#include "platform/dx/Sprite.h"
#include "platform/dx/Timer.h"
#include "platform/dx/WaveList.h"

class TMainForm;

// The sprite engine of the game: it knows its form, so that sprites reach the game state and the
// picture lists through their OwnerEngine.
class TGameSpriteEngine : public dx::TSpriteEngine {
 public:
  TGameSpriteEngine(dx::TDXDraw* display, TMainForm* form)
      : dx::TSpriteEngine(display), Form(form) {}
  TMainForm* const Form;
  // Clears the form's references to a sprite that is being freed.
  void SpriteFreed(dx::TSprite* sprite) override;
};

// The form of a sprite (nullptr for a sprite outside a game engine).
TMainForm* FormOf(const dx::TSprite* sprite);

struct TMainFormOptions {
  // The program folder with a trailing '/'; empty: the folder of the running program.
  std::string ProgramFolder;
  // The folder the scene pictures are read from first; empty: the current folder.
  std::string CurrentFolder;
  // The random source; nullptr: a TLcgRandom owned by the form.
  TRandomSource* Random = nullptr;
  // The clock reading that seeds the random generator; empty: the wall clock.
  std::function<uint32_t()> SeedClock;
  // Where start-up problems are reported (a missing picture, music or sound device); empty:
  // standard error.
  std::function<void(const std::string&)> Report;
};

class TMainForm : public TGameState {
 public:
  static constexpr const char* kAppTitle = "Marvolet";

  // Creates the components and loads the built-in pictures and sounds; FormCreate follows.
  TMainForm(dx::Backend& backend, TMainFormOptions options = {});
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Components.
  dx::Backend& Host;
  dx::TDXDraw DXDraw;
  dx::TDXTimer DXTimer;
  dx::TDXInput DXInput;
  dx::TDXImageList ImageList;    // the built-in pictures and the five scene pictures
  dx::TDXImageList DXImageList;  // the level pictures
  dx::TDXSound DXSound;
  dx::TDXWaveList DXWaveList;
  TGameSpriteEngine SpriteEngine;
  dx::TApplication Application;
  std::vector<std::string> memo;  // help ticker lines (UTF-8)

  // Form fields.
  uint8_t Scene = 0;
  uint8_t SavedScene = 0;
  uint8_t PendingScene = 0;
  int32_t Tick = 0;
  uint8_t CursorFrame = 0;
  std::string MapFile;

  // The one random source; every draw of the game goes through these two, in the game's order.
  double RandomReal() { return rng_->Random(); }
  int32_t RandomInt(int32_t range) { return rng_->Random(range); }
  TRandomSource& RandomSourceRef() { return *rng_; }

  // Event handlers.
  void FormCreate();
  void FormDestroy();
  void DXDrawInitializing();
  void DXDrawInitialize();
  void DXDrawFinalize();
  void DXTimerActivate();
  void DXTimerDeactivate();
  // One tick. May end with ESilentAbort; RunTick is the top level that catches it.
  void DXTimerTimer(int LagCount);
  void FormKeyDown(int Key, dx::TShiftState Shift);
  void DXDrawMouseDown(dx::TMouseButton Button, dx::TShiftState Shift, int X, int Y);

  // The tick as the message loop runs it: a silent abort ends this tick only, and any other
  // error is reported while the next tick runs normally.
  void RunTick();

  // Services for the other game units.
  void PlayWave(const std::string& Name);
  void SwitchScene(uint8_t NewScene);
  void LeaveScene();
  // Pauses the whole program (nothing is polled or drawn meanwhile).
  void Pause(uint32_t ms);

  // Scenes.
  void TickTitle();
  void TickLevelEnd();
  void TickPlaying();
  void TickDifficulty();
  void EnterPlaying();
  void LeavePlaying();
  void CheckLevelResult();
  void DrawPlayerPanel();

  // Marks dead every shell fired by the tank.
  void KillBulletsOf(const class TTank* tank);
  // Freezes every tank whose team differs from the given one.
  void FreezeOtherTeams(int32_t team);
  // One formation of n help planes for a side.
  void CallHelpPlanes(int32_t team, int32_t n);
  // A new tank for player 1 or 2 on the player spawn cell, blinking in, with the player's keys;
  // it becomes the player's tank.
  TMyTank* PlacePlayerTank(int player);
  // PlacePlayerTank, carrying the player's saved score; the player is alive again.
  TMyTank* ReEnterPlayer(int player);
  // A tank brought to 0 life by a shell: kills, deaths, explosions and the respawn.
  void DestroyTank(class TTank& tank, const class TBullet& shell);
  void PlayerDied(const class TTank& tank);
  void PlaceSpawned(class TTank& tank);
  void ReviveFallenPartner();
  // The players' tanks and the first three enemies of a level.
  void SpawnStartTanks();
  // One frame of the loading screen.
  void DrawLoadProgress();

  // Level loading.
  void LoadMap(const std::string& FileName);
  void ClearLevel();
  void BuildLevel();
  // A level's background sprite: the picture tiled over the play field from its top left
  // corner, below every other sprite, shown.
  dx::TBackgroundSprite* NewBackgroundSprite(dx::TPictureCollectionItem* picture);

  // A short line in the window naming a file that a level could not be built from and what is
  // wrong with it (UTF-8); empty when there is none. It stays until the next level is built.
  std::string FileProblem;

  // The drawing steps of the tick after the scene step.
  void DrawStatusLine();
  void DrawFileProblem();
  void DrawTicker();
  void DrawCursor();


  int W() const { return DXDraw.Width(); }
  int H() const { return DXDraw.Height(); }

 private:
  void LoadBuiltinLists();
  void LoadHelpText();
  void LoadScenePictures();
  void StartMusic();
  void Report(const std::string& message);
  // Darkens the band behind a line of text about to be written at (x, y) in the canvas's font,
  // so that it reads over anything moving under it.
  void DarkenBehind(dx::TCanvas& c, int x, int y, const std::string& line);
  // A bad file: the reason goes to the report, the line to the window.
  void TellFileProblem(const std::string& line, const std::string& reason);
  void TellLevelFileProblem(const std::string& mapFile, const LevelFileRead& read);

  // The loading screen's last presented frame in this build, on the backend's clock.
  bool loadFrameShown_ = false;
  uint32_t loadFrameAt_ = 0;

  TMainFormOptions options_;
  std::unique_ptr<TRandomSource> ownRandom_;
  TRandomSource* rng_ = nullptr;
};
