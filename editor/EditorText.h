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
// Upper-cases the ASCII letters of the file name after the last '/', not the folder.
std::string UpperFileName(const std::string& path);
// True when name holds a character no element name may hold: '\', '/', ':' or '!'.
bool HasForbiddenChar(const std::string& name);

// UTF-8 text to Qt's and back.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
}  // namespace editortext
