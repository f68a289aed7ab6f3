// Which form of their messages the built tools write: GBK into pipes and on
// terminals that don't show UTF-8, UTF-8 on a terminal under a UTF-8 locale,
// either one when KIVRO_MESSAGES asks for it. Only the catalogue text changes;
// the bytes of a path inside a message are written as given.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "gbalink/messages.h"
#include "support/test_support.h"
#include "text/messages.h"
#include "vandrel/messages.h"
#include "vdltool/messages.h"

namespace kivro::test {
namespace {

using Environment = decltype(RunOptions::environment);

std::string form(const messages::Message& m, bool utf8) { return utf8 ? m.text : m.gbk; }

std::string formatted(const messages::Message& m, bool utf8, const std::string& subject) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, form(m, utf8).c_str(), subject.c_str());
  return buffer;
}

// One failing run of each tool, whose message names a path.
struct ToolRun {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> setup;
  std::function<std::string(bool utf8)> expected;
};

std::vector<ToolRun> tool_runs() {
  return {
      {"natcomp", NATCOMP_PATH, {"missing.kbc"}, [](const TempDir&) {},
       [](bool utf8) {
         return form(msg::kBanner, utf8) + form(msg::kBannerTool, utf8) +
                formatted(msg::kCannotOpenInput, utf8, "missing.kbc");
       }},
      {"vandrel", VANDREL_PATH, {}, [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "Rom");
         write_file(dir / "Rom" / "sixteen-bytes.txt", "x");
       },
       [](bool utf8) { return formatted(vandrel::msg::kNameTooLong, utf8, tool_path("Rom/sixteen-bytes.txt")); }},
      {"gbalink", GBALINK_PATH, {}, [](const TempDir&) {},
       [](bool utf8) { return formatted(gbalink::msg::kCannotOpenInput, utf8, "Kivro.bin"); }},
      {"vdltool", VDLTOOL_PATH, {"list", "missing.pak"}, [](const TempDir&) {},
       [](bool utf8) { return formatted(vdltool::msg::kCannotOpenInput, utf8, "missing.pak"); }},
  };
}

struct Setting {
  const char* name;
  bool terminal;
  Environment environment;
  bool utf8;  // the form expected
};

void expect_form(const Setting& setting) {
  for (const ToolRun& tool : tool_runs()) {
    TempDir dir;
    tool.setup(dir);
    RunOptions options;
    options.terminal = setting.terminal;
    options.environment = setting.environment;
    RunResult result = run_program(tool.program, tool.args, dir.path(), options);
    EXPECT_EQ(result.status, 1) << tool.name << ", " << setting.name;
    EXPECT_EQ(result.output, tool.expected(setting.utf8)) << tool.name << ", " << setting.name;
  }
}

// The environment of a run under a locale; under Wine the tests' own locale
// (a UTF-8 one, for Wine's Chinese code page) stays.
Environment locale(const char* name) {
  if (tools_under_wine()) return {};
  return {{"LC_ALL", name}};
}

}  // namespace

TEST(MessageForm, PipesGetGbkUnlessUtf8IsForced) {
  Setting settings[] = {
      {"pipe, UTF-8 locale", false, locale("C.UTF-8"), false},
      {"pipe, KIVRO_MESSAGES=gbk", false, {{"KIVRO_MESSAGES", "gbk"}}, false},
      {"pipe, KIVRO_MESSAGES=utf-8", false, {{"KIVRO_MESSAGES", "utf-8"}}, true},
      {"pipe, KIVRO_MESSAGES=UTF-8", false, {{"KIVRO_MESSAGES", "UTF-8"}}, true},
  };
  for (const Setting& s : settings) expect_form(s);
}

TEST(MessageForm, TerminalsGetUtf8OnlyUnderAUtf8Locale) {
  KIVRO_SKIP_UNDER_WINE("a Windows console is not a POSIX terminal");
  Environment lang_only{{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}};
  Setting settings[] = {
      {"terminal, LC_ALL=C.UTF-8", true, {{"LC_ALL", "C.UTF-8"}}, true},
      {"terminal, LANG=C.UTF-8 alone", true, lang_only, true},
      {"terminal, LC_ALL=C", true, {{"LC_ALL", "C"}}, false},
      {"terminal, LC_ALL=POSIX", true, {{"LC_ALL", "POSIX"}}, false},
      // The character set is read from the name: the locale need not be installed.
      {"terminal, LC_ALL empty, LC_CTYPE=en_US.utf8", true, {{"LC_ALL", ""}, {"LC_CTYPE", "en_US.utf8"}}, true},
      {"terminal, LC_ALL=de_DE.UTF-8@euro", true, {{"LC_ALL", "de_DE.UTF-8@euro"}}, true},
      {"terminal, LC_ALL=zh_CN.GBK", true, {{"LC_ALL", "zh_CN.GBK"}}, false},
      {"terminal, LC_ALL=C, LANG=C.UTF-8", true, {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},
      {"terminal, UTF-8 locale, KIVRO_MESSAGES=gbk", true, {{"LC_ALL", "C.UTF-8"}, {"KIVRO_MESSAGES", "gbk"}}, false},
      {"terminal, LC_ALL=C, KIVRO_MESSAGES=utf-8", true, {{"LC_ALL", "C"}, {"KIVRO_MESSAGES", "utf-8"}}, true},
      {"terminal, unknown KIVRO_MESSAGES", true, {{"LC_ALL", "C.UTF-8"}, {"KIVRO_MESSAGES", "latin1"}}, true},
  };
  for (const Setting& s : settings) expect_form(s);
}

TEST(MessageForm, PathBytesAreWrittenAsGiven) {
  KIVRO_SKIP_UNDER_WINE("arguments reach a Windows program converted");
  // GBK bytes and a byte that is in neither encoding, in a UTF-8 message.
  const std::string name = "\xd6\xd0\xff.kbc";
  TempDir dir;
  RunOptions options;
  options.terminal = true;
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  RunResult result = run_program(NATCOMP_PATH, {name}, dir.path(), options);
  EXPECT_EQ(result.output, form(msg::kBanner, true) + form(msg::kBannerTool, true) +
                               formatted(msg::kCannotOpenInput, true, name));
}

}  // namespace kivro::test
