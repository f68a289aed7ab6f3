// Label pruning: op label definitions that no line names are removed.
//
// A name is named when some token of the text ends with it (the name
// followed by a byte of 0x20 or below). One scan collects the names of all
// definitions, a second counts, for each, the tokens that end with it. Then
// the definitions are visited in text order; removing one also removes the
// rest of its line, and the tokens there stop naming anything, so their
// counts go down: each definition is judged against the text as it is when
// it is reached.
#include <bit>

#include "postpass/passes.h"

namespace kivro::postpass {
namespace {

// Longest op label name; longer "C" tokens before a ":" are not op labels.
constexpr size_t kMaxNameLength = 31;

// Open-addressing table of the definition names: name -> naming tokens.
class NameCounts {
 public:
  explicit NameCounts(size_t expected) : slots_(std::bit_ceil(expected * 2 + 16)) {}

  void add_name(std::string_view name) {
    Slot& slot = find(name);
    if (slot.name.empty()) {
      slot.name = name;
      if (++used_ * 2 > slots_.size()) grow();
    }
  }
  // Adds `delta` to the count of `name` if it is a definition name.
  void count(std::string_view name, int delta) {
    Slot& slot = find(name);
    if (!slot.name.empty()) slot.count += delta;
  }
  bool named(std::string_view name) { return find(name).count > 0; }

 private:
  struct Slot {
    std::string_view name;
    int64_t count = 0;
  };
  static size_t hash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  Slot& find(std::string_view name) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(name) & mask;; i = (i + 1) & mask)
      if (slots_[i].name.empty() || slots_[i].name == name) return slots_[i];
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (!s.name.empty()) find(s.name) = s;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Calls `visit(token)` for each maximal run of bytes above 0x20.
template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_token_byte(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && is_token_byte(text[i])) ++i;
    if (i > start) visit(text.substr(start, i - start));
  }
}

// The names a token could name: its endings that begin with "C".
template <typename Visit>
void for_each_named_candidate(std::string_view token, Visit&& visit) {
  size_t from = token.size() > kMaxNameLength ? token.size() - kMaxNameLength : 0;
  for (size_t k = token.find('C', from); k != std::string_view::npos; k = token.find('C', k + 1))
    visit(token.substr(k));
}

// The definitions a token holds: for each ":" in it, the bytes from the
// token's start up to that ":", when they begin with "C".
template <typename Visit>
void for_each_definition(std::string_view token, Visit&& visit) {
  if (token[0] != 'C') return;
  size_t limit = std::min(token.size(), kMaxNameLength + 1);
  for (size_t k = token.find(':'); k < limit; k = token.find(':', k + 1)) visit(token.substr(0, k));
}

void count_tokens(NameCounts& names, std::string_view text, int delta) {
  for_each_token(text, [&](std::string_view token) {
    for_each_named_candidate(token, [&](std::string_view name) { names.count(name, delta); });
  });
}

}  // namespace

void prune_labels(LineText& text, std::string_view whole_text) {
  NameCounts names(whole_text.size() / 64);
  for_each_token(whole_text, [&](std::string_view token) {
    for_each_definition(token, [&](std::string_view name) { names.add_name(name); });
  });
  count_tokens(names, whole_text, +1);

  // Walk the definitions in text order, as the search for the next ":" meets
  // them. `token_start` is the start of the token that holds byte `i`.
  for (LineId line = text.first(); line != kNoLine;) {
    std::string_view content = text.content(line);
    size_t token_start = 0;
    bool cut = false;
    for (size_t i = 0; i < content.size(); ++i) {
      if (!is_token_byte(content[i])) {
        token_start = i + 1;
        continue;
      }
      if (content[i] != ':' || content[token_start] != 'C' || i - token_start > kMaxNameLength) continue;
      if (names.named(content.substr(token_start, i - token_start))) continue;
      // Unnamed: its line goes from the definition on, with the line end.
      count_tokens(names, content.substr(token_start), -1);
      LineId after = text.next_line(line);
      text.cut_line(line, token_start);
      if (token_start == 0) {
        line = after;
      } else {
        // The next line joined this one at the cut; go on from there.
        content = text.content(line);
        i = token_start - 1;
        continue;
      }
      cut = true;
      break;
    }
    if (!cut) line = text.next_line(line);
  }
}

}  // namespace kivro::postpass
