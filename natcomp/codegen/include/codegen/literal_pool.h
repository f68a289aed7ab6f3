// Literal pools within reach. A "ldr rN,=value" load finds its value in the
// next literal pool (a ".ltorg" line), which must lie at most 4 KiB ahead.
// The translator counts the bytes emitted since the oldest load that no pool
// has served yet and, before an op that could carry that distance out of
// reach, places a pool island: "\tb\t.Ln", "\t.ltorg", ".Ln:".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kivro {

struct Translator;

struct LiteralPoolTracker {
  int pending_loads = 0;  // literal loads since the last pool
  size_t distance = 0;    // bytes from the oldest of them to the current position
};

// Accounts for text that `emit` just wrote (one or more lines).
void track_emitted_text(LiteralPoolTracker& pool, std::string_view text);
// The same when the positions of the "\n" bytes of `text` are known, in order.
void track_emitted_lines(LiteralPoolTracker& pool, std::string_view text, std::span<const uint16_t> line_ends);

// Called by the walks before translating the op at `t.cursor`; never
// places an island before OP_TEST or between OP_TEST and the op after it.
void place_pool_island_if_needed(Translator& t, bool previous_op_was_test);

// Largest distance allowed before an op, in bytes: the load's reach from its
// own address (4095 + 8) less a margin for estimates.
inline constexpr size_t kPoolReachLimit = 4103 - 256;

}  // namespace kivro
