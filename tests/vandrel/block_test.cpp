// The block builder on entry lists that no directory listing would give.
#include <gtest/gtest.h>

#include "block.h"

namespace kivro::vandrel {

TEST(VandrelBlock, RefusesNamesTheFieldCannotHold) {
  struct Case {
    std::string name;
    const msg::Message* message;
  };
  // The second name is built with an explicit length, or it would end at its zero byte and become
  // "a". The third has 16 bytes, one more than fits.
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
  std::vector<Entry> root{{"f", false}, {"d", true}, {".x", true}};
  std::vector<Record> records;
  Failure failure;
  // The call drops ".x" and sorts the list in place, which leaves two entries. The block without a
  // parent offset begins with the title record and has no "..". Its five records of 32 bytes make
  // 0xa0, the offset given to the subdirectory next.
  ASSERT_TRUE(build_block(root, 0, std::nullopt, "Rom/", records, failure));
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "d");
  EXPECT_EQ(records, (std::vector<Record>{make_record("Vandrel 1.0", 0x40), make_record(".", 0x80),
                                          make_record("d", 0x80), make_record("f", 0x00), Record{}}));
  std::vector<Entry> sub;
  ASSERT_TRUE(build_block(sub, 0xa0, 0, "Rom/d/", records, failure));
  EXPECT_EQ(records, (std::vector<Record>{make_record(".", 0x80, 0xa0), make_record("..", 0x80, 0), Record{}}));
}

}  // namespace kivro::vandrel
