// Helpers shared by the Windows implementation files of the platform
// interface.
#pragma once

#include <windows.h>

#include <string>

namespace kivro::platform {

// `text`, bytes in the ANSI code page, as UTF-16.
std::wstring widen(const std::string& text);

// `path` in a form the wide functions take at any length: a short path as it
// is, a longer one made absolute behind the "\\?\" prefix.
std::wstring system_path(const std::string& path);

// MoveFileExW with `flags` (and write-through), tried again for a moment
// while another program holds the target; false when it fails.
bool move_file(const std::wstring& from, const std::wstring& to, DWORD flags);

}  // namespace kivro::platform
