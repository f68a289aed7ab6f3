// The example runtime's screen console, read back from the harness's
// screenshots: every glyph in its cell, text placed, wrapped and scrolled as
// printed, and the demo's screen against the picture kept in docs/.
#include <gtest/gtest.h>

#include <set>

#include "cartridge.h"
#include "layout.h"
#include "screen.h"
#include "services.h"

namespace kivro::test {
namespace {

constexpr int kGlyphs = 96;  // 0x20 to 0x7e, then the glyph for every other byte

std::string all_glyphs() {
  std::string text;
  for (int c = 0x20; c < 0x20 + kGlyphs; ++c) text += static_cast<char>(c);
  return text;
}

// Boots the cartridge in dir/out with a screenshot; returns the frame.
Frame screenshot(const TempDir& dir, Outcome& run, int frames = 0) {
  run = run_cartridge(dir, frames, (dir / "screen.png").string());
  return read_png(dir / "screen.png");
}

// The glyph sheet: a cartridge that prints every glyph once, cell k showing
// character 0x20 + k (0x7f standing for the bytes without a glyph).
struct Sheet {
  Frame frame;
  GlyphAtlas atlas;
};

Sheet glyph_sheet() {
  TempDir dir;
  Sheet sheet;
  Outcome built =
      build_cartridge(dir, {in_main(print_text(string_literal(all_glyphs())) + call(SLOT_EXIT, "push_byte 0")), false, {}, 0});
  EXPECT_EQ(built.status, 0) << built.output;
  Outcome run;
  sheet.frame = screenshot(dir, run);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, all_glyphs());
  EXPECT_EQ(sheet.frame.error, "");
  if (sheet.frame.rgb.empty()) return sheet;
  for (int k = 0; k < kGlyphs; ++k)
    sheet.atlas.emplace(cell_pixels(sheet.frame, k / CONSOLE_COLUMNS, k % CONSOLE_COLUMNS), static_cast<char>(0x20 + k));
  return sheet;
}

std::set<unsigned> colours_of_cell(const Frame& frame, int row, int column) {
  std::set<unsigned> colours;
  for (int y = 0; y < CELL_SIZE; ++y)
    for (int x = 0; x < CELL_SIZE; ++x)
      colours.insert(colour_at(frame, CONSOLE_MARGIN + column * CELL_SIZE + x, CONSOLE_MARGIN + row * CELL_SIZE + y));
  return colours;
}

TEST_F(GbaPipeline, EveryGlyphIsDrawnInItsOwnCell) {
  Sheet sheet = glyph_sheet();
  ASSERT_EQ(sheet.frame.width, 240u);
  ASSERT_EQ(sheet.frame.height, 160u);
  EXPECT_EQ(sheet.atlas.size(), static_cast<size_t>(kGlyphs)) << "two characters share a glyph";
  EXPECT_EQ(colours_of_cell(sheet.frame, 0, 0), std::set<unsigned>{CONSOLE_BACKGROUND}) << "the space";
  for (int k = 1; k < kGlyphs; ++k)
    EXPECT_EQ(colours_of_cell(sheet.frame, k / CONSOLE_COLUMNS, k % CONSOLE_COLUMNS),
              (std::set<unsigned>{CONSOLE_BACKGROUND, CONSOLE_TEXT}))
        << "character 0x" << std::hex << 0x20 + k;
  const std::string space = cell_pixels(sheet.frame, 0, 0);
  for (int k = kGlyphs; k < CONSOLE_ROWS * CONSOLE_COLUMNS; ++k)
    EXPECT_EQ(cell_pixels(sheet.frame, k / CONSOLE_COLUMNS, k % CONSOLE_COLUMNS), space) << "cell " << k;
  EXPECT_TRUE(margins_blank(sheet.frame));
}

// Line ends, tabs (stops every 4 columns), a carriage return, a row that wraps, and bytes without a
// glyph, each in the cells where they belong.
TEST_F(GbaPipeline, PrintedTextLandsInItsCells) {
  Sheet sheet = glyph_sheet();
  ASSERT_FALSE(sheet.atlas.empty());
  const std::string wrapped = "The quick brown fox jumps over the lazy dog";  // 43 characters
  TempDir dir;
  ASSERT_EQ(build_cartridge(dir, {in_main(print_text(R"("A\n\n   Bc\tD|\tE\nxyz\rW")") + print_char('\n') +
                                          print_text(string_literal(wrapped + "\n\x01\xff~")) +
                                          call(SLOT_EXIT, "push_byte 0")),
                                  false, {}, 0})
                .status,
            0);
  Outcome run;
  Frame frame = screenshot(dir, run);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(frame.error, "");
  std::vector<std::string> expected = {"A", "", "   Bc   D|  E", "Wyz", wrapped.substr(0, CONSOLE_COLUMNS),
                                       wrapped.substr(CONSOLE_COLUMNS), "\x7f\x7f~"};
  expected.resize(CONSOLE_ROWS);
  EXPECT_EQ(screen_text(frame, sheet.atlas), expected);
  EXPECT_EQ(cell_pixels(frame, 2, 3), cell_pixels(sheet.frame, 1, 'B' - 0x20 - CONSOLE_COLUMNS));
}

// 60 numbered lines through a screen of 19 rows and a ring of 32 map rows,
// whose top goes round it once: the last 19 are shown, with nothing left of
// the others in the cells or the margins. The program then loops, so the picture is the one after the
// frame limit.
TEST_F(GbaPipeline, LongOutputScrolls) {
  Sheet sheet = glyph_sheet();
  ASSERT_FALSE(sheet.atlas.empty());
  const std::string program = in_main(
      "  push_byte 8\n  push_byte 1\n  store 0x80\n  clear_stack\n"  // i = 1, the frame word at offset 8
      "next:\n" +
      print_text(R"("line ")") + print_int("  load_local_word 8") +
      "  push_byte 8\n  inc_dec 0x80\n  clear_stack\n"  // ++i
      "  load_local_word 8\n  cmp_gt_imm 60\n  test\n  jump_if_zero next\n"
      "stuck:\n  jump stuck");
  TempDir dir;
  ASSERT_EQ(build_cartridge(dir, {program, false, {}, 0}).status, 0);
  Outcome run;
  Frame frame = screenshot(dir, run, 60);
  EXPECT_EQ(run.status, 125);
  ASSERT_EQ(frame.error, "");
  std::vector<std::string> expected;
  for (int line = 60 - CONSOLE_ROWS + 1; line <= 60; ++line) expected.push_back("line " + std::to_string(line));
  EXPECT_EQ(screen_text(frame, sheet.atlas), expected);
  EXPECT_TRUE(margins_blank(frame));
}

// The demo's screen is the picture in the README (docs/demo-screen.png,
// regenerated by scripts/demo-screen.sh), pixel for pixel, and the same file
// comes out of every run.
TEST_F(GbaPipeline, DemoScreenMatchesThePictureInDocs) {
  TempDir dir;
  const std::string demo = std::string(GBA_RUNTIME_DIR) + "/demo/";
  Outcome built = make_cartridge({demo + "hello.kvs", demo + "Rom", (dir / "out").string()});
  ASSERT_EQ(built.status, 0) << built.output;
  Outcome first = run_cartridge(dir, 0, (dir / "first.png").string());
  Outcome second = run_cartridge(dir, 0, (dir / "second.png").string());
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(read_file(dir / "first.png"), read_file(dir / "second.png"));

  Frame frame = read_png(dir / "first.png");
  Frame reference = read_png(std::string(KIVRO_SOURCE_DIR) + "/docs/demo-screen.png");
  ASSERT_EQ(frame.error, "");
  ASSERT_EQ(reference.error, "");
  ASSERT_EQ(frame.width, reference.width);
  ASSERT_EQ(frame.height, reference.height);
  size_t differing = 0;
  for (size_t i = 0; i < frame.rgb.size(); i += 3)
    differing += frame.rgb[i] != reference.rgb[i] || frame.rgb[i + 1] != reference.rgb[i + 1] ||
                 frame.rgb[i + 2] != reference.rgb[i + 2];
  EXPECT_EQ(differing, 0u) << "pixels differ from docs/demo-screen.png; if the change is meant, run "
                              "scripts/demo-screen.sh and look at the new picture";

  Sheet sheet = glyph_sheet();
  std::vector<std::string> expected = {"Kivro on the GBA", "================", "average of 17 and 30: 23",
                                       "2 x pi: 6.283185", "size of text/greeting.txt: 83", "Greetings from Rom/text/",
                                       "greeting.txt, read from the", "disk image packed by vandrel."};
  expected.resize(CONSOLE_ROWS);
  EXPECT_EQ(screen_text(frame, sheet.atlas), expected);
}

// A screenshot that can't be put in place (its name is a directory) fails the
// run with the harness's own status, after the program's output, and leaves
// no temporary file behind.
TEST_F(GbaPipeline, HarnessReportsAScreenshotItCannotWrite) {
  TempDir dir;
  ASSERT_EQ(build_cartridge(dir, {in_main(print_text(R"("hi")") + call(SLOT_EXIT, "push_byte 0")), false, {}, 0})
                .status,
            0);
  std::filesystem::create_directories(dir / "shots/taken.png/inside");
  Outcome run = run_cartridge(dir, 0, (dir / "shots/taken.png").string());
  EXPECT_EQ(run.status, 126);
  EXPECT_EQ(run.output, "hi" "gba-harness: cannot write " + (dir / "shots/taken.png").string() + "\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "shots")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"taken.png"});
}

}  // namespace
}  // namespace kivro::test
