// The compiled tree of an expression and the evaluator's internal state.
//
// Every node evaluates through `const Value& eval(Value& tmp)`: it either fills tmp and returns it,
// or returns a value that stays valid for the rest of the enclosing evaluation step (a constant, a
// variable's storage). Nodes that combine values keep their children's scratch values as members,
// so that, once the buffers have grown, a repeated evaluation allocates nothing. Tree depth is
// bounded at compile time, so evaluation and destruction recurse a bounded number of levels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/value.h"

namespace dv {

class Node {
 public:
  explicit Node(uint32_t pos) : pos_(pos) {}
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual const Value& eval(Value& tmp) const = 0;
  uint32_t pos() const { return pos_; }
  int depth() const { return depth_; }
  void set_depth(int d) { depth_ = d; }

 private:
  uint32_t pos_;
  int depth_ = 1;
};

using NodePtr = std::unique_ptr<Node>;

// The top of a compiled text.
class Root final : public Node {
 public:
  Root(NodePtr body, bool calls_routine)
      : Node(0), body_(std::move(body)), calls_routine_(calls_routine) {
    set_depth(body_->depth() + 1);
  }
  const Value& eval(Value& tmp) const override { return body_->eval(tmp); }
  bool calls_routine() const { return calls_routine_; }
  bool& busy() const { return busy_; }
  Value& scratch() const { return scratch_; }

 private:
  NodePtr body_;
  bool calls_routine_;
  mutable bool busy_ = false;
  mutable Value scratch_;
};

// The body of a code block: its expressions and the current values of its parameters.
struct BlockBody {
  std::vector<NodePtr> exprs;
  size_t nparams = 0;
  int depth = 1;
  mutable std::vector<Value> params;
  mutable Value scratch;
  mutable bool busy = false;
};

// The code block value: value.h forward-declares it.
struct CodeBlock {
  std::shared_ptr<const BlockBody> body;
  std::shared_ptr<const std::string> text;  // "{|...| ...}" as written, for a fresh compile
  Origin origin = Origin::Program;
};

}  // namespace dv

namespace dv::detail {

// ---- Evaluator state (expr.cpp) ----
extern bool g_exact;
extern bool g_type_query;  // type_of is running: no routine runs, no assignment stores
extern int g_depth_used;   // tree levels of the evaluations now in progress

// Thrown (and caught by type_of) when the type query meets a routine call.
struct RoutineInTypeQuery {};

// Counts the tree levels an evaluation adds to those in progress; refuses past the limit, so that
// macros and blocks calling each other end in an error rather than exhausting the stack.
class DepthGuard {
 public:
  explicit DepthGuard(int levels);
  ~DepthGuard() { g_depth_used -= levels_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int levels_;
};

[[noreturn]] void fail(const std::string& message);
[[noreturn]] void type_mismatch(const char* op);

// Runs a compiled Root into out. When the root is already running (re-entered through a routine
// or a macro), a fresh compile of text runs instead.
void run_root(const Root& root, std::string_view text, Origin origin, Value& out);

// Copies src into dst through the in-place setters: dst keeps its text buffer, and only the part
// of src that its type uses is copied.
void copy_value(Value& dst, const Value& src);

// ---- Texts ----
// The text without the blanks (spaces only) at its start, and at its end.
inline std::string_view ltrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}
inline std::string_view rtrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// ---- Operators (operators.cpp) ----
enum class Op : uint8_t { Add, Sub, Mul, Div, Mod, Pow, Neg, Pos, Eq, EqEq, Ne, Lt, Le, Gt, Ge, In };
void arith(Op op, const Value& a, const Value& b, Value& out);
bool compare(Op op, const Value& a, const Value& b);
bool is_empty(const Value& v);
// A text result checked against kMaxTextLength.
void check_length(size_t n);

// ---- Numbers (library_num.cpp) ----
// A double as a count or position: NaN gives 0; clamped to +-2^53.
int64_t to_int(double d);
double round_half_away(double x, int decimals);
void str_into(const Value& n, int width, int decimals, std::string& out);

// ---- The function library (library.cpp) ----
struct Args {
  const Value* const* v;
  size_t n;
  size_t size() const { return n; }
  const Value& operator[](size_t i) const { return *v[i]; }
  bool has(size_t i) const { return i < n && !v[i]->is_nil(); }
};

struct CallCtx {
  const char* name;
  Origin origin;
};

using LibFn = void (*)(Args args, Value& out, const CallCtx& ctx);

struct LibEntry {
  const char* name;
  LibFn fn;
  uint8_t min_args;
  uint8_t max_args;
};

enum class Special : uint8_t { None, Iif, Table };

// The library entry of an upper-case name, or nullptr; *special tells the functions that are not
// plain entries (IIF and IF evaluate one branch; the table functions go to the field host).
const LibEntry* find_library(std::string_view upper_name, Special* special);

[[noreturn]] void arg_error(const CallCtx& ctx);

// The program's routines (registry in expr.cpp).
struct RoutineEntry {
  std::string name;
  Routine fn;
  bool user_callable = false;
};
const RoutineEntry* find_routine(std::string_view upper_name);

// ---- Parser (parser.cpp) ----
std::shared_ptr<const Root> parse(std::string_view text, Origin origin, SyntaxError* err);

}  // namespace dv::detail
