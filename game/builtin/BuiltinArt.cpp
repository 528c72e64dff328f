// The built-in picture lists in list order, assembled from the drawers.
#include "game/builtin/BuiltinArt.h"

#include "game/builtin/ArtCommon.h"

namespace {

// An item whose picture is loaded from a file at start-up: settings only.
BuiltinPicture FileItem(const std::string& name, int pw, int ph, bool transparent, bool systemMemory = false) {
  BuiltinPicture p;
  p.Name = name;
  p.PatternWidth = pw;
  p.PatternHeight = ph;
  p.PatternCount = 1;
  p.Transparent = transparent;
  p.TransparentColor = 0x000000;
  p.SystemMemory = systemMemory;
  return p;
}

void Append(std::vector<BuiltinPicture>& out, std::vector<BuiltinPicture>&& more) {
  for (BuiltinPicture& p : more) out.push_back(std::move(p));
}

}  // namespace

std::vector<BuiltinPicture> MakeBuiltinPictures() {
  std::vector<BuiltinPicture> out;
  out.push_back(FileItem("Star", 1024, 768, false));
  out.push_back(FileItem("Logo", 0, 0, true, true));
  out.push_back(FileItem("胜利", 0, 0, true));
  out.push_back(FileItem("失败", 0, 0, true));
  out.push_back(FileItem("边框", 0, 0, true));
  Append(out, builtin_art::TankPictures());
  // The panel's life icons close the list; the drawer makes them with the tanks.
  BuiltinPicture small1 = std::move(out[out.size() - 2]);
  BuiltinPicture small2 = std::move(out.back());
  out.resize(out.size() - 2);
  Append(out, builtin_art::EffectPictures());
  Append(out, builtin_art::GemPictures());
  Append(out, builtin_art::ScreenPictures());
  out.push_back(std::move(small1));
  out.push_back(std::move(small2));
  return out;
}

std::vector<BuiltinPicture> MakeBuiltinLevelPictures() { return builtin_art::LevelPictures(); }
