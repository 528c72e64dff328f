#pragma once
// Small text routines shared by both programs.
#include <cstdint>
#include <string>
#include <string_view>

// Piece number Index (from 1) of Source split at Separator; empty when there is no such piece.
std::string GetToken(std::string_view Source, std::string_view Separator, int32_t Index);
// Number of pieces of Source split at Separator: separators found + 1 (an empty text has 1).
int32_t TokenCount(std::string_view Source, std::string_view Separator);
