#include "support/test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "codegen/dispatch.h"
#include "codegen/translator.h"
#include "driver/loader.h"

namespace kivro::test {

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, RunOptions options) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions that a test may have taken away, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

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
  std::string out(in.size() * 2 + 16, '\0');
  char* in_ptr = in.data();
  size_t in_left = in.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - out_left);
  return out;
}

Translation translate_in_memory(const std::vector<uint8_t>& program) {
  std::vector<uint8_t> image(program);
  image.resize(program.size() + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  Translation t;
  t.ok = !translate_program(translator);
  t.text = std::move(translator.text);
  t.named_labels = std::move(translator.named_labels);
  t.reg_depth = translator.reg_depth;
  t.label_counter = translator.label_counter;
  t.cursor = translator.cursor;
  return t;
}

OpRun run_op(const std::vector<uint8_t>& bytes, int reg_depth, int label_counter, size_t offset) {
  std::vector<uint8_t> image(offset, 0);
  image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(image.size() + kImageMargin, 0);
  Translator translator(image.data(), image.size());
  translator.reg_depth = reg_depth;
  translator.entries = kEmptyStack - reg_depth;
  translator.label_counter = label_counter;
  translator.cursor = offset + 1;
  dispatch_op(translator, bytes.at(0));
  OpRun run;
  run.text = std::move(translator.text);
  run.reg_depth = translator.reg_depth;
  run.label_counter = translator.label_counter;
  run.consumed = translator.cursor - offset;
  run.ok = !translator.failed();
  run.failure = translator.failure;
  return run;
}

std::string printed(const Failure& failure) {
  char text[512];
  if (failure.message->names_op)
    snprintf(text, sizeof text, failure.message->gbk, failure.op_value, failure.op_offset);
  else
    snprintf(text, sizeof text, failure.message->gbk, failure.name.c_str());
  return text;
}

std::string golden_text(const std::filesystem::path& path, const std::string& actual) {
  if (std::getenv("KIVRO_UPDATE_GOLDEN")) write_file(path, actual);
  return read_file(path);
}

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
  std::string command = "cd '" + dir.path().string() +
                        "' && arm-none-eabi-as -mcpu=arm7tdmi -o out.o in.s > messages.txt 2>&1";
  AssembleResult result;
  result.ok = std::system(command.c_str()) == 0;
  result.messages = read_file(dir / "messages.txt");
  return result;
}

bool have_tool(const std::string& tool) {
  std::string command = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace kivro::test
