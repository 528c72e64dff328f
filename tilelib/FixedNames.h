#pragma once
// Fixed file names and the program folder, shared by the tile library, the game and the editor.
// Defined in uMyTile.cpp.
#include <string>

// Finds the file that a fixed name (a name the program knows, such as "图库.TIL") stands for,
// as the file system the names come from would: path itself when it names a regular file, else
// the regular file in the same folder whose name equals the last part of path when ASCII letters
// are compared without regard to case. Of several such files the byte-wise smallest name wins,
// so the choice does not depend on directory order. Empty when there is none.
std::string FindFileIgnoringCase(const std::string& path);
// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();
