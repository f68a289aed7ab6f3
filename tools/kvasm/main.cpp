// kvasm: turns a readable byte-code source (.kvs) into a byte-code program file.
//   kvasm input.kvs output.bin
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bytecode/source_assembler.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kvasm input.kvs output.bin\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "kvasm: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  try {
    std::vector<uint8_t> bytes = kivro::assemble_source(source.str());
    kivro::platform::ReplacementFile out;
    if (!out.create(argv[2], kivro::platform::WriteMode::binary) || !out.write(bytes.data(), bytes.size()) ||
        out.commit() != kivro::platform::ReplacementFile::Commit::done) {
      std::cerr << "kvasm: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const kivro::SourceError& e) {
    std::cerr << argv[1] << ":" << e.what() << "\n";
    return 1;
  }
  return 0;
}
