#pragma once
// The game's built-in pictures and sounds, drawn and synthesised in code at start-up. Plain data
// (no display needed): the game loads them into its picture and wave lists.
#include <cstdint>
#include <string>
#include <vector>

struct BuiltinPicture {
  std::string Name;
  int Width = 0;          // whole picture, patterns laid out row by row
  int Height = 0;
  int PatternWidth = 0;   // 0: the picture's size
  int PatternHeight = 0;
  int PatternCount = 0;
  bool Transparent = true;
  uint32_t TransparentColor = 0;  // 0x00RRGGBB
  bool SystemMemory = false;      // kept in system memory ("Logo")
  std::vector<uint32_t> Pixels;   // Width x Height, 0x00RRGGBB, rows top to bottom
};

struct BuiltinSound {
  std::string Name;
  std::vector<uint8_t> Wav;  // a complete PCM WAV file image (mono, 16-bit, 22050 Hz)
  int MaxPlayingCount = 0;   // most copies sounding at once, 0: no limit
  bool Looped = false;
};

// The main window's picture list, in list order ("Star" first). The five scene pictures
// ("Star", "Logo", "胜利", "失败", "边框") are items with their settings but no picture
// (Width = Height = 0, no pixels): start-up loads them from files.
std::vector<BuiltinPicture> MakeBuiltinPictures();
// The first three items of the level picture list, in order: "EnemyPos", "PlayerPos", "Back0".
std::vector<BuiltinPicture> MakeBuiltinLevelPictures();
// The seven built-in sounds, in list order.
std::vector<BuiltinSound> MakeBuiltinSounds();
