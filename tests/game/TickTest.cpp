// The tick loop: the timer's rule, the order of the tick's steps, scene switching with its input
// rule, the silent abort, the caption while inactive, F3's pause, the status line and the ticker.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "tests/support/ShadowedText.h"
#include "tests/game/FormFixture.h"
#include "tests/game/LevelBytes.h"

namespace {

using Timer = FormFixture;

// The rows run in order against one form and one clock, so each advance adds to the time left over
// from the rows before it. 32 ms then 1 ms makes the first tick. A 5000 ms stall yields a single
// tick, and 0 ms more then yields none.
TEST_F(Timer, TicksAtMostOncePer33Milliseconds) {
  TMainForm& f = Start();
  const struct {
    const char* what;
    uint32_t advance;
    bool active;
    bool ticks;
  } steps[] = {
      {"32 ms", 32, true, false},         {"33 ms in all", 1, true, true},
      {"at once again", 0, true, false},  {"after a stall of 5 s", 5000, true, true},
      {"no catching up", 0, true, false}, {"33 ms while inactive", 33, false, false},
      {"active again", 0, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Taken per row, so each row checks only whether its own Idle call added one tick.
    const int before = f.Tick;
    // Activity is set before the clock moves, so in the inactive row all 33 ms pass while
    // inactive. The next row reactivates with no time added and ticks at once, so time spent
    // inactive still counts toward the next tick.
    f.DXTimer.SetActive(s.active);
    backend_.clock.Advance(s.advance);
    EXPECT_EQ(f.DXTimer.Idle(), s.ticks);
    EXPECT_EQ(f.Tick, before + (s.ticks ? 1 : 0));
  }
}

TEST_F(Timer, CaptionShowsPauseWhileInactiveAndF3StopsTheTicks) {
  TMainForm& f = Start();
  f.DXTimer.SetActive(false);
  // While inactive the caption is a fixed text; once active again it is the map file's name.
  EXPECT_EQ(backend_.Caption(), "Marvolet [Pause]");
  f.DXTimer.SetActive(true);
  EXPECT_EQ(backend_.Caption(), f.MapFile);
  // The F3 pause holds across steps that would otherwise tick, including one given 1000.
  f.FormKeyDown(dx::VK_F3, 0);
  EXPECT_FALSE(Step());
  EXPECT_FALSE(Step(1000));
  // Switching away and back does not end the pause.
  f.DXTimer.SetActive(false);
  f.DXTimer.SetActive(true);
  EXPECT_FALSE(Step());
  // A second F3 ends the pause, and the next step ticks again.
  f.FormKeyDown(dx::VK_F3, 0);
  EXPECT_TRUE(Step());
}

using TickOrder = FormFixture;

TEST_F(TickOrder, ADisplayNotReadyMeansNoTickAtAll) {
  TMainForm& f = Start();
  backend_.PressKey(dx::VK_SPACE);
  // With the display finalized, the tick's first check fails and every later step is skipped.
  // Space is held, yet input is not polled, nothing is presented, the tick count stays 0 and the
  // title scene stays.
  f.DXDraw.Finalize();
  f.RunTick();
  EXPECT_EQ(f.Tick, 0);
  EXPECT_EQ(backend_.presents, 0);
  EXPECT_FALSE(f.DXInput.States.Contains(dx::InputButton1));  // not polled
  EXPECT_EQ(f.Scene, SceneTitle);
}

TEST_F(TickOrder, PendingSwitchComesBeforeTheDrawingAndTheCursorIsOnTop) {
  TMainForm& f = Start();
  // The pending scene is applied at the start of the tick and cleared to 0. The frame is then
  // drawn and presented once in the new scene.
  f.PendingScene = SceneLevelEnd;
  // The cursor sits over text the status line draws, so the check below passes only if the cursor
  // is drawn after the status line.
  backend_.mouse = {2, 2};  // the cursor over the status line's text
  f.RunTick();
  EXPECT_EQ(f.Scene, SceneLevelEnd);
  EXPECT_EQ(f.PendingScene, 0);
  EXPECT_EQ(backend_.presents, 1);
  EXPECT_EQ(f.CursorFrame, 1);
  // The frame's pixel under the cursor's first opaque pixel is the cursor's colour.
  dx::TPictureCollectionItem* cursor = f.ImageList.FindPicture("Cursor");
  ASSERT_NE(cursor, nullptr);
  bool checked = false;
  // A cursor pixel of 0 is skipped as see-through. The first other one is compared with the frame
  // pixel at the mouse position plus its offset, after the same 5-6-5 round trip the surface
  // stores colours in.
  for (int y = 0; y < 16 && !checked; ++y)
    for (int x = 0; x < 16 && !checked; ++x) {
      const uint32_t c = cursor->PicturePixel(x, y);
      if (c == 0) continue;
      EXPECT_EQ(f.DXDraw.Surface().PixelRGB(2 + x, 2 + y),
                dx::RGB565ToRGB(dx::ColorTo565(dx::RGBToColor(c))));
      checked = true;
    }
  // Guards against a cursor with no opaque pixel, which would leave the loop checking nothing.
  EXPECT_TRUE(checked);
}

TEST_F(TickOrder, CursorShowsEachPatternForEightTicks) {
  TMainForm& f = Start();
  for (int t = 0; t < 70; ++t) {
    // CursorFrame is read before each tick, so it reads t modulo 32: it wraps to 0 at t = 32 and t
    // = 64.
    EXPECT_EQ(f.CursorFrame, t % 32) << t;
    f.RunTick();
  }
}

using SceneSwitch = FormFixture;

TEST_F(SceneSwitch, RemovesEveryStateButPlayerOnesDirections) {
  TMainForm& f = Start();
  const int held[] = {dx::VK_UP, dx::VK_LEFT, dx::VK_SPACE, 'W', 'Z', 'A', 'S', dx::VK_SHIFT,
                      dx::VK_TAB, dx::VK_RETURN, dx::VK_ESCAPE, 'P'};
  for (int k : held) backend_.PressKey(k);
  f.DXInput.Poll();
  // The held keys set every state from 0 to 13 except InputDown and InputRight, so the table below
  // can show what the switch clears.
  for (int s = 0; s <= 13; ++s)
    if (s != dx::InputDown && s != dx::InputRight) {
      ASSERT_TRUE(f.DXInput.States.Contains(s)) << s;
    }
  // After the switch, a poll with the same keys still down brings none of the cleared states back;
  // only InputUp and InputLeft remain.
  f.SwitchScene(SceneLevelEnd);
  f.DXInput.Poll();  // still held: nothing comes back
  const struct {
    int state;
    bool kept;
  } table[] = {{dx::InputUp, true}, {dx::InputLeft, true}, {dx::InputButton1, false},
               {dx::InputButton2, false}, {dx::InputButton6, false},
               {dx::InputButton7, false}, {dx::InputButton8, false},
               {dx::InputButton10, false}};
  for (const auto& row : table) EXPECT_EQ(f.DXInput.States.Contains(row.state), row.kept) << row.state;
  // A Space held across the switch does not continue the level-end scene.
  f.RunTick();
  EXPECT_EQ(f.Scene, SceneLevelEnd);
  // The release is polled before the new press, so the press counts as fresh and the next tick
  // moves on to the playing scene.
  backend_.ReleaseKey(dx::VK_SPACE);
  f.DXInput.Poll();
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  EXPECT_EQ(f.Scene, ScenePlaying);
}

using SilentAbort = FormFixture;

TEST_F(SilentAbort, UnwindsTheCurrentTickOnly) {
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int beeps;
  } cases[] = {
      {"wrong signature", LevelBytes().Raw("not a level file at all, but long enough").b, 0},
      {"file ends after the spawn cells", LevelBytes().Header().b, 1},
      {"file ends inside the layers", LevelBytes().Header().Text("b.bmp").I32(5).b, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh backend per case restarts the present and beep counts at 0.
    backend_ = dx::HeadlessBackend();
    WriteFile(progDir_ + "MAP001.map", c.file);
    TMainForm& f = Start();
    backend_.PressKey(dx::VK_SPACE);
    f.RunTick();  // the title leaves for the playing scene, whose load aborts
    EXPECT_EQ(f.Scene, ScenePlaying);
    EXPECT_EQ(backend_.presents, 0);   // no status line, no flip
    EXPECT_EQ(f.Tick, 0);              // set by the enter step before the load
    EXPECT_EQ(f.SpriteEngine.SpriteCount(), 0);  // no snow
    // The wrong signature aborts without a beep; the two files cut short beep once.
    EXPECT_EQ(backend_.beeps, c.beeps);
    EXPECT_EQ(PlaysOf("背景音乐"), 0);
    f.RunTick();  // the next tick runs normally
    EXPECT_EQ(backend_.presents, 1);
    EXPECT_EQ(f.Tick, 1);
    // Drops the form so the next case's Start builds a new one over the new level file.
    form_.reset();
  }
}

// A missing level file is not an abort. The tick completes with one present, an empty level with
// 100 snow sprites, and the map file's name as caption.
TEST_F(SilentAbort, AMissingLevelFileGivesAnEmptyLevelWithSnow) {
  TMainForm& f = Start();
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.Tick, 0);
  EXPECT_EQ(backend_.presents, 1);
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 100);
  EXPECT_EQ(backend_.Caption(), f.MapFile);
}

using StatusLine = FormFixture;

TEST_F(StatusLine, ShowsEnemiesLeftAndTheLevel) {
  TMainForm& f = Start();
  EXPECT_EQ(StatusLineText(f), "   Alt+F4：退出  敌方坦克数：20 (关卡：1)");
  // The rows fit base + level × difficulty − killed: 20 + 3 × 2 − 5 = 21 and 20 + 2 × 3 − 30 = −4.
  // In the last row 20 + 2000000000 × 3 passes the int32 range, and the count shows as 2147483647.
  const struct {
    int32_t level, difficulty, base, killed;
    const char* text;
  } table[] = {
      {3, 2, 20, 5, "   Alt+F4：退出  敌方坦克数：21 (关卡：3)"},
      {1, 0, 100, 0, "   Alt+F4：退出  敌方坦克数：100 (关卡：1)"},
      {2, 3, 20, 30, "   Alt+F4：退出  敌方坦克数：-4 (关卡：2)"},
      {2000000000, 3, 20, 0, "   Alt+F4：退出  敌方坦克数：2147483647 (关卡：2000000000)"},
  };
  for (const auto& row : table) {
    f.LevelNo = row.level;
    f.Difficulty = row.difficulty;
    f.BaseEnemyCount = row.base;
    f.KilledCount = row.killed;
    EXPECT_EQ(StatusLineText(f), row.text);
  }
}

TEST_F(StatusLine, IsDrawnYellowOverABlackShadow) {
  // A plain non-black background lets the black shadow be told apart from what lies behind it.
  WriteBmp(cwdDir_ + "背景1.BMP", 1024, 768, 0x305070, 0x305070);  // the shadow shows on it
  TMainForm& f = Start();
  // Keeps the cursor away from the status line so it does not cover the checked text.
  backend_.mouse = {600, 500};
  f.RunTick();
  // An empty result means the compared pixels matched yellow text over a black shadow at (3, 3) in
  // a size-12 font.
  EXPECT_EQ(dxtest::ShadowedTextMismatch(f.DXDraw.Surface(), 3, 3, StatusLineText(f), 12), "");
}

using Ticker = FormFixture;

TEST_F(Ticker, ScrollsEachLineOffThenStartsTheNextAtTheRightEdge) {
  // Two GBK-encoded lines of different widths, so the two scroll durations differ.
  WriteText(progDir_ + "操作帮助.TXT", text::Utf8ToGbk("甲\r\n乙乙\r\n"));
  TMainForm& f = Start();
  dx::TCanvas& c = f.DXDraw.SurfaceCanvas();
  // The widths are measured in the font and size the ticker draws with; the canvas is released
  // before any tick.
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  const int w0 = c.TextWidth("甲"), w1 = c.TextWidth("乙乙");
  f.DXDraw.ReleaseCanvas();
  ASSERT_GT(w0, 0);
  f.RunTick();
  // The ticker starts at 512 and moves 2 pixels left per tick.
  EXPECT_EQ(f.TickerX, 510);
  // Line 0 leaves once its right end is at or left of 0.
  int ticks = 1;
  while (f.TickerLine == 0 && ticks < 2000) {
    f.RunTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, (512 + w0 + 1) / 2);
  EXPECT_EQ(f.TickerLine, 1);
  // Every line after the first starts at the right edge, 1024.
  EXPECT_EQ(f.TickerX, 1024);
  while (f.TickerLine == 1 && ticks < 4000) {
    f.RunTick();
    ++ticks;
  }
  EXPECT_EQ(f.TickerLine, 0);  // after the last line, the first
  EXPECT_EQ(f.TickerX, 1024);
  EXPECT_EQ(ticks, (512 + w0 + 1) / 2 + (1024 + w1 + 1) / 2);
}

TEST_F(Ticker, StaysStillWithoutHelpTextOrWhenSwitchedOff) {
  const struct {
    const char* what;
    bool file;
    const char* content;
    bool f1;
  } cases[] = {{"no file", false, "", false},
               {"empty file", true, "", false},
               {"switched off by F1", true, "line\r\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before each case so one case's help text cannot carry into the next.
    std::filesystem::remove(progDir_ + "操作帮助.TXT");
    if (c.file) WriteText(progDir_ + "操作帮助.TXT", c.content);
    TMainForm& f = Start();
    if (c.f1) f.FormKeyDown(dx::VK_F1, 0);
    for (int i = 0; i < 5; ++i) f.RunTick();
    // In all three cases five ticks leave x at its start of 512 and the line at 0.
    EXPECT_EQ(f.TickerX, 512);
    EXPECT_EQ(f.TickerLine, 0);
    form_.reset();
  }
}

}  // namespace
