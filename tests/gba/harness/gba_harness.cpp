// Headless GBA harness: boots a cartridge on the emulator core (BIOS skipped),
// runs frames until the example runtime reports that the program ended or a
// frame limit passes, prints the program's output and returns its status.
//
//   gba-harness [--frames N] [--screenshot FILE.png] [--gdb PORT] [--verbose] CARTRIDGE
//
// --gdb starts the core's GDB stub on the loopback port PORT and waits for a
// debugger (gdb-multiarch with the cartridge's ELF file) before the first
// instruction; frames pass only while the debugger lets the program run.
//
// --screenshot writes the screen as a 240x160 RGB PNG: the frame after the
// one in which the program ended, or the last frame when the limit ended the
// run. The core and the PNG writer are deterministic, so a cartridge gives the
// same file every time.
//
// Exit status: the program's exit status (low 8 bits) when it ended through
// the exit service or by returning from main; 125 when the run failed (the
// cartridge restarted, got stuck, called an unknown service, or its output on
// the debug channel differs from its log), 126 when the cartridge can't be
// loaded, the screenshot can't be written or the arguments are wrong.
// Failures are described on stderr.

// The build flags of the library fix the layout of its structures.
#include <mgba/flags.h>

#include <mgba/core/core.h>
#include <mgba/core/log.h>
#include <mgba/internal/debugger/gdb-stub.h>
#include <mgba/internal/gba/gba.h>
#include <png.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "layout.h"

namespace {

constexpr int kFailed = 125;
constexpr int kCannotRun = 126;
constexpr long kDefaultFrames = 600;

// What the cartridge wrote to the debug-print registers.
struct DebugChannel {
  mLogger logger;  // first member: the library hands this pointer back
  bool verbose = false;
  std::string program_output;     // messages at the info level, joined
  std::vector<std::string> notes;  // runtime notes and errors
  int starts = 0;
};

int debug_level_bit(int level) { return 1 << level; }

void on_log(mLogger* logger, int category, mLogLevel level, const char* format, va_list args) {
  auto* channel = reinterpret_cast<DebugChannel*>(logger);
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  if (category != _mLOG_CAT_GBA_DEBUG) {
    if (channel->verbose) fprintf(stderr, "[core] %s\n", text);
    return;
  }
  if (channel->verbose) fprintf(stderr, "[debug %d] %s\n", static_cast<int>(level), text);
  if (level == debug_level_bit(DEBUG_LEVEL_INFO)) {
    channel->program_output += text;
    return;
  }
  channel->notes.emplace_back(text);
  if (std::strcmp(text, START_MESSAGE) == 0) ++channel->starts;
}

struct Options {
  long frames = kDefaultFrames;
  bool verbose = false;
  const char* screenshot = nullptr;
  const char* cartridge = nullptr;
  long gdb_port = 0;  // 0: no GDB stub
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) {
      char* end = nullptr;
      options.frames = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || options.frames <= 0) return false;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot = argv[++i];
    } else if (arg == "--gdb" && i + 1 < argc) {
      char* end = nullptr;
      options.gdb_port = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || options.gdb_port <= 0 || options.gdb_port > 65535) return false;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (!options.cartridge && !arg.starts_with("-")) {
      options.cartridge = argv[i];
    } else {
      return false;
    }
  }
  return options.cartridge != nullptr;
}

int fail(const std::string& why) {
  fprintf(stderr, "gba-harness: %s\n", why.c_str());
  return kFailed;
}

// Owns the core for one run.
class Emulator {
 public:
  explicit Emulator(DebugChannel& channel) : channel_(channel) {
    channel_.logger.log = on_log;
    channel_.logger.filter = &filter_;
    mLogFilterInit(&filter_);
    filter_.defaultLevels = mLOG_ALL;
    mLogSetDefaultLogger(&channel_.logger);
  }
  ~Emulator() {
    if (stub_) {
      GDBStubShutdown(stub_.get());
      core_->detachDebugger(core_);
    }
    if (core_) {
      if (loaded_) core_->unloadROM(core_);
      mCoreConfigDeinit(&core_->config);
      core_->deinit(core_);
    }
    mLogSetDefaultLogger(nullptr);
    mLogFilterDeinit(&filter_);
  }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  bool load(const char* path) {
    core_ = mCoreCreate(mPLATFORM_GBA);
    if (!core_ || !core_->init(core_)) {
      core_ = nullptr;
      return false;
    }
    mCoreInitConfig(core_, nullptr);
    mCoreConfigSetDefaultIntValue(&core_->config, "skipBios", 1);
    mCoreConfigSetDefaultIntValue(&core_->config, "useBios", 0);
    mCoreLoadForeignConfig(core_, &core_->config);
    core_->desiredVideoDimensions(core_, &width_, &height_);
    video_.assign(static_cast<size_t>(width_) * height_, 0);
    core_->setVideoBuffer(core_, video_.data(), width_);
    loaded_ = mCoreLoadFile(core_, path);
    if (!loaded_) return false;
    core_->reset(core_);
    return true;
  }

  // Starts the GDB stub on loopback `port` and waits there for a debugger;
  // false when the port can't be listened on.
  bool listen_for_debugger(int port) {
    stub_ = std::make_unique<GDBStub>();
    GDBStubCreate(stub_.get());
    Address loopback{};
    loopback.version = IPV4;
    loopback.ipv4 = 0x7f000001;
    if (!GDBStubListen(stub_.get(), port, &loopback, GDB_WATCHPOINT_STANDARD_LOGIC)) {
      stub_.reset();
      return false;
    }
    mDebuggerAttach(&stub_->d, core_);
    mDebuggerEnter(&stub_->d, DEBUGGER_ENTER_ATTACHED, nullptr);
    return true;
  }

  void run_frame() {
    if (stub_)
      mDebuggerRunFrame(&stub_->d);
    else
      core_->runFrame(core_);
  }
  uint32_t word(uint32_t address) { return core_->busRead32(core_, address); }
  uint8_t byte(uint32_t address) { return static_cast<uint8_t>(core_->busRead8(core_, address)); }

  // The last frame as rows of 8-bit red, green and blue.
  std::vector<uint8_t> frame_rgb(unsigned& width, unsigned& height) const {
    static_assert(sizeof(color_t) == 4, "the core's pixels are 32-bit words, red in the lowest byte");
    width = width_;
    height = height_;
    std::vector<uint8_t> rgb;
    rgb.reserve(video_.size() * 3);
    for (color_t pixel : video_)
      for (int shift : {0, 8, 16}) rgb.push_back(static_cast<uint8_t>(pixel >> shift));
    return rgb;
  }

 private:
  DebugChannel& channel_;
  mLogFilter filter_{};
  mCore* core_ = nullptr;
  std::unique_ptr<GDBStub> stub_;
  bool loaded_ = false;
  unsigned width_ = 0, height_ = 0;
  std::vector<color_t> video_;
};

// Writes the last frame to `path` as a PNG, through a temporary file next to
// it that is renamed only when complete.
bool write_screenshot(const Emulator& emulator, const char* path) {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb = emulator.frame_rgb(width, height);
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), static_cast<png_int_32>(width * 3), nullptr);
  png_image_free(&image);
  written = fflush(file) == 0 && written;
  written = fclose(file) == 0 && written;
  // mkstemp creates the file readable by its owner only; a picture is for everyone.
  std::error_code ignored;
  std::filesystem::permissions(temporary,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               ignored);
  if (written && rename(temporary.c_str(), path) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    fprintf(stderr, "usage: gba-harness [--frames N] [--screenshot FILE.png] [--gdb PORT] [--verbose] CARTRIDGE\n");
    return kCannotRun;
  }
  DebugChannel channel;
  channel.verbose = options.verbose;
  Emulator emulator(channel);
  if (!emulator.load(options.cartridge)) {
    fprintf(stderr, "gba-harness: cannot load %s\n", options.cartridge);
    return kCannotRun;
  }
  if (options.gdb_port && !emulator.listen_for_debugger(static_cast<int>(options.gdb_port))) {
    fprintf(stderr, "gba-harness: cannot listen for a debugger on port %ld\n", options.gdb_port);
    return kCannotRun;
  }

  // A restart shows on the debug channel and in the log's start-up count.
  uint32_t state = LOG_RUNNING;
  bool restarted = false;
  for (long frame = 0; frame < options.frames && !restarted; ++frame) {
    emulator.run_frame();
    bool has_log = emulator.word(LOG_BASE + LOG_MAGIC_OFFSET) == LOG_MAGIC;
    restarted = channel.starts > 1 || (has_log && emulator.word(LOG_BASE + LOG_BOOTS_OFFSET) > 1);
    if (!has_log) continue;
    state = emulator.word(LOG_BASE + LOG_STATE_OFFSET);
    if (state != LOG_RUNNING) break;
  }
  // The frame in which the program ended may have been drawn before its last
  // output: the screenshot shows the next one.
  if (options.screenshot && state != LOG_RUNNING) emulator.run_frame();
  bool screenshot_written = !options.screenshot || write_screenshot(emulator, options.screenshot);

  // The program's output, as far as the log holds it.
  std::string text;
  uint32_t length = emulator.word(LOG_BASE + LOG_LENGTH_OFFSET);
  uint32_t kept = length < LOG_TEXT_CAPACITY ? length : LOG_TEXT_CAPACITY;
  if (emulator.word(LOG_BASE + LOG_MAGIC_OFFSET) == LOG_MAGIC)
    for (uint32_t i = 0; i < kept; ++i) text += static_cast<char>(emulator.byte(LOG_BASE + LOG_TEXT_OFFSET + i));
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);

  if (!screenshot_written) {
    fprintf(stderr, "gba-harness: cannot write %s\n", options.screenshot);
    return kCannotRun;
  }

  if (restarted) return fail("the cartridge restarted (start-up seen twice)");
  if (channel.starts == 0) return fail("no start-up message on the debug channel");
  if (state == LOG_FAILED) {
    int32_t slot = static_cast<int32_t>(emulator.word(LOG_BASE + LOG_DETAIL_OFFSET));
    return fail("unknown service " + std::to_string(slot));
  }
  if (state != LOG_EXITED)
    return fail("no exit within " + std::to_string(options.frames) + " frames (stuck program)");
  if (length > LOG_TEXT_CAPACITY)
    fprintf(stderr, "gba-harness: output truncated to %u of %u bytes\n", kept, length);
  else if (channel.program_output != text)
    return fail("the debug channel's output differs from the log");
  return static_cast<int>(emulator.word(LOG_BASE + LOG_STATUS_OFFSET) & 0xff);
}
