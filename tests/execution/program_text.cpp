/*
 * Turns shorthand program text into byte-code. program_source wraps a body in the frame set-up and
 * a main function; assemble_program expands shorthands over the whole text before assembling it,
 * so they work in body and functions alike.
 */
#include "program_text.h"

#include <map>
#include <sstream>

#include "bytecode/source_assembler.h"

namespace kivro::exec {
namespace {

constexpr uint32_t kFrameArea = 0x20000;  // VM address of main's frame

std::string call_lines(int slot, bool drop_result) {
  return "store_arg " + std::to_string(VM_ARGUMENTS) + "\nservice " + std::to_string(slot) +
         (drop_result ? "\nclear_stack\n" : "\n");
}

}  // namespace

std::string expand_shorthands(const std::string& source) {
  static const std::map<std::string, std::string> shorthands = {
      {"print_int", call_lines(SLOT_PRINT_INT, true)},
      {"print_float", call_lines(SLOT_PRINT_FLOAT, true)},
      {"print_string", call_lines(SLOT_PRINT_STRING, true)},
      {"print_char", call_lines(SLOT_PRINT_CHAR, true)},
      {"exit", call_lines(SLOT_EXIT, false)},
  };
  std::istringstream in(source);
  std::string out, line;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t");
    // Trimming serves the lookup alone: a line that matches no shorthand is copied with its
    // spacing intact.
    std::string word = first == std::string::npos ? "" : line.substr(first, last - first + 1);
    std::string label;
    // A label stays before the first expanded op: "loop: print_int" splits into "loop: " and
    // "print_int", so a jump to loop also runs the store_arg.
    if (size_t colon = word.find(": "); colon != std::string::npos) {
      label = word.substr(0, colon + 1) + " ";
      word = word.substr(colon + 2);
    }
    auto it = shorthands.find(word);
    out += it == shorthands.end() ? line + "\n" : label + it->second;
  }
  return out;
}

std::string program_source(const std::string& body, const std::string& functions, uint32_t frame_size) {
  // The jump skips the functions, which would otherwise run before main's frame is entered.
  return "set_frame_top " + std::to_string(kFrameArea) + "\njump main\n" + functions + "main:\nfunc_enter " +
         std::to_string(frame_size) + "\n" + body + "\nreturn\nend\n";
}

std::vector<uint8_t> assemble_program(const std::string& source) { return assemble_source(expand_shorthands(source)); }

}  // namespace kivro::exec
