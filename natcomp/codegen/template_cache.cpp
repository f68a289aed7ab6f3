#include "codegen/template_cache.h"

#include <string_view>

namespace kivro {
namespace {

// Bytes a %d, %x or %zx writes at most.
constexpr size_t kNumberRoom = 20;

// One line of a template, split at its conversions.
struct TemplateLine {
  std::string shape;         // the line with each number conversion as one "0", %% as "%"
  size_t first_conversion;   // where in `shape` the first conversion stands (npos: none)
  bool has_string = false;   // a %s in the line
  bool library = false;      // a conversion the steps lack
};

TemplateLine read_line(std::string_view line) {
  TemplateLine result{{}, std::string_view::npos};
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      result.shape += line[i];
      continue;
    }
    std::string_view rest = line.substr(i + 1);
    if (rest.starts_with("%")) {
      result.shape += '%';
      ++i;
      continue;
    }
    if (result.first_conversion == std::string_view::npos) result.first_conversion = result.shape.size();
    if (rest.starts_with("d") || rest.starts_with("x") || rest.starts_with("s")) {
      result.has_string |= rest[0] == 's';
      i += 1;
    } else if (rest.starts_with("zx")) {
      i += 2;
    } else {
      result.library = true;
      return result;
    }
    result.shape += '0';
  }
  return result;
}

// Whether the pool meaning of every line the template line gives is that of
// its shape. A number never brings a tab, "\n", "." or ",=", so it decides
// nothing when it stands behind the bytes line_kind tests by position: the
// first byte of a line not led by a tab, the first five ("\tldr\t") of an
// instruction, the first seven ("\t.ltorg") of a directive. A %s may bring
// anything.
bool kind_known(const TemplateLine& line) {
  size_t p = line.first_conversion;
  if (line.has_string) return false;
  if (p == std::string_view::npos || p >= 7) return true;
  if (p >= 1 && line.shape[0] != '\t') return true;
  return p >= 5 && line.shape[1] != '.';
}

}  // namespace

TemplateCache::TemplateCache() : slots_(256), shift_(64 - 8) {}

const EmitTemplate& TemplateCache::add(const char* format) {
  if ((templates_.size() + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    for (const Slot& slot : old) {
      if (!slot.format) continue;
      size_t i = slot_of(slot.format);
      while (slots_[i].format) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  size_t i = slot_of(format);
  while (slots_[i].format) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {format, static_cast<uint32_t>(templates_.size())};
  EmitTemplate& entry = templates_.emplace_back();
  parse(format, entry);
  return entry;
}

void TemplateCache::parse(const char* format, EmitTemplate& entry) {
  std::vector<std::string_view> texts;
  std::vector<TemplateLine> lines;
  for (std::string_view rest = format;;) {
    size_t end = rest.find('\n');
    texts.push_back(rest.substr(0, end));
    lines.push_back(read_line(texts.back()));
    if (lines.back().library) {
      entry.library = true;
      return;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  entry.first_step = static_cast<uint32_t>(steps_.size());
  size_t room = kCopyBlock;
  std::string run;  // literal bytes not yet in a step
  // Adds a step that writes `run`, then does `step`'s action.
  auto add_step = [&](TemplateStep step) {
    for (; run.size() > UINT16_MAX; run.erase(0, UINT16_MAX)) {
      TemplateStep literal{TemplateStep::kLiteral};
      literal.length = UINT16_MAX;
      literal.offset = static_cast<uint32_t>(literals_.size());
      literals_.append(run, 0, UINT16_MAX);
      steps_.push_back(literal);
      room += UINT16_MAX;
    }
    step.length = static_cast<uint16_t>(run.size());
    step.offset = static_cast<uint32_t>(literals_.size());
    literals_ += run;
    steps_.push_back(step);
    room += run.size();
    run.clear();
  };
  for (size_t n = 0; n < lines.size(); ++n) {
    if (n > 0) run += '\n';
    std::string_view text = texts[n];
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        run += text[i];
        continue;
      }
      char c = text[++i];
      if (c == '%') {
        run += '%';
        continue;
      }
      TemplateStep::Action action = c == 'd' ? TemplateStep::kInt
                                    : c == 'x' ? TemplateStep::kUnsigned
                                    : c == 's' ? TemplateStep::kString
                                               : TemplateStep::kSize;
      if (action == TemplateStep::kSize) ++i;
      add_step({action});
      room += action == TemplateStep::kString ? kStringRoom : kNumberRoom;
    }
    bool last = n + 1 == lines.size();
    TemplateStep end{last ? TemplateStep::kEnd : TemplateStep::kLineEnd};
    end.scan = !kind_known(lines[n]);
    if (!end.scan) end.kind = line_kind(lines[n].shape);
    // A line that means nothing needs no step, unless the line after it is
    // read: the step marks where that one begins.
    if (last || end.scan || end.kind != LineKind::kNone || !kind_known(lines[n + 1])) {
      add_step(end);
    }
  }
  // Copies of the last literal may read a block past it.
  literals_.append(kCopyBlock, '\0');
  entry.room = static_cast<uint32_t>(room);
}

}  // namespace kivro
