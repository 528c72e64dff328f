#pragma once
// Keyboard input as 36 numbered states. Each state has up to three keys; at each poll a state
// enters the set when one of its keys went down since the previous poll and leaves it when all
// went up, so a state the game removes stays out until its key is pressed again.
#include <array>
#include <bitset>

#include "platform/dx/Backend.h"

namespace dx {

enum TDXInputState : int {
  InputUp = 0, InputDown = 1, InputLeft = 2, InputRight = 3,
  InputButton1 = 4, InputButton2, InputButton3, InputButton4, InputButton5, InputButton6,
  InputButton7, InputButton8, InputButton9, InputButton10, InputButton11, InputButton12,
  InputButton13, InputButton14, InputButton15, InputButton16, InputButton17, InputButton18,
  InputButton19, InputButton20, InputButton21, InputButton22, InputButton23, InputButton24,
  InputButton25, InputButton26, InputButton27, InputButton28, InputButton29, InputButton30,
  InputButton31, InputButton32,
};
constexpr int kInputStateCount = 36;

// The set of input states, read and written by the game.
class TDXInputStates {
 public:
  bool Contains(int state) const { return Valid(state) && bits_[state]; }
  void Add(int state) { if (Valid(state)) bits_[state] = true; }
  void Remove(int state) { if (Valid(state)) bits_[state] = false; }
  void Clear() { bits_.reset(); }
  bool Empty() const { return bits_.none(); }

 private:
  static bool Valid(int s) { return s >= 0 && s < kInputStateCount; }
  std::bitset<kInputStateCount> bits_;
};

using TKeyAssign = std::array<int, 3>;  // virtual key codes, 0 = empty slot

// The game's key table: arrows and keypad for player 1's directions, Space, W Z A S, Shift, Tab,
// Enter, Escape and P; states 14 to 35 have no keys.
std::array<TKeyAssign, kInputStateCount> DefaultKeyAssigns();

class TDXInput {
 public:
  explicit TDXInput(Backend& backend);

  bool ActiveOnly = true;  // no key counts as down while the application is inactive
  std::array<TKeyAssign, kInputStateCount> KeyAssigns;  // starts as DefaultKeyAssigns()
  TDXInputStates States;

  // Reads the keys and applies the edge rule above.
  void Poll();
  // Re-opens the keyboard device. Neither the state set nor the memory of the previous poll
  // changes, so a held key that the game removed still stays out.
  void OpenKeyboard();

 private:
  Backend& backend_;
  std::bitset<kInputStateCount> previous_;
};

}  // namespace dx
