// natcomp: translates one Kivro byte-code program file into ARM assembly.
// "natcomp --help" and "natcomp --version" print the usage or the version.
#include <cstdio>
#include <new>

#include "driver/dispatch.h"
#include "driver/loader.h"
#include "driver/messages.h"
#include "driver/translator.h"
#include "postpass/postpass.h"

using namespace kivro;

int main(int argc, char** argv) try {
  messages::report_lack_of_memory_at_termination(msg::kOutOfMemory);
  fputs(msg::kBanner.output(), stdout);
  fputs(msg::kBannerTool.output(), stdout);
  fflush(stdout);
  // "--help" alone adds the usage to the banner; "--version" alone prints
  // the banner only, whose first line names the version. With any other
  // arguments the first one is the input, whatever it looks like.
  if (messages::Request request = messages::request_of(argc, argv); request != messages::Request::none) {
    if (request == messages::Request::help) fputs(msg::kUsage.output(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }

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
  if (const msg::Message* failure = written ? commit_output(output) : &msg::kCannotWrite) {
    printf(failure->output(), output.target().c_str());
    return 1;
  }

  // The post-pass works on the text still in memory, which is what the file
  // now holds (with the platform's line ends), instead of reading the file back.
  if (optimise_and_write(state.text, output.target()) == PostpassStatus::io_error) return 1;
  fputs(msg::kSuccess.output(), stdout);
  return fflush(stdout) == 0 ? 0 : 1;
} catch (const std::bad_alloc&) {
  // The temporary output file went with `output`; an earlier file stays.
  fputs(msg::kOutOfMemory.output(), stdout);
  fflush(stdout);
  return 1;
}
