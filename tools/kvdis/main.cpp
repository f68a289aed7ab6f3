// kvdis: writes a Kivro program file back in the source form that kvasm
// reads, so that kvasm gives the same bytes again.
//   kvdis PROGRAM [-o OUT]
//   kvdis --help | --version
// The text goes to standard output, or to OUT, which is put in place only
// when complete. Messages go to standard error; the exit status is 0 or 1.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvdis/disassembler.h"
#include "kvdis/messages.h"
#include "messages/message.h"
#include "opcodes/program_header.h"
#include "platform/platform.h"

namespace {

namespace msg = kivro::kvdis::msg;

int fail(const msg::Message& message, const std::string& subject = {}) {
  std::fprintf(stderr, message.error_output(), subject.c_str());
  std::fflush(stderr);
  return 1;
}

struct Arguments {
  const char* program = nullptr;
  const char* output = nullptr;
};

// PROGRAM and "-o OUT", in either order, each at most once.
bool parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc || args.output) return false;
      args.output = argv[++i];
    } else if (arg[0] == '-' || args.program) {
      return false;
    } else {
      args.program = arg;
    }
  }
  return args.program != nullptr;
}

int run(const Arguments& args) {
  using kivro::platform::InputFile;
  using kivro::platform::ReplacementFile;
  InputFile in;
  if (!in.open(args.program) || in.kind() != kivro::platform::Kind::regular)
    return fail(msg::kCannotOpenInput, args.program);
  std::vector<uint8_t> program(in.size());
  if (in.read_full(program.data(), program.size()) != static_cast<int64_t>(program.size()))
    return fail(msg::kCannotRead, args.program);
  in.close();
  switch (kivro::judge_header(program.data(), program.size())) {
    case kivro::HeaderVerdict::not_kivro: return fail(msg::kNotKivro, args.program);
    case kivro::HeaderVerdict::wrong_target: return fail(msg::kWrongTarget, args.program);
    case kivro::HeaderVerdict::ok: break;
  }
  std::string text = kivro::disassemble(program);
  if (!args.output) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return fail(msg::kCannotWriteStandardOutput);
    return 0;
  }
  ReplacementFile out;
  if (!out.create(args.output, kivro::platform::WriteMode::text)) return fail(msg::kCannotOpenOutput, args.output);
  if (!out.write(text.data(), text.size())) {
    out.discard();
    return fail(msg::kCannotWrite, args.output);
  }
  switch (out.commit()) {
    case ReplacementFile::Commit::done: return 0;
    case ReplacementFile::Commit::write_failed: return fail(msg::kCannotWrite, args.output);
    case ReplacementFile::Commit::replace_failed: break;
  }
  return fail(msg::kCannotOpenOutput, args.output);
}

}  // namespace

int main(int argc, char** argv) {
  kivro::platform::guard_outputs();
  if (auto request = kivro::messages::request_of(argc, argv); request != kivro::messages::Request::none)
    return kivro::messages::answer(request, msg::kUsage, msg::kVersion);
  Arguments args;
  if (!parse(argc, argv, args)) return fail(msg::kBadArguments);
  try {
    return run(args);
  } catch (const std::bad_alloc&) {
    return fail(msg::kOutOfMemory);
  }
}
