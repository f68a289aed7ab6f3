// examples/gba-runtime/header-check.sh, the build step that writes the
// cartridge header's complement check byte into the runtime image.
#include <gtest/gtest.h>

#include "cartridge.h"

namespace kivro::test {
namespace {

constexpr size_t kCheckOffset = 0xbd;

RunResult header_check(const TempDir& dir, const std::string& image) {
  return run_program("/bin/bash", {"-c", "\"$0\" \"$1\" 2>&1", std::string(GBA_RUNTIME_DIR) + "/header-check.sh", image},
                     dir.path());
}

TEST(HeaderCheck, WritesTheCheckByteAndNothingElse) {
  TempDir dir;
  // Header bytes of every value, so that the sum wraps; data behind the header.
  std::string image(300, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 37 + 11);
  write_file(dir / "Kivro.bin", image);
  ASSERT_FALSE(header_check_holds(image));
  RunResult run = header_check(dir, "Kivro.bin");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  const std::string checked = read_file(dir / "Kivro.bin");
  EXPECT_TRUE(header_check_holds(checked));
  ASSERT_EQ(checked.size(), image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    if (i == kCheckOffset) continue;
    ASSERT_EQ(checked[i], image[i]) << "offset " << i;
  }
  // A second run finds the byte right and keeps it.
  EXPECT_EQ(header_check(dir, "Kivro.bin").status, 0);
  EXPECT_EQ(read_file(dir / "Kivro.bin"), checked);
}

TEST(HeaderCheck, RefusesWhatIsNoRuntimeImage) {
  TempDir dir;
  const std::string short_image(191, '\x5a');
  write_file(dir / "short.bin", short_image);
  RunResult run = header_check(dir, "short.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "header-check: short.bin is 191 bytes, shorter than the 192-byte cartridge header\n");
  EXPECT_EQ(read_file(dir / "short.bin"), short_image);

  run = header_check(dir, "missing.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "header-check: cannot open missing.bin\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
}

}  // namespace
}  // namespace kivro::test
