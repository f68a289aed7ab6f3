#include "postpass/line_text.h"

#include <cstring>

namespace kivro::postpass {

LineText::LineText(std::string_view text) : text_(text.substr(0, text.find('\0'))) {
  const char* data = text_.data();
  const uint32_t size = static_cast<uint32_t>(text_.size());
  // At most one line starts in every two bytes (content, then a line end),
  // so the reservation is never outgrown; pages not written cost nothing.
  begin_.reserve(size / 2 + 2);
  uint32_t i = 0;
  if (size > 0 && is_line_end(data[0])) begin_.push_back(0);  // the lead line holds the leading line ends
  while (i < size && is_line_end(data[i])) ++i;
  while (i < size) {
    begin_.push_back(i);
    while (i < size && !is_line_end(data[i])) ++i;
    while (i < size && is_line_end(data[i])) ++i;
  }
  const size_t count = begin_.size();
  begin_.push_back(size);
  next_.reserve(count);
  prev_.reserve(count);
  for (LineId k = 0; k < count; ++k) {
    next_.push_back(k + 1 < count ? k + 1 : kNoLine);
    prev_.push_back(k > 0 ? k - 1 : kNoLine);
  }
  flags_.assign(count, kLive);
}

uint32_t LineText::content_end(LineId line) const {
  uint32_t end = begin_[line + 1];
  while (end > begin_[line] && is_line_end(text_[end - 1])) --end;
  return end;
}

LineId LineText::at(LineId line) const {
  if (line >= flags_.size()) return kNoLine;
  LineId found = line;
  while (found != kNoLine && !(flags_[found] & kLive)) found = next_[found];
  while (line != found && !(flags_[line] & kLive)) {  // shorten the links walked
    LineId after = next_[line];
    next_[line] = found;
    line = after;
  }
  return found;
}

LineId LineText::next_line(LineId line) const { return next_[line]; }

LineId LineText::line_before(LineId line) const { return prev_[line] != kNoLine ? prev_[line] : line; }

void LineText::unlink(LineId line) {
  if (flags_[line] & kEdited) edited_.erase(line);
  flags_[line] = 0;
  LineId before = prev_[line], after = next_[line];
  if (before != kNoLine) next_[before] = after;
  if (after != kNoLine) prev_[after] = before;
}

bool LineText::delete_line(LineId line) {
  if (next_[line] == kNoLine) return false;
  unlink(line);
  return true;
}

void LineText::remove_line(LineId line) { unlink(line); }

std::string_view LineText::content(LineId line) const {
  if (flags_[line] & kEdited) return edited_.at(line).content;
  return text_.substr(begin_[line], content_end(line) - begin_[line]);
}

std::string_view LineText::line_end(LineId line) const {
  if (flags_[line] & kEdited) return edited_.at(line).line_end;
  uint32_t end = content_end(line);
  return text_.substr(end, begin_[line + 1] - end);
}

std::string& LineText::edit(LineId line) {
  if (!(flags_[line] & kEdited)) {
    Edited& e = edited_[line];
    e.content = std::string(content(line));
    e.line_end = line_end(line);
    flags_[line] |= kEdited;
  }
  return edited_.at(line).content;
}

bool LineText::matches_pattern(LineId line, std::string_view pattern) const {
  // The patterns that use "?" are only tried on lines directly above a test
  // line, where a match can't reach past the content (the next line would
  // have to continue the pattern), so the content alone decides.
  std::string_view c = content(line);
  if (c.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != c[i]) return false;
  return true;
}

void LineText::set_content(LineId line, std::string content) { edit(line) = std::move(content); }

bool LineText::replace_first(LineId from, std::string_view old, std::string_view replacement) {
  // `old` holds no line end, so an occurrence lies within one line's content.
  for (LineId line = at(from); line != kNoLine; line = next_[line]) {
    size_t pos = content(line).find(old);
    if (pos == std::string_view::npos) continue;
    edit(line).replace(pos, old.size(), replacement);
    return true;
  }
  return false;
}

std::optional<std::string> LineText::find_label_reference(LineId from) const {
  for (LineId line = at(from); line != kNoLine; line = next_[line]) {
    std::string_view c = content(line);
    for (size_t i = c.find('C'); i != std::string_view::npos; i = c.find('C', i)) {
      size_t end = i;
      while (end < c.size() && is_token_byte(c[end])) ++end;
      if (c[end - 1] != ':') return std::string(c.substr(i, end - i));
      i = end;
    }
  }
  return std::nullopt;
}

void LineText::cut_line(LineId line, size_t offset) {
  if (offset == 0) return remove_line(line);
  std::string kept(content(line).substr(0, offset));
  std::string_view end;
  if (LineId after = next_[line]; after != kNoLine) {
    kept += content(after);
    end = line_end(after);
    unlink(after);
  }
  edit(line) = std::move(kept);
  edited_.at(line).line_end = end;
}

std::string LineText::str() const {
  std::string out;
  write([&](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace kivro::postpass
