// Every message of kvasm, as printf formats: the errors of the source form
// (each printed after "FILE:LINE: ") and those of the command line. kvasm is
// a development tool; its messages are English.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kivro::kvasm_msg {

inline constexpr const char kUsage[] = "usage: kvasm [-l | --listing] input.kvs output.kbc\n";
inline constexpr const char kCannotRead[] = "kvasm: cannot read %s\n";
inline constexpr const char kCannotWrite[] = "kvasm: cannot write %s\n";

// The source form; %s is a word of the source, an operand's name or a range.
inline constexpr const char kUnterminatedString[] = "unterminated string";
inline constexpr const char kBadHexEscape[] = "bad \\x escape";
inline constexpr const char kUnknownEscape[] = "unknown escape \\%c";
inline constexpr const char kUnterminatedList[] = "unterminated [";
inline constexpr const char kBadByte[] = "bad byte %s";
inline constexpr const char kFloatOutOfRange[] = "float %s is out of the single-precision range";
inline constexpr const char kLabelTwice[] = "label %s defined twice";
inline constexpr const char kExpectedOp[] = "expected an op name";
inline constexpr const char kExpectedNumber[] = "expected a number, got %s";
inline constexpr const char kOutOfRange[] = "%s %s is out of range (%s)";
inline constexpr const char kEndOperand[] = "end takes no operand";
inline constexpr const char kServiceOperand[] = "service takes a slot number";
inline constexpr const char kHeaderOperands[] = "header takes an offset and at least one byte";
inline constexpr const char kHeaderPastEnd[] = "header: the bytes run past the header's last byte, 15";
inline constexpr const char kHeaderExamined[] = "header: byte %u is examined by natcomp and cannot be set";
inline constexpr const char kHeaderTargetBits[] = "header: byte %u must keep bits 4, 5 and 6 set (0x70)";
inline constexpr const char kHeaderTwice[] = "header: byte %u given twice";
inline constexpr const char kUnknownOp[] = "unknown op %s";
inline constexpr const char kOperandCount[] = "%s takes %zu operand(s)";
inline constexpr const char kExpectsString[] = "%s expects a string";
inline constexpr const char kZeroInString[] = "%s: the string ends at its zero byte, so it cannot hold one";
inline constexpr const char kInlineDataForm[] = "inline data is a string or a [byte list]";
inline constexpr const char kDataTooLong[] = "%s data of %zu bytes is too long (at most %lld)";
inline constexpr const char kUndefinedLabel[] = "undefined label %s";

// A message of the catalogue with its arguments filled in.
inline std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace kivro::kvasm_msg
