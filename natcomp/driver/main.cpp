// natcomp: translates one Kivro byte-code program file into ARM assembly.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "driver/run.h"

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
  Failure failure = run_natcomp(argc, argv);
  if (failure) print_failure(failure);
  if (failure && failure.fatal) return 1;
  fputs(msg::kSuccess.gbk, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
} catch (const std::bad_alloc&) {
  // A temporary output file went with the run; an earlier file stays.
  fputs(msg::kOutOfMemory.gbk, stdout);
  fflush(stdout);
  return 1;
}
