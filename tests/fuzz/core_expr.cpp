// Fuzz target of the expression compiler and evaluator: any bytes are compiled as a user's text
// and as a program text, type-queried and run (twice, to exercise the reused scratch values), over
// a fake record with fields, variables, macros and routines. Only EvalError may come out of a run;
// anything else, a crash or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fake_host.h"
#include "platform/expr.h"
#include "platform/memvar.h"

namespace {

using dv::Value;

dv::testing::FakeHost& host() {
  static dv::testing::FakeHost* h = [] {
    auto* h = new dv::testing::FakeHost;
    h->open(1, "CUST",
            {{"NAME", Value::text("SMITH     ")},
             {"QTY", Value::number(7, 5, 0)},
             {"BORN", Value::date(dv::julian_from_ymd(1970, 5, 17))},
             {"ACTIVE", Value::logic(true)},
             {"NOTES", Value::memo("memo text")}});
    h->open(2, "ORDERS", {{"NAME", Value::text("ORDER1  ")}, {"TOTAL", Value::number(12.5, 8, 2)}});
    dv::set_field_host(h);

    dv::create_public("M1", Value::text("QTY * 2 + LEN(NAME)"));
    dv::create_public("M2", Value::text("&M2"));
    dv::create_public("FNAME", Value::text("NAME"));
    dv::create_public("NUM", Value::number(3));
    Value list = Value::array(3);
    (*list.arr())[0] = Value::text("one");
    (*list.arr())[1] = Value::number(2);
    (*list.arr())[2] = list;  // an array holding itself
    dv::create_public("LIST", list);
    // A program routine that evaluates its argument as a text: nested and re-entrant evaluation.
    dv::register_routine("FZ_EVAL", [](std::span<const Value> args) {
      if (args.empty() || !args[0].is_text()) return Value();
      auto e = dv::Expr::compile(args[0].str(), dv::Origin::Program);
      return e ? e->eval() : Value();
    });
    dv::register_routine("FZ_USER", [](std::span<const Value> args) {
      return Value::number(double(args.size()));
    }, true);
    return h;
  }();
  return *h;
}

void run(const dv::Expr& e) {
  try {
    Value out;
    e.eval(out);
    e.eval(out);
    if (out.is_block()) {
      Value args[] = {Value::number(1), Value::text("x")};
      dv::eval_block(out, args, out);
    }
  } catch (const dv::EvalError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dv::PrivateFrame frame;  // variables that the text creates go with it
  dv::create_private("FZ_IN", Value::text(text));
  for (dv::Origin origin : {dv::Origin::User, dv::Origin::Program}) {
    (void)dv::type_of(text, origin);
    dv::SyntaxError err;
    auto e = dv::Expr::compile(text, origin, &err);
    if (!e) {
      if (err.position > size) __builtin_trap();  // a position outside the text
      continue;
    }
    run(*e);
  }
  return 0;
}
