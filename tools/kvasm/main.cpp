// kvasm: turns a readable byte-code source (.kvs) into a byte-code program file.
//   kvasm [-l | --listing] input.kvs output.kbc
// With -l it also prints every source line with the file offset of its op, the
// offsets that natcomp's messages and op labels ("C1a") name.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bytecode/source_assembler.h"

namespace {

constexpr const char* kUsage = "usage: kvasm [-l | --listing] input.kvs output.kbc\n";

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  int first = 1;
  if (argc > 1 && (std::strcmp(argv[1], "-l") == 0 || std::strcmp(argv[1], "--listing") == 0)) {
    listing = true;
    first = 2;
  }
  if (argc - first != 2) {
    std::cerr << kUsage;
    return 2;
  }
  const char* input = argv[first];
  const char* output = argv[first + 1];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "kvasm: cannot read " << input << "\n";
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  try {
    kivro::Assembly assembly = kivro::assemble(source.str());
    const std::vector<uint8_t>& bytes = assembly.bytes;
    std::string temp = std::string(output) + ".tmp";
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || std::rename(temp.c_str(), output) != 0) {
      std::remove(temp.c_str());
      std::cerr << "kvasm: cannot write " << output << "\n";
      return 1;
    }
    if (listing) std::cout << kivro::format_listing(source.str(), assembly);
  } catch (const kivro::SourceError& e) {
    std::cerr << input << ":" << e.line << ": " << e.message << "\n";
    return 1;
  }
  return 0;
}
