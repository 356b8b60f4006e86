// The scenario harness: key scripts, the scripted key source, snapshots, and the per-test
// directory.
#include "scenario.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace dv::test {

// ---------------------------------------------------------------------------------------------
// Key names

namespace {

// Works on a copy, passing each byte through unsigned char so toupper gets a valid argument.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

struct Named {
  const char* name;
  int code;
};

// Names are compared after upper-casing. SPACE stands for the character code 32 itself, not a
// special key.
constexpr Named kNames[] = {
    {"ENTER", key::Enter},         {"ESC", key::Esc},           {"UP", key::Up},
    {"DOWN", key::Down},           {"LEFT", key::Left},         {"RIGHT", key::Right},
    {"HOME", key::Home},           {"END", key::End},           {"PGUP", key::PgUp},
    {"PGDN", key::PgDn},           {"CTRL+PGUP", key::CtrlPgUp}, {"CTRL+PGDN", key::CtrlPgDn},
    {"INS", key::Ins},             {"DEL", key::Del},           {"BACKSPACE", key::Backspace},
    {"TAB", key::Tab},             {"SPACE", ' '},              {"CTRL+LEFT", key::CtrlLeft},
    {"CTRL+RIGHT", key::CtrlRight}, {"CTRL+HOME", key::CtrlHome}, {"CTRL+END", key::CtrlEnd},
    {"CTRL+ENTER", key::CtrlEnter},
};

// "F<n>" with n 1..10 -> n, else 0.
int fnum(std::string_view s) {
  // Only "F" followed by one or two digits worth 1..10 counts: "F0", "F11" and "FX" all give 0.
  if (s.size() < 2 || s.size() > 3 || s[0] != 'F') return 0;
  int n = 0;
  for (char c : s.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 10 ? n : 0;
}

}  // namespace

// Tries, in this order, the fixed names, plain F keys, modifier plus F keys, and CTRL plus a
// letter. It returns 0 when nothing matches.
int key_by_name(std::string_view name) {
  std::string u = upper(name);
  for (const Named& n : kNames)
    if (u == n.name) return n.code;
  // F1 has its own code, while F2..F10 map to -1..-9: F4 gives -(4 - 1) = -3.
  if (int n = fnum(u)) return n == 1 ? key::F1 : -(n - 1);
  struct Mod {
    const char* prefix;
    int base;  // code of <mod>+F1; F<n> is base - (n - 1)
  };
  // "ctrl+f3" upper-cases to "CTRL+F3", misses the table, matches the prefix CTRL+ with fnum 3,
  // and gives key::CtrlF1 - 2. "CTRL+PGUP" never gets here because the table catches it first.
  for (Mod m : {Mod{"SHIFT+", key::ShiftF1}, Mod{"CTRL+", key::CtrlF1}, Mod{"ALT+", key::AltF1}}) {
    std::string_view p = m.prefix;
    if (u.size() > p.size() && u.compare(0, p.size(), p) == 0) {
      if (int n = fnum(std::string_view(u).substr(p.size()))) return m.base - (n - 1);
    }
  }
  // CTRL plus a letter gives the control code 1..26: CTRL+C gives 3.
  if (u.size() == 6 && u.compare(0, 5, "CTRL+") == 0 && u[5] >= 'A' && u[5] <= 'Z') return u[5] - 'A' + 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Scripts

Script::Script(const char* text) : Script(std::string_view(text)) {}
Script::Script(std::string_view text) { append(parse(text)); }

Script& Script::key(int code) {
  steps_.push_back({ScriptStep::Key, code, 0});
  return *this;
}

Script& Script::keys(std::initializer_list<int> codes) {
  for (int c : codes) key(c);
  return *this;
}

Script& Script::type(std::string_view utf8) {
  // The text is converted to CP437 and each byte becomes one Key step. The uint8_t cast keeps
  // bytes above 127 as codes 128..255.
  for (char c : utf8_to_cp437(utf8)) key(std::uint8_t(c));
  return *this;
}

Script& Script::burst(std::string_view utf8) {
  ScriptStep st{ScriptStep::Burst, 0, 0};
  // A burst is a single step carrying all its keys; empty text adds no step.
  for (char c : utf8_to_cp437(utf8)) st.keys.push_back(std::uint8_t(c));
  if (!st.keys.empty()) steps_.push_back(std::move(st));
  return *this;
}

Script& Script::idle(double seconds) {
  steps_.push_back({ScriptStep::Idle, 0, seconds});
  return *this;
}

Script& Script::snapshot() {
  steps_.push_back({ScriptStep::Snapshot, 0, 0});
  return *this;
}

Script& Script::append(const Script& other) {
  steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
  return *this;
}

// Words are split on whitespace. Quoted text is typed. The other words are SNAPSHOT, BURST "text",
// IDLE n with an optional unit, #code, a key name or a single character, and anything else throws
// std::invalid_argument.
Script Script::parse(std::string_view text) {
  Script s;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto word = [&] {
    std::size_t b = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(b, i - b);
  };
  for (;;) {
    skip_blanks();
    if (i >= text.size()) break;
    char q = text[i];
    // Either quote mark opens text, which ends at the next mark of the same kind, with no escapes;
    // spaces inside are typed.
    if (q == '"' || q == '\'') {
      std::size_t end = text.find(q, i + 1);
      if (end == text.npos) throw std::invalid_argument("key script: unclosed quote");
      s.type(text.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    std::string_view w = word();
    std::string u = upper(w);
    if (u == "SNAPSHOT") {
      s.snapshot();
    } else if (u == "BURST") {
      skip_blanks();
      // At the end of the text bq is 0, so the missing-quote error is raised.
      const char bq = i < text.size() ? text[i] : 0;
      std::size_t end = bq == '"' || bq == '\'' ? text.find(bq, i + 1) : text.npos;
      if (end == text.npos) throw std::invalid_argument("key script: burst needs a quoted text");
      s.burst(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (u == "IDLE") {
      skip_blanks();
      std::string n(word());
      char* endp = nullptr;
      double secs = std::strtod(n.c_str(), &endp);
      // Rejects an empty word, trailing characters, negative values and NaN, since !(secs >= 0) is
      // true for NaN.
      if (n.empty() || *endp != 0 || !(secs >= 0))
        throw std::invalid_argument("key script: idle needs a number of seconds: " + n);
      s.idle(secs);
      std::size_t save = i;
      skip_blanks();
      std::string unit = upper(word());
      // The unit is optional; any other word is given back, so "IDLE 2 ENTER" yields an idle of 2
      // seconds and then Enter.
      if (unit != "SECONDS" && unit != "SECOND" && unit != "S") i = save;
    } else if (w.size() > 1 && w[0] == '#') {
      std::string n(w.substr(1));
      char* endp = nullptr;
      long v = std::strtol(n.c_str(), &endp, 10);
      if (*endp != 0) throw std::invalid_argument("key script: bad key code " + std::string(w));
      s.key(int(v));
    } else if (int k = key_by_name(w)) {
      s.key(k);
    } else if (w.size() == 1) {
      s.key(std::uint8_t(w[0]));
    } else {
      throw std::invalid_argument("key script: unknown word " + std::string(w));
    }
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Snapshots

Snapshot Snapshot::of(const Terminal& t) {
  Snapshot s;
  s.rows = t.rows();
  s.cols = t.cols();
  // Cells are stored row by row, so cell (r, c) sits at index r * cols + c.
  s.cells.reserve(std::size_t(s.rows) * std::size_t(s.cols));
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.cols; ++c) s.cells.push_back(t.cell(r, c));
  s.cursor_row = t.cursor_row();
  s.cursor_col = t.cursor_col();
  s.cursor_shape = t.cursor_shape();
  // The time comes from whatever clock is installed, which during a Scenario is its virtual clock.
  s.time = dv::clock().now();
  return s;
}

const Cell& Snapshot::cell(int row, int col) const {
  if (row < 0 || row >= rows || col < 0 || col >= cols)
    throw std::out_of_range("snapshot: no cell at " + std::to_string(row) + "," + std::to_string(col));
  return cells[std::size_t(row) * std::size_t(cols) + std::size_t(col)];
}

std::string Snapshot::row_bytes(int row) const {
  std::string s;
  // Gives one raw byte per cell; row_text then drops trailing blanks before converting, so a row
  // "AB  " reads "AB".
  for (int c = 0; c < cols; ++c) s += char(cell(row, c).ch);
  return s;
}

std::string Snapshot::row_text(int row) const {
  std::string b = row_bytes(row);
  while (!b.empty() && b.back() == ' ') b.pop_back();
  return cp437_to_utf8(b);
}

std::string Snapshot::text(int row, int col, int len) const {
  std::string b;
  // Takes exactly len cells with no trimming, and throws through cell() if the span runs past the
  // row's end.
  for (int c = col; c < col + len; ++c) b += char(cell(row, c).ch);
  return cp437_to_utf8(b);
}

std::string Snapshot::screen_text() const {
  std::string s;
  for (int r = 0; r < rows; ++r) {
    s += row_text(r);
    s += '\n';
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// The scripted key source

namespace {

constexpr std::int64_t kMicro = 1000000;
constexpr std::int64_t kPollQuantum = 10000;  // a poll during an idle counts as 10 ms

// Rounds to the nearest microsecond: 0.0155 s becomes 15500.
std::int64_t micros(double seconds) { return std::int64_t(std::llround(seconds * double(kMicro))); }

// Serves script steps to next(seconds): a negative value waits without limit, 0 polls, and a
// positive value waits at most that long. Time passes only by advancing the virtual clock.
class ScriptSource : public KeySource {
 public:
  ScriptSource(const Script& s, VirtualClock& clock, RunResult& out)
      : steps_(s.steps()), clock_(clock), out_(out) {}

  std::size_t left() const { return steps_.size() - pos_; }
  // Keys of the script that were never typed (idles and snapshots left at the end do not count).
  std::size_t keys_left() const {
    std::size_t n = 0;
    // Only Key steps count; pending bursts, idles and snapshots do not.
    for (std::size_t i = pos_; i < steps_.size(); ++i) n += steps_[i].kind == ScriptStep::Key;
    return n;
  }

  int next(double seconds) override {
    const bool unlimited = seconds < 0, poll = seconds == 0;
    // A positive timeout is at least 1 µs, so a tiny wait is not mistaken for a poll.
    std::int64_t wait = unlimited || poll ? 0 : std::max<std::int64_t>(micros(seconds), 1);
    for (;;) {
      // Running out of steps throws EndOfInput, which Scenario::run records as script_used_up.
      if (pos_ >= steps_.size()) throw EndOfInput{};
      const ScriptStep& st = steps_[pos_];
      switch (st.kind) {
        case ScriptStep::Key:
          ++pos_;
          // A key step with code 0 is skipped, since 0 is what next returns for no key.
          if (st.key != 0) return st.key;
          continue;
        case ScriptStep::Burst:
          ++pos_;
          // The first key is returned and the rest are queued as typed at once, so the program
          // finds them all pending together.
          for (std::size_t k = 1; k < st.keys.size(); ++k) push_typed_key(st.keys[k]);
          return st.keys.front();
        case ScriptStep::Snapshot:
          // The first timed read that reaches a snapshot spends its whole wait and returns 0
          // without taking it, so the program can redraw. The next read takes it. Polls and
          // unlimited reads take it at once.
          if (!unlimited && !poll && !looked_) {
            looked_ = true;
            advance(wait);
            return 0;
          }
          looked_ = false;
          out_.snapshots.push_back(Snapshot::of(term()));
          ++pos_;
          continue;
        case ScriptStep::Idle: {
          if (!in_idle_) {
            in_idle_ = true;
            idle_left_ = micros(st.seconds);
          }
          if (poll) {
            // Each poll spends at most 10 ms of the idle: an idle of 0.025 s ends after polls of
            // 10, 10 and 5 ms.
            std::int64_t d = std::min(kPollQuantum, idle_left_);
            advance(d);
            idle_left_ -= d;
            if (idle_left_ <= 0) finish_idle();
            return 0;
          }
          // A shorter timed read spends all of its wait: a 0.1 s wait against 0.3 s left leaves
          // 0.2 s of idle.
          if (!unlimited && wait < idle_left_) {
            advance(wait);
            idle_left_ -= wait;
            return 0;
          }
          // The idle ends here and the rest of the wait carries on: a 0.5 s wait against 0.3 s
          // left goes on with 0.2 s to the next step, which may return a key at once.
          advance(idle_left_);
          if (!unlimited) wait -= idle_left_;
          finish_idle();
          if (!unlimited && wait <= 0) return 0;  // the wait ended just as the idle did
          continue;
        }
      }
    }
  }

 private:
  void advance(std::int64_t us) {
    // Zero or negative amounts leave the clock untouched.
    if (us > 0) clock_.advance(double(us) / double(kMicro));
  }
  void finish_idle() {
    in_idle_ = false;
    idle_left_ = 0;
    ++pos_;
  }

  // Holds a reference to the Script's steps, so the Script must outlive the source.
  const std::vector<ScriptStep>& steps_;
  VirtualClock& clock_;
  RunResult& out_;
  std::size_t pos_ = 0;
  bool looked_ = false;   // a timed read already passed the current snapshot step once
  bool in_idle_ = false;
  std::int64_t idle_left_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scenario

Scenario::Scenario(int rows, int cols)
    : dir_(make_temp_dir()),
      old_cwd_(std::filesystem::current_path()),
      term_(rows, cols),
      prev_clock_(set_clock(&clock_)),
      prev_source_(set_key_source(nullptr)) {
  // The scratch folder becomes the working folder, so relative paths used in a test land in it.
  // The initializers have already installed the virtual clock and cleared the key source.
  std::filesystem::current_path(dir_);
  reset_keyboard();
}

Scenario::~Scenario() {
  // Undoes the constructor in reverse order. The error_code overloads keep failures here from
  // throwing out of a destructor.
  reset_keyboard();
  set_key_source(prev_source_);
  set_clock(prev_clock_);
  std::error_code ec;
  std::filesystem::current_path(old_cwd_, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path Scenario::copy_in(const std::filesystem::path& file, std::string_view as) {
  // An empty `as` keeps the source file's name.
  std::filesystem::path to = dir_ / (as.empty() ? file.filename() : std::filesystem::path(as));
  std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing);
  // Adds owner write permission, so a read-only source file can still be changed in its copy.
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return to;
}

RunResult Scenario::run(const Script& script, const std::function<void()>& body) {
  RunResult result;
  ScriptSource source(script, clock_, result);
  // Restore puts back the previous key source even when body throws something other than
  // EndOfInput.
  struct Restore {
    KeySource* prev;
    ~Restore() { set_key_source(prev); }
  } restore{set_key_source(&source)};
  try {
    body();
    result.steps_left = source.left();
    // A whole screen that returned before its script was typed in full passed for the wrong
    // reason: the keys meant to lead it there were never read.
    if (check_script_used_ && source.keys_left() > 0)
      ADD_FAILURE() << "the code returned with " << source.keys_left() << " scripted key(s) never read";
  } catch (const EndOfInput&) {
    // The body asked for more input than the script held. This is recorded, not failed, and
    // steps_left stays 0.
    result.script_used_up = true;
  }
  // The final screen is captured whether the body returned or ran out of input.
  result.final = Snapshot::of(term());
  return result;
}

}  // namespace dv::test
