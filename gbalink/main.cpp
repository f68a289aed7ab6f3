// gbalink: joins the runtime image Kivro.bin and the disk image vdl.pak into
// the cartridge image Kivro.gba. "--help" or "--version" alone prints that
// text instead; every other argument is ignored.
#include "link.h"
#include "messages.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace kivro;
  platform::guard_outputs();
  messages::report_lack_of_memory_at_termination(gbalink::msg::kOutOfMemory);
  messages::Request request = messages::request_of(argc, argv);
  if (request != messages::Request::none) return messages::answer(request, gbalink::msg::kUsage, gbalink::msg::kVersion);
  return gbalink::run_linker();
}
