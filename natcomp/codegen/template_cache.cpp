#include "codegen/template_cache.h"

#include <algorithm>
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
  if ((count_ + 1) * 2 > slots_.size()) {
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
  slots_[i] = {format, parse(format)};
  ++count_;
  return slots_[i].entry;
}

TemplateStep* TemplateCache::allocate_steps(size_t n) {
  if (free_step_count_ < n) {
    size_t size = std::max(n, kStepBlock);
    step_blocks_.push_back(std::make_unique<TemplateStep[]>(size));
    free_steps_ = step_blocks_.back().get();
    free_step_count_ = size;
  }
  TemplateStep* steps = free_steps_;
  free_steps_ += n;
  free_step_count_ -= n;
  return steps;
}

EmitTemplate TemplateCache::parse(const char* format) {
  EmitTemplate entry;
  std::vector<TemplateLine> lines;
  for (std::string_view rest = format;;) {
    size_t end = rest.find('\n');
    lines.push_back(read_line(rest.substr(0, end)));
    if (lines.back().library) {
      entry.library = true;
      return entry;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  auto mode_of = [](const TemplateLine& line) {
    if (kind_known(line)) return LineMode::kKnown;
    return line.shape.find('=') == std::string::npos ? LineMode::kQuick : LineMode::kScan;
  };
  auto kind_of = [&](const TemplateLine& line) {
    return mode_of(line) == LineMode::kKnown ? line_kind(line.shape) : LineKind::kNone;
  };

  std::vector<TemplateStep> steps;
  size_t room = kTemplateBlock;
  bool head = true;
  // Ends the literal `run` that follows `step`'s action: the step (or the
  // head) takes its first block, steps of their own the rest.
  auto add_step = [&](TemplateStep step, std::string_view run) {
    room += run.size();
    do {
      size_t n = std::min(run.size(), kTemplateBlock);
      if (head) {
        std::copy_n(run.data(), n, entry.head);
        entry.head_length = static_cast<uint8_t>(n);
        head = false;
      } else {
        std::copy_n(run.data(), n, step.text);
        step.length = static_cast<uint8_t>(n);
        steps.push_back(step);
      }
      run.remove_prefix(n);
      step = TemplateStep{};
    } while (!run.empty());
  };

  std::string_view text = format;
  size_t line = 0;
  if (text.starts_with('\n')) {
    entry.line_skip = 1;
    line = 1;
  }
  std::string run(text.substr(0, entry.line_skip));
  TemplateStep step;  // the step whose action comes before `run`
  for (size_t i = entry.line_skip; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && text[i + 1] == '%') {
      run += '%';
      ++i;
    } else if (c == '%') {
      add_step(step, run);
      run.clear();
      char conversion = text[++i];
      step = TemplateStep{};
      step.action = conversion == 'd'   ? TemplateStep::kInt
                    : conversion == 'x' ? TemplateStep::kUnsigned
                    : conversion == 's' ? TemplateStep::kString
                                        : TemplateStep::kSize;
      if (step.action == TemplateStep::kSize) ++i;
      room += step.action == TemplateStep::kString ? kStringRoom : kNumberRoom;
    } else if (c == '\n') {
      add_step(step, run);
      run = "\n";
      step = TemplateStep{};
      step.action = TemplateStep::kLineEnd;
      step.mode = mode_of(lines[line]);
      step.kind = kind_of(lines[line]);
      ++line;
    } else {
      run += c;
    }
  }
  add_step(step, run);
  entry.mode = mode_of(lines.back());
  entry.kind = kind_of(lines.back());
  TemplateStep* kept = allocate_steps(steps.size());
  std::copy(steps.begin(), steps.end(), kept);
  entry.steps = kept;
  entry.steps_end = kept + steps.size();
  entry.room = static_cast<uint32_t>(room);
  return entry;
}

}  // namespace kivro
