/*
 * Converts the text of each message in msg::kAll to GBK and compares it with the stored bytes.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "text/messages.h"

namespace kivro {

TEST(Messages, BytesAreTheGbkEncodingOfTheText) {
  for (const msg::Message* m : msg::kAll) EXPECT_EQ(test::to_gbk(m->text), m->gbk) << m->text;
}

}  // namespace kivro
