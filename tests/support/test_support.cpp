/*
 * Gives the tests their shared tools: it runs programs as child processes, translates byte code in
 * memory and examines the assembly text that results. Two environment variables steer the process
 * side: KIVRO_WINE_TOOLS switches the named tools to their Windows builds under Wine, and
 * KIVRO_WINE names the loader. Paths, names and line ends are converted to suit, so that a test
 * can compare results the same way in both settings. The in-memory side copies a program into an
 * image with a zeroed margin, hands it to a Translator and moves the results out. The text helpers
 * find literal pool islands and check that cutting them out leaves the post-pass result unchanged,
 * apart from frame-top reloads.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"
#include "driver/run.h"
#include "postpass/postpass.h"

namespace kivro::test {

namespace {

// CR LF pairs read as LF.
std::string without_carriage_returns(const std::string& text) {
  // Only a CR directly before an LF is dropped: "a\r\r\n" becomes "a\r\n", and a CR at the very
  // end of the text stays.
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

// The command that runs `program`: itself, or under Wine the Wine loader and
// the Windows program of the same name.
std::vector<std::string> command_for(const std::string& program) {
  // Only the five tools listed here have a Windows build to switch to; another program runs
  // natively even when KIVRO_WINE_TOOLS is set. The result has one element for a native run and
  // two under Wine, and run_program tells the cases apart by that size.
  std::string name = std::filesystem::path(program).filename().string();
  const char* tools = std::getenv("KIVRO_WINE_TOOLS");
  if (!tools || !*tools || (name != "natcomp" && name != "vandrel" && name != "gbalink" && name != "vdltool" && name != "kvdis"))
    return {program};
  const char* wine = std::getenv("KIVRO_WINE");
  return {wine && *wine ? wine : "wine", (std::filesystem::path(tools) / (name + ".exe")).string()};
}

}  // namespace

// A variable that is set but empty counts as not set, as it does in command_for.
bool tools_under_wine() {
  const char* tools = std::getenv("KIVRO_WINE_TOOLS");
  return tools && *tools;
}

std::string tool_path(std::string path) {
  if (tools_under_wine()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string tool_name(const std::string& utf8) { return tools_under_wine() ? to_gbk(utf8) : utf8; }

// Under Wine each CR that was removed must match one LF that is left. "a\r\nb\r\n" shrinks from 6
// to 4 bytes and holds 2 line ends, which agrees; "a\nb\r\n" shrinks by 1 with 2 line ends and is
// reported. The failure is not fatal, so the caller still gets the text.
std::string read_translation(const std::filesystem::path& path) {
  std::string text = read_file(path);
  if (!tools_under_wine()) return text;
  std::string lines = without_carriage_returns(text);
  size_t line_ends = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  EXPECT_EQ(text.size() - lines.size(), line_ends) << path << ": not every line ends in CR LF";
  return lines;
}

// Forks a child that sets up its own surroundings and executes the command, while the parent
// collects the output until it ends, joins the signal thread, reaps the child and only then reads
// the error file. A failure to change directory or to execute shows up as exit status 127, not as
// an exception.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, RunOptions options) {
  std::vector<std::string> command = command_for(program);
  bool wine = command.size() > 1;
  command.insert(command.end(), args.begin(), args.end());
  // Standard error goes to a file (a pipe could be held open by Wine's
  // background services); under Wine it also holds what the loader itself
  // reports, shown when a run fails.
  FILE* errors = wine || !options.terminal ? std::tmpfile() : nullptr;
  // The parent reads `from_child`; the child writes its standard output to
  // a pipe or to the terminal that forkpty gives it.
  int from_child = -1;
  pid_t pid;
  if (options.terminal) {
    // A raw terminal does no output processing, so an LF from the program is not turned into CR LF
    // before the parent reads it.
    termios raw{};
    cfmakeraw(&raw);
    pid = forkpty(&from_child, nullptr, &raw, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty");
  } else {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    // A closed output: no reading end, from the start.
    if (options.closed_output) close(pipe_fds[0]);
    pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    } else {
      // The parent must give up its copy of the writing end, or its read loop would never see the
      // end of the output.
      close(pipe_fds[1]);
      // With a closed output there is nothing to read: -1 makes the parent skip both the read loop
      // and the close.
      from_child = options.closed_output ? -1 : pipe_fds[0];
    }
  }
  if (pid == 0) {
    // Without an error file (a terminal run outside Wine) standard error stays on the terminal and
    // ends up in the output together with standard output.
    if (errors) dup2(fileno(errors), 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Cleared before the test's own settings are applied, so the test runner's value never leaks
    // in but a test can still set one. An entry without a value removes the variable.
    unsetenv("KIVRO_MESSAGES");
    for (const auto& [name, value] : options.environment) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The interrupts as a shell gives them to a command it runs in the
    // foreground, whatever the test runner was given; no core files.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, SIG_DFL);
    // Must follow the reset to the defaults above, or that would undo it. An ignored signal stays
    // ignored across exec.
    for (int number : options.ignored_signals) signal(number, SIG_IGN);
    // The signal mask is inherited across exec too, so a signal blocked in the test runner would
    // otherwise stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.file_size_limit >= 0) {
      // The tools ignore SIGXFSZ themselves, so that the write fails; Wine
      // is the process that the system would end, which a Windows program
      // has no say in.
      if (wine) signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit >= 0) {
      // At the lowest limits the dynamic loader complains on stderr; only
      // stdout and the status matter.
      int null_out = open("/dev/null", O_WRONLY);
      // This replaces the error file set up earlier, so a run with an address space limit leaves
      // RunResult::errors without the program's messages.
      dup2(null_out, 2);
      rlimit limit{static_cast<rlim_t>(options.address_space_limit), static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit, unlike exit, runs none of the test runner's exit handlers and flushes none of the
    // stream buffers that the fork copied.
    _exit(127);
  }
  // The signal is sent from a thread because the parent is busy reading meanwhile. Joining it
  // waits out the whole delay, so a run with a signal lasts at least signal_after even when the
  // program ends sooner.
  std::thread interrupt;
  if (options.signal != 0)
    interrupt = std::thread([&] {
      std::this_thread::sleep_for(options.signal_after);
      kill(pid, options.signal);  // without effect once the program has ended
    });
  RunResult result;
  char buffer[4096];
  ssize_t n;
  // A terminal's master side reports EIO once the program has exited and
  // everything it wrote was read.
  while (from_child >= 0 && ((n = read(from_child, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) result.raw_output.append(buffer, static_cast<size_t>(n));
  if (from_child >= 0) close(from_child);
  // The program is reaped only after the signal was sent, so that its
  // process id can't have gone to another.
  if (interrupt.joinable()) interrupt.join();
  // raw_output keeps the bytes as they came, for tests that look at the line ends themselves.
  result.output = tools_under_wine() ? without_carriage_returns(result.raw_output) : result.raw_output;
  int status = 0;
  waitpid(pid, &status, 0);
  // Exactly one of the two tells how the program ended: exit status 3 gives status 3 and signal 0,
  // while an end by SIGINT gives status -1 and signal 2.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (errors) {
    // The child's descriptor shares its file position with this stream, so after the run it stands
    // behind what was written and has to go back to the start.
    rewind(errors);
    for (int c; (c = fgetc(errors)) != EOF;) result.errors += static_cast<char>(c);
    fclose(errors);
    if (wine && result.status != 0 && !result.errors.empty())
      std::cerr << "Wine, running " << command[1] << ": " << result.errors;
    if (wine) result.errors = without_carriage_returns(result.errors);
  }
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivro-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The calls below take an error code because a destructor must not throw; a failed clean-up is
  // ignored.
  std::error_code ignored;
  // Restore permissions that a test may have taken away, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory gets its permissions back before the iterator's next step opens it, so the walk
    // can go down into it. Symbolic links are left out because changing permissions through one
    // would alter its target, which may lie outside this directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Reads in binary mode, so CR LF pairs and zero bytes arrive unchanged. An empty file gives an
// empty string; a file that can't be opened throws.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string in = utf8;
  // A UTF-8 character takes at least one byte and a GBK character at most two, so twice the input
  // length is always enough room.
  std::string out(in.size() * 2 + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  // The descriptor is closed before the result is checked, so that it is released on the throwing
  // path as well.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  // out_left is the room not used: a three-byte character that becomes two GBK bytes starts with
  // 22 bytes of room, leaves 20, and the string is cut to 2.
  out.resize(out.size() - out_left);
  return out;
}

// The image size given to the translator includes the margin of zero bytes behind the program.
// op_lines is only a view, so the caller's array must outlive the call.
Translation translate_in_memory(const std::vector<uint8_t>& program, std::span<const uint32_t> op_lines) {
  std::vector<uint8_t> image(program);
  image.resize(program.size() + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  translator.op_lines = op_lines;
  Translation t;
  // translate_program returns true on failure, hence the negation. The fields below are filled in
  // either case, so a test can also look at the state after a failed translation.
  t.ok = !translate_program(translator);
  t.text = std::move(translator.text);
  t.named_labels = std::move(translator.named_labels);
  t.reg_depth = translator.reg_depth;
  t.label_counter = translator.label_counter;
  t.cursor = translator.cursor;
  return t;
}

// Returns the optimised text, or an empty string when the translation fails. If the run in pieces
// does not complete, the pieces gathered so far are dropped and the program is translated again
// from the start.
std::string natcomp_text_in_memory(const std::vector<uint8_t>& program) {
  std::vector<uint8_t> image(program);
  image.resize(program.size() + kImageMargin, 0);
  std::string text;
  Pieces pieces = translate_in_pieces(image.data(), image.size(), 256 * 1024, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  if (pieces.complete) return pieces.failure ? std::string() : text;
  // The run's one fallback: the whole text as one piece, pruned by the op
  // labels the translator noted as named.
  Translator translator(image.data(), image.size());
  if (translate_program(translator)) return {};
  optimise(translator.text, &translator.named_labels);
  return std::move(translator.text);
}

// Runs a single op from a chosen translator state. The op is placed behind `offset` zero bytes, so
// that a test can choose the position at which the translator sees it. `bytes` must hold at least
// the op byte; at(0) throws otherwise.
OpRun run_op(const std::vector<uint8_t>& bytes, int reg_depth, int label_counter, size_t offset) {
  std::vector<uint8_t> image(offset, 0);
  image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(image.size() + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  translator.reg_depth = reg_depth;
  // Both fields describe the same stack and have to agree: reg_depth equal to kEmptyStack means no
  // entries, and each entry lowers it by one.
  translator.entries = kEmptyStack - reg_depth;
  translator.label_counter = label_counter;
  // The op byte itself counts as read before the dispatch. With offset 4 the cursor starts at 5;
  // an op that reads two more bytes leaves it at 7, and consumed is 7 - 4 = 3.
  translator.cursor = offset + 1;
  dispatch_op(translator, bytes.at(0));
  translator.finish_text();
  OpRun run;
  run.text = std::move(translator.text);
  run.reg_depth = translator.reg_depth;
  run.label_counter = translator.label_counter;
  run.consumed = translator.cursor - offset;
  run.ok = !translator.failed();
  run.failure = translator.failure;
  return run;
}

// The message text is itself the format string, so about_op has to match its placeholders: value
// and offset of the op, or else a name. The result is cut at 511 bytes.
std::string printed(const Failure& failure) {
  char text[512];
  if (failure.about_op)
    snprintf(text, sizeof text, failure.message->gbk, failure.op_value, failure.op_offset);
  else
    snprintf(text, sizeof text, failure.message->gbk, failure.name.c_str());
  return text;
}

// With KIVRO_UPDATE_GOLDEN set to any value, even an empty one, the file is overwritten first and
// the text read back is the actual one, so the caller's comparison then succeeds. Otherwise a
// golden file that does not exist throws.
std::string golden_text(const std::filesystem::path& path, const std::string& actual) {
  if (std::getenv("KIVRO_UPDATE_GOLDEN")) write_file(path, actual);
  return read_file(path);
}

// One leading LF is skipped, and a text that ends in LF yields a last empty line: "\na\nb\n" gives
// "a", "b" and "". An empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  if (!text.empty() && text[0] == '\n') start = 1;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

AssembleResult assemble(const std::string& text) {
  TempDir dir;
  write_file(dir / "in.s", text);
  // The command changes into the temporary directory first, so the short file names and the
  // redirected messages all stay there.
  std::string command = "cd '" + dir.path().string() +
                        "' && arm-none-eabi-as -mcpu=arm7tdmi -o out.o in.s > messages.txt 2>&1";
  AssembleResult result;
  result.ok = std::system(command.c_str()) == 0;
  // The messages have to be read before the return, when TempDir removes the directory.
  result.messages = read_file(dir / "messages.txt");
  return result;
}

namespace {

// Each island as the text offset of its "\n\tb\t.Ln" and its length.
std::vector<std::pair<size_t, size_t>> find_islands(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> islands;
  for (size_t at = text.find("\n\tb\t.L"); at != std::string::npos; at = text.find("\n\tb\t.L", at + 1)) {
    size_t end = text.find('\n', at + 1);
    if (end == std::string::npos) break;
    std::string label = text.substr(at + 4, end - at - 4);
    // The name after ".L" may hold digits only, so a branch to a label such as ".Lland1" is not
    // taken for an island.
    if (label.find_first_not_of("0123456789", 2) != std::string::npos) continue;
    std::string rest = "\n\t.ltorg\n" + label + ":";
    // The length runs from the LF before the branch up to the colon of the label. For
    // "\n\tb\t.L3\n\t.ltorg\n.L3:" that is 7 + 13 = 20 bytes; the LF behind the colon stays and
    // ends the line before the island once it is cut out.
    if (text.compare(end, rest.size(), rest) == 0) islands.emplace_back(at, end - at + rest.size());
  }
  return islands;
}

// "\tmovs\trN,rN": the line of OP_TEST.
bool is_test_line(const std::string& line) {
  const std::string prefix = "\tmovs\tr";
  if (!line.starts_with(prefix)) return false;
  // For "\tmovs\tr8,r8" the operands are "8,r8", and both sides of ",r" read "8". A shift such as
  // "8,r8,lsl #2" fails because the right side is longer.
  std::string operands = line.substr(prefix.size());
  size_t comma = operands.find(",r");
  return comma != std::string::npos && comma > 0 && operands.substr(0, comma) == operands.substr(comma + 2) &&
         operands.find_first_not_of("0123456789,r") == std::string::npos;
}

}  // namespace

// Copies the text between the islands. This relies on find_islands returning them in ascending
// order without overlap.
std::string without_islands(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (auto [at, length] : find_islands(text)) {
    out.append(text, from, at - from);
    from = at + length;
  }
  return out.append(text, from);
}

size_t count_islands(const std::string& text) { return find_islands(text).size(); }

// Returns an empty string when the islands do no harm, otherwise a description of the first fault.
// It looks first at the lines around each island and then compares the post-pass result with and
// without islands.
std::string island_fault(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  auto is_code = [&](size_t i) { return lines[i].starts_with("\t"); };
  for (size_t i = 1; i + 3 < lines.size(); ++i) {
    if (lines[i] != "\t.ltorg" || !lines[i - 1].starts_with("\tb\t.L") || lines[i + 1] != lines[i - 1].substr(3) + ":")
      continue;
    size_t before = i - 1, after = i + 2;
    while (before > 0 && !is_code(--before)) {
    }
    while (after < lines.size() && !is_code(after)) ++after;
    if (after == lines.size()) continue;
    bool test_before = is_code(before) && is_test_line(lines[before]);
    const std::string& next = lines[after];
    // Two placements are faults: an island right before a test, which cuts it off from the line
    // that computes its value, and an island between a test and the beq or jump to an op label
    // behind it.
    if (is_test_line(next) || (test_before && (next.starts_with("\tbeq\t") || next.starts_with("\tb\tC"))))
      return "island " + lines[i + 1] + " between " + lines[before] + " and " + next;
  }
  // Reloads of r12 from the frame-top word are left out of the comparison, so a different number
  // of them is no fault. Only whole lines go: a longer line that starts the same way is stepped
  // over. After an erase the search resumes at the same place, which catches reloads that follow
  // each other directly.
  auto without_reloads = [](std::string t) {
    const std::string reload = "\n\tldr\tr12,[r9,#0x20]";
    for (size_t at = t.find(reload); at != std::string::npos; at = t.find(reload, at)) {
      if (at + reload.size() < t.size() && t[at + reload.size()] != '\n')
        at += reload.size();
      else
        t.erase(at, reload.size());
    }
    return t;
  };
  std::string with = without_reloads(without_islands(optimise_text(text)));
  std::string without = without_reloads(optimise_text(without_islands(text)));
  if (with == without) return "";
  // The form of mismatch with both ends is needed because the two texts can differ in length. The
  // report starts up to 200 bytes before the difference; the test for 200 keeps the unsigned
  // subtraction from wrapping.
  size_t at = std::mismatch(with.begin(), with.end(), without.begin(), without.end()).first - with.begin();
  size_t from = at > 200 ? at - 200 : 0;
  return "the post-pass differs at byte " + std::to_string(at) + ":\n" + with.substr(from, 300) +
         "\n--- without islands:\n" + without.substr(from, 300);
}

bool have_tool(const std::string& tool) {
  std::string command = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Binding to port 0 lets the system pick a free port, and getsockname tells which one. The socket
// is closed again so that the caller's program can bind the port itself. Returns 0 when any step
// fails.
int free_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

}  // namespace kivro::test
