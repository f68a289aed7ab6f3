// The op generators, grouped by family. Each family source lists the ops it
// translates; the dispatch table is built from these lists, so an op value
// that no family lists runs the unsupported-op handler.
#pragma once

#include <cstdint>
#include <span>

namespace kivro {

struct Translator;

// A generator translates one op in the context of its run.
using Generator = void (*)(Translator&);

struct GeneratorRow {
  uint8_t op;
  Generator generate;
};

std::span<const GeneratorRow> constant_generators();    // constants.cpp
std::span<const GeneratorRow> load_generators();        // loads.cpp
std::span<const GeneratorRow> store_generators();       // stores.cpp
std::span<const GeneratorRow> arithmetic_generators();  // arithmetic.cpp
std::span<const GeneratorRow> comparison_generators();  // comparisons.cpp
std::span<const GeneratorRow> float_generators();       // floating_point.cpp
std::span<const GeneratorRow> control_generators();     // control_flow.cpp

// Ops 0x80..0xff: call of runtime service `slot` (control_flow.cpp).
void generate_call_service(Translator& t, int slot);

// True when a call's result is pushed: the next op byte is not OP_CLEAR_STACK.
bool call_result_pushed(uint8_t next_op);

}  // namespace kivro
