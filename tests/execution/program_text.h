// Helpers for the hand-written execution programs: the readable byte-code
// source form with a few print shorthands, and the common frame around them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/layout.h"

namespace kivro::exec {

// Expands one shorthand per line into the ops that call a service:
//   print_int, print_float, print_string,
//   print_char                             top as argument 0, result dropped
//   exit                                   top as the exit status
std::string expand_shorthands(const std::string& source);

// `body` as the code of a function `main` with a frame of `frame_size` bytes,
// entered after the frame top is set; `functions` come before main. main
// returns at the end of the body (exit status 0).
std::string program_source(const std::string& body, const std::string& functions = "",
                           uint32_t frame_size = 0x40);

// The byte-code of a program source (shorthands expanded).
std::vector<uint8_t> assemble_program(const std::string& source);

// "0x..." of a float's bits, for push_word.
inline std::string float_word(float value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", std::bit_cast<uint32_t>(value));
  return text;
}

}  // namespace kivro::exec
