// Joining the runtime image and the disk image into the cartridge image.
#pragma once

#include <cstdint>
#include <string>

#include "messages.h"

namespace kivro::gbalink {

// The disk image starts at a multiple of this in the cartridge image.
inline constexpr size_t kDiskAlignment = 4096;

// The largest cartridge image the GBA maps: 32 MiB.
inline constexpr uint64_t kMaxCartridgeSize = 32 * 1024 * 1024;

// Why a run failed: the message and what fills its %s (empty when it has none).
struct Failure {
  const msg::Message* message = nullptr;
  std::string subject;
};

// Length of the cartridge image for inputs of these lengths.
uint64_t cartridge_size(uint64_t runtime_size, uint64_t disk_size);

// Writes `output`: `runtime` byte for byte, zero bytes up to the next
// multiple of kDiskAlignment, then `disk` byte for byte. Both inputs are
// opened and the result's size checked against kMaxCartridgeSize first; the
// output goes to a temporary file in the same directory, renamed only when
// all of it was written.
bool link_cartridge(const std::string& runtime, const std::string& disk, const std::string& output,
                    Failure& failure);

// The whole run with the fixed names; prints a message on failure and
// returns the exit status.
int run_linker();

}  // namespace kivro::gbalink
