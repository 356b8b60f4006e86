// The scenario harness: runs code on the headless terminal with a key script, in a fresh
// temporary directory, and hands back snapshots of the screen.
//
// A script is a list of steps: keys, `idle N seconds` and `snapshot`. A scripted key is typed
// only when the code reads the keyboard and its queue is empty, as a person typing would; keys
// the code puts back are read first. When the script is used up, the next read that needs a typed
// key throws dv::EndOfInput; run() catches it, so the code under test unwinds cleanly (its own
// catch blocks must let EndOfInput pass).
//
// Time is a VirtualClock starting at 0 that moves only here:
// - `idle N`: the person waits N seconds before the next step. A timed read during the idle
//   takes its whole wait off the idle (or what is left of it, then goes on with the next step),
//   a wait without limit takes the rest of the idle, and a poll counts as 10 ms.
// - `snapshot`: the person looks at the screen. A timed read that meets it first returns no key
//   after its wait (so that a waiting loop draws its focus, as it would while a person reads the
//   screen); the snapshot is then taken at the next read, or at once by a poll or a wait without
//   limit, and the script goes on in the same read.
// - Keys are typed at once: a timed read that gets a scripted key takes no time.
// - `burst "text"`: the whole text typed at once, faster than the program reads (a paste, or a
//   fast typist): the read that meets it takes the first key and finds the others waiting
//   behind it in the queue, as type-ahead.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace dv::test {

struct ScriptStep {
  enum Kind { Key, Idle, Snapshot, Burst } kind = Key;
  int key = 0;           // Key
  double seconds = 0;    // Idle
  std::vector<int> keys{};  // Burst
};

class Script {
 public:
  Script() = default;
  // Parses the text form (see parse) and appends its steps.
  Script(const char* text);  // NOLINT(google-explicit-constructor): scripts read best as text
  Script(std::string_view text);

  Script& key(int code);
  Script& keys(std::initializer_list<int> codes);
  // Types a UTF-8 text as code-page-437 key bytes, one key per character.
  Script& type(std::string_view utf8);
  // Types a UTF-8 text in one burst (see `burst` above).
  Script& burst(std::string_view utf8);
  Script& idle(double seconds);
  Script& snapshot();
  Script& append(const Script& other);

  // The text form: words separated by blanks.
  //   F1..F10, Shift+F1.., Ctrl+F1.., Alt+F1..  Enter Esc Up Down Left Right Home End PgUp PgDn
  //   Ctrl+PgUp Ctrl+PgDn Ins Del Backspace Tab Space Ctrl+Left Ctrl+Right Ctrl+Home Ctrl+End
  //   Ctrl+A .. Ctrl+Z       a control key
  //   a Y 5 ...              a word of one character: the key of that character
  //   #252                   the key of that code (also negative: #-21)
  //   "text" or 'text'       each character typed as a key (UTF-8, turned to code page 437)
  //   burst "text"          the text typed in one burst
  //   idle N [seconds]       N may have a fraction
  //   snapshot
  // Key names are not case-sensitive. Throws std::invalid_argument on anything else.
  static Script parse(std::string_view text);

  const std::vector<ScriptStep>& steps() const { return steps_; }

 private:
  std::vector<ScriptStep> steps_;
};

// The key code of a key name of the text form ("F2", "Ctrl+PgDn", "Enter"); 0 when unknown.
int key_by_name(std::string_view name);

// The screen at one moment.
struct Snapshot {
  int rows = 0, cols = 0;
  std::vector<Cell> cells;
  int cursor_row = 0, cursor_col = 0;
  CursorShape cursor_shape = CursorShape::Normal;
  double time = 0;  // on the virtual clock

  static Snapshot of(const Terminal& t);

  const Cell& cell(int row, int col) const;
  // The code-page-437 bytes of a row, all columns.
  std::string row_bytes(int row) const;
  // A row as UTF-8, trailing blanks removed.
  std::string row_text(int row) const;
  // len characters of a row from col, as UTF-8 (not trimmed).
  std::string text(int row, int col, int len) const;
  Attr attr(int row, int col) const { return cell(row, col).attr; }
  // The colour of a cell as a pair text: "W+/B".
  std::string color(int row, int col) const { return color_pair_text(attr(row, col)); }
  // Every row, trimmed, joined with newlines (for failure messages).
  std::string screen_text() const;
};

struct RunResult {
  std::vector<Snapshot> snapshots;  // one per `snapshot` step, in order
  Snapshot final;                   // the screen when the run ended
  bool script_used_up = false;      // the run ended by EndOfInput (else the code returned)
  std::size_t steps_left = 0;       // steps not reached when the code returned by itself
};

// One scenario: a fresh temporary directory made the current directory, a headless terminal of
// rows by columns made current, a virtual clock, an empty keyboard queue without bindings. All of
// it is undone when the object goes (the directory removed, the previous current directory, terminal
// and clock put back, the keyboard reset).
class Scenario {
 public:
  explicit Scenario(int rows = 43, int cols = 150);
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Copies a file into the directory (under its own name, or `as`); returns the new path.
  std::filesystem::path copy_in(const std::filesystem::path& file, std::string_view as = {});
  Terminal& terminal() { return term_.terminal(); }
  VirtualClock& clock() { return clock_; }

  // Whether run() fails the test when the code returns while scripted keys are still unread (on
  // unless a test switches it off: one that means to leave keys, or reads steps_left itself).
  void check_script_used(bool on) { check_script_used_ = on; }

  // Runs body with the script as the key source. Exceptions other than EndOfInput pass through.
  // May be called more than once; each run starts at the first step of its own script and with
  // the keyboard queue and clock as the previous run left them.
  RunResult run(const Script& script, const std::function<void()>& body);

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  HeadlessTerminal term_;
  VirtualClock clock_;
  Clock* prev_clock_;
  KeySource* prev_source_;
  bool check_script_used_ = true;
};

}  // namespace dv::test
