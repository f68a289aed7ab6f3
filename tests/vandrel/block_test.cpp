// The block builder on entry lists that no directory listing would give.
#include <gtest/gtest.h>

#include "block.h"

namespace kivro::vandrel {

TEST(VandrelBlock, RefusesNamesTheFieldCannotHold) {
  struct Case {
    std::string name;
    const msg::Message* message;
  };
  const Case cases[] = {
      {"", &msg::kInvalidName},
      {std::string("a\0b", 3), &msg::kInvalidName},
      {"sixteen_bytes_16", &msg::kNameTooLong},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries{{"ok", false}, {c.name, false}};
    Failure failure;
    EXPECT_FALSE(order_entries(entries, "Rom/", failure));
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.subject, "Rom/" + c.name);
  }
}

TEST(VandrelBlock, RootAndSubdirectoryHeaders) {
  ImageBuffer image;
  ASSERT_TRUE(image.allocated());
  std::vector<Entry> root{{"f", false}, {"d", true}, {".x", true}};
  Failure failure;
  ASSERT_TRUE(append_block(image, root, std::nullopt, "Rom/", failure));
  std::vector<Entry> sub;
  ASSERT_TRUE(append_block(image, sub, 0, "Rom/d/", failure));
  ASSERT_EQ(image.position(), 8 * kRecordSize);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "d");
  const uint8_t* at = image.data();
  EXPECT_EQ(std::vector<uint8_t>(at + 5 * 32, at + 5 * 32 + 21),
            (std::vector<uint8_t>{'.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xa0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(at + 6 * 32, at + 6 * 32 + 21),
            (std::vector<uint8_t>{'.', '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0}));
}

}  // namespace kivro::vandrel
