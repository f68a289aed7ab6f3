// Screenshots of the headless harness read back: the pixels of a PNG, and the
// console's character cells read as text by comparing them with the cells of
// a glyph sheet that the runtime itself drew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kivro::test {

struct Frame {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows of red, green, blue bytes
  std::string error;         // why the file could not be read; empty when it was
};

Frame read_png(const std::filesystem::path& path);

// The GBA colour word of pixel (x, y): the top 5 bits of each channel.
unsigned colour_at(const Frame& frame, unsigned x, unsigned y);

// The pixels of console cell (row, column), as bytes for comparison.
std::string cell_pixels(const Frame& frame, int row, int column);

// Whether every pixel outside the console's cells has the background colour.
bool margins_blank(const Frame& frame);

// Character cells by their pixels.
using GlyphAtlas = std::map<std::string, char>;

// The console read as text: one string per row, trailing spaces removed; a
// cell that matches no glyph of the atlas reads as '\x1a'.
std::vector<std::string> screen_text(const Frame& frame, const GlyphAtlas& atlas);

}  // namespace kivro::test
