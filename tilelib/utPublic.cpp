// Splitting a text at a separator: the tokens lie between consecutive whole separators, found
// left to right without overlap; an empty separator is never found.
#include "tilelib/utPublic.h"

namespace {

// Position of the first whole Separator in Rest, or npos; an empty separator is never found.
size_t FindSeparator(std::string_view Rest, std::string_view Separator) {
  if (Separator.empty()) return std::string_view::npos;
  return Rest.find(Separator);
}

}  // namespace

int32_t TokenCount(std::string_view Source, std::string_view Separator) {
  if (Source.empty()) return 1;
  int32_t count = 1;
  std::string_view rest = Source;
  for (size_t at; (at = FindSeparator(rest, Separator)) != std::string_view::npos;) {
    ++count;
    rest.remove_prefix(at + Separator.size());
  }
  return count;
}

std::string GetToken(std::string_view Source, std::string_view Separator, int32_t Index) {
  if (Index < 1 || Index > TokenCount(Source, Separator)) return std::string();
  std::string_view rest = Source;
  for (int32_t token = 1;; ++token) {
    const size_t at = FindSeparator(rest, Separator);
    if (at == std::string_view::npos) return std::string(rest);
    if (token == Index) return std::string(rest.substr(0, at));
    rest.remove_prefix(at + Separator.size());
  }
}
