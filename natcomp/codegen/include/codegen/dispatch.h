// The dispatch of op bytes to their generators and the two walks over the
// byte-code.
#pragma once

#include <cstdint>
#include <span>

#include "codegen/translator.h"
#include "text/zeroed_array.h"

namespace kivro {

// Prologue, initialisation walk, main walk, epilogue, into `t`. Returns the
// failure that stopped a walk (empty when the translation is complete).
Failure translate_program(Translator& t);

// The initialisation segment: from offset 16 up to a zero op byte (consumed),
// a function entry (not consumed) or after the first jump.
void run_initialisation_walk(Translator& t);

// Everything after the segment up to the next zero op byte; starts with an
// empty evaluation stack.
void run_main_walk(Translator& t);

// The op labels that the walks over `t.image` will name (see LabelsAhead),
// found by sizing each op instead of translating it.
LabelsAhead op_labels_ahead(const Translator& t);

// Translates one op whose byte was just consumed (t.cursor is behind it).
void dispatch_op(Translator& t, uint8_t op);

// True when op value `op` has a generator (all of 0x80..0xff do).
bool op_is_supported(uint8_t op);

}  // namespace kivro
