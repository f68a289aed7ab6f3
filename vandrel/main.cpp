// vandrel: packs the directory tree Rom/ of the current directory into the
// disk image vdl.pak. "--help" or "--version" alone prints that text instead;
// every other argument is ignored.
#include "messages.h"
#include "pack.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace kivro;
  platform::guard_outputs();
  messages::report_lack_of_memory_at_termination(vandrel::msg::kOutOfMemory);
  messages::Request request = messages::request_of(argc, argv);
  if (request != messages::Request::none) return messages::answer(request, vandrel::msg::kUsage, vandrel::msg::kVersion);
  return vandrel::build_image("Rom", "vdl.pak");
}
