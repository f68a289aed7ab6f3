// gbalink: joins the runtime image Kivro.bin and the disk image vdl.pak into
// the cartridge image Kivro.gba.
#include "link.h"

int main() { return kivro::gbalink::run_linker(); }
