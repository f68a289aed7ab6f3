/*
 * Turns printf-like formats into a literal head and a list of steps, each an action with the text
 * behind it, and keeps them in an open-addressing hash table. A slot holds the format's pointer,
 * not a copy of its text, and growth hashes it again, so the string must stay in place. Steps live
 * in separate blocks, so growing the table moves entries but not the steps they point to.
 */
#include "codegen/template_cache.h"

#include <algorithm>
#include <string_view>

namespace kivro {

TemplateCache::TemplateCache() : slots_(256), shift_(64 - 8) {}

// Does not look for `format` first: adding it twice parses it twice and fills two slots. The
// returned reference points into slots_, so a later call that grows the table invalidates it.
const EmitTemplate& TemplateCache::add(const char* format) {
  // At least half the slots stay empty, so the probe loops end: 128 entries fit in 256 slots, and
  // the 129th doubles them.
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
  // What is left of the current block is given up when it is too small; a request above kStepBlock
  // gets a block of its own size.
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
  std::vector<template_lines::TemplateLine<std::string>> lines;
  for (std::string_view rest = format;;) {
    size_t end = rest.find('\n');
    lines.push_back(template_lines::read_line(rest.substr(0, end)));
    if (lines.back().library) {
      entry.library = true;
      return entry;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  std::vector<TemplateStep> steps;
  size_t room = kTemplateBlock;
  bool head = true;
  // Ends the literal `run` that follows `step`'s action: the step (or the
  // head) takes its first block, steps of their own the rest.
  auto add_step = [&](TemplateStep step, std::string_view run) {
    room += run.size();
    // Runs at least once, so an action with no text behind it still gets its step.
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
  // The leading newline ends the empty lines[0], which gets no kLineEnd step.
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
      // For "\n\tmov\tr%d,r0" the head is "\n\tmov\tr" and the kInt step holds ",r0", if each fits
      // in a block.
      add_step(step, run);
      run.clear();
      char conversion = text[++i];
      step = TemplateStep{};
      step.action = conversion == 'd'   ? TemplateStep::kInt
                    : conversion == 'x' ? TemplateStep::kUnsigned
                    : conversion == 's' ? TemplateStep::kString
                                        : TemplateStep::kSize;
      if (step.action == TemplateStep::kSize) ++i;
      room += step.action == TemplateStep::kString ? kStringRoom : template_lines::kNumberRoom;
    } else if (c == '\n') {
      add_step(step, run);
      run = "\n";
      step = TemplateStep{};
      step.action = TemplateStep::kLineEnd;
      // Describes the line just ended; the last line has no newline behind it, so its mode and
      // kind go into the entry.
      step.mode = template_lines::mode_of(lines[line]);
      step.kind = template_lines::kind_of(lines[line]);
      ++line;
    } else {
      run += c;
    }
  }
  add_step(step, run);
  entry.mode = template_lines::mode_of(lines.back());
  entry.kind = template_lines::kind_of(lines.back());
  TemplateStep* kept = allocate_steps(steps.size());
  std::copy(steps.begin(), steps.end(), kept);
  entry.steps = kept;
  entry.steps_end = kept + steps.size();
  entry.room = static_cast<uint32_t>(room);
  return entry;
}

}  // namespace kivro
