/*
 * Decodes a screenshot into packed RGB bytes, then turns console cells back into characters by
 * exact pixel comparison. read_png fills the Frame that the other functions index directly, so its
 * error must be empty and the picture large enough for the console. The atlas has to come from
 * cells cut by the same cell_pixels, since its keys are raw pixel bytes.
 */
#include "screen.h"

#if KIVRO_HAVE_PNG
#include <png.h>
#endif

#include "layout.h"

namespace kivro::test {

Frame read_png(const std::filesystem::path& path) {
  Frame frame;
#if KIVRO_HAVE_PNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    frame.error = image.message;
    return frame;
  }
  image.format = PNG_FORMAT_RGB;
  // The size depends on the format, so the format is set first.
  frame.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, frame.rgb.data(), 0, nullptr)) {
    frame.error = image.message;
    frame.rgb.clear();
    return frame;
  }
  frame.width = image.width;
  frame.height = image.height;
#else
  frame.error = "built without libpng: cannot read " + path.string();
#endif
  return frame;
}

namespace {

bool in_cell_area(unsigned x, unsigned y) {
  return x >= CONSOLE_MARGIN && x < CONSOLE_MARGIN + CONSOLE_COLUMNS * CELL_SIZE && y >= CONSOLE_MARGIN &&
         y < CONSOLE_MARGIN + CONSOLE_ROWS * CELL_SIZE;
}

}  // namespace

unsigned colour_at(const Frame& frame, unsigned x, unsigned y) {
  const uint8_t* pixel = frame.rgb.data() + (y * size_t{frame.width} + x) * 3;
  // Each channel loses its low 3 bits, red ending lowest: (255, 128, 0) gives 31 | 16 << 5 | 0 =
  // 0x21f.
  return unsigned{pixel[0]} >> 3 | unsigned{pixel[1]} >> 3 << 5 | unsigned{pixel[2]} >> 3 << 10;
}

std::string cell_pixels(const Frame& frame, int row, int column) {
  std::string pixels;
  for (int y = 0; y < CELL_SIZE; ++y) {
    size_t start = ((CONSOLE_MARGIN + row * CELL_SIZE + y) * size_t{frame.width} + CONSOLE_MARGIN + column * CELL_SIZE) * 3;
    pixels.append(reinterpret_cast<const char*>(frame.rgb.data()) + start, CELL_SIZE * 3);
  }
  return pixels;
}

bool margins_blank(const Frame& frame) {
  for (unsigned y = 0; y < frame.height; ++y)
    for (unsigned x = 0; x < frame.width; ++x)
      if (!in_cell_area(x, y) && colour_at(frame, x, y) != CONSOLE_BACKGROUND) return false;
  return true;
}

std::vector<std::string> screen_text(const Frame& frame, const GlyphAtlas& atlas) {
  std::vector<std::string> rows;
  for (int row = 0; row < CONSOLE_ROWS; ++row) {
    std::string text;
    for (int column = 0; column < CONSOLE_COLUMNS; ++column) {
      auto glyph = atlas.find(cell_pixels(frame, row, column));
      text += glyph == atlas.end() ? '\x1a' : glyph->second;
    }
    // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

}  // namespace kivro::test
