#include "codegen/generators.h"
#include "driver/opcodes.h"
#include "driver/translator.h"

namespace kivro {

std::span<const GeneratorRow> float_generators() { return {}; }

}  // namespace kivro
