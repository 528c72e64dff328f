// The help text that scrolls along the bottom of the game's screen, and the writer of it all.
#include <cstdio>
#include <fstream>

#include "platform/text/Text.h"
#include "tools/demo/DemoContent.h"

namespace demo {

std::vector<std::string> HelpLines() {
  return {
      "玩家1：方向键（或小键盘 8、2、4、6）移动坦克，空格键开火",
      "玩家1：回车键把自己的一条命让给阵亡的队友，P 键收回",
      "玩家2：W 上、Z 下、A 左、S 右移动坦克，Shift 键开火",
      "玩家2：Tab 键把自己的一条命让给阵亡的队友，Esc 键收回",
      "空格键：开始游戏、进入下一关、关闭难度画面",
      "鼠标右键：打开难度画面，单击低、中、高选择难度；单击玩家坦克显示玩家面板",
      "F1：显示或隐藏这行帮助字幕",
      "F3：暂停或继续游戏",
      "F8：雪花向右飘",
      "F9：雪花向左飘",
      "F10：显示或隐藏玩家面板",
      "F11：打开或关闭背景音乐",
      "F12：打开或关闭音效",
      "Alt+F4：退出游戏",
  };
}

bool WriteHelpText(const std::string& folder) {
  std::string gbk;
  // Each help line is converted to GBK and ended with CR LF, the last one included, so the file is
  // GBK text with Windows line ends.
  for (const std::string& line : HelpLines()) gbk += text::Utf8ToGbk(line) + "\r\n";
  const std::string path = folder + "操作帮助.TXT";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
  // The stream tests false when either opening or writing failed, so this one check covers both.
  if (f) return true;
  std::fprintf(stderr, "make_demo_content: could not write %s\n", path.c_str());
  return false;
}

bool WriteAll(const std::string& folder) {
  bool ok = true;
  // `&=` rather than `&&`, so a failed writer does not stop the ones after it: every file is still
  // tried, each failure prints its own message, and the result is false if any failed.
  ok &= WriteTileLibrary(folder);
  ok &= WriteLevels(folder);
  ok &= WritePictures(folder);
  ok &= WriteMusic(folder);
  ok &= WriteHelpText(folder);
  return ok;
}

}  // namespace demo
