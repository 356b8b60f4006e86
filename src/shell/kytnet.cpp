// Shared and exclusive access: the run's shared-mode flag, opening, packing, zapping, appending and
// record locking with timed retries and an "Abort" / "Retry" question, the alert box, and the
// alias of a file name.
//
// Each retry loop tries, waits for a key up to its step (1 second for an open, half a second for
// an append or a lock), counts the whole step off the time, and asks when the time is used up.
// A time of 0 retries without end and never asks.
#include "shell/kytnet.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "shell/state.h"

namespace dv {

namespace {

bool g_shared = true;

const std::vector<std::string>& abort_retry() {
  static const std::vector<std::string> b = {"Abort", "Retry"};
  return b;
}

constexpr int kRetry = 2;

// One open attempt; a failure of the table layer's own (a thrown run-time error included) comes
// back as a status, so that an unreadable file never ends the program.
TableStatus try_open(std::string_view file, bool exclusive, std::string_view alias) {
  Workspace& ws = tables();
  try {
    return ws.open(file, exclusive ? Share::Exclusive : Share::Shared, alias);
  } catch (const std::exception& e) {
    ws.set_net_error(false);
    ws.close();
    return TableStatus::failure(std::string(file) + ": " + e.what());
  }
}

// The retry loop of appending and locking: attempt() until it succeeds, half a second per failed
// attempt, the question when the time is used up. attempt() answers 1 (done), 0 (refused by
// another user: retry) or -1 (a failure no retry can mend, already told).
template <typename Attempt>
bool retry_half_seconds(double time, std::string_view question, Attempt attempt) {
  const bool forever = time == 0;
  while (forever || time > 0) {
    switch (attempt()) {
      case 1:
        return true;
      case -1:
        return false;
      default:
        break;
    }
    wait_key(0.5);
    time -= 0.5;
    if (forever || time > 0) continue;
    if (ERRMSG(question, abort_retry()) != kRetry) return false;
    time = 1;
  }
  return false;
}

TableStatus pack_or_zap(bool zap) {
  WorkArea& a = tables().current();
  TableStatus st = zap ? a.zap() : a.pack();
  if (st) st = a.commit();  // the end of a user action: everything on disk
  return st;
}

bool net_pack_zap(bool zap) {
  const std::string what = zap ? "ZAP" : "PACK";
  if (!NETMODE()) {
    TableStatus st = pack_or_zap(zap);
    if (!st) {
      ERRMSG(what + " failed;" + st.message);
      return false;
    }
    return true;
  }
  const std::string file = pv().cur_dbf.get();
  if (!NETUSE(file, true, 1, {}, true)) {
    ERRMSG(what + " failed;Unable to obtain exclusive use of file");
    return false;
  }
  TableStatus st = pack_or_zap(zap);
  if (!st) ERRMSG(what + " failed;" + st.message);
  if (!NETUSE(file, false, 1, {}, true)) {
    ERRMSG("Unable to reopen file after " + what + ";The database is closed");
    return false;
  }
  return bool(st);
}

}  // namespace

int ERRMSG(std::string_view message, std::span<const std::string> buttons) {
  return alert(message, buttons);
}

bool NETMODE() { return g_shared; }

bool NETMODE(bool shared) {
  g_shared = shared;
  return g_shared;
}

bool NETUSE(std::string_view file, std::optional<bool> exclusive, double time, std::string_view alias,
            bool no_question) {
  const bool excl = exclusive.value_or(!NETMODE());
  const std::string al = alias.empty() ? MAKEALIAS(file) : std::string(alias);
  const std::string question =
      std::string("Unable to open file in;") + (excl ? "exclusive" : "shared") + " mode";
  const bool forever = time == 0;
  Workspace& ws = tables();
  while (forever || time > 0) {
    TableStatus st = try_open(file, excl, al);
    if (!ws.net_error()) {
      if (st) return true;
      // Not a sharing conflict: no retry can mend it (a missing file, not a table, a damaged
      // header, an alias the table layer refuses). Say why and give up.
      ERRMSG("Unable to open file;" + st.message);
      return false;
    }
    wait_key(1.0);
    time -= 1;
    if (no_question || forever || time > 0) continue;
    if (ERRMSG(question, abort_retry()) != kRetry) return false;
    time = 1;
  }
  return false;
}

bool NETPACK() { return net_pack_zap(false); }
bool NETZAP() { return net_pack_zap(true); }

bool NETAPPBLANK(double time) {
  Workspace& ws = tables();
  if (!ws.current().used()) return false;
  return retry_half_seconds(time, "Unable to append new record", [&ws] {
    TableStatus st = ws.current().append_blank();
    if (st) return 1;
    if (ws.net_error()) return 0;
    ERRMSG("Unable to append new record;" + st.message);
    return -1;
  });
}

bool NETRLOCK(double time) {
  if (!NETMODE()) return true;
  WorkArea& a = tables().current();
  if (!a.used()) return false;
  return retry_half_seconds(time, "Unable to obtain a record lock",
                            [&a] { return a.lock_record() ? 1 : 0; });
}

std::string MAKEALIAS(std::string_view file) {
  const size_t sep = file.find_last_of("\\/:");
  std::string_view rest = sep == std::string_view::npos ? file : file.substr(sep + 1);
  const size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  return std::string(rest);
}

}  // namespace dv
