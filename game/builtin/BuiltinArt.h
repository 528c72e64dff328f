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
  std::vector<uint32_t> Pixels;   // Width x Height, 0x00RRGGBB, rows top to bottom
};

struct BuiltinSound {
  std::string Name;
  std::vector<uint8_t> Wav;  // a complete PCM WAV file image
};

std::vector<BuiltinPicture> MakeBuiltinPictures();
std::vector<BuiltinSound> MakeBuiltinSounds();
