// Stopping long runs inside the table layer (see set_stop_check in table.h).
#pragma once

namespace dv {

// Called by the runs at record boundaries; true when the run is to stop. It asks the stop check at
// every 1,024th call; once the check said yes, it says yes on every call until the next run.
bool stop_requested();
// Whether the run was told to stop (stays so after it, until the next run begins).
bool stop_latched();

// Marks a run of the layer's public calls: the outermost one forgets an earlier run's stop.
class StopRun {
 public:
  StopRun();
  ~StopRun();
  StopRun(const StopRun&) = delete;
  StopRun& operator=(const StopRun&) = delete;
};

// While one lives, stop_requested() says no: the finishing work of a run.
class StopHold {
 public:
  StopHold();
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;
};

}  // namespace dv
