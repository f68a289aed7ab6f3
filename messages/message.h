// A console message of a tool's catalogue, and the choice of the bytes that
// go to standard output. Each catalogue holds the readable UTF-8 text beside
// the GBK bytes that scripts rely on; a run writes one of the two forms for
// all its messages: UTF-8 where a person reads a terminal that shows UTF-8,
// GBK everywhere else (pipes, files, other locales and consoles).
// KIVRO_MESSAGES=gbk or KIVRO_MESSAGES=utf-8 forces either.
#pragma once

namespace kivro::messages {

struct Message {
  const char* text;  // UTF-8, for readers and for UTF-8 terminals
  const char* gbk;   // the GBK bytes of the same text

  // The form this run writes (a printf format where the message takes
  // arguments; only the catalogue text is converted, never an argument).
  const char* output() const;
  // The form this run writes to standard error, which a tool may show on a
  // terminal of its own while its standard output goes to a pipe or file.
  const char* error_output() const;
};

enum class Encoding { gbk, utf8 };

// The form of this run's messages, decided at the first call.
Encoding output_encoding();
// The same for the messages on standard error.
Encoding error_encoding();

// The toolchain's version, as --version prints it.
extern const char kVersion[];

// What a run asks for when "--help" or "--version" is its only argument;
// with any other arguments they keep their ordinary meaning.
enum class Request { none, help, version };
Request request_of(int argc, char** argv);

// Writes the usage, or the version text (a format taking kVersion), to
// standard output; the run's exit status: 0, or 1 when the output fails.
int answer(Request request, const Message& usage, const Message& version);

// From here on, a throw that ends the program with no exception active
// (memory ran out before main, so the runtime had none to throw) prints
// `out_of_memory` and ends with status 1 instead of aborting.
void report_lack_of_memory_at_termination(const Message& out_of_memory);

}  // namespace kivro::messages
