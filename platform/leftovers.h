// Inside the platform library: the one list of what an interrupted run must
// not leave behind (temporary files with a name, files and directories of an
// unfinished tree), and the interrupt path that removes them.
//
// On POSIX systems SIGINT, SIGTERM, SIGHUP and SIGQUIT run a handler that
// removes every listed entry, newest first, with async-signal-safe calls
// only, restores the signal's default action and raises it again, so that
// the run ends as the signal would have ended it. On Windows a console
// control handler (Ctrl-C, Ctrl-Break, closing the console) does the same
// and ends the process as Ctrl-C does.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#ifndef _WIN32
#include <csignal>
#endif

namespace kivro::platform {

#ifdef _WIN32
using SystemPath = std::wstring;  // as the wide functions take it
#else
using SystemPath = std::string;
#endif

// `path` as the system's calls take it.
SystemPath system_form(const std::string& path);

// One entry of the list. Its path must not change while it is listed; it
// leaves the list at the latest when it goes.
struct Leftover {
  SystemPath path;
  bool directory = false;
  Leftover* older = nullptr;
  bool listed = false;

  Leftover() = default;
  ~Leftover();
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
};

// Six random letters and digits for a temporary name.
std::string random_suffix();
// What the system-specific part gives random_suffix to start from.
uint64_t random_seed();

// Installs the interrupt handling once; later calls do nothing.
void install_interrupt_handling();
// The system's part of that.
void install_system_handlers();

// Keeps the interrupt path out while it lives: a step that creates, renames
// or removes an entry and lists or unlists it is done whole before the
// interrupt's clean-up runs. POSIX: the four signals are blocked (a signal
// that comes meanwhile is handled at the end); Windows: the console control
// handler waits. Nests.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
#ifndef _WIN32
  sigset_t saved_;  // the signal mask before
#endif
};

// Adds or removes an entry; each takes an InterruptHold itself (call them
// inside one that covers the step on the entry). Listing installs the
// interrupt handling.
void list_leftover(Leftover& entry);
void unlist_leftover(Leftover& entry);

// The entries that the directories of one OutputDirectory tree created,
// listed for an interrupt until the last of them is closed.
struct CreatedEntries {
  std::deque<Leftover> entries;  // in the order they were created
  ~CreatedEntries();
};

// The newest listed entry (each links to the one listed before it), for the
// interrupt path.
Leftover* newest_leftover();

}  // namespace kivro::platform
