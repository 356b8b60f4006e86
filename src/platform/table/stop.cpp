// Stopping long runs: the process-wide stop check, asked now and then, and its answer kept for the
// run (see table.h and stop.h).
#include "platform/table/stop.h"

#include "platform/table.h"

namespace dv {

namespace {

constexpr unsigned kAskEvery = 1024;

struct StopState {
  std::function<bool()> check;
  unsigned calls = 0;
  bool latched = false;
  int runs = 0;  // StopRun depth
  int held = 0;  // StopHold depth
};

StopState& state() {
  static StopState s;
  return s;
}

}  // namespace

void set_stop_check(std::function<bool()> check) { state().check = std::move(check); }

bool run_stopped() { return state().latched; }

bool stop_requested() {
  StopState& s = state();
  if (s.held > 0) return false;
  if (s.latched) return true;
  if (++s.calls % kAskEvery != 0 || !s.check) return false;
  s.latched = s.check();
  return s.latched;
}

bool stop_latched() { return state().latched; }

StopRun::StopRun() {
  StopState& s = state();
  if (s.runs++ == 0) {
    s.latched = false;
    s.calls = 0;
  }
}
StopRun::~StopRun() { --state().runs; }

StopHold::StopHold() { ++state().held; }
StopHold::~StopHold() { --state().held; }

}  // namespace dv
