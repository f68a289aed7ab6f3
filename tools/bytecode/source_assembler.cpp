/*
 * Translates the text form of a program into its bytes in one pass over the lines. LineReader
 * splits a line into tokens; assemble takes off the leading labels, chooses by the first remaining
 * word and hands checked operands to a ProgramBuilder. A label name gets its builder label at its
 * first mention, use or definition, so forward branches need no second pass. The first error in
 * the source ends the work with a SourceError that carries the line number. format_listing walks
 * the same lines again beside the offsets that assemble recorded.
 */
#include "bytecode/source_assembler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bytecode/messages.h"
#include "bytecode/program_builder.h"
#include "opcodes/operands.h"
#include "opcodes/program_header.h"

namespace kivro {
namespace {

using namespace kvasm_msg;

// The kind tells which member is filled: text for word and string, bytes for list. Quotes,
// brackets and escapes are already resolved, so a word `10` and a string `"10"` differ only in
// kind.
struct Token {
  enum Kind { word, string, list } kind;
  std::string text;             // word or decoded string
  std::vector<uint8_t> bytes;   // list
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A decimal or 0x-hexadecimal integer, possibly negative. Values far beyond
// 32 bits are kept as a value no operand range holds.
bool parse_integer(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  int base = 10;
  // The size test leaves a bare `0x` in base 10, where the x is then refused as a digit.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  if (digits.empty()) return false;
  constexpr int64_t kTooLarge = int64_t{1} << 40;
  int64_t v = 0;
  for (char c : digits) {
    // 99 is no digit in either base. A hex letter in a decimal number is refused by the same
    // comparison: the f of `12f` gives 15, which is not below 10.
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                           : 99;
    if (d >= base) return false;
    // Capping at each step keeps v at or below 2^40, so v * 16 + 15 stays far inside 64 bits
    // however many digits follow.
    v = std::min(v * base + d, kTooLarge);
  }
  value = negative ? -v : v;
  return true;
}

// A decimal float literal ("1.8", "-0.5", "2e10", "1.5e-3"): the bit pattern
// of the nearest IEEE single. False when `text` is no float literal; throws
// when it is one that no single holds.
bool parse_float(const std::string& text, int line, uint32_t& bits) {
  // Hexadecimal is ruled out first because `0x1e` contains an e. A word with neither point nor
  // exponent is left to the integer path: `1` gives the bits 0x00000001, `1.0` gives 0x3f800000.
  bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
  if (hex || text.find_first_of(".eE") == std::string::npos) return false;
  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be consumed, and this is tested before the range: `1e999` is a range
  // error, but `1e999x` is merely no float.
  if (end != text.data() + text.size()) return false;
  if (error == std::errc::result_out_of_range)
    throw SourceError(line, format(kFloatOutOfRange, text.c_str()));
  if (error != std::errc()) return false;
  std::memcpy(&bits, &value, sizeof bits);
  return true;
}

// Reads one line from left to right; pos_ is the next unread character, shared by the read
// functions. The line is only viewed, so its text must outlive the reader, while the tokens hold
// copies.
class LineReader {
 public:
  LineReader(std::string_view line, int number) : line_(line), number_(number) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    while (true) {
      while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
      // A semicolon starts a comment only here, between tokens; inside quotes read_string takes it
      // as text.
      if (pos_ >= line_.size() || line_[pos_] == ';') return out;
      char c = line_[pos_];
      if (c == '"') {
        out.push_back({Token::string, read_string(), {}});
      } else if (c == '[') {
        out.push_back({Token::list, "", read_list()});
      } else {
        size_t start = pos_;
        // A quote, bracket or semicolon ends a word without a blank, so `push_string"a"` gives two
        // tokens. The character at start is none of these, so a word is never empty.
        while (pos_ < line_.size() && !std::isspace(static_cast<unsigned char>(line_[pos_])) &&
               line_[pos_] != ';' && line_[pos_] != '"' && line_[pos_] != '[')
          ++pos_;
        out.push_back({Token::word, std::string(line_.substr(start, pos_ - start)), {}});
      }
    }
  }

 private:
  std::string read_string() {
    std::string s;
    ++pos_;
    while (true) {
      if (pos_ >= line_.size()) throw SourceError(number_, kUnterminatedString);
      char c = line_[pos_++];
      if (c == '"') return s;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (pos_ >= line_.size()) throw SourceError(number_, kUnterminatedString);
      char e = line_[pos_++];
      switch (e) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        // Kept as a real zero character in the string. assemble refuses it for zero-terminated
        // strings and accepts it for inline data.
        case '0': s += '\0'; break;
        case '\\': s += '\\'; break;
        case '"': s += '"'; break;
        case 'x': {
          // Exactly two hexadecimal digits are taken: `\x414` is the character 0x41 followed by
          // the text 4.
          if (pos_ + 2 > line_.size()) throw SourceError(number_, kBadHexEscape);
          int64_t v;
          if (!std::isxdigit(static_cast<unsigned char>(line_[pos_])) ||
              !parse_integer("0x" + std::string(line_.substr(pos_, 2)), v))
            throw SourceError(number_, kBadHexEscape);
          s += static_cast<char>(v);
          pos_ += 2;
          break;
        }
        default: throw SourceError(number_, format(kUnknownEscape, e));
      }
    }
  }

  std::vector<uint8_t> read_list() {
    size_t end = line_.find(']', pos_);
    if (end == std::string_view::npos) throw SourceError(number_, kUnterminatedList);
    // The inside of the brackets is split by a second reader with the same line number, so its
    // errors name the right line. Strings and nested lists are not accepted as elements.
    LineReader inner(line_.substr(pos_ + 1, end - pos_ - 1), number_);
    pos_ = end + 1;
    std::vector<uint8_t> bytes;
    for (const Token& t : inner.tokens()) {
      int64_t v;
      if (t.kind != Token::word || !parse_integer(t.text, v)) throw SourceError(number_, format(kBadByte, t.text.c_str()));
      if (v < 0 || v > 0xff) throw SourceError(number_, format(kOutOfRange, "byte", t.text.c_str(), range_text(0, 0xff).c_str()));
      bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
  }

  std::string_view line_;
  int number_;
  size_t pos_ = 0;
};

const OpInfo* find_op(const std::string& word) {
  // Built at the first call and kept. The keys are lower-case names with their op_ prefix, and the
  // lookup brings the word to that form, so `ADD`, `add` and `OP_ADD` find the same entry.
  static const std::map<std::string, const OpInfo*, std::less<>> ops = [] {
    std::map<std::string, const OpInfo*, std::less<>> names;
    for (const OpInfo* op = op_list_begin(); op != op_list_end(); ++op) names.emplace(lower(op->name), op);
    return names;
  }();
  std::string name = lower(word);
  if (name.rfind("op_", 0) != 0) name = "op_" + name;
  auto it = ops.find(name);
  return it == ops.end() ? nullptr : it->second;
}

}  // namespace

Assembly assemble(std::string_view source) {
  ProgramBuilder builder;
  Assembly assembly;
  std::map<std::string, ProgramBuilder::Label> labels;
  // labels also holds names that have only been used, so definitions are tracked here separately.
  // first_use keeps the line to blame if no definition comes.
  std::map<std::string, int> defined_on;
  std::map<std::string, int> first_use;
  bool header_set[kHeaderSize] = {};
  auto label_named = [&](const std::string& name) {
    auto it = labels.find(name);
    if (it == labels.end()) it = labels.emplace(name, builder.label()).first;
    return it->second;
  };

  int number = 0;
  size_t start = 0;
  // With <=, an empty source still counts as one line, and a final line end is followed by one
  // more empty line, which format_listing leaves out.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    ++number;
    std::vector<Token> tokens = LineReader(source.substr(start, end - start), number).tokens();
    start = end + 1;
    // Taken before the line emits anything, so it is the offset of the line's first byte. Blank
    // and comment lines get -1; a line with only a label gets the offset of what comes next.
    assembly.line_offsets.push_back(tokens.empty() ? -1 : static_cast<long>(builder.offset()));

    while (!tokens.empty() && tokens[0].kind == Token::word && tokens[0].text.back() == ':') {
      std::string name = tokens[0].text.substr(0, tokens[0].text.size() - 1);
      if (defined_on.count(name)) throw SourceError(number, format(kLabelTwice, name.c_str()));
      defined_on[name] = number;
      builder.bind(label_named(name));
      tokens.erase(tokens.begin());
    }
    if (tokens.empty()) continue;
    if (tokens[0].kind != Token::word) throw SourceError(number, kExpectedOp);
    std::string mnemonic = lower(tokens[0].text);
    std::vector<Token> args(tokens.begin() + 1, tokens.end());
    // A number operand of `what`, checked against its range.
    auto number_arg = [&](const Token& t, const std::string& what, int64_t low, int64_t high) {
      int64_t v;
      if (t.kind != Token::word || !parse_integer(t.text, v)) throw SourceError(number, format(kExpectedNumber, t.text.c_str()));
      if (v < low || v > high)
        throw SourceError(number, format(kOutOfRange, what.c_str(), t.text.c_str(), range_text(low, high).c_str()));
      // A negative value becomes its two's complement, and the builder writes as many low bytes as
      // the operand has: -2 in a halfword gives fe ff.
      return static_cast<uint32_t>(v);
    };

    if (mnemonic == "end") {
      if (!args.empty()) throw SourceError(number, kEndOperand);
      builder.end();
    } else if (mnemonic == "service") {
      if (args.size() != 1) throw SourceError(number, kServiceOperand);
      builder.service(static_cast<int>(number_arg(args[0], "service: slot", 0, kLastServiceSlot)));
    } else if (mnemonic == "header") {
      // header OFFSET BYTE...: header bytes from OFFSET on, in the bits natcomp
      // does not examine.
      if (args.size() < 2) throw SourceError(number, kHeaderOperands);
      uint32_t at = number_arg(args[0], "header: offset", 0, kHeaderSize - 1);
      // Header bytes are changed in place and not appended, so the listing shows the offset given
      // in the line instead of the current end.
      assembly.line_offsets.back() = at;
      for (size_t i = 1; i < args.size(); ++i, ++at) {
        if (at >= kHeaderSize) throw SourceError(number, kHeaderPastEnd);
        uint32_t value = number_arg(args[i], "header: byte", 0, 0xff);
        uint8_t free = kFreeHeaderBits[at];
        if (free == 0) throw SourceError(number, format(kHeaderExamined, at));
        // Bits outside the free mask must equal those of the plain header. For byte 8, with bits 4
        // to 6 fixed at 0x70, 0xf1 passes and 0x10 is refused.
        if ((value & ~free & 0xff) != (kPlainHeader[at] & ~free))
          throw SourceError(number, format(kHeaderTargetBits, at));
        // The flags last for the whole source, so a byte repeated in a later header line is
        // refused too.
        if (header_set[at]) throw SourceError(number, format(kHeaderTwice, at));
        header_set[at] = true;
        builder.header_bytes()[at] = static_cast<uint8_t>(value);
      }
    } else if (mnemonic == "bytes") {
      std::vector<uint8_t> raw;
      for (const Token& t : args) raw.push_back(static_cast<uint8_t>(number_arg(t, "bytes: byte", 0, 0xff)));
      builder.raw(raw);
    } else {
      const OpInfo* op = find_op(mnemonic);
      if (!op) throw SourceError(number, format(kUnknownOp, tokens[0].text.c_str()));
      std::string name = lower(op->name + 3);
      std::vector<OperandKind> kinds = operand_kinds(*op);
      // Counts operands as written in the source, where inline data has two, address and bytes;
      // the builder takes these as one.
      if (args.size() != kinds.size())
        throw SourceError(number, format(kOperandCount, name.c_str(), kinds.size()));
      std::vector<ProgramBuilder::Operand> operands;
      for (size_t i = 0; i < kinds.size(); ++i) {
        const Token& t = args[i];
        const OperandKind& kind = kinds[i];
        std::string what = name + ": " + kind.name + " operand";
        int64_t v;
        uint32_t bits;
        switch (kind.form) {
          case OperandKind::string:
            if (t.kind != Token::string) throw SourceError(number, format(kExpectsString, name.c_str()));
            if (t.text.find('\0') != std::string::npos)
              throw SourceError(number, format(kZeroInString, name.c_str()));
            operands.push_back(t.text);
            break;
          case OperandKind::data: {
            // The address came as the operand before; both make one Data.
            ProgramBuilder::Data data{std::get<uint32_t>(operands.back()), {}};
            operands.pop_back();
            if (t.kind == Token::string)
              data.bytes.assign(t.text.begin(), t.text.end());
            else if (t.kind == Token::list)
              data.bytes = t.bytes;
            else
              throw SourceError(number, kInlineDataForm);
            if (static_cast<int64_t>(data.bytes.size()) > kind.high)
              throw SourceError(number, format(kDataTooLong, name.c_str(), data.bytes.size(),
                                                     static_cast<long long>(kind.high)));
            operands.push_back(data);
            break;
          }
          case OperandKind::target:
            // A word that reads as an integer is a file offset; any other word is a label, which
            // may still be undefined here.
            if (t.kind == Token::word && !parse_integer(t.text, v)) {
              first_use.emplace(t.text, number);
              operands.push_back(label_named(t.text));
              break;
            }
            operands.push_back(number_arg(t, what, kind.low, kind.high));
            break;
          case OperandKind::number:
            // A float literal is tried first and passes on its bit pattern; an integer goes
            // through the range check instead.
            if (kind.floats && t.kind == Token::word && parse_float(t.text, number, bits))
              operands.push_back(bits);
            else
              operands.push_back(number_arg(t, what, kind.low, kind.high));
            break;
        }
      }
      builder.op(static_cast<Op>(op->value), operands);
    }
  }
  // Checked before build, which would throw for an unbound label without a source line. The map is
  // sorted by name, so of several undefined labels the first by name is reported.
  for (auto& [name, line] : first_use)
    if (!defined_on.count(name)) throw SourceError(line, format(kUndefinedLabel, name.c_str()));
  assembly.bytes = builder.build();
  return assembly;
}

std::vector<uint8_t> assemble_source(std::string_view source) { return assemble(source).bytes; }

// The source must be the text the assembly was made from, since lines and offsets are paired by
// index alone.
std::string format_listing(std::string_view source, const Assembly& assembly) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i < assembly.line_offsets.size() && start <= source.size(); ++i) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view text = source.substr(start, end - start);
    // The test on i keeps the single line of an empty source.
    if (text.empty() && end == source.size() && i > 0) break;  // behind the last line end
    // assemble skips a carriage return as blank space; here it would otherwise be copied into the
    // listing.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    start = end + 1;
    char offset[32] = "";
    if (assembly.line_offsets[i] >= 0) std::snprintf(offset, sizeof offset, "0x%lx", assembly.line_offsets[i]);
    char prefix[64];
    // The text starts in a fixed column: 10 characters of offset, a blank, 6 of line number and
    // two blanks, unless a number outgrows its field.
    std::snprintf(prefix, sizeof prefix, "%-10s %6zu  ", offset, i + 1);
    out += prefix;
    out += text;
    out += '\n';
  }
  return out;
}

}  // namespace kivro
