#pragma once
// A main form on the headless backend with a temporary program folder, a scripted or seeded
// random source and captured start-up reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/Main2.h"
#include "platform/dx/Headless.h"
#include "platform/image/Dib.h"
#include "tests/support/TempFolder.h"

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<testsupport::TempFolder>("ordrake-game");
    progDir_ = *root_ / "prog/";
    cwdDir_ = *root_ / "cwd/";
    std::filesystem::create_directories(progDir_);
    std::filesystem::create_directories(cwdDir_);
  }
  void TearDown() override {
    form_.reset();
    root_.reset();
  }

  // Builds the form (components and built-in lists) without running start-up.
  TMainForm& Make(bool scriptedRandom = false) {
    TMainFormOptions o;
    o.ProgramFolder = progDir_;
    o.CurrentFolder = cwdDir_;
    o.SeedClock = [] { return 4242u; };
    o.Report = [this](const std::string& m) { reports_.push_back(m); };
    if (scriptedRandom) o.Random = &script_;
    form_ = std::make_unique<TMainForm>(backend_, o);
    return *form_;
  }
  // Builds the form and runs start-up.
  TMainForm& Start(bool scriptedRandom = false) {
    TMainForm& f = Make(scriptedRandom);
    f.FormCreate();
    return f;
  }

  void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void WriteText(const std::string& path, const std::string& s) {
    WriteFile(path, std::vector<uint8_t>(s.begin(), s.end()));
  }
  // A 24-bit BMP of one colour (0x00RRGGBB) with a frame of another.
  void WriteBmp(const std::string& path, int w, int h, uint32_t fill, uint32_t frame) {
    image::Dib d = image::Dib::Create(w, h, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        d.SetPixelRGB(x, y, (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) ? frame : fill);
    ASSERT_TRUE(image::SaveDibFile(d, path));
  }

  // Advances the clock by one interval and lets the timer run.
  bool Step(uint32_t ms = 33) {
    backend_.clock.Advance(ms);
    return form_->DXTimer.Idle();
  }

  int PlaysOf(const std::string& name) const {
    int n = 0;
    for (const auto& e : backend_.audio.log)
      if (e.kind == dx::RecordingAudio::Entry::Play && e.name == name) ++n;
    return n;
  }

  std::unique_ptr<testsupport::TempFolder> root_;
  std::string progDir_, cwdDir_;
  dx::HeadlessBackend backend_;
  TScriptedRandom script_;
  std::vector<std::string> reports_;
  std::unique_ptr<TMainForm> form_;
};
