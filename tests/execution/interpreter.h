// Reference interpreter of Kivro byte-code: what the translated program
// computes when linked with the test runtime (tests/runtime), so that a
// program's output can be compared with its run under qemu-arm.
//
// Floats are IEEE single precision with round-to-nearest-even (as libgcc's
// soft-float routines); integer division truncates toward zero and the
// remainder takes the dividend's sign. Behaviour that depends on the machine
// rather than on the byte-code is reported as an error instead of guessed:
// division by zero, a NaN, an access outside the VM data area, to a runtime
// word (frame top, service table, a frame's saved frame base) or unaligned,
// a branch to something that is not an op, running past the end of the text,
// a call of the file services (what they return depends on files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivro::exec {

struct InterpretResult {
  bool ok = false;     // ended by the exit service or by main's return
  std::string error;   // why not
  bool nan = false;    // the error is a NaN, which the program could not avoid
  std::string output;  // what the print services wrote
  int status = -1;     // exit status
};

InterpretResult interpret(const std::vector<uint8_t>& program, long step_limit = 20'000'000);

// VM address that the interpreter gives the string of OP_PUSH_STRING at file
// offset `op_offset` (the runtime's value depends on where the code lies).
uint32_t interpreted_string_address(size_t op_offset);

}  // namespace kivro::exec
