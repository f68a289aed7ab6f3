// kvasm: turns a readable byte-code source (.kvs) into a byte-code program file.
//   kvasm [-l | --listing] input.kvs output.kbc
//   kvasm --help | --version
// With -l it also prints every source line with the file offset of its op, the
// offsets that natcomp's messages and op labels ("C1a") name.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bytecode/messages.h"
#include "bytecode/source_assembler.h"
#include "messages/message.h"
#include "platform/platform.h"

namespace {

// "kvasm --help": the usage line, what kvasm reads and writes, the exit statuses.
constexpr const char* kHelp =
    "Turns a byte-code source (.kvs) into a byte-code program file (.kbc) that\n"
    "natcomp reads. With -l it also prints every source line with the file\n"
    "offset of its op, the offsets that natcomp's messages name.\n"
    "Exit status: 0 on success; 1 when the source has an error (the message\n"
    "names its line) or a file can't be read or written; 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  kivro::platform::guard_outputs();
  switch (kivro::messages::request_of(argc, argv)) {
    case kivro::messages::Request::help:
      std::cout << kivro::kvasm_msg::kUsage << kHelp;
      return std::cout.flush() ? 0 : 1;
    case kivro::messages::Request::version:
      std::cout << "kvasm " << kivro::messages::kVersion << "\n";
      return std::cout.flush() ? 0 : 1;
    case kivro::messages::Request::none:
      break;
  }
  bool listing = false;
  int first = 1;
  if (argc > 1 && (std::strcmp(argv[1], "-l") == 0 || std::strcmp(argv[1], "--listing") == 0)) {
    listing = true;
    first = 2;
  }
  if (argc - first != 2) {
    std::cerr << kivro::kvasm_msg::kUsage;
    return 2;
  }
  const char* input = argv[first];
  const char* output = argv[first + 1];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << kivro::kvasm_msg::format(kivro::kvasm_msg::kCannotRead, input);
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  try {
    kivro::Assembly assembly = kivro::assemble(source.str());
    const std::vector<uint8_t>& bytes = assembly.bytes;
    kivro::platform::ReplacementFile out;
    if (!out.create(output, kivro::platform::WriteMode::binary) || !out.write(bytes.data(), bytes.size()) ||
        out.commit() != kivro::platform::ReplacementFile::Commit::done) {
      std::cerr << kivro::kvasm_msg::format(kivro::kvasm_msg::kCannotWrite, output);
      return 1;
    }
    if (listing) std::cout << kivro::format_listing(source.str(), assembly);
  } catch (const kivro::SourceError& e) {
    std::cerr << input << ":" << e.line << ": " << e.message << "\n";
    return 1;
  }
  return 0;
}
