// Creating a tree on Windows. Each directory of the tree is held open, not
// shared for deletion, while entries are made in it, so that it can't be
// renamed or swapped for a junction meanwhile; a subdirectory is opened
// without following a reparse point and refused when it is one. Names are
// ANSI code page bytes and reach the system as the A-functions would pass
// them, widened through that code page.
#include <windows.h>

#include <memory>

#include "platform/leftovers.h"
#include "platform/output_tree.h"
#include "platform/platform.h"
#include "platform/windows_paths.h"

namespace kivro::platform {

namespace {

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens the directory at `path`, following a link or not; -1 when it can't
// be opened or is not a plain directory (with `follow` unset: a reparse point).
intptr_t open_directory(const std::string& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
               (follow || !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
  if (!plain) {
    CloseHandle(h);
    return -1;
  }
  return reinterpret_cast<intptr_t>(h);
}



bool write_all(HANDLE h, std::span<const uint8_t> data) {
  for (size_t done = 0; done < data.size();) {
    size_t left = data.size() - done;
    DWORD want = static_cast<DWORD>(left < (size_t{1} << 30) ? left : (size_t{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

// Creates the directory `path` unless it exists; `made` tells whether this
// call created it.
bool make_directory(const std::string& path, bool& made) {
  made = CreateDirectoryW(system_path(path).c_str(), nullptr);
  return made || GetLastError() == ERROR_ALREADY_EXISTS;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Whether `name` is a device name whatever follows it after a dot: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit 1-9 (superscript
// 1, 2 and 3 too), in any case, spaces before the dot ignored.
bool is_device_name(const std::wstring& name) {
  std::wstring base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = upper(c);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (base == device) return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  wchar_t digit = base[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
}

}  // namespace

bool system_keeps_name(std::string_view name) {
  // Only bytes that the code page reads as characters and gives back the
  // same: two names never meet in one file.
  int size = static_cast<int>(name.size());
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), n);
  BOOL used_default = FALSE;
  BOOL* check = GetACP() == CP_UTF8 ? nullptr : &used_default;
  std::string back(name.size() + 8, '\0');
  int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, back.data(), static_cast<int>(back.size()), nullptr, check);
  if (m <= 0 || used_default || std::string_view(back.data(), static_cast<size_t>(m)) != name) return false;
  for (wchar_t c : wide)
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
  if (wide.back() == L'.' || wide.back() == L' ') return false;
  return !is_device_name(wide);
}

void OutputDirectory::close() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

bool OutputDirectory::open_or_create(const std::string& path, OutputDirectory& out) {
  out = OutputDirectory();
  out.path_ = path;
  out.created_ = std::make_shared<CreatedEntries>();
  Leftover& note = out.prepare_note(path, true);
  InterruptHold hold;
  bool made = false;
  bool there = make_directory(path, made);
  out.settle_note(note, made);
  if (!there) return false;
  out.handle_ = open_directory(path, true);
  return out.handle_ != -1;
}

bool OutputDirectory::subdirectory(const std::string& name, OutputDirectory& out) const {
  out = OutputDirectory();
  if (!is_plain_entry_name(name)) return false;
  out.path_ = path_ + kPathSeparator + name;
  out.created_ = created_;
  Leftover& note = prepare_note(out.path_, true);
  InterruptHold hold;
  bool made = false;
  bool there = make_directory(out.path_, made);
  settle_note(note, made);
  if (!there) return false;
  out.handle_ = open_directory(out.path_, false);
  return out.handle_ != -1;
}

OutputDirectory::Write OutputDirectory::write_file(const std::string& name, std::span<const uint8_t> data,
                                                   bool replace) const {
  if (!is_plain_entry_name(name)) return Write::cannot_create;
  std::wstring target = system_path(path_ + kPathSeparator + name);
  // Whatever stands there, a link or reparse point itself included.
  DWORD attributes = GetFileAttributesW(target.c_str());
  bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (!replace && existed) return Write::exists;
  if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Write::cannot_create;
  Leftover& note = prepare_note(path_ + kPathSeparator + name, false);
  // A name beginning with "." that no image entry can have collides only with
  // a leftover of another run, and vandrel skips it if one is ever left.
  static unsigned counter = 0;
  std::wstring temp;
  Leftover temp_leftover;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    std::string temp_name = ".vdltool-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    temp = system_path(path_ + kPathSeparator + temp_name);
    h = create_temp_file(temp, temp_leftover);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    settle_note(note, false);
    return Write::cannot_create;
  }
  bool written = write_all(h, data);
  // Kept, put in place and listed as one step for an interrupt. A file that
  // stood there before and was replaced is not the run's to remove.
  InterruptHold hold;
  bool kept = written && keep_temp_file(h);
  if (!CloseHandle(h)) written = false;
  Write status = Write::ok;
  if (!written) {
    status = Write::cannot_write;
  } else if (!kept || !move_file(temp, target, replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    DWORD error = GetLastError();
    status = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Write::exists : Write::cannot_create;
  }
  if (status != Write::ok) DeleteFileW(temp.c_str());
  unlist_leftover(temp_leftover);
  settle_note(note, status == Write::ok && !existed);
  return status;
}

}  // namespace kivro::platform
