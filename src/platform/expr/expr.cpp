// The evaluator's entry points: Expr, code blocks, the type query, the routine registry and the
// settings.
#include "platform/expr.h"

#include <unordered_map>

#include "platform/expr/library.h"
#include "platform/expr/node.h"

namespace dv {

namespace detail {

bool g_exact = false;
bool g_type_query = false;
int g_depth_used = 0;

namespace {

// Tree levels of all evaluations in progress (a text's macros, blocks and the texts its routines
// evaluate add theirs); each also counts a fixed share for its own frames.
constexpr int kMaxDepthUsed = 1500;
constexpr int kPerEvaluation = 24;

FieldHost* g_host = nullptr;

struct Registry {
  std::vector<std::unique_ptr<RoutineEntry>> entries;
  std::unordered_map<std::string, RoutineEntry*> by_name;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives to the end of the program
  return *r;
}

struct BusyGuard {
  explicit BusyGuard(bool& b) : b_(b) { b_ = true; }
  ~BusyGuard() { b_ = false; }
  bool& b_;
};

}  // namespace

DepthGuard::DepthGuard(int levels) : levels_(levels + kPerEvaluation) {
  if (g_depth_used + levels_ > kMaxDepthUsed) fail("Expressions nested too deeply");
  g_depth_used += levels_;
}

void fail(const std::string& message) { throw EvalError(message); }

void type_mismatch(const char* op) { throw EvalError(std::string("Type mismatch: ") + op); }

void copy_value(Value& dst, const Value& src) {
  if (&dst == &src) return;
  switch (src.type()) {
    case Type::Nil: dst.set_nil(); break;
    case Type::Char: dst.set_text(src.str()); break;
    case Type::Memo: dst.set_memo(src.str()); break;
    case Type::Num: dst.set_number(src.num(), src.width(), src.decimals()); break;
    case Type::Date: dst.set_date(src.day()); break;
    case Type::Logic: dst.set_logic(src.logic_value()); break;
    case Type::Array: dst = Value::array(src.arr()); break;
    case Type::Block: dst = Value::block(src.blk()); break;
  }
}

void run_root(const Root& root, std::string_view text, Origin origin, Value& out) {
  if (root.busy()) {  // re-entered: a fresh tree of the same text keeps the running one intact
    SyntaxError err;
    auto fresh = parse(text, origin, &err);
    if (!fresh) fail("Syntax error: " + err.message);
    run_root(*fresh, text, origin, out);
    return;
  }
  DepthGuard depth(root.depth());
  BusyGuard busy(root.busy());
  const Value& r = root.eval(root.scratch());
  copy_value(out, r);
}

const RoutineEntry* find_routine(std::string_view upper_name) {
  auto& r = registry();
  auto it = r.by_name.find(std::string(upper_name));
  return it == r.by_name.end() ? nullptr : it->second;
}

}  // namespace detail

std::string upper_text(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = detail::to_upper(c);
  return u;
}

using namespace detail;

std::optional<Expr> Expr::compile(std::string_view text, Origin origin, SyntaxError* err) {
  auto root = parse(text, origin, err);
  if (!root) return std::nullopt;
  Expr e;
  e.node_ = std::move(root);
  e.text_ = std::make_shared<const std::string>(text);
  e.origin_ = origin;
  return e;
}

void Expr::eval(Value& out) const {
  if (!node_) fail("Empty expression");
  run_root(static_cast<const Root&>(*node_), *text_, origin_, out);
}

Value Expr::eval() const {
  Value v;
  eval(v);
  return v;
}

bool Expr::eval_logic() const {
  if (!node_) fail("Empty expression");
  const Root& root = static_cast<const Root&>(*node_);
  Value& scratch = root.scratch();
  if (root.busy()) {
    Value v;
    eval(v);
    if (!v.is_logic()) fail("Condition is not logical");
    return v.logic_value();
  }
  run_root(root, *text_, origin_, scratch);  // copy onto itself is skipped
  if (!scratch.is_logic()) fail("Condition is not logical");
  return scratch.logic_value();
}

const std::string& Expr::text() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

bool Expr::calls_routine() const {
  return node_ && static_cast<const Root&>(*node_).calls_routine();
}

void eval_block(const Value& block, std::span<const Value> args, Value& out) {
  if (!block.is_block() || !block.blk()) fail("Not a code block");
  const CodeBlock& cb = *block.blk();
  std::shared_ptr<const BlockBody> body = cb.body;  // held while it runs
  if (body->busy) {  // re-entered: run a fresh compile of the block's text
    SyntaxError err;
    auto fresh = parse(*cb.text, cb.origin, &err);
    if (!fresh) fail("Syntax error: " + err.message);
    Value fresh_block;
    run_root(*fresh, *cb.text, cb.origin, fresh_block);
    eval_block(fresh_block, args, out);
    return;
  }
  DepthGuard depth(body->depth);
  BusyGuard busy(body->busy);
  for (size_t i = 0; i < body->nparams; ++i) {
    if (i < args.size())
      copy_value(body->params[i], args[i]);
    else
      body->params[i].set_nil();
  }
  for (size_t i = 0; i + 1 < body->exprs.size(); ++i) body->exprs[i]->eval(body->scratch);
  copy_value(out, body->exprs.back()->eval(body->scratch));
}

Value eval_block(const Value& block, std::span<const Value> args) {
  Value v;
  eval_block(block, args, v);
  return v;
}

std::string type_of(std::string_view text, Origin origin) {
  auto root = parse(text, origin, nullptr);
  if (!root) return "UE";
  if (root->calls_routine()) return "UI";
  struct QueryMode {
    bool saved = g_type_query;
    QueryMode() { g_type_query = true; }
    ~QueryMode() { g_type_query = saved; }
  } mode;
  std::string answer;
  try {
    Value v;
    run_root(*root, text, origin, v);
    answer.assign(1, v.type_letter());
  } catch (const RoutineInTypeQuery&) {
    answer = "UI";
  } catch (...) {  // an evaluation error, or anything a field host threw
    answer = "U";
  }
  return answer;
}

void set_field_host(FieldHost* host) { g_host = host; }
FieldHost* field_host() { return g_host; }

bool register_routine(std::string_view name, Routine fn, bool user_callable) {
  if (is_library_function(name)) return false;
  std::string key = upper_text(name);
  auto& r = registry();
  auto it = r.by_name.find(key);
  if (it != r.by_name.end()) {
    it->second->fn = std::move(fn);
    it->second->user_callable = user_callable;
    return true;
  }
  r.entries.push_back(std::make_unique<RoutineEntry>(RoutineEntry{key, std::move(fn), user_callable}));
  r.by_name.emplace(key, r.entries.back().get());
  return true;
}

bool is_routine(std::string_view name) { return find_routine(upper_text(name)) != nullptr; }

bool is_library_function(std::string_view name) {
  Special special;
  return find_library(upper_text(name), &special) != nullptr || special != Special::None;
}

void set_exact(bool on) { g_exact = on; }
bool exact() { return g_exact; }

bool values_equal(const Value& a, const Value& b) { return compare(Op::Eq, a, b); }
bool values_exactly_equal(const Value& a, const Value& b) { return compare(Op::EqEq, a, b); }

}  // namespace dv
