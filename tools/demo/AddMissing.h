#pragma once
// Puts demo files into a program folder without ever standing in for a file the user keeps
// there: a file counts as present by the rule the programs use to find it (the exact name, else
// the same name with ASCII letters in another case), so a user's "map001.MAP" keeps the demo's
// "MAP001.map" out.
#include <functional>
#include <string>
#include <vector>

namespace demo {

struct AddResult {
  std::vector<std::string> added;  // names copied in
  std::vector<std::string> kept;   // names the folder already had (as the programs find them)
  std::vector<std::string> failed; // names that could not be copied, with the reason
};

// Copies each of `names` from the folder `from` into the folder `to` (made when missing) where
// the programs would find no file of that name. Each copy is written beside its place and then
// renamed, so a copy cut short never stays behind looking like the user's own file.
AddResult AddMissingFiles(const std::string& from, const std::string& to,
                          const std::vector<std::string>& names);

}  // namespace demo
