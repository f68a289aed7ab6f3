// natcomp: translates one Kivro byte-code program file into ARM assembly.
#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) {
  using namespace kivro;
  fputs(msg::kBanner.gbk, stdout);
  fputs(msg::kBannerTool.gbk, stdout);
  Failure failure = run_natcomp(argc, argv);
  if (failure) print_failure(failure);
  if (failure && failure.fatal) return 1;
  fputs(msg::kSuccess.gbk, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
