#include "bytecode/source_assembler.h"

#include <cctype>
#include <map>
#include <string>

#include "bytecode/program_builder.h"

namespace kivro {
namespace {

struct Token {
  enum Kind { word, string, list } kind;
  std::string text;             // word or decoded string
  std::vector<uint8_t> bytes;   // list
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parse_number(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                           : 99;
    if (d >= base) return false;
    v = v * base + d;
    if (v > 0xffffffffull) return false;
  }
  value = static_cast<uint32_t>(negative ? 0 - v : v);
  return true;
}

class LineReader {
 public:
  LineReader(std::string_view line, int number) : line_(line), number_(number) {}

  std::vector<Token> tokens() {
    std::vector<Token> out;
    while (true) {
      while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
      if (pos_ >= line_.size() || line_[pos_] == ';') return out;
      char c = line_[pos_];
      if (c == '"') {
        out.push_back({Token::string, read_string(), {}});
      } else if (c == '[') {
        out.push_back({Token::list, "", read_list()});
      } else {
        size_t start = pos_;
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
      if (pos_ >= line_.size()) throw SourceError(number_, "unterminated string");
      char c = line_[pos_++];
      if (c == '"') return s;
      if (c != '\\') {
        s += c;
        continue;
      }
      if (pos_ >= line_.size()) throw SourceError(number_, "unterminated string");
      char e = line_[pos_++];
      switch (e) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case 'r': s += '\r'; break;
        case '0': s += '\0'; break;
        case '\\': s += '\\'; break;
        case '"': s += '"'; break;
        case 'x': {
          if (pos_ + 2 > line_.size()) throw SourceError(number_, "bad \\x escape");
          uint32_t v;
          if (!parse_number("0x" + std::string(line_.substr(pos_, 2)), v)) throw SourceError(number_, "bad \\x escape");
          s += static_cast<char>(v);
          pos_ += 2;
          break;
        }
        default: throw SourceError(number_, std::string("unknown escape \\") + e);
      }
    }
  }

  std::vector<uint8_t> read_list() {
    size_t end = line_.find(']', pos_);
    if (end == std::string_view::npos) throw SourceError(number_, "unterminated [");
    LineReader inner(line_.substr(pos_ + 1, end - pos_ - 1), number_);
    pos_ = end + 1;
    std::vector<uint8_t> bytes;
    for (const Token& t : inner.tokens()) {
      uint32_t v;
      if (t.kind != Token::word || !parse_number(t.text, v) || v > 0xff) throw SourceError(number_, "bad byte " + t.text);
      bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
  }

  std::string_view line_;
  int number_;
  size_t pos_ = 0;
};

const OpInfo* find_op(const std::string& word) {
  std::string name = lower(word);
  if (name.rfind("op_", 0) != 0) name = "op_" + name;
  for (const OpInfo* op = op_list_begin(); op != op_list_end(); ++op)
    if (lower(op->name) == name) return op;
  return nullptr;
}

}  // namespace

std::vector<uint8_t> assemble_source(std::string_view source) {
  ProgramBuilder builder;
  std::map<std::string, ProgramBuilder::Label> labels;
  std::map<std::string, int> defined_on;
  std::map<std::string, int> first_use;
  auto label_named = [&](const std::string& name) {
    auto it = labels.find(name);
    if (it == labels.end()) it = labels.emplace(name, builder.label()).first;
    return it->second;
  };

  int number = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    ++number;
    std::vector<Token> tokens = LineReader(source.substr(start, end - start), number).tokens();
    start = end + 1;

    while (!tokens.empty() && tokens[0].kind == Token::word && tokens[0].text.back() == ':') {
      std::string name = tokens[0].text.substr(0, tokens[0].text.size() - 1);
      if (defined_on.count(name)) throw SourceError(number, "label " + name + " defined twice");
      defined_on[name] = number;
      builder.bind(label_named(name));
      tokens.erase(tokens.begin());
    }
    if (tokens.empty()) continue;
    if (tokens[0].kind != Token::word) throw SourceError(number, "expected an op name");
    std::string mnemonic = lower(tokens[0].text);
    std::vector<Token> args(tokens.begin() + 1, tokens.end());
    auto number_arg = [&](const Token& t) {
      uint32_t v;
      if (t.kind != Token::word || !parse_number(t.text, v)) throw SourceError(number, "expected a number, got " + t.text);
      return v;
    };

    if (mnemonic == "end") {
      if (!args.empty()) throw SourceError(number, "end takes no operand");
      builder.end();
    } else if (mnemonic == "service") {
      if (args.size() != 1) throw SourceError(number, "service takes a slot number");
      uint32_t slot = number_arg(args[0]);
      if (slot > 127) throw SourceError(number, "service slot above 127");
      builder.service(static_cast<int>(slot));
    } else if (mnemonic == "bytes") {
      std::vector<uint8_t> raw;
      for (const Token& t : args) {
        uint32_t v = number_arg(t);
        if (v > 0xff) throw SourceError(number, "byte above 0xff");
        raw.push_back(static_cast<uint8_t>(v));
      }
      builder.raw(raw);
    } else {
      const OpInfo* op = find_op(mnemonic);
      if (!op) throw SourceError(number, "unknown op " + tokens[0].text);
      std::string layout = op->operands;
      std::vector<ProgramBuilder::Operand> operands;
      size_t expected = layout == "d" ? 2 : layout.size();
      if (args.size() != expected) throw SourceError(number, std::string(op->name) + " takes " + std::to_string(expected) + " operand(s)");
      if (layout == "d") {
        ProgramBuilder::Data data{number_arg(args[0]), {}};
        if (args[1].kind == Token::string)
          data.bytes.assign(args[1].text.begin(), args[1].text.end());
        else if (args[1].kind == Token::list)
          data.bytes = args[1].bytes;
        else
          throw SourceError(number, "inline data is a string or a [byte list]");
        operands.push_back(data);
      } else {
        for (size_t i = 0; i < layout.size(); ++i) {
          const Token& t = args[i];
          uint32_t v;
          if (layout[i] == 'z') {
            if (t.kind != Token::string) throw SourceError(number, "expected a string");
            operands.push_back(t.text);
          } else if (layout[i] == 't' && t.kind == Token::word && !parse_number(t.text, v)) {
            first_use.emplace(t.text, number);
            operands.push_back(label_named(t.text));
          } else {
            operands.push_back(number_arg(t));
          }
        }
      }
      builder.op(static_cast<Op>(op->value), operands);
    }
  }
  for (auto& [name, line] : first_use)
    if (!defined_on.count(name)) throw SourceError(line, "undefined label " + name);
  return builder.build();
}

}  // namespace kivro
