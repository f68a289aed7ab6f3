#include "messages/message.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "platform/platform.h"

namespace kivro::messages {

const char kVersion[] = KIVRO_VERSION;

namespace {

// Whether `value` is `name` in any case. Nothing is allocated: the choice
// may first be made when memory has run out.
bool names(const char* value, std::string_view name) {
  size_t i = 0;
  for (; value[i] != '\0' && i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != name[i]) return false;
  return value[i] == '\0' && i == name.size();
}

Encoding decide(bool (*utf8_terminal)()) {
  if (const char* forced = std::getenv("KIVRO_MESSAGES")) {
    if (names(forced, "gbk")) return Encoding::gbk;
    if (names(forced, "utf-8") || names(forced, "utf8")) return Encoding::utf8;
  }
  return utf8_terminal() ? Encoding::utf8 : Encoding::gbk;
}

const Message* out_of_memory_message = nullptr;
std::terminate_handler default_terminate = nullptr;

// When memory ran out before main, the C++ runtime has no reserve for the
// exception of a failed allocation, and the throw ends here with no
// exception active: that is running out of memory too. Anything else keeps
// the default handling.
[[noreturn]] void terminate_for_lack_of_memory() {
  if (!std::current_exception()) {
    std::fputs(out_of_memory_message->output(), stdout);
    std::fflush(stdout);
    std::_Exit(1);
  }
  default_terminate();
  std::abort();
}

}  // namespace

Encoding output_encoding() {
  static const Encoding encoding = decide(platform::stdout_is_utf8_terminal);
  return encoding;
}

Encoding error_encoding() {
  static const Encoding encoding = decide(platform::stderr_is_utf8_terminal);
  return encoding;
}

const char* Message::output() const { return output_encoding() == Encoding::utf8 ? text : gbk; }

const char* Message::error_output() const { return error_encoding() == Encoding::utf8 ? text : gbk; }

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

void report_lack_of_memory_at_termination(const Message& out_of_memory) {
  out_of_memory_message = &out_of_memory;
  default_terminate = std::set_terminate(terminate_for_lack_of_memory);
}

}  // namespace kivro::messages
