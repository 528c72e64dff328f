#pragma once
// The text rules of the editor's edits and file names, and the conversions at the Qt edge.
#include <QString>
#include <cstdint>
#include <string>

namespace editortext {
// Removes leading and trailing blanks and control characters.
std::string Trim(const std::string& s);
// A signed 32-bit decimal integer (leading blanks and a sign allowed), else fallback.
int32_t IntDef(const std::string& s, int32_t fallback);
// Upper-cases the ASCII letters a-z only.
std::string AsciiUpper(std::string s);
// The file a chosen library name stands for: the name itself when a file has it, else the
// file of the same folder whose name differs from it in ASCII letter case only (the rule fixed
// names are found by), else the name as chosen.
std::string LibraryFileFor(const std::string& chosen);
// The last part of a path: the file's own name.
std::string FileNameOf(const std::string& path);

// The longest element name a library holds, in UTF-16 code units.
inline constexpr int kMaxNameUnits = 31;
// Why a library cannot hold an element of this name: too long, or holding '\', '/', ':', '!' or
// a NUL. Empty when it can (an empty name included: the callers decide on that).
enum class NameFault { None, TooLong, ForbiddenChar };
NameFault CheckName(const std::string& name);

// The library and bitmap layers' English error texts in the program's language; any other text
// is given back unchanged.
std::string ChineseErrorText(const std::string& text);

// UTF-8 text to Qt's and back.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
}  // namespace editortext
