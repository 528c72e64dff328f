// The function keys F8 to F11: the wind, the players' panel and the music, each key doing its
// one thing and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dx/WaveList.h"
#include "tests/game/FormFixture.h"

namespace {

class FunctionKeys : public FormFixture {
 protected:
  // Starts the game with a music file, so that the music item plays.
  TMainForm& StartWithMusic() {
    WriteFile(progDir_ + "背景音乐.wav", dx::EncodeWave(std::vector<int16_t>(2205, 0), 22050, 1));
    return Start();
  }
  // The switches the keys may touch, in one comparable value.
  struct Switches {
    int WindDir, PanelOn, MusicOn, SoundOn, TickerOn;
    bool TimerOn;
    bool operator==(const Switches&) const = default;
  };
  Switches Now() const {
    const TMainForm& f = *form_;
    return {f.WindDir, f.PanelOn, f.MusicOn, f.SoundOn, f.TickerOn, form_->DXTimer.Enabled()};
  }
  std::vector<dx::RecordingAudio::Entry> MusicLog() const {
    std::vector<dx::RecordingAudio::Entry> out;
    for (const auto& e : backend_.audio.log)
      if (e.name == "背景音乐") out.push_back(e);
    return out;
  }
  bool MusicSounds() const {
    for (const auto& e : MusicLog())
      if (e.kind == dx::RecordingAudio::Entry::Play && backend_.audio.playing.count(e.voice)) return true;
    return false;
  }
};

TEST_F(FunctionKeys, F8AndF9SetTheWindWhateverItWas) {
  TMainForm& f = Start();
  const struct {
    int key;
    int windAfter;
  } presses[] = {
      {dx::VK_F8, 1}, {dx::VK_F8, 1}, {dx::VK_F9, 0}, {dx::VK_F9, 0}, {dx::VK_F8, 1}, {dx::VK_F9, 0},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.key == dx::VK_F8 ? "F8" : "F9");
    Switches want = Now();
    want.WindDir = p.windAfter;
    f.FormKeyDown(p.key, 0);
    EXPECT_EQ(Now(), want);
  }
}

TEST_F(FunctionKeys, F10TogglesThePanelOnly) {
  TMainForm& f = Start();
  ASSERT_EQ(f.PanelOn, 1);
  for (int expected : {0, 1, 0}) {
    Switches want = Now();
    want.PanelOn = expected;
    f.FormKeyDown(dx::VK_F10, 0);
    EXPECT_EQ(Now(), want);
  }
}

TEST_F(FunctionKeys, F11StopsTheMusicAndStartsItAgainFromItsBeginning) {
  TMainForm& f = StartWithMusic();
  ASSERT_EQ(MusicLog().size(), 1u);  // start-up started it
  ASSERT_TRUE(MusicSounds());

  Switches want = Now();
  want.MusicOn = 0;
  f.FormKeyDown(dx::VK_F11, 0);
  EXPECT_EQ(Now(), want);
  EXPECT_FALSE(MusicSounds());
  ASSERT_EQ(MusicLog().size(), 2u);
  EXPECT_EQ(MusicLog()[1].kind, dx::RecordingAudio::Entry::Stop);
  EXPECT_EQ(MusicLog()[1].voice, MusicLog()[0].voice);

  // Sound effects off do not keep the music from starting again, looped.
  f.FormKeyDown(dx::VK_F12, 0);
  want = Now();
  want.MusicOn = 1;
  f.FormKeyDown(dx::VK_F11, 0);
  EXPECT_EQ(Now(), want);
  EXPECT_TRUE(MusicSounds());
  const std::vector<dx::RecordingAudio::Entry> log = MusicLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].kind, dx::RecordingAudio::Entry::Play);
  EXPECT_TRUE(log[2].looped);

  // Off again: every copy of it stops; the ticks that follow do not start it.
  f.FormKeyDown(dx::VK_F11, 0);
  EXPECT_FALSE(MusicSounds());
  for (int i = 0; i < 5; ++i) f.RunTick();
  EXPECT_FALSE(MusicSounds());
  EXPECT_EQ(MusicLog().size(), 4u);
}

}  // namespace
