// The post-pass as one text buffer edited in place: every search scans the
// text forward, every edit moves the rest of it, and each op label is looked
// up by scanning the whole text. Slow on purpose; the tests compare the
// line-array post-pass with it byte for byte. It makes the same choices as
// the post-pass where the rules leave one: a "C" token longer than 31 bytes
// before a ":" is not a label definition, a reference name is read whole, an
// unnamed label on the last line is removed, and an anchor line followed by
// an op label line is left alone.
#include "literal_postpass.h"

#include <optional>

namespace kivro::test {
namespace {

constexpr size_t kNone = std::string::npos;
constexpr size_t kMaxNameLength = 31;

bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_token_byte(char c) { return static_cast<unsigned char>(c) > 0x20; }

// The text buffer: the text is all of `buf` (it holds no zero byte).
struct Buffer {
  std::string buf;

  char byte(size_t p) const { return p < buf.size() ? buf[p] : '\0'; }

  size_t next_line(size_t p) const {
    while (byte(p) != '\0' && !is_line_end(byte(p))) ++p;
    if (byte(p) == '\0') return kNone;
    while (is_line_end(byte(p))) ++p;
    return byte(p) == '\0' ? kNone : p;
  }

  size_t line_before(size_t p) const {
    while (p > 0 && is_line_end(buf[p - 1])) --p;
    while (p > 0 && !is_line_end(buf[p - 1])) --p;
    return p;
  }

  bool delete_line(size_t p) {
    size_t q = next_line(p);
    if (q == kNone) return false;
    buf.erase(p, q - p);
    return true;
  }

  bool matches_pattern(size_t p, std::string_view pattern) const {
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] != '?' && pattern[i] != byte(p + i)) return false;
    return true;
  }

  void replace_first(size_t p, std::string_view old, std::string_view replacement) {
    size_t at = buf.find(old, p);
    if (at != kNone) buf.replace(at, old.size(), replacement);
  }

  struct Label {
    size_t start;
    std::string name;
  };

  std::optional<Label> find_label_definition(size_t p) const {
    for (size_t colon = buf.find(':', p); colon != kNone; colon = buf.find(':', colon + 1)) {
      size_t start = colon;
      while (start > 0 && is_token_byte(buf[start - 1])) --start;
      if (buf[start] == 'C' && colon - start <= kMaxNameLength)
        return Label{start, buf.substr(start, colon - start)};
    }
    return std::nullopt;
  }

  bool label_is_named(const std::string& name) const {
    for (size_t at = buf.find(name); at != kNone; at = buf.find(name, at + 1))
      if (!is_token_byte(byte(at + name.size()))) return true;
    return false;
  }

  std::optional<std::string> find_label_reference(size_t p) const {
    for (size_t at = buf.find('C', p); at != kNone; at = buf.find('C', at)) {
      size_t end = at;
      while (is_token_byte(byte(end))) ++end;
      if (buf[end - 1] != ':') return buf.substr(at, end - at);
      at = end;
    }
    return std::nullopt;
  }

  bool begins(size_t p, std::string_view prefix) const { return buf.compare(p, prefix.size(), prefix) == 0; }

  // The first line at or after p whose whole content is `line`.
  size_t find_line(size_t p, std::string_view line) const {
    for (size_t at = buf.find(line, p); at != kNone; at = buf.find(line, at + 1)) {
      bool starts = at == 0 || is_line_end(buf[at - 1]);
      char after = byte(at + line.size());
      if (starts && (after == '\0' || is_line_end(after))) return at;
    }
    return kNone;
  }
};

constexpr std::string_view kAnchor = "\tmovs\tr8,r8";
constexpr std::string_view kBeq = "\tbeq\t";
constexpr std::string_view kBne = "\tbne\t";
constexpr std::string_view kReload = "\tldr\tr12,[r9,#0x20]";

void prune_labels(Buffer& t) {
  size_t p = 0;
  while (auto label = t.find_label_definition(p)) {
    if (t.label_is_named(label->name)) {
      p = label->start + label->name.size() + 1;
    } else if (!t.delete_line(label->start)) {
      t.buf.erase(label->start);  // the last line: the text ends before the label
      p = label->start;
    } else {
      p = label->start;
    }
  }
}

// Passes 1 to 3 share this frame; `rule` gets (A, N, B) and returns the new p.
template <typename Rule>
void for_each_anchor(Buffer& t, Rule rule) {
  size_t p = 0;
  for (;;) {
    size_t a = t.find_line(p, kAnchor);
    if (a == kNone) return;
    size_t n = t.next_line(a);
    if (n == kNone) return;
    if (t.begins(n, "C")) {
      p = n;
      continue;
    }
    p = rule(a, n, t.line_before(a));
  }
}

void branch_folding_pass(Buffer& t) {
  for_each_anchor(t, [&](size_t, size_t n, size_t b) -> size_t {
    if (t.begins(b, ".Lland")) {
      if (!t.begins(n, kBeq)) return n;
      auto target = t.find_label_reference(n);
      if (!target) return n;
      size_t label_end = b;
      while (label_end < t.buf.size() && t.buf[label_end] != ':' && !is_line_end(t.buf[label_end])) ++label_end;
      std::string local = t.buf.substr(b, label_end - b);
      size_t x1 = t.line_before(b), x2 = t.line_before(x1), x3 = t.line_before(x2), x4 = t.line_before(x3);
      for (int i = 0; i < 4; ++i) t.delete_line(x2);
      t.replace_first(x4, local, *target);
      return x4;
    }
    if (!t.matches_pattern(b, "\tmov??\tr8,#0")) return n;
    size_t u = t.line_before(b);
    if (!t.matches_pattern(u, "\tmvn??\tr8,#0")) return n;
    if (t.begins(n, kBeq)) {
      t.buf[n + 2] = t.buf[b + 4];
      t.buf[n + 3] = t.buf[b + 5];
    } else if (t.begins(n, kBne)) {
      t.buf[n + 2] = t.buf[u + 4];
      t.buf[n + 3] = t.buf[u + 5];
    } else {
      return n;
    }
    for (int i = 0; i < 3; ++i) t.delete_line(u);
    return u;
  });
}

void test_merging_pass(Buffer& t) {
  for_each_anchor(t, [&](size_t a, size_t n, size_t b) -> size_t {
    // A jump to an op label may lead to a branch if zero that reads the flags.
    if (t.begins(n, kBeq) || t.begins(n, kBne) || t.begins(n, "\tb\tC")) {
      if (t.begins(b, "\tmov\tr8,")) {
        t.delete_line(a);
        t.replace_first(b, "mov", "movs");
        return b;
      }
      if (t.begins(b, "\tand\tr8,")) {
        t.delete_line(a);
        t.replace_first(b, "and", "ands");
        return b;
      }
      return n;
    }
    t.delete_line(a);
    if (t.begins(b, "\tmov\t")) t.delete_line(b);
    return b;
  });
}

void or_folding_pass(Buffer& t) {
  for_each_anchor(t, [&](size_t, size_t n, size_t b) -> size_t {
    size_t u = t.line_before(b);
    if ((t.begins(n, kBeq) || t.begins(n, kBne)) && t.begins(u, "\torrs\tr8,")) {
      t.delete_line(b);
      t.delete_line(b);
      return b;
    }
    return n;
  });
}

// A store to the frame-top word: a reload after it reads a new value.
bool stores_frame_top(const Buffer& t, size_t line) {
  if (!t.begins(line, "\tstr\t")) return false;
  size_t end = line;
  while (t.byte(end) != '\0' && !is_line_end(t.byte(end))) ++end;
  return t.buf.substr(line, end - line).find(",[r9,#0x20]") != std::string::npos;
}

void reload_removal_pass(Buffer& t) {
  size_t p = 0;
  for (;;) {
    size_t r = t.buf.find(kReload, p);
    if (r == kNone) return;
    size_t s = t.next_line(r);
    if (s == kNone) return;
    for (;;) {
      if (t.begins(s, kReload)) {
        if (!t.delete_line(s)) return;
      } else if (t.begins(s, "\tbl\t") || t.begins(s, "\tb\t") || t.begins(s, "\tldr\tpc,") || t.begins(s, "C") ||
                 stores_frame_top(t, s)) {
        p = s;
        break;
      } else {
        s = t.next_line(s);
        if (s == kNone) return;
      }
    }
  }
}

}  // namespace

std::string literal_optimise(std::string_view text) {
  Buffer t{std::string(text.substr(0, text.find('\0')))};
  prune_labels(t);
  branch_folding_pass(t);
  test_merging_pass(t);
  or_folding_pass(t);
  reload_removal_pass(t);
  return t.buf;
}

namespace {

// Calls `take(line, is_directive)` for each line of `text` with its line end.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
  for (size_t p = 0; p < text.size();) {
    size_t end = text.find_first_of("\r\n", p);
    end = end == std::string_view::npos ? text.size() : end;
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    std::string_view line = text.substr(p, end - p);
    std::string_view content = line.substr(0, line.find_first_of("\r\n"));
    take(line, content.starts_with("\t.loc\t") && content.find_first_not_of("0123456789 ", 6) == std::string_view::npos);
    p = end;
  }
}

}  // namespace

std::string without_debug_directives(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_line(text, [&](std::string_view line, bool directive) {
    if (!directive) out += line;
  });
  return out;
}

size_t count_debug_directives(std::string_view text) {
  size_t count = 0;
  for_each_line(text, [&](std::string_view, bool directive) { count += directive; });
  return count;
}

}  // namespace kivro::test
