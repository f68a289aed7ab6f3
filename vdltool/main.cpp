// vdltool: lists, extracts and checks the disk image of a vdl.pak or of a
// whole cartridge image.
#include "commands.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kivro::platform::guard_outputs();
  return kivro::vdltool::run({argv + 1, argv + argc});
}
