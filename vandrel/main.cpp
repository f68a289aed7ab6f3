// vandrel: packs the directory tree Rom/ of the current directory into the
// disk image vdl.pak.
#include "pack.h"

int main() { return kivro::vandrel::build_image("Rom", "vdl.pak"); }
