// The Debian package that cpack makes of this build holds the programs, the
// manual pages and the documents where Debian keeps them, and its programs
// run when it is unpacked into a throwaway root (nothing is installed on the
// machine). The texts of the Windows zip have CR LF line ends and lead to
// the pages' HTML form.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "messages/message.h"
#include "support/test_support.h"

namespace kivro::test {
namespace {

namespace fs = std::filesystem;

TEST(DebianPackage, HoldsTheProgramsPagesAndDocumentsAndUnpacksIntoARoot) {
  KIVRO_REQUIRE_TOOL("dpkg-deb");
  TempDir dir;
  RunResult pack = run_program(KIVRO_CPACK, {"-G", "DEB", "-B", dir.path().string(), "--config",
                                             std::string(KIVRO_BINARY_DIR) + "/CPackConfig.cmake"},
                               KIVRO_BINARY_DIR);
  ASSERT_EQ(pack.status, 0) << pack.output;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << pack.output;

  RunResult info = run_program("dpkg-deb", {"--field", deb.string(), "Package", "Version"});
  EXPECT_EQ(info.output, std::string("Package: kivro-toolchain\nVersion: ") + messages::kVersion + "\n");

  // Every page of man/ under /usr/share/man, a program for each of section 1,
  // the documents under /usr/share/doc/kivro-toolchain.
  std::set<std::string> expected = {"./usr/share/doc/kivro-toolchain/README.md",
                                    "./usr/share/doc/kivro-toolchain/CONTRIBUTING.md",
                                    "./usr/share/doc/kivro-toolchain/docs/bytecode.md",
                                    "./usr/share/doc/kivro-toolchain/USAGE.txt"};
  std::vector<std::string> programs;
  for (const auto& entry : fs::directory_iterator(fs::path(KIVRO_SOURCE_DIR) / "man")) {
    std::string page = entry.path().filename().string();
    std::string section = entry.path().extension().string().substr(1);
    expected.insert("./usr/share/man/man" + section + "/" + page);
    if (section == "1") {
      programs.push_back(entry.path().stem().string());
      expected.insert("./usr/bin/" + programs.back());
    }
  }
  std::set<std::string> contents;
  for (const std::string& line : lines_of(run_program("dpkg-deb", {"--contents", deb.string()}).output))
    if (size_t path = line.find(" ./"); path != std::string::npos) contents.insert(line.substr(path + 1));
  for (const std::string& path : expected) EXPECT_TRUE(contents.count(path)) << deb.filename() << " lacks " << path;

  TempDir root;
  ASSERT_EQ(run_program("dpkg-deb", {"--extract", deb.string(), root.path().string()}).status, 0);
  for (const std::string& program : programs) {
    RunResult version = run_program((root / "usr/bin" / program).string(), {"--version"});
    EXPECT_EQ(version.status, 0) << program << " from the package does not run";
  }
}

// True when every line of `text` ends in CR LF.
bool crlf_throughout(const std::string& text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    if (at == 0 || text[at - 1] != '\r') return false;
  return !text.empty() && text.back() == '\n';
}

TEST(WindowsPackage, TextsHaveCrLfAndLeadToThePagesAsHtml) {
  KIVRO_REQUIRE_TOOL("mandoc");
  TempDir dir;
  const fs::path top(KIVRO_SOURCE_DIR);
  const std::string script = (top / "cmake/windows-text.cmake").string();
  auto convert = [&](const fs::path& input, const std::string& output, bool page) {
    std::vector<std::string> args = {"-DINPUT=" + input.string(), "-DOUTPUT=" + (dir / output).string()};
    if (page) args.push_back("-DMANDOC=mandoc");
    args.insert(args.end(), {"-P", script});
    EXPECT_EQ(run_program(KIVRO_CMAKE, args).status, 0) << input;
    return read_file(dir / output);
  };

  std::string readme = convert(top / "README.md", "README.md", false);
  EXPECT_TRUE(crlf_throughout(readme));
  EXPECT_NE(readme.find("(man/natcomp.1.html)"), std::string::npos);
  EXPECT_EQ(readme.find("(man/natcomp.1)"), std::string::npos);
  std::string original = read_file(top / "README.md");
  EXPECT_EQ(lines_of(readme).size(), lines_of(original).size());

  std::string page = convert(top / "man/natcomp.1", "natcomp.1.html", true);
  EXPECT_TRUE(crlf_throughout(page));
  EXPECT_NE(page.find("<html"), std::string::npos);
  EXPECT_NE(page.find("href=\"kvasm.1.html\""), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "natcomp.1.html.part"));
}

}  // namespace
}  // namespace kivro::test
