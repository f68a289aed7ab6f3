// natcomp: translates one Kivro byte-code program file into ARM assembly.
// "natcomp --help" and "natcomp --version" print the usage or the version.
#include <cstdio>
#include <new>

#include "driver/run.h"
#include "platform/platform.h"

using namespace kivro;

int main(int argc, char** argv) try {
  platform::guard_outputs();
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

  // The status is the translation's: a message that can't be written (a
  // closed standard output) is dropped.
  Failure failure = run_natcomp(argc, argv);
  if (failure) print_failure(failure);
  if (failure && failure.fatal) return 1;
  fputs(msg::kSuccess.output(), stdout);
  fflush(stdout);
  return 0;
} catch (const std::bad_alloc&) {
  // A temporary output file went with the run; an earlier file stays.
  fputs(msg::kOutOfMemory.output(), stdout);
  fflush(stdout);
  return 1;
}
