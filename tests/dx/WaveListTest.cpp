// The wave list: lookup and its error, copies and their limit, looped items, the sound device
// being absent or closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dx/Headless.h"
#include "platform/dx/WaveList.h"
#include "tests/support/TempFolder.h"

namespace dx {
namespace {

// Only the RIFF and WAVE tags of a wave header are set; the size field and the rest of the 64
// bytes stay zero. AddFromBytes accepts this in every test here.
std::vector<uint8_t> FakeWav() {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  w.resize(64, 0);
  return w;
}

class DxWaveTest : public ::testing::Test {
 protected:
  void SetUp() override { sound.OpenSoundDevice(); }
  // Entries of the log as "play <voice>" / "stop <voice>" for one wave name.
  std::vector<std::string> Log(const std::string& name) {
    std::vector<std::string> r;
    for (auto& e : audio.log)
      if (e.name == name)
        r.push_back(std::string(e.kind == RecordingAudio::Entry::Play ? (e.looped ? "loop " : "play ") : "stop ") +
                    std::to_string(e.voice));
    return r;
  }
  // Declared in this order so that each member is built after the one it refers to: the sound on
  // the audio backend, and the list on the sound.
  RecordingAudio audio;
  TDXSound sound{audio};
  TDXWaveList waves{sound};
};

TEST_F(DxWaveTest, FindWaveIgnoresAsciiCaseAndNamesTheMissingOne) {
  waves.AddFromBytes("SceneMov", FakeWav());
  waves.AddFromBytes("吃宝", FakeWav());
  // Lookup ignores ASCII letter case. The non-ASCII name is found when given exactly as added.
  EXPECT_EQ(&waves.FindWave("scenemov"), waves.WaveAt(0));
  EXPECT_EQ(&waves.FindWave("吃宝"), waves.WaveAt(1));
  try {
    waves.FindWave("Boom");
    FAIL() << "no error";
  } catch (const DXError& e) {
    EXPECT_STREQ(e.what(), "Wave 'Boom' not found");
  }
  // IndexOfName reports a missing name with -1, where FindWave throws.
  EXPECT_EQ(waves.IndexOfName("kan!!"), -1);
}

TEST_F(DxWaveTest, CopiesFollowTheReuseAndLimitRules) {
  // The backend numbers voices in the order plays start. With limit 2, the third start stops the
  // oldest copy's voice 1 and replays that copy as voice 3, making it the newest, so the fourth
  // start stops voice 2. When voice 1 ends by itself, the next start reuses that copy without a
  // stop, yet it stays the oldest, so the start after that stops its voice 3. With no limit, the
  // log shows four plays before the first stop, the default cap.
  struct Case {
    const char* name;
    int max;
    std::vector<char> steps;  // 's' start, 'f' finish every copy, '1' finish voice 1
    std::vector<std::string> log;
    int copies;
  } cases[] = {
      {"limit 2: oldest restarted and made newest", 2, {'s', 's', 's', 's'},
       {"play 1", "play 2", "stop 1", "play 3", "stop 2", "play 4"}, 2},
      {"finished copy played again in its place; the first copy stays the oldest", 2, {'s', 's', '1', 's', 's'},
       {"play 1", "play 2", "play 3", "stop 3", "play 4"}, 2},
      {"no own limit: capped so it never runs out", 0, {'s', 's', 's', 's', 's'},
       {"play 1", "play 2", "play 3", "play 4", "stop 1", "play 5"}, kDefaultCopyCap},
      {"started every tick after it ended", 0, {'s', 'f', 's', 'f', 's'},
       {"play 1", "play 2", "play 3"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAudio a;
    TDXSound s(a);
    s.OpenSoundDevice();
    TDXWaveList list(s);
    TWaveCollectionItem& item = list.AddFromBytes("Hum", FakeWav());
    item.MaxPlayingCount = c.max;
    for (char step : c.steps) {
      if (step == 's') list.StartPlayback(item);
      if (step == 'f') a.FinishAll();
      if (step == '1') a.Finish(1);
    }
    std::vector<std::string> got;
    for (auto& e : a.log)
      got.push_back(std::string(e.kind == RecordingAudio::Entry::Play ? "play " : "stop ") + std::to_string(e.voice));
    EXPECT_EQ(got, c.log);
    EXPECT_EQ(item.CopyCount(), c.copies);
  }
}

// A looped item never runs a second copy: starting it again stops voice 1 and loops it as voice 2.
// Voice numbers carry on across items in one backend, so the next item starts at 3. StopPlayback
// then stops each of that item's copies in start order.
TEST_F(DxWaveTest, LoopedItemRestartsAsOneCopyAndStopStopsAll) {
  TWaveCollectionItem& music = waves.AddFromBytes("背景音乐", FakeWav());
  music.SetLooped(true);
  waves.StartPlayback(music);
  waves.StartPlayback(music);
  EXPECT_EQ(Log("背景音乐"), (std::vector<std::string>{"loop 1", "stop 1", "loop 2"}));
  EXPECT_EQ(music.PlayingCount(), 1);
  music.SetLooped(false);  // stops the item first
  EXPECT_EQ(music.PlayingCount(), 0);
  TWaveCollectionItem& hit = waves.AddFromBytes("kan!!", FakeWav());
  waves.StartPlayback(hit);
  waves.StartPlayback(hit);
  waves.StopPlayback(hit);
  EXPECT_EQ(hit.PlayingCount(), 0);
  EXPECT_EQ(Log("kan!!"), (std::vector<std::string>{"play 3", "play 4", "stop 3", "stop 4"}));
}

// While the device fails to open, items are not ready, and start and stop leave the backend's log
// empty. Opening later readies the items added meanwhile. Closing stops the playing voice, and a
// start after that logs nothing, so the log holds one play and one stop.
TEST(DxWaveDeviceTest, NoDeviceIsSilentAndItemsBecomeReadyWhenItOpens) {
  RecordingAudio audio;
  audio.failOpen = true;
  TDXSound sound(audio);
  TDXWaveList waves(sound);
  TWaveCollectionItem& early = waves.AddFromBytes("GemBorn", FakeWav());
  EXPECT_THROW(sound.OpenSoundDevice(), DXError);
  EXPECT_FALSE(early.Ready());
  waves.StartPlayback(early);  // silent, no failure
  waves.StopPlayback(early);
  EXPECT_TRUE(audio.log.empty());

  audio.failOpen = false;
  sound.OpenSoundDevice();  // items added while closed become ready
  EXPECT_TRUE(early.Ready());
  waves.StartPlayback(early);
  EXPECT_EQ(audio.log.size(), 1u);
  sound.CloseSoundDevice();  // stops what plays
  EXPECT_FALSE(early.Ready());
  waves.StartPlayback(early);
  ASSERT_EQ(audio.log.size(), 2u);
  EXPECT_EQ(audio.log[1].kind, RecordingAudio::Entry::Stop);
}

// LoadWaveFile throws DXError both for a path that cannot be opened and for a file that is not a
// RIFF wave.
TEST(DxWaveDeviceTest, WaveFilesMustBeReadableRiffWaves) {
  RecordingAudio audio;
  TDXSound sound(audio);
  TDXWaveList waves(sound);
  TWaveCollectionItem& item = waves.Add();
  EXPECT_THROW(item.LoadWaveFile("/nonexistent/背景音乐.wav"), DXError);
  const testsupport::TempFolder dir;
  const std::string path = dir / "dx-not-a-wave.wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hello, this is text", f);
  std::fclose(f);
  EXPECT_THROW(item.LoadWaveFile(path), DXError);
}

}  // namespace
}  // namespace dx
