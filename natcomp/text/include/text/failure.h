// Why a run of natcomp failed. Every step returns its failure as a value up
// to main, which prints it once.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "text/messages.h"

namespace kivro {

struct Failure {
  const msg::Message* message = nullptr;  // nullptr: no failure
  std::string name;                       // the %s of a message about a file
  unsigned op_value = 0;                  // the two %x of a message about an op
  unsigned op_offset = 0;
  bool about_op = false;                  // an op message: op value and offset fill it
  bool fatal = true;                      // false: the run still completes after the message

  explicit operator bool() const { return message != nullptr; }
};

// A failure about the file `name` (or a message without a placeholder).
inline Failure failure(const msg::Message& message, std::string name = {}) { return {&message, std::move(name)}; }

// A message after which the run still completes (the post-pass could not
// improve a translation that is already written).
inline Failure notice(const msg::Message& message, std::string name = {}) {
  Failure f{&message, std::move(name)};
  f.fatal = false;
  return f;
}

// A failure about the op of value `op_value` at file offset `op_offset`.
inline Failure op_failure(const msg::Message& message, unsigned op_value, unsigned op_offset) {
  return {&message, {}, op_value, op_offset, true};
}

inline void print_failure(const Failure& f) {
  if (f.about_op)
    std::printf(f.message->output(), f.op_value, f.op_offset);
  else
    std::printf(f.message->output(), f.name.c_str());
}

}  // namespace kivro
