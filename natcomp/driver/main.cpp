// natcomp: translates one Kivro byte-code program file into ARM assembly.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "driver/dispatch.h"
#include "driver/loader.h"
#include "driver/messages.h"
#include "driver/translator.h"
#include "postpass/postpass.h"

using namespace kivro;

namespace {

std::terminate_handler default_terminate = nullptr;

// When memory ran out before main, the C++ runtime has no reserve for the
// exception of a failed allocation, and the throw ends here with no
// exception active: that is running out of memory too. Anything else keeps
// the default handling.
[[noreturn]] void terminate_for_lack_of_memory() {
  if (!std::current_exception()) {
    fputs(msg::kOutOfMemory.gbk, stdout);
    fflush(stdout);
    _exit(1);
  }
  default_terminate();
  abort();
}

}  // namespace

int main(int argc, char** argv) try {
  default_terminate = std::set_terminate(terminate_for_lack_of_memory);
  fputs(msg::kBanner.gbk, stdout);
  fputs(msg::kBannerTool.gbk, stdout);
  fflush(stdout);

  ProgramImage image;
  PendingOutput output;
  if (!load_program(argc, argv, image, output)) return 1;

  begin_translation(image.bytes.get(), image.size(), output.stream());
  bool translated = translate_program();
  bool written = flush_output();
  if (!translated) {
    output.discard();
    return 1;
  }
  image.bytes.reset();
  // A file that can't take the place of an earlier one (read-only on
  // Windows, a directory) counts as an output that can't be created.
  PendingOutput::Commit committed = written ? output.commit() : PendingOutput::Commit::write_failed;
  if (committed != PendingOutput::Commit::done) {
    bool replaced = committed == PendingOutput::Commit::replace_failed;
    printf((replaced ? msg::kCannotOpenOutput : msg::kCannotWrite).gbk, output.target().c_str());
    return 1;
  }

  // The post-pass works on the text still in memory, which is what the file
  // now holds (with the platform's line ends), instead of reading the file back.
  if (optimise_and_write(state.text, output.target()) == PostpassStatus::io_error) return 1;
  fputs(msg::kSuccess.gbk, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
} catch (const std::bad_alloc&) {
  // The temporary output file went with `output`; an earlier file stays.
  fputs(msg::kOutOfMemory.gbk, stdout);
  fflush(stdout);
  return 1;
}
