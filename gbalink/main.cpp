// gbalink: joins the runtime image Kivro.bin and the disk image vdl.pak into
// the cartridge image Kivro.gba.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "link.h"

namespace {

std::terminate_handler default_terminate = nullptr;

// When memory ran out before main, the C++ runtime has no reserve for the
// exception of a failed allocation, and the throw ends here with no
// exception active: that is running out of memory too. Anything else keeps
// the default handling.
[[noreturn]] void terminate_for_lack_of_memory() {
  if (!std::current_exception()) {
    std::fputs(kivro::gbalink::msg::kOutOfMemory.gbk, stdout);
    std::fflush(stdout);
    _exit(1);
  }
  default_terminate();
  std::abort();
}

}  // namespace

int main() {
  default_terminate = std::set_terminate(terminate_for_lack_of_memory);
  return kivro::gbalink::run_linker();
}
