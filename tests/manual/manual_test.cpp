// The manual pages in man/, checked against what they document: mandoc finds
// nothing to report in them, every message of a tool's catalogue stands in
// its page's DIAGNOSTICS (so a new message fails here until it is
// documented), and each page's SYNOPSIS holds exactly the usage lines that
// the tool's --help prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace kivro::test {
namespace {

namespace fs = std::filesystem;

struct Page {
  std::string file;                     // in man/
  std::string program;                  // the built tool; empty for a page of another section
  std::vector<std::string> catalogues;  // its message headers, from the top of the tree
  // Argument names that --help prints in Chinese, and the page's names for them.
  std::map<std::string, std::string> placeholders = {};
};

// Every page of man/. A new page is added here, with its tool and catalogue.
const std::vector<Page>& pages() {
  static const std::vector<Page> list = {
      {"natcomp.1", NATCOMP_PATH, {"natcomp/text/include/text/messages.h"},
       {{"程序文件", "PROGRAM"}, {"输出文件", "OUTPUT"}}},
      {"vandrel.1", VANDREL_PATH, {"vandrel/messages.h"}},
      {"gbalink.1", GBALINK_PATH, {"gbalink/messages.h"}},
      {"vdltool.1", VDLTOOL_PATH, {"vdltool/messages.h"}},
      {"kvasm.1", KVASM_PATH, {"tools/bytecode/messages.h"}},
      {"kvdis.1", KVDIS_PATH, {"tools/kvdis/messages.h"},
       {{"程序文件", "PROGRAM"}, {"输出文件", "OUT"}}},
      {"kvs.5", "", {}},
  };
  return list;
}

fs::path source(const std::string& relative) { return fs::path(KIVRO_SOURCE_DIR) / relative; }
fs::path page_path(const Page& page) { return source("man") / page.file; }

// The page as a terminal shows it, without bold and underline, on lines long
// enough that nothing wraps.
std::string rendered(const Page& page) {
  RunResult run = run_program("mandoc", {"-Tutf8", "-Owidth=1000", page_path(page).string()});
  EXPECT_EQ(run.status, 0) << "mandoc could not render " << page.file;
  std::string text;
  for (char c : run.output) {
    if (c == '\b') {
      // Struck over (bold, underline): drop the character before, keep the next.
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
      if (!text.empty()) text.pop_back();
      continue;
    }
    text += c;
  }
  return text;
}

// The lines of section `name` of a rendered page, each without its indentation.
std::vector<std::string> section(const std::string& page, const std::string& name) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : lines_of(page)) {
    bool heading = !line.empty() && line[0] != ' ';
    if (heading) {
      inside = line == name;
      continue;
    }
    if (!inside) continue;
    size_t start = line.find_first_not_of(' ');
    lines.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return lines;
}

// Runs of blanks and line breaks as one blank, none at either end.
std::string collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

struct CatalogueText {
  std::string name;  // kNoInput, ...
  std::string text;  // the readable text, escapes resolved
};

// Every message defined in a catalogue header, read from its source: a
// Message's first string (its readable text) or a plain format string. A
// message is found whether or not any list of the catalogue names it.
std::vector<CatalogueText> catalogue(const std::string& header) {
  std::string code = read_file(source(header));
  std::vector<CatalogueText> messages;
  for (const char* form : {"constexpr Message k", "constexpr const char k"}) {
    for (size_t at = code.find(form); at != std::string::npos; at = code.find(form, at + 1)) {
      size_t name_start = at + std::string(form).size() - 1;
      size_t name_end = code.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", name_start);
      CatalogueText message{code.substr(name_start, name_end - name_start), ""};
      size_t pos = code.find_first_of("{=", name_end);
      // Adjacent string literals make one text; the first comma or semicolon ends it.
      while (true) {
        pos = code.find_first_not_of(" \n{=[]", pos);
        if (pos == std::string::npos || code[pos] != '"') break;
        for (++pos; code[pos] != '"'; ++pos) {
          if (code[pos] != '\\') {
            message.text += code[pos];
            continue;
          }
          char e = code[++pos];
          if (e == 'n')
            message.text += '\n';
          else if (e == 't')
            message.text += '\t';
          else if (e == 'x') {
            message.text += static_cast<char>(std::stoi(code.substr(pos + 1, 2), nullptr, 16));
            pos += 2;
          } else {
            message.text += e;
          }
        }
        ++pos;
      }
      EXPECT_FALSE(message.text.empty()) << header << ": no text read for " << message.name;
      messages.push_back(message);
    }
  }
  return messages;
}

// The constant parts of a printf format, without the conversions: what a
// page shows of the message whatever it fills in.
std::vector<std::string> constant_parts(const std::string& format) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      parts.back() += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      parts.back() += format[++i];
      continue;
    }
    i = format.find_first_of("sdiuxcf", i + 1);
    parts.emplace_back();
  }
  std::vector<std::string> kept;
  for (const std::string& part : parts)
    if (!collapsed(part).empty()) kept.push_back(collapsed(part));
  return kept;
}

// The usage lines of a --help text: those that begin with the tool's name,
// after "用法：" or "usage: " and blanks, up to the description that some put
// beside them after two blanks.
std::vector<std::string> usage_lines(const std::string& help, const std::string& tool) {
  std::vector<std::string> lines;
  for (std::string line : lines_of(help)) {
    for (const std::string prefix : {"用法：", "usage: "})
      if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
    line = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    if (line.rfind(tool, 0) != 0 || (line.size() > tool.size() && line[tool.size()] != ' ')) continue;
    lines.push_back(line.substr(0, line.find("  ")));
  }
  return lines;
}

class ManualPages : public ::testing::Test {
 protected:
  void SetUp() override { KIVRO_REQUIRE_TOOL("mandoc"); }
};

TEST_F(ManualPages, EveryPageIsListedAndMandocFindsNothingToReport) {
  std::set<std::string> listed, present;
  std::vector<std::string> args = {"-Tlint"};
  for (const Page& page : pages()) {
    listed.insert(page.file);
    args.push_back(page_path(page).string());
  }
  for (const auto& entry : fs::directory_iterator(source("man"))) present.insert(entry.path().filename().string());
  EXPECT_EQ(present, listed) << "every page of man/ belongs in the list of pages of this test";

  RunResult lint = run_program("mandoc", args);
  // mandoc looks up cross references among the pages installed on this
  // machine; those to the toolchain's own pages are found once they are.
  std::string reported;
  for (const std::string& line : lines_of(lint.output)) {
    if (line.empty()) continue;
    size_t xr = line.find("referenced manual not found: Xr ");
    if (xr != std::string::npos) {
      std::istringstream reference(line.substr(xr + 32));
      std::string name, number;
      reference >> name >> number;
      if (listed.count(name + "." + number)) continue;
    }
    reported += line + "\n";
  }
  EXPECT_EQ(reported, "");
}

TEST_F(ManualPages, DiagnosticsListEveryMessageOfTheToolsCatalogue) {
  for (const Page& page : pages()) {
    if (page.catalogues.empty()) continue;
    std::vector<std::string> diagnostics = section(rendered(page), "DIAGNOSTICS");
    ASSERT_FALSE(diagnostics.empty()) << page.file << " has no DIAGNOSTICS";
    std::string text;
    for (const std::string& line : diagnostics) text += line + "\n";
    text = collapsed(text);
    for (const std::string& header : page.catalogues) {
      std::vector<CatalogueText> messages = catalogue(header);
      EXPECT_FALSE(messages.empty()) << "no messages read from " << header;
      for (const CatalogueText& message : messages) {
        // The texts of --help (whose usage lines the synopsis test checks)
        // and --version, which the description covers.
        if (message.name == "kUsage" || message.name == "kVersion") continue;
        for (const std::string& part : constant_parts(message.text))
          EXPECT_NE(text.find(part), std::string::npos)
              << page.file << " DIAGNOSTICS lacks " << message.name << " of " << header << ": \"" << part << "\"";
      }
    }
  }
}

TEST_F(ManualPages, SynopsisHoldsTheUsageLinesOfHelp) {
  for (const Page& page : pages()) {
    if (page.program.empty()) continue;
    std::string tool = fs::path(page.file).stem().string();
    RunResult help = run_program(page.program, {"--help"}, fs::current_path(),
                                 {.environment = {{"KIVRO_MESSAGES", "utf-8"}}});
    ASSERT_EQ(help.status, 0) << tool << " --help";
    std::vector<std::string> expected;
    for (std::string line : usage_lines(help.output, tool)) {
      for (const auto& [printed, named] : page.placeholders)
        for (size_t at = line.find(printed); at != std::string::npos; at = line.find(printed, at))
          line.replace(at, printed.size(), named);
      expected.push_back(line);
    }
    ASSERT_FALSE(expected.empty()) << tool << " --help prints no usage line";
    std::vector<std::string> synopsis;
    for (const std::string& line : section(rendered(page), "SYNOPSIS"))
      if (!line.empty()) synopsis.push_back(line);
    EXPECT_EQ(synopsis, expected) << page.file;
  }
}

}  // namespace
}  // namespace kivro::test
