// The platform interface on Windows. Paths and names come and go in the ANSI
// code page, as the tools print and store them; inside, they are widened so
// that paths longer than MAX_PATH work in the "\\?\" form.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "platform/windows_paths.h"

namespace kivro::platform {

const char kPathSeparator = '\\';

namespace {

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// After a failed call: one that failed for want of memory throws.
void throw_if_out_of_memory() {
  DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
}

}  // namespace

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

namespace {

// The ANSI code page's bytes for `wide`; false when it has no bytes for some
// character (the result then holds the code page's default character there).
bool narrow(const std::wstring& wide, std::string& text) {
  text.clear();
  if (wide.empty()) return true;
  bool utf8 = GetACP() == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* check = utf8 ? nullptr : &used_default;
  int size = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr, check);
  if (n <= 0) return false;
  text.assign(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, text.data(), n, nullptr, check);
  return n > 0 && !used_default;
}

}  // namespace

std::wstring system_path(const std::string& path) {
  std::wstring wide = widen(path);
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` leads to (links followed) for reading, a directory too.
HANDLE open_existing(const std::string& path, DWORD access) {
  HANDLE h = CreateFileW(system_path(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_if_out_of_memory();
  return h;
}

bool missing_error(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A random suffix for a temporary name.
std::string random_suffix() {
  static uint64_t seed = 0;
  if (seed == 0) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    seed = static_cast<uint64_t>(counter.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount64();
    seed |= 1;
  }
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    suffix += kLetters[seed % (sizeof kLetters - 1)];
  }
  return suffix;
}

}  // namespace

// Another program (a virus scanner, an indexer, an editor) may hold the
// target for a moment, so a sharing or access failure is tried again a few
// times over about half a second.
bool move_file(const std::wstring& from, const std::wstring& to, DWORD flags) {
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD error = GetLastError();
    bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!busy || attempt == kAttempts) return false;
    Sleep(50);
  }
}

// --- InputFile

bool InputFile::adopt(intptr_t handle) {
  close();
  HANDLE h = handle_of(handle);
  kind_ = Kind::other;
  size_ = 0;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      CloseHandle(h);
      return false;
    }
    bool directory = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    kind_ = directory ? Kind::directory : Kind::regular;
    if (!directory) size_ = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  }
  handle_ = handle;
  return true;
}

bool InputFile::open(const std::string& path) {
  HANDLE h = open_existing(path, GENERIC_READ);
  return h != INVALID_HANDLE_VALUE && adopt(reinterpret_cast<intptr_t>(h));
}

void InputFile::close() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

int64_t InputFile::read(void* data, size_t count) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(count < (DWORD{1} << 30) ? count : (DWORD{1} << 30));
  if (!ReadFile(handle_of(handle_), data, want, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  return got;
}

// --- ReplacementFile

bool ReplacementFile::create(const std::string& target, WriteMode mode) {
  discard();
  target_ = target;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp_ = target + "." + random_suffix();
    h = CreateFileW(system_path(temp_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      throw_if_out_of_memory();
      return false;
    }
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  created_ = true;
  // The C runtime's stream over the handle does the text mode's line ends.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode == WriteMode::text ? _O_TEXT : _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    discard();
    return false;
  }
  stream_ = _fdopen(fd, mode == WriteMode::text ? "w" : "wb");
  if (stream_) return true;
  bool no_memory = errno == ENOMEM;
  _close(fd);
  discard();
  if (no_memory) throw std::bad_alloc();  // no memory for the stream
  return false;
}

bool ReplacementFile::seek(uint64_t offset, bool to_end) {
  return _fseeki64(stream_, to_end ? 0 : static_cast<int64_t>(offset), to_end ? SEEK_END : SEEK_SET) == 0;
}

// A read-only target or a directory is refused at once.
bool ReplacementFile::put_in_place(const std::string& temp, const std::string& target) {
  std::wstring to = system_path(target);
  DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    return false;
  return move_file(system_path(temp), to, MOVEFILE_REPLACE_EXISTING);
}

void ReplacementFile::remove_file(const std::string& path) { DeleteFileW(system_path(path).c_str()); }

// --- Directory

Directory::~Directory() = default;

namespace {

// Opens the directory at `path` (links followed) to learn its identity.
Directory::Open open_directory(const std::string& path, DirectoryId& id) {
  HANDLE h = open_existing(path, 0);
  if (h == INVALID_HANDLE_VALUE) {
    // Missing means nothing of that name at all, not even a dangling link.
    bool missing = missing_error(GetLastError()) &&
                   GetFileAttributesW(system_path(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
                   missing_error(GetLastError());
    return missing ? Directory::Open::missing : Directory::Open::failed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool opened = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (!opened) return Directory::Open::failed;
  id = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return Directory::Open::ok;
}

// What a listed entry leads to; a link is opened to see its target.
Kind entry_kind(const WIN32_FIND_DATAW& data, const std::string& path) {
  DWORD attributes = data.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    HANDLE h = open_existing(path, 0);
    if (h == INVALID_HANDLE_VALUE) return Kind::other;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!known) return Kind::other;
    attributes = info.dwFileAttributes;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::other;
  return Kind::regular;
}

}  // namespace

Directory::Open Directory::open(const std::string& path) {
  path_ = path;
  return open_directory(path_, id_);
}

Directory::Open Directory::open(const Directory& parent, const std::string& name) {
  path_ = parent.path_ + kPathSeparator + name;
  return open_directory(path_, id_);
}

bool Directory::list(std::vector<DirectoryEntry>& entries) const {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(system_path(path_ + kPathSeparator + "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    throw_if_out_of_memory();
    return false;
  }
  do {
    std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    DirectoryEntry entry;
    bool representable = narrow(wide, entry.name);
    entry.kind = representable ? entry_kind(data, path_ + kPathSeparator + entry.name) : Kind::other;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  bool listed = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return listed;
}

bool Directory::open_file(const std::string& name, InputFile& file) const {
  HANDLE h = open_existing(path_ + kPathSeparator + name, GENERIC_READ);
  return h != INVALID_HANDLE_VALUE && file.adopt(reinterpret_cast<intptr_t>(h));
}

// --- memory

void advise_huge_pages(void*, size_t) {}

void* allocate_zeroed_pages(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_zeroed_pages(void* data, size_t) {
  if (data) VirtualFree(data, 0, MEM_RELEASE);
}

namespace {

// A console (not a pipe or file: GetConsoleMode fails on those) set to UTF-8.
bool is_utf8_console(DWORD which) {
  HANDLE out = GetStdHandle(which);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) && GetConsoleOutputCP() == CP_UTF8;
}

}  // namespace

bool stdout_is_utf8_terminal() { return is_utf8_console(STD_OUTPUT_HANDLE); }

bool stderr_is_utf8_terminal() { return is_utf8_console(STD_ERROR_HANDLE); }

}  // namespace kivro::platform
