// Helpers of the Copy, Append and Replace scenario tests: the keys that open each dialog from the
// set-up screen, and running the whole program on a table named on the command line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "support/scenario_program.h"
#include "support/signal.h"
#include "transfer/transfer.h"
#include "view/view.h"

namespace dv::test {

// From the set-up screen (after the Esc that closes the Browse menu start-up opens): F6 opens
// Utility on Copy; "A" moves the bar to Append, "R" to Replace.
inline constexpr const char* kCopy = "Esc F6 Enter ";
inline constexpr const char* kAppend = "Esc F6 A Enter ";
inline constexpr const char* kReplace = "Esc F6 R Enter ";

// Runs the program on the arguments with the script; the run ends when the script is used up
// (the tables are closed then).
inline RunResult run_dialog(Scenario& sc, const std::string& script,
                            std::vector<std::string> args = {"CUST"}) {
  CloseTablesAtEnd close;
  return run_program(sc, keys(script), std::move(args));
}

inline Script keys_of(const std::string& text) { return text.empty() ? Script() : keys(text); }

// The dialog context an Ok action reads, as the dialog would leave it.
struct Entries {
  std::string filename{};
  int mode = 1;  // 1 table, 2 SDF, 3 delimited
  std::string for_cond{}, while_cond{};
  int how_many = 0;
  std::string field{}, with{};  // Replace
};

// What one Ok action did.
struct ActionRun {
  bool result = false;
  std::string message;  // row 3 afterwards, trimmed
  std::string for_cond, while_cond;  // the entries afterwards
  uint32_t recno = 0;   // the current table's record pointer afterwards
  std::vector<std::string> dbf_list, txt_list;  // the pick lists afterwards
  RunResult run;
};

// Starts the program on args, applies the view, stands the current table (channel 1) on record
// `from` (0: where start-up left it), runs `prepare` and then the Ok action of item (1 Copy,
// 2 Append, 3 Replace) with the entries; keys answer its questions.
inline ActionRun run_action(Scenario& sc, int item, const Entries& e, const std::string& keys = "",
                            uint32_t from = 0, std::vector<std::string> args = {"CUST"},
                            const std::function<void()>& prepare = {}) {
  ActionRun out;
  out.run = sc.run(keys_of(keys), [&] {
    CloseTablesAtEnd close;
    KYT_START(args);
    clear_keys();
    SETUP();
    pv().cur_area.set(1);
    pv().cur_dbf.set(text_of(pv().dbf.at(1)));
    tables().select(1);
    if (from) tables().current().go_to(from);
    if (prepare) prepare();
    PrivateFrame context;
    create_private("filename", Value::text(e.filename));
    create_private("mode", Value::number(e.mode));
    create_private("files", Value::text(e.mode == 1 ? "dbf_list" : "txt_list"));
    create_private("def_ext", Value::text(e.mode == 1 ? ".DBF" : ".TXT"));
    Value& txt = create_private("txt_list", Value::array(size_t(pick_list_size("*.TXT"))));
    ARRAY_DIR("*.TXT", *txt.arr());
    create_private("for_cond", Value::text(e.for_cond));
    create_private("while_cond", Value::text(e.while_cond));
    create_private("how_many", Value::number(e.how_many));
    create_private("field_mvar", Value::text(e.field));
    create_private("with_what", Value::text(e.with));
    out.result = item == 1 ? DO_COPY() : item == 3 ? DO_REPLACE() : DO_APPEND();
    out.message = rtrim(Snapshot::of(term()).row_text(3));
    out.for_cond = text_of_var("for_cond");
    out.while_cond = text_of_var("while_cond");
    WorkArea& cur = tables().area(int(pv().cur_area.get()));
    out.recno = cur.used() ? cur.recno() : 0;
    out.dbf_list = used("dbf_list");
    out.txt_list = used("txt_list");
  });
  return out;
}

// CUST.DBF: NAME C10, QTY N5; ADAMS, BAKER, CLARK, DAVIS and EVANS with QTY 1 to 5; record 2
// deleted.
inline void make_five_customers() { make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS"}, {2}); }

// Runs body while another process holds the table open (shared or exclusive), and with a lock on
// record `locked` when not 0; that process's open and lock must succeed.
inline void while_held_by_another_process(const std::string& table, Share share,
                                          const std::function<void()>& body, uint32_t locked = 0) {
  Signal opened, done;
  const pid_t child = ::fork();
  if (child == 0) {
    Workspace w;
    int code = w.open(table, share) && (locked == 0 || w.current().lock_record(locked)) ? 0 : 1;
    opened.raise();
    done.wait();
    ::_exit(code);
  }
  ASSERT_TRUE(opened.wait());
  body();
  done.raise();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace dv::test
