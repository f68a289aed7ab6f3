// Label pruning: op label definitions that no line names are removed.
//
// A name is named when some token of the text ends with it (the name
// followed by a byte of 0x20 or below). One scan collects the names of all
// definitions, a second counts, for each, the tokens that end with it. Then
// the definitions are visited in text order; removing one also removes the
// rest of its line, and the tokens there stop naming anything, so their
// counts go down.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "passes.h"
#include "text/zeroed_array.h"

namespace kivro::postpass {
namespace {

// Longest op label name; longer "C" tokens before a ":" are not op labels.
constexpr size_t kMaxNameLength = 31;

// Open-addressing table: name -> count of the tokens that name it. A slot
// keeps the name's length and first bytes as its key (which decides for
// names of up to 7 bytes) and, for longer names, where the table's own copy
// of the name starts (the text itself changes as lines are removed).
class NameTable {
 public:
  explicit NameTable(size_t expected) : slots_(std::bit_ceil(expected + expected / 2 + 16)) {}

  // The count of `name`; with `add`, a new name is added with count 0,
  // otherwise nullptr.
  int32_t* find(std::string_view name, bool add) {
    uint64_t key = key_of(name);
    Slot* slot = probe(name, key);
    if (slot->key != 0) return &slot->count;
    if (!add) return nullptr;
    *slot = Slot{key, static_cast<uint32_t>(names_.size()), 0};
    if (name.size() > 7) names_.append(name);
    if (++used_ * 4 > slots_.size() * 3) {
      grow();
      slot = probe(name, key);
    }
    return &slot->count;
  }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty
    uint32_t offset = 0;
    int32_t count = 0;
  };
  // Length in the top byte, up to 7 leading bytes below it.
  static uint64_t key_of(std::string_view name) {
    uint64_t key = static_cast<uint64_t>(name.size()) << 56;
    for (size_t i = 0; i < name.size() && i < 7; ++i)
      key |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return key;
  }
  static size_t hash(std::string_view name, uint64_t key) {
    uint64_t h = key;
    for (size_t i = 7; i < name.size(); ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
  Slot* probe(std::string_view name, uint64_t key) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(name, key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == 0) return &slot;
      if (slot.key == key && (name.size() <= 7 || std::string_view(names_).substr(slot.offset, name.size()) == name))
        return &slot;
    }
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.key != 0) *probe(std::string_view(names_).substr(s.offset, s.key >> 56), s.key) = s;
  }
  std::string names_;  // the names longer than 7 bytes, one after another
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The file offset that an op label name as the translation writes it stands
// for: "C" and lower-case hexadecimal without leading zeros, up to 7 digits.
std::optional<uint32_t> op_label_number(std::string_view name) {
  static constexpr auto kDigits = [] {
    std::array<int8_t, 256> digits{};
    digits.fill(-1);
    for (int i = 0; i < 16; ++i) digits["0123456789abcdef"[i]] = static_cast<int8_t>(i);
    return digits;
  }();
  if (name.size() < 2 || name.size() > 8 || (name[1] == '0' && name.size() > 2)) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    int digit = kDigits[static_cast<unsigned char>(name[i])];
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<uint32_t>(digit);
  }
  return number;
}

// Counts of the op label numbers, one byte each: the array is touched from
// end to end, and fresh memory costs more than the rare count of 255 or more,
// which moves to a side table (the byte then reads kInTable).
class NumberCounts {
 public:
  explicit NumberCounts(size_t size) : small_(size) {}
  size_t size() const { return small_.size(); }

  void add(uint32_t number, int32_t delta) {
    uint8_t& small = small_[number];
    int32_t count = (small == kInTable ? large_[number] : small) + delta;
    if (count >= 0 && count < kInTable) {
      if (small == kInTable) large_.erase(number);
      small = static_cast<uint8_t>(count);
    } else {
      small = kInTable;
      large_[number] = count;
    }
  }
  bool positive(uint32_t number) {
    uint8_t small = small_[number];
    return small == kInTable ? large_[number] > 0 : small > 0;
  }

 private:
  static constexpr uint8_t kInTable = 255;
  ZeroedArray<uint8_t> small_;
  std::unordered_map<uint32_t, int32_t> large_;
};

// Counts per name. Op label names as the translation writes them index an
// array by their number (at most one per 4 bytes of text); other names go to
// the table, which must know them before their tokens are counted.
class NameCounts {
 public:
  explicit NameCounts(size_t numbered) : numbered_(numbered) {}

  // The number of an op label name that the array counts.
  std::optional<uint32_t> number(std::string_view name) const {
    auto number = op_label_number(name);
    return number && *number < numbered_.size() ? number : std::nullopt;
  }
  void add_numbered(uint32_t number) { numbered_.add(number, 1); }
  // The table for the other names, sized for `expected` of them.
  void make_table(size_t expected) { others_.emplace(expected); }
  bool has_table() const { return others_.has_value(); }
  int32_t* other(std::string_view name, bool add) { return others_ ? others_->find(name, add) : nullptr; }

  void count(std::string_view name, int delta) {
    if (auto n = number(name)) {
      numbered_.add(*n, delta);
    } else if (int32_t* count = other(name, false)) {
      *count += delta;
    }
  }
  bool named(std::string_view name) {
    if (auto n = number(name)) return numbered_.positive(*n);
    int32_t* count = other(name, false);
    return count && *count > 0;
  }

 private:
  NumberCounts numbered_;
  std::optional<NameTable> others_;
};

// Calls `visit(name)` for each "C" token ending of up to 31 bytes (a name
// the token names) and `define(name)` for each definition: the bytes from
// the start of a token that begins with "C" up to one of its first 32 bytes
// that is ":".
template <typename Visit, typename Define>
void scan_names(std::string_view text, Visit&& visit, Define&& define) {
  const char* bytes = text.data();
  const size_t size = text.size();
  size_t token_end = 0;
  for (size_t k = find_byte(bytes, 0, size, 'C'); k < size; k = find_byte(bytes, k + 1, size, 'C')) {
    if (k >= token_end) {
      token_end = k;
      while (token_end < size && is_token_byte(bytes[token_end])) ++token_end;
    }
    if (token_end - k <= kMaxNameLength) visit(text.substr(k, token_end - k));
    if (k > 0 && is_token_byte(bytes[k - 1])) continue;
    size_t limit = std::min(token_end, k + kMaxNameLength + 1);
    for (size_t colon = k + 1; colon < limit; ++colon)
      if (bytes[colon] == ':') define(text.substr(k, colon - k));
  }
}

void count_tokens(NameCounts& names, std::string_view text, int delta) {
  scan_names(text, [&](std::string_view name) { names.count(name, delta); }, [](std::string_view) {});
}

// Counts every name that the text names. One scan counts the op label
// numbers and collects the other definitions; only when there are any, a
// second scan counts their names.
void count_names(NameCounts& names, std::string_view text) {
  std::vector<std::string_view> others;
  scan_names(
      text,
      [&](std::string_view name) {
        if (auto number = names.number(name)) names.add_numbered(*number);
      },
      [&](std::string_view name) {
        if (!names.number(name)) others.push_back(name);
      });
  if (others.empty()) return;
  names.make_table(others.size());
  for (std::string_view name : others) names.other(name, true);
  scan_names(
      text,
      [&](std::string_view name) {
        if (names.number(name)) return;
        if (int32_t* count = names.other(name, false)) ++*count;
      },
      [](std::string_view) {});
}

}  // namespace

void prune_labels(LineText& text, const NamedLabels* named) {
  const std::string_view whole_text = text.bytes();
  // Without the translator's list, the text's own names are counted.
  std::optional<NameCounts> names;
  if (!named) {
    names.emplace(whole_text.size() / 4 + 64);
    count_names(*names, whole_text);
  }
  auto is_named = [&](std::string_view name) {
    if (names) return names->named(name);
    auto number = op_label_number(name);
    return !number || named->named(*number);
  };

  // The definitions in text order, as the search for the next ":" meets
  // them; each is judged against the text as it is when it is reached.
  const char* bytes = whole_text.data();
  for (size_t p = 0; p < text.size();) {
    size_t colon = find_byte(bytes, p, text.size(), ':');
    if (colon == text.size()) return;
    size_t start = colon;
    while (start > 0 && is_token_byte(bytes[start - 1])) --start;
    p = colon + 1;
    if (bytes[start] != 'C' || colon - start > kMaxNameLength) continue;
    if (is_named(std::string_view(bytes + start, colon - start))) continue;
    // Unnamed: the line goes from the definition on, with its line end (the
    // last line goes to the end of the text); its tokens stop naming.
    // A definition alone on its line names nothing (each name its token
    // names ends in ":"), unless the table holds such names. (The
    // translator writes each definition alone on its line.)
    size_t next = text.next_line(colon);
    size_t end = next == kNoLine ? text.size() : next;
    bool alone = colon + 1 == text.size() || is_line_end(bytes[colon + 1]);
    if (names && (!alone || names->has_table()))
      count_tokens(*names, std::string_view(bytes + start, end - start), -1);
    text.cut_from(start, next);
    p = end;
  }
}

}  // namespace kivro::postpass
