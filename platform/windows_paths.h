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

struct Leftover;

// Creates the new file `path` for writing and listing it in `leftover` for
// an interrupt; the system deletes it when its last handle closes, however
// the process ends, until keep_temp_file. INVALID_HANDLE_VALUE on failure.
HANDLE create_temp_file(const std::wstring& path, Leftover& leftover);
// Lets the file outlive its handle; false when that fails.
bool keep_temp_file(HANDLE h);

}  // namespace kivro::platform
