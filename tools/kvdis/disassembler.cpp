#include "kvdis/disassembler.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "opcodes/opcodes.h"
#include "opcodes/operands.h"
#include "opcodes/program_header.h"

namespace kivro {
namespace {

// Why a run of bytes is written as raw data rather than as an op.
enum class Raw : uint8_t {
  none,        // an op, a service call or a zero byte: no raw data
  not_an_op,   // op values that no op has
  cut_off,     // an op whose operands run past the end of the file
  frame_byte,  // a func_enter whose ignored fourth byte is not zero
  behind_end,  // bytes behind the zero byte that ends the main part
};

// One line's worth of the program: an op (its operands included), a service
// call, a zero byte, or raw bytes. Items follow one another without a gap.
struct Item {
  size_t offset;
  size_t length;
  Raw raw = Raw::none;
  bool float_word = false;  // a push_word whose value a float op takes
  size_t run = SIZE_MAX;    // raw bytes cut from a longer run: where that run starts
};

// How natcomp's first walk, over the initialisation segment, ends.
enum class InitEnd { zero_byte, jump, func_enter, file_end };

// Most bytes on one `bytes` line.
constexpr size_t kBytesPerLine = 16;
// Column of the offset comment on op lines.
constexpr size_t kCommentColumn = 40;

uint32_t little_endian(const uint8_t* p, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

std::string hex(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string byte_hex(uint8_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02x", value);
  return buffer;
}

// Frame offsets and sizes read best in decimal, VM addresses in hexadecimal.
bool counts_in_frame(uint8_t op) {
  switch (op) {
    case OP_LOAD_LOCAL_BYTE:
    case OP_LOAD_LOCAL_HALF:
    case OP_LOAD_LOCAL_WORD:
    case OP_LOAD_LOCAL_INDEXED_BYTE:
    case OP_LOAD_LOCAL_INDEXED_HALF:
    case OP_LOAD_LOCAL_INDEXED_WORD:
    case OP_LOCAL_INDEXED_ADDR:
    case OP_LOCAL_ADDR:
    case OP_FUNC_ENTER:
    case OP_STORE_ARG: return true;
    default: return false;
  }
}

// Bytes of the op at `at` with its operands, or 0 when they run past `size`.
size_t op_length(const uint8_t* p, size_t at, size_t size) {
  uint8_t op = p[at];
  if (uint8_t fixed = kFixedOpLengths[op]) return at + fixed <= size ? fixed : 0;
  if (op == OP_PUSH_STRING) {
    const void* zero = std::memchr(p + at + 1, 0, size - at - 1);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - (p + at)) + 1 : 0;
  }
  // Inline data: a 3-byte address, a 2-byte count N, then N bytes.
  if (at + 6 > size) return 0;
  size_t length = 6 + little_endian(p + at + 4, 2);
  return at + length <= size ? length : 0;
}

std::string spelling(const OpInfo& op) {
  std::string name = op.name + 3;  // without "OP_"
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool printable(uint8_t c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' || c == '\r'; }

// `bytes` as a quoted string with the escapes kvasm reads.
std::string quoted(const uint8_t* bytes, size_t count) {
  std::string text = "\"";
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    switch (c) {
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\r': text += "\\r"; break;
      case '\0': text += "\\0"; break;
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      default:
        if (c >= 0x20 && c < 0x7f)
          text += static_cast<char>(c);
        else
          text += "\\x" + byte_hex(c).substr(2);
    }
  }
  return text + "\"";
}

// Inline data: a string where it is text (perhaps ending in zero bytes), else
// a byte list.
std::string data_text(const uint8_t* bytes, size_t count) {
  size_t text_end = count;
  while (text_end > 0 && bytes[text_end - 1] == 0) --text_end;
  if (count == 0 || (text_end > 0 && std::all_of(bytes, bytes + text_end, printable))) return quoted(bytes, count);
  std::string list = "[";
  for (size_t i = 0; i < count; ++i) list += (i ? " " : "") + byte_hex(bytes[i]);
  return list + "]";
}

std::string float_text(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return "float " + std::string(buffer, result.ptr);
}

class Disassembler {
 public:
  explicit Disassembler(std::span<const uint8_t> program) : p_(program.data()), size_(program.size()) {}

  Disassembly run() {
    decode();
    find_targets();
    split_raw_runs();
    mark_float_words();
    lines_.assign(size_, 0);
    write();
    return {std::move(out_), std::move(lines_)};
  }

 private:
  // Cuts the program into items the way natcomp's two walks read it.
  void decode() {
    size_t at = kCodeStart;
    bool in_init = true;
    auto end_init = [&](size_t where, InitEnd why) {
      in_init = false;
      init_end_ = where;
      init_end_why_ = why;
    };
    while (at < size_) {
      uint8_t op = p_[at];
      if (in_init && op == OP_FUNC_ENTER) {
        end_init(at, InitEnd::func_enter);
        continue;
      }
      Item item{at, 1};
      if (op != 0 && op < kFirstServiceOp) {
        if (!op_info(op)) {
          item.raw = Raw::not_an_op;
        } else if (size_t length = op_length(p_, at, size_)) {
          item.length = length;
          if (op == OP_FUNC_ENTER && p_[at + 4] != 0) item.raw = Raw::frame_byte;
        } else {
          item.length = size_ - at;
          item.raw = Raw::cut_off;
        }
      }
      items_.push_back(item);
      at += item.length;
      if (op == 0 && !in_init) {
        main_end_ = at;
        main_has_zero_ = true;
        break;
      }
      if (op == 0 && in_init) end_init(at, InitEnd::zero_byte);
      if (op == OP_JUMP && in_init) end_init(at, InitEnd::jump);
    }
    if (in_init) end_init(size_, InitEnd::file_end);
    if (!main_has_zero_) main_end_ = size_;
    if (at < size_) items_.push_back({at, size_ - at, Raw::behind_end});
  }

  // The target of a branch or call item, or -1 for any other.
  int64_t target_of(const Item& item) const {
    if (item.raw != Raw::none || p_[item.offset] >= kFirstServiceOp) return -1;
    const OpInfo* info = op_info(p_[item.offset]);
    if (!info || std::strcmp(info->operands, "t") != 0) return -1;
    return little_endian(p_ + item.offset + 1, 3);
  }

  void find_targets() {
    for (const Item& item : items_)
      if (int64_t target = target_of(item); target >= 0) targets_.push_back(static_cast<size_t>(target));
    std::sort(targets_.begin(), targets_.end());
    targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
  }

  // Raw runs are cut where a target points into them, so that a label can
  // name the byte; runs of unknown op values are gathered up to a line's
  // worth.
  void split_raw_runs() {
    std::vector<Item> items;
    items.reserve(items_.size());
    for (const Item& item : items_) {
      if (item.raw == Raw::none || item.raw == Raw::frame_byte) {
        items.push_back(item);
        continue;
      }
      size_t end = item.offset + item.length;
      for (size_t at = item.offset; at < end;) {
        auto next_target = std::upper_bound(targets_.begin(), targets_.end(), at);
        size_t stop = std::min(end, next_target == targets_.end() ? end : std::max(*next_target, at + 1));
        Item* last = items.empty() ? nullptr : &items.back();
        if (item.raw == Raw::not_an_op && !is_target(at) && last && last->raw == Raw::not_an_op &&
            last->offset + last->length == at && last->length < kBytesPerLine) {
          ++last->length;
        } else {
          items.push_back({at, stop - at, item.raw, false, item.offset});
        }
        at = stop;
      }
    }
    items_ = std::move(items);
  }

  // A push_word is marked when a float op takes its value in the same run of
  // straight code: the evaluation stack is followed op by op, and forgotten
  // wherever code may be entered or the stack is emptied.
  void mark_float_words() {
    std::vector<int64_t> stack;  // per entry, the index of the push_word that made it, or -1
    for (size_t i = 0; i < items_.size(); ++i) {
      Item& item = items_[i];
      uint8_t op = p_[item.offset];
      const OpInfo* info = op < kFirstServiceOp ? op_info(op) : nullptr;
      if (is_target(item.offset) || item.raw != Raw::none || op == 0) {
        stack.clear();
        if (item.raw != Raw::none || op == 0) continue;
      }
      if (op >= kFirstServiceOp) {
        stack.push_back(-1);
        continue;
      }
      uint8_t floats = float_entries(op);
      for (int k = 0; k < info->pops; ++k) {
        if (stack.empty()) break;
        int64_t maker = stack.back();
        stack.pop_back();
        if (maker >= 0 && (floats & (k == 0 ? kTopFloat : kBelowFloat))) items_[maker].float_word = true;
      }
      if (info->clears || op == OP_JUMP) {
        stack.clear();
      } else {
        int pushes = info->pushes == kResultPushRule ? 1 : info->pushes;
        for (int k = 0; k < pushes; ++k) stack.push_back(op == OP_PUSH_WORD ? static_cast<int64_t>(i) : -1);
      }
    }
  }

  bool is_target(size_t offset) const { return std::binary_search(targets_.begin(), targets_.end(), offset); }

  // Whether an item starts at `offset`, so that a label can stand there.
  bool starts_item(size_t offset) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), offset,
                               [](const Item& item, size_t value) { return item.offset < value; });
    return it != items_.end() && it->offset == offset;
  }

  void comment_line(std::string_view text) {
    out_ += "; ";
    out_ += text;
    out_ += '\n';
  }

  // "    text                ; 0x1a4  note"
  void op_line(std::string_view text, size_t offset, std::string_view note = {}) {
    size_t start = out_.size();
    line_number_ += static_cast<uint32_t>(std::count(out_.data() + counted_to_, out_.data() + start, '\n'));
    counted_to_ = start;
    if (lines_[offset] == 0) lines_[offset] = line_number_;
    out_ += "    ";
    out_ += text;
    size_t width = out_.size() - start;
    out_.append(width + 2 <= kCommentColumn ? kCommentColumn - width : 2, ' ');
    out_ += "; " + hex(offset);
    if (!note.empty()) {
      out_ += "  ";
      out_ += note;
    }
    out_ += '\n';
  }

  void write_header() {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Kivro program, %zu bytes: \"KVR\", format version 0x12, target flags 0x%02x, screen 240x160",
                  size_, p_[kFlagsOffset]);
    comment_line(line);
    struct Field {
      size_t first, count;
      const char* note;
    } fields[] = {{4, 4, "header bytes 4 to 7, not examined by natcomp"},
                  {kFlagsOffset, 1, "target flags: natcomp examines bits 4, 5 and 6"},
                  {11, 5, "header bytes 11 to 15, not examined by natcomp"}};
    for (const Field& field : fields) {
      if (std::equal(p_ + field.first, p_ + field.first + field.count, kPlainHeader.begin() + field.first)) continue;
      std::string text = "header " + std::to_string(field.first);
      for (size_t i = 0; i < field.count; ++i) text += " " + byte_hex(p_[field.first + i]);
      op_line(text, field.first, field.note);
    }
    out_ += '\n';
  }

  // The note on a branch or call whose target no label can name.
  std::string target_note(size_t target) const {
    if (target < kCodeStart) return "target " + hex(target) + " lies in the header";
    if (target >= size_) return "target " + hex(target) + " lies past the end of the file";
    auto it = std::upper_bound(items_.begin(), items_.end(), target,
                               [](size_t value, const Item& item) { return value < item.offset; });
    return "target " + hex(target) + " lies inside the op at " + hex(std::prev(it)->offset);
  }

  void write_op(const Item& item) {
    uint8_t op = p_[item.offset];
    if (op == 0) return op_line("end", item.offset);
    if (op >= kFirstServiceOp) return op_line("service " + std::to_string(op & 0x7f), item.offset);
    const OpInfo& info = *op_info(op);
    std::vector<OperandKind> kinds = operand_kinds(info);
    std::string text = spelling(info), note;
    const uint8_t* at = p_ + item.offset + 1;
    size_t kind = 0;
    for (const char* layout = info.operands; *layout; ++layout, ++kind) {
      text += ' ';
      switch (*layout) {
        case 'b':
          text += op == OP_STORE || op == OP_INC_DEC ? byte_hex(*at) : std::to_string(*at);
          at += 1;
          break;
        case 'h': {
          uint32_t value = little_endian(at, 2);
          text += kinds[kind].low < 0 ? std::to_string(static_cast<int16_t>(value)) : std::to_string(value);
          at += 2;
          break;
        }
        case 'w': {
          uint32_t value = little_endian(at, 4);
          int32_t as_signed = static_cast<int32_t>(value);
          text += as_signed >= -0x10000 && as_signed < 0x10000 ? std::to_string(as_signed) : hex(value);
          if (item.float_word) note = float_text(value);
          at += 4;
          break;
        }
        case 'a':
        case 'f': {
          uint32_t value = little_endian(at, 3);
          text += counts_in_frame(op) ? std::to_string(value) : hex(value);
          at += *layout == 'f' ? 4 : 3;
          break;
        }
        case 't': {
          uint32_t target = little_endian(at, 3);
          if (target >= kCodeStart && target < size_ && starts_item(target)) {
            text += "C" + hex(target).substr(2);
          } else {
            text += hex(target);
            note = target_note(target);
          }
          at += 3;
          break;
        }
        case 'z': {
          size_t length = std::strlen(reinterpret_cast<const char*>(at));
          text += quoted(at, length);
          at += length + 1;
          break;
        }
        case 'd': {
          size_t count = little_endian(at + 3, 2);
          text += hex(little_endian(at, 3)) + " " + data_text(at + 5, count);
          at += 5 + count;
          ++kind;  // the address and the data are two operands of the source form
          break;
        }
      }
    }
    op_line(text, item.offset, note);
  }

  std::string raw_note(const Item& item) const {
    uint8_t op = p_[item.offset];
    switch (item.raw) {
      case Raw::not_an_op:
        return item.length == 1 ? "no op has the value " + byte_hex(op) + ": natcomp stops here with an error"
                                : "no op has these values: natcomp stops at the first with an error";
      case Raw::cut_off:
        if (item.run != item.offset) return "the rest of the op at " + hex(item.run) + ", cut off by the end of the file";
        if (op == OP_PUSH_STRING) return "push_string whose string has no zero byte before the end of the file";
        return spelling(*op_info(op)) + " whose operands run past the end of the file";
      case Raw::frame_byte:
        return "func_enter " + std::to_string(little_endian(p_ + item.offset + 1, 3)) + " with " +
               byte_hex(p_[item.offset + 4]) + " in its fourth byte, which natcomp ignores";
      case Raw::behind_end: return "behind the end of the main part: natcomp does not read it";
      case Raw::none: break;
    }
    return {};
  }

  void write_raw(const Item& item) {
    std::string note = raw_note(item);
    for (size_t line = 0; line < item.length; line += kBytesPerLine) {
      std::string text = "bytes";
      for (size_t i = line; i < std::min(item.length, line + kBytesPerLine); ++i)
        text += " " + byte_hex(p_[item.offset + i]);
      op_line(text, item.offset + line, line == 0 ? std::string_view(note) : std::string_view());
    }
  }

  // The comments that mark where natcomp's walks end, due before `offset`.
  void write_marks(size_t offset) {
    if (offset == init_end_ && !init_marked_) {
      init_marked_ = true;
      const char* why[] = {"at its zero byte", "after its first jump", "before the first func_enter",
                           "at the end of the file"};
      comment_line(std::string("end of the initialisation segment, ") + why[static_cast<int>(init_end_why_)]);
      out_ += '\n';
      comment_line("main part");
    }
    if (offset == main_end_ && init_marked_ && !main_marked_) {
      main_marked_ = true;
      comment_line(main_has_zero_ ? "end of the main part" : "end of the main part, at the end of the file");
      if (main_end_ < size_) out_ += '\n';
    }
  }

  void write() {
    out_.reserve(size_ * 12 + 256);
    write_header();
    comment_line("initialisation segment");
    for (const Item& item : items_) {
      write_marks(item.offset);
      bool function = p_[item.offset] == OP_FUNC_ENTER && (item.raw == Raw::none || item.raw == Raw::frame_byte);
      if (function) out_ += '\n';
      if (function || is_target(item.offset)) out_ += "C" + hex(item.offset).substr(2) + ":\n";
      if (item.raw == Raw::none)
        write_op(item);
      else
        write_raw(item);
    }
    write_marks(size_);
  }

  const uint8_t* p_;
  size_t size_;
  std::vector<Item> items_;
  std::vector<size_t> targets_;  // sorted, each once
  size_t init_end_ = 0;
  InitEnd init_end_why_ = InitEnd::file_end;
  size_t main_end_ = 0;  // behind the main part's zero byte; the file's size without one
  bool main_has_zero_ = false;
  bool init_marked_ = false;
  bool main_marked_ = false;
  std::string out_;
  // The line of each op line by its offset, and the line that starts at
  // counted_to_ in out_.
  std::vector<uint32_t> lines_;
  uint32_t line_number_ = 1;
  size_t counted_to_ = 0;
};

}  // namespace

Disassembly disassemble_with_lines(std::span<const uint8_t> program) {
  if (judge_header(program.data(), program.size()) != HeaderVerdict::ok)
    throw std::invalid_argument("not a program whose header natcomp accepts");
  return Disassembler(program).run();
}

std::string disassemble(std::span<const uint8_t> program) { return disassemble_with_lines(program).text; }

}  // namespace kivro
