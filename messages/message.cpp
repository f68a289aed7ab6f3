#include "messages/message.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kivro::messages {

const char kVersion[] = KIVRO_VERSION;

namespace {

// KIVRO_MESSAGES, lower case; "" when unset.
std::string forced_encoding() {
  const char* value = std::getenv("KIVRO_MESSAGES");
  std::string name = value ? value : "";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

Encoding decide() {
  std::string forced = forced_encoding();
  if (forced == "gbk") return Encoding::gbk;
  if (forced == "utf-8" || forced == "utf8") return Encoding::utf8;
  return platform::stdout_is_utf8_terminal() ? Encoding::utf8 : Encoding::gbk;
}

}  // namespace

Encoding output_encoding() {
  static const Encoding encoding = decide();
  return encoding;
}

const char* Message::output() const { return output_encoding() == Encoding::utf8 ? text : gbk; }

Request request_of(int argc, char** argv) {
  if (argc != 2) return Request::none;
  std::string_view argument = argv[1];
  if (argument == "--help") return Request::help;
  if (argument == "--version") return Request::version;
  return Request::none;
}

int answer(Request request, const Message& usage, const Message& version) {
  if (request == Request::help)
    std::fputs(usage.output(), stdout);
  else
    std::printf(version.output(), kVersion);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kivro::messages
