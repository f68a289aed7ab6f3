#include "cartridge.h"

#include <algorithm>
#include <array>

namespace kivro::vdltool {

namespace {

constexpr FindingInfo kFindings[] = {
    // kind order of FindingKind
    {&msg::kHeaderShort, Severity::error, 2},
    {&msg::kEntryNotBranch, Severity::error, 1},
    {&msg::kEntryOutside, Severity::error, 3},
    {&msg::kLogoZero, Severity::hardware, 0},
    {&msg::kLogoWrong, Severity::hardware, 1},
    {&msg::kFixedByte, Severity::hardware, 1},
    {&msg::kComplement, Severity::hardware, 2},
    {&msg::kMultibootGuess, Severity::warning, 2},
    {&msg::kFillNotZero, Severity::warning, 2},
    {&msg::kFillTooLong, Severity::warning, 2},
    {&msg::kImageMisaligned, Severity::error, 1},
    {&msg::kImageMissing, Severity::error, 0},
    {&msg::kCartridgeTooLarge, Severity::error, 1},
};
static_assert(std::size(kFindings) == static_cast<size_t>(FindingKind::too_large) + 1);

// The findings as they are made: each kind at most once.
class Findings {
 public:
  void add(FindingKind kind, uint32_t at, uint32_t first = 0, uint32_t second = 0, uint32_t third = 0) {
    if (count_ == items_.size()) return;
    Finding& f = items_[count_++];
    f.kind = kind;
    f.at = at;
    f.values[0] = first;
    f.values[1] = second;
    f.values[2] = third;
  }
  // In order of file offset.
  std::vector<Finding> sorted() const {
    std::vector<Finding> out(items_.begin(), items_.begin() + count_);
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.at < b.at; });
    return out;
  }

 private:
  std::array<Finding, std::size(kFindings)> items_{};
  size_t count_ = 0;
};

uint32_t read32(std::span<const uint8_t> file, uint32_t at) {
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

uint32_t round_up(uint32_t offset) {
  return (offset + kCartridgeAlignment - 1) / kCartridgeAlignment * kCartridgeAlignment;
}

// The header in front of the runtime: entry branch, logo, fixed byte and
// complement, and the word that emulators read to tell a multiboot image.
// `runtime_end` is where the runtime image ends at the latest.
void check_header(std::span<const uint8_t> file, uint32_t runtime_end, Findings& out) {
  const auto size = static_cast<uint32_t>(file.size());
  if (size < kHeaderSize) {
    out.add(FindingKind::header_short, 0, size, kHeaderSize);
    return;
  }
  uint32_t entry = read32(file, 0);
  if (!is_branch(entry)) {
    out.add(FindingKind::entry_not_branch, 0, entry);
  } else if (int64_t target = branch_target(entry, 0); target < kHeaderSize || target + 4 > runtime_end) {
    out.add(FindingKind::entry_outside, 0, static_cast<uint32_t>(kRomAddress + target), kRomAddress + kHeaderSize,
            kRomAddress + std::max(runtime_end, 4u) - 4);
  }

  std::span<const uint8_t> logo = file.subspan(kLogoAt, kLogoEnd - kLogoAt);
  if (std::all_of(logo.begin(), logo.end(), [](uint8_t b) { return b == 0; }))
    out.add(FindingKind::logo_zero, kLogoAt);
  else if (uint32_t crc = crc32(logo); crc != kLogoCrc)
    out.add(FindingKind::logo_wrong, kLogoAt, crc);

  if (file[kFixedAt] != kFixedValue) out.add(FindingKind::fixed_byte, kFixedAt, file[kFixedAt]);

  unsigned sum = 0x19;
  for (uint32_t i = kCheckedFrom; i < kComplementAt; ++i) sum += file[i];
  auto complement = static_cast<uint8_t>(-sum);
  if (file[kComplementAt] != complement)
    out.add(FindingKind::complement, kComplementAt, file[kComplementAt], complement);

  if (size <= kMultibootGuessSize && size >= kSecondWordAt + 4) {
    uint32_t word = read32(file, kSecondWordAt);
    if (!is_branch(word)) out.add(FindingKind::multiboot_guess, kSecondWordAt, size, word);
  }
}

// The disk image: at a 4096-byte boundary, behind a fill of fewer than 4096
// zero bytes. The runtime image's end isn't recorded anywhere, so the fill is
// taken to be the run of equal bytes right before the disk image: a short run
// of other bytes is the runtime's own.
void check_layout(std::span<const uint8_t> file, const FoundImage* image, Findings& out) {
  if (!image) {
    out.add(FindingKind::image_missing, static_cast<uint32_t>(file.size()));
    return;
  }
  uint32_t base = image->base;
  if (base == 0) return;  // a vdl.pak: no cartridge around it
  if (base % kCartridgeAlignment != 0) {
    out.add(FindingKind::image_misaligned, base, round_up(base));
    return;
  }
  uint8_t fill = file[base - 1];
  uint32_t start = base - 1;
  while (start > 0 && file[start - 1] == fill) --start;
  uint32_t run = base - start;
  if (fill != 0 && run >= kFillRun) out.add(FindingKind::fill_not_zero, start, run, fill);
  if (run >= kCartridgeAlignment) out.add(FindingKind::fill_too_long, start, run, round_up(start));
}

}  // namespace

const FindingInfo& finding_info(FindingKind kind) { return kFindings[static_cast<size_t>(kind)]; }

bool is_branch(uint32_t word) { return word >> 24 == 0xea; }

int64_t branch_target(uint32_t word, uint32_t at) {
  // 24-bit signed word offset, counted from the instruction's address + 8.
  int64_t words = static_cast<int32_t>(word << 8) >> 8;
  return int64_t{at} + 8 + 4 * words;
}

uint32_t crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xffffffff;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::vector<Finding> check_cartridge(std::span<const uint8_t> file, const FoundImage* image) {
  Findings out;
  check_header(file, image ? image->base : static_cast<uint32_t>(file.size()), out);
  check_layout(file, image, out);
  if (file.size() > kMaxCartridgeSize)
    out.add(FindingKind::too_large, kMaxCartridgeSize, static_cast<uint32_t>(file.size()));
  return out.sorted();
}

}  // namespace kivro::vdltool
