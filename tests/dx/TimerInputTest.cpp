// The timer's tick rule on a manual clock, the message loop, and the input states' poll rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dx/Application.h"
#include "platform/dx/DXDraw.h"
#include "platform/dx/Headless.h"
#include "platform/dx/Input.h"
#include "platform/dx/Timer.h"
#include "tests/support/TempFolder.h"

namespace dx {
namespace {

// One row of the tick table. The clock is set to 1000 ms, and each value in steps advances it and
// is followed by exactly one Idle call. Ticks lists the lag passed to each OnTimer call in order,
// so an empty list means no Idle call fired.
struct TimerCase {
  const char* name;
  std::vector<uint32_t> steps;  // clock advances; an idle pass after each
  std::vector<int> ticks;       // lag count of each tick fired, in order
};

TEST(DxTimerTest, FiresOnceWhenTheIntervalHasPassedAndNeverCatchesUp) {
  // Every row fits a 33 ms interval, with the lag equal to the elapsed time divided by 33 and
  // rounded down: 66 gives 2 and 500 gives 15. In the row measured from the tick's start, the tick
  // at 1040 restarts the interval, so 1070 is only 30 ms on and 1073 ticks. In the stall row the
  // 500 ms gap yields one call with lag 15, the zero steps yield nothing, and 32 then 1 gives one
  // more tick.
  const TimerCase cases[] = {
      {"32 ms is too early", {32}, {}},
      {"33 ms ticks", {33}, {1}},
      {"32 then 1", {32, 1}, {1}},
      {"measured from the tick's start", {40, 30, 3}, {1, 1}},
      {"a stall gives one tick", {500, 0, 0, 32, 1}, {15, 1}},
      {"steady", {33, 33, 33}, {1, 1, 1}},
      {"66 ms lag 2", {66}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock and timer for each row, so no interval carries over from one row to the next.
    ManualClock clock;
    clock.Set(1000);
    TDXTimer timer(clock);
    std::vector<int> got;
    timer.OnTimer = [&](int lag) { got.push_back(lag); };
    timer.SetEnabled(true);
    for (uint32_t step : c.steps) {
      clock.Advance(step);
      timer.Idle();
    }
    EXPECT_EQ(got, c.ticks);
  }
}

TEST(DxTimerTest, OnlyWhileEnabledAndActive) {
  ManualClock clock;
  TDXTimer timer(clock);
  int ticks = 0, activations = 0, deactivations = 0;
  timer.OnTimer = [&](int) { ++ticks; };
  timer.OnActivate = [&] { ++activations; };
  timer.OnDeactivate = [&] { ++deactivations; };
  clock.Advance(100);
  EXPECT_FALSE(timer.Idle());  // not enabled
  timer.SetEnabled(true);
  // Trace: the timer is enabled at 100 ms and made inactive, then the clock reaches 200. On
  // reactivation those 100 ms produce one call, and the very next Idle finds nothing due.
  timer.SetActive(false);
  timer.SetActive(false);  // no change, no event
  clock.Advance(100);
  EXPECT_FALSE(timer.Idle());
  // MsUntilDue gives -1 while the timer is inactive under ActiveOnly, instead of a wait.
  EXPECT_EQ(timer.MsUntilDue(), -1);
  timer.SetActive(true);
  EXPECT_TRUE(timer.Idle());  // the interval ran on while inactive: one tick, no catch-up
  EXPECT_FALSE(timer.Idle());
  // The interval restarts at the tick at 200 ms, so the next tick is a full 33 ms away and the
  // backlog is dropped.
  EXPECT_EQ(timer.MsUntilDue(), 33);
  // Disabled at 200 ms, the 40 ms that pass produce nothing. Re-enabling at 240 makes 272 early
  // and 273 the next tick.
  timer.SetEnabled(false);
  clock.Advance(40);
  EXPECT_FALSE(timer.Idle());
  timer.SetEnabled(true);  // re-enabling starts the interval afresh
  clock.Advance(32);
  EXPECT_FALSE(timer.Idle());
  clock.Advance(1);
  EXPECT_TRUE(timer.Idle());
  // Ticks came at 200 and 273. The counts show one activation and one deactivation, since the
  // repeated SetActive(false) fired no event.
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(deactivations, 1);
  // With ActiveOnly off, going inactive no longer holds ticks back: the clock is at 273, and 33 ms
  // later a tick fires.
  timer.ActiveOnly = false;
  timer.SetActive(false);
  clock.Advance(33);
  EXPECT_TRUE(timer.Idle());  // without ActiveOnly it runs on
}

TEST(DxApplicationTest, SleepsUntilTheNextTickAndHandsOnEvents) {
  HeadlessBackend backend;
  // The timer reads the backend's clock, so the tick times recorded below are in that clock's
  // milliseconds.
  TDXTimer timer(backend.GetClock());
  TApplication app(backend, timer);
  std::vector<std::string> seen;
  std::vector<uint32_t> tickTimes;
  timer.OnTimer = [&](int) { tickTimes.push_back(backend.clock.NowMs()); };
  timer.OnDeactivate = [&] { seen.push_back("deactivate"); };
  timer.OnActivate = [&] { seen.push_back("activate"); };
  app.OnKeyDown = [&](int key, TShiftState) { seen.push_back("key " + std::to_string(key)); };
  app.OnMouseDown = [&](TMouseButton b, TShiftState, int x, int y) {
    seen.push_back("mouse " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  timer.SetEnabled(true);
  for (int i = 0; i < 6; ++i) app.HandleMessage();
  // Each idle pass without a due tick waits exactly until it is due; no time is skipped.
  ASSERT_GE(tickTimes.size(), 2u);
  // Six passes are enough for at least two ticks, and the second lands exactly one 33 ms interval
  // after the first.
  EXPECT_EQ(tickTimes[0], 33u);
  EXPECT_EQ(tickTimes[1], 66u);

  // Events pushed before ProcessMessages are handled in queue order. The F3 key (114 in the
  // Windows virtual-key table) comes twice, then the right button (logged as 1) at 512,384, then
  // the deactivation.
  Event k;
  k.kind = Event::KeyDown;
  k.key = VK_F3;
  backend.PushEvent(k);
  k.repeat = true;
  backend.PushEvent(k);  // auto-repeat reaches the handler too
  Event m;
  m.kind = Event::MouseDown;
  m.button = mbRight;
  m.x = 512;
  m.y = 384;
  backend.PushEvent(m);
  Event d;
  d.kind = Event::Deactivate;
  backend.PushEvent(d);
  app.ProcessMessages();
  const size_t before = tickTimes.size();
  for (int i = 0; i < 5; ++i) app.HandleMessage();
  EXPECT_EQ(tickTimes.size(), before);  // inactive: no ticks
  // Run handles Activate before Quit, so "activate" is the last entry in seen.
  Event a;
  a.kind = Event::Activate;
  backend.PushEvent(a);
  Event q;
  q.kind = Event::Quit;
  backend.PushEvent(q);
  app.Run();  // ends at the quit request
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(seen, (std::vector<std::string>{"key 114", "key 114", "mouse 1 512,384", "deactivate",
                                            "activate"}));
}

// The key event is queued while no tick is due yet, so the key's error reaches OnException before
// the tick's. Neither error stops the later passes of HandleMessage.
TEST(DxApplicationTest, ErrorsInHandlersAndTicksDoNotEndTheLoop) {
  HeadlessBackend backend;
  TDXTimer timer(backend.GetClock());
  TApplication app(backend, timer);
  std::vector<std::string> errors;
  app.OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  int ticks = 0;
  timer.OnTimer = [&](int) {
    // Only the first tick throws. Later ticks count normally, which is how the test sees ticking
    // go on.
    if (++ticks == 1) throw DXError("tick failed");
  };
  app.OnKeyDown = [&](int, TShiftState) { throw DXError("key failed"); };
  timer.SetEnabled(true);
  Event k;
  k.kind = Event::KeyDown;
  k.key = VK_F1;
  backend.PushEvent(k);
  for (int i = 0; i < 6; ++i) app.HandleMessage();
  EXPECT_FALSE(app.Terminated());
  EXPECT_GE(ticks, 2);  // ticking went on after the failed one
  EXPECT_EQ(errors, (std::vector<std::string>{"key failed", "tick failed"}));
}

// One poll of a table row. keysDown replaces the whole held-key set, active sets the backend's
// activity, removeBefore drops the state as the game would, and inSet is the membership expected
// after Poll.
struct PollStep {
  std::vector<int> keysDown;
  bool removeBefore;  // the game removes the state before this poll
  bool active;
  bool inSet;         // membership after the poll
};

// The rule checked: a state is in the set while a key assigned to it is down and the backend is
// active. A state the game removed while its key is held stays out until the key is released and
// pressed again. Losing and regaining activity, by contrast, lets a held key count again.
TEST(DxInputTest, PollRule) {
  struct Case {
    const char* name;
    int state;
    std::vector<PollStep> steps;
  } cases[] = {
      {"press and release", InputButton1,
       {{{VK_SPACE}, false, true, true}, {{VK_SPACE}, false, true, true}, {{}, false, true, false}}},
      {"removed while held stays out until pressed again", InputButton1,
       {{{VK_SPACE}, false, true, true},
        {{VK_SPACE}, true, true, false},
        {{VK_SPACE}, false, true, false},
        {{}, false, true, false},
        {{VK_SPACE}, false, true, true}}},
      {"second key of a state", InputUp, {{{VK_NUMPAD8}, false, true, true}, {{VK_UP}, false, true, true}}},
      {"either shift key", InputButton6,
       {{{VK_RSHIFT}, false, true, true}, {{}, false, true, false}, {{VK_LSHIFT}, false, true, true}}},
      {"inactive: no key counts", InputButton8,
       {{{VK_RETURN}, false, true, true}, {{VK_RETURN}, false, false, false}, {{VK_RETURN}, false, true, true}}},
      {"unassigned key", InputButton11, {{{VK_F5}, false, true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessBackend backend;
    TDXInput input(backend);
    int i = 0;
    for (const auto& s : c.steps) {
      SCOPED_TRACE(i++);
      // The set is replaced, not merged, so a key absent from a step counts as released.
      backend.keys = std::set<int>(s.keysDown.begin(), s.keysDown.end());
      backend.active = s.active;
      if (s.removeBefore) input.States.Remove(c.state);
      input.Poll();
      EXPECT_EQ(input.States.Contains(c.state), s.inSet);
    }
  }
}

// TKeyAssign holds three key slots per state, with 0 marking an empty slot. Among the rows
// checked, only the four directions have a second key, the numeric-pad one. InputButton6 holds
// VK_SHIFT, which the poll test shows answering to either shift key.
TEST(DxInputTest, KeyTableAndKeyboardReopen) {
  const auto a = DefaultKeyAssigns();
  struct Case { int state; TKeyAssign keys; } cases[] = {
      {InputUp, {VK_UP, VK_NUMPAD8, 0}},     {InputDown, {VK_DOWN, VK_NUMPAD2, 0}},
      {InputLeft, {VK_LEFT, VK_NUMPAD4, 0}}, {InputRight, {VK_RIGHT, VK_NUMPAD6, 0}},
      {InputButton1, {VK_SPACE, 0, 0}},      {InputButton2, {'W', 0, 0}},
      {InputButton3, {'Z', 0, 0}},           {InputButton4, {'A', 0, 0}},
      {InputButton5, {'S', 0, 0}},           {InputButton6, {VK_SHIFT, 0, 0}},
      {InputButton7, {VK_TAB, 0, 0}},        {InputButton8, {VK_RETURN, 0, 0}},
      {InputButton9, {VK_ESCAPE, 0, 0}},     {InputButton10, {'P', 0, 0}},
      {InputButton11, {0, 0, 0}},            {InputButton32, {0, 0, 0}}};
  for (auto& c : cases) EXPECT_EQ(a[c.state], c.keys) << c.state;

  HeadlessBackend backend;
  TDXInput input(backend);
  backend.PressKey(VK_SPACE);
  input.Poll();
  input.States.Remove(InputButton1);
  // Reopening the keyboard between the removal and the next poll does not lift the removal while
  // space is still held.
  input.OpenKeyboard();
  input.Poll();
  EXPECT_FALSE(input.States.Contains(InputButton1));  // still held: stays out
  // Contains answers false for -1 and for 36 rather than failing.
  EXPECT_FALSE(input.States.Contains(-1));
  EXPECT_FALSE(input.States.Contains(36));
  // osKeys is separate from the polled keys: Q shows through OsKeyDown but not through IsKeyDown.
  backend.osKeys.insert('Q');
  EXPECT_TRUE(backend.OsKeyDown('Q'));
  EXPECT_FALSE(backend.IsKeyDown('Q'));
}

}  // namespace
}  // namespace dx

namespace dx {
namespace {

// Opening fires OnInitializing and then OnInitialize, and opening an already open display first
// fires OnFinalize. A failing open still closes the display and fires OnInitializing, then throws
// before OnInitialize. The display is left closed, so PresentFrame keeps the count at 1.
TEST(DxDisplayTest, OpenCloseEventsAndTheModeError) {
  HeadlessBackend backend;
  TDXDraw draw(backend);
  std::vector<std::string> events;
  draw.OnInitializing = [&] { events.push_back("initializing"); };
  draw.OnInitialize = [&] { events.push_back("initialize"); };
  draw.OnFinalize = [&] { events.push_back("finalize"); };
  EXPECT_EQ(draw.Width(), 1024);  // known before the display opens
  EXPECT_EQ(draw.Height(), 768);
  EXPECT_FALSE(draw.ReadyToDraw());
  draw.PresentFrame();  // closed: nothing shown
  EXPECT_EQ(backend.presents, 0);
  draw.OpenDisplay();
  EXPECT_TRUE(draw.ReadyToDraw());
  draw.PresentFrame();
  EXPECT_EQ(backend.presents, 1);
  draw.OpenDisplay();  // closes first
  EXPECT_EQ(events, (std::vector<std::string>{"initializing", "initialize", "finalize", "initializing",
                                              "initialize"}));
  backend.failOpenDisplay = true;
  events.clear();
  try {
    draw.OpenDisplay();
    FAIL() << "no error";
  } catch (const DXError& e) {
    // The message names the mode that was tried, which matches Width and Height here.
    EXPECT_STREQ(e.what(), "Display mode cannot be changed (1024x768 16bit)");
  }
  EXPECT_EQ(events, (std::vector<std::string>{"finalize", "initializing"}));
  EXPECT_FALSE(draw.ReadyToDraw());
  draw.PresentFrame();
  EXPECT_EQ(backend.presents, 1);
}

// With saveFramesPrefix set, each present writes a PNG named by that prefix and a frame number,
// the first being 0. Bytes 1 and 2 of the PNG signature are checked.
TEST(DxDisplayTest, HeadlessFramesCanBeKept) {
  HeadlessBackend backend;
  const testsupport::TempFolder dir;
  backend.saveFramesPrefix = dir / "dx-kept-";
  TDXDraw draw(backend);
  draw.OpenDisplay();
  draw.FillSurface(clRed);
  draw.PresentFrame();
  const std::string path = backend.saveFramesPrefix + "0.png";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char magic[4] = {};
  EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(magic[1], 'P');
  EXPECT_EQ(magic[2], 'N');
}

// SurfaceCanvas hands back a canvas reset to its defaults each time, even before OpenDisplay.
// Font, size, colour and brush set before ReleaseCanvas therefore never carry into the next use.
TEST(DxDisplayTest, CanvasStartsFreshEachTime) {
  HeadlessBackend backend;
  TDXDraw draw(backend);
  TCanvas& c = draw.SurfaceCanvas();
  c.Font.Color = clRed;
  c.Font.Size = 30;
  c.Brush.Style = bsClear;
  draw.ReleaseCanvas();
  TCanvas& again = draw.SurfaceCanvas();
  EXPECT_EQ(again.Font.Name, "宋体");
  EXPECT_EQ(again.Font.Size, 12);
  EXPECT_EQ(again.Font.Color, clBlack);
  EXPECT_EQ(again.Brush.Style, bsSolid);
  draw.ReleaseCanvas();
}

}  // namespace
}  // namespace dx
