// Checking a cartridge image as a whole: the header that the console's
// start-up code and emulators read in front of the runtime, the size, and
// where the disk image sits behind the runtime image. The standard logo is
// recognised by its CRC-32 alone; its bytes appear nowhere in this tool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image.h"
#include "messages.h"

namespace kivro::vdltool {

// Offsets and values of the cartridge header.
inline constexpr uint32_t kHeaderSize = 0xc0;
inline constexpr uint32_t kLogoAt = 0x04;
inline constexpr uint32_t kLogoEnd = 0xa0;            // 156 bytes of logo
inline constexpr uint32_t kLogoCrc = 0xd0beb55e;      // CRC-32 of the standard logo
inline constexpr uint32_t kFixedAt = 0xb2;
inline constexpr uint8_t kFixedValue = 0x96;
inline constexpr uint32_t kCheckedFrom = 0xa0;        // the complement covers 0xa0 to 0xbc
inline constexpr uint32_t kComplementAt = 0xbd;
inline constexpr uint32_t kSecondWordAt = 0xc0;       // read by emulators guessing at multiboot images
inline constexpr uint32_t kRomAddress = 0x08000000;   // where the console maps the cartridge
inline constexpr uint32_t kMaxCartridgeSize = 32 * 1024 * 1024;
inline constexpr uint32_t kMultibootGuessSize = 256 * 1024;  // images up to this size are guessed at
// A run of equal bytes this long right before the disk image is taken as a fill.
inline constexpr uint32_t kFillRun = 16;

enum class Severity : uint8_t {
  error,     // stops the cartridge everywhere: exit status 1
  hardware,  // only a real console refuses it: status 0, 1 with --hardware
  warning,   // an emulator's trap: status 0
};

enum class FindingKind : uint8_t {
  header_short,
  entry_not_branch,
  entry_outside,
  logo_zero,
  logo_wrong,
  fixed_byte,
  complement,
  multiboot_guess,
  fill_not_zero,
  fill_too_long,
  image_misaligned,
  image_missing,
  too_large,
};

struct FindingInfo {
  const msg::Message* message;  // takes the file offset, then the values
  Severity severity;
  uint8_t values;  // how many of Finding::values the message prints
};
const FindingInfo& finding_info(FindingKind kind);

struct Finding {
  FindingKind kind;
  uint32_t at;  // file offset
  uint32_t values[3] = {};  // what was found, what was expected, as the message names them
};

// The findings on the cartridge `file` whose disk image is `image` (null when
// none was found), in order of file offset.
std::vector<Finding> check_cartridge(std::span<const uint8_t> file, const FoundImage* image);

// CRC-32 (the common reflected one, polynomial 0xedb88320).
uint32_t crc32(std::span<const uint8_t> bytes);

// Whether `word` is an unconditional ARM branch (B, top byte 0xea), and the
// file offset it leads to from file offset `at`.
bool is_branch(uint32_t word);
int64_t branch_target(uint32_t word, uint32_t at);

}  // namespace kivro::vdltool
