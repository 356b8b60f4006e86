// The xBase expression evaluator: compile a text once into a tree, run it many times; the type
// query; the function library; the registry of the program's own routines.
//
// The parts other facilities rely on are fixed here: FieldHost (implemented by the table layer so
// that expressions reach fields and table functions), EvalError, Expr::compile / Expr::eval and
// type_of. The rest of the header grows with the evaluator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// The run-time error of the evaluator: wrong types, unknown function or name, bad argument, a
// failed field write. It is the one exception that crosses layers; the program catches it where
// it evaluates a user's text.
class EvalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field as the table layer hands it to the evaluator.
struct FieldRef {
  int area = 0;   // work area number
  int index = 0;  // 0-based field index in that area's table
};

// What the evaluator needs of the tables. The table layer implements it; tests use a fake.
class FieldHost {
 public:
  virtual ~FieldHost() = default;
  // The work area whose fields unqualified names reach.
  virtual int selected_area() const = 0;
  // Changes whenever a table is opened or closed in any area or an alias changes, so that field
  // lookups cached by a compiled expression can tell they went stale.
  virtual uint64_t layout_generation() const = 0;
  // A field of the selected area (alias empty) or of the area with that alias. Names are not
  // case-sensitive. nullopt when there is no such field (or alias).
  virtual std::optional<FieldRef> find_field(std::string_view alias, std::string_view name) = 0;
  // Reads the field of the area's current record into out, reusing out's storage where it can
  // (Value's in-place setters such as set_text keep its buffer, so that a filter or key evaluated
  // per record does not allocate). Throws EvalError when the field cannot be read.
  virtual void get_field(FieldRef f, Value& out) = 0;
  // Writes a value into the field of the area's current record. Throws EvalError on a type
  // mismatch or a failed write.
  virtual void put_field(FieldRef f, const Value& v) = 0;
  // The table functions RECNO RECCOUNT LASTREC DELETED EOF BOF FOUND ALIAS SELECT FIELD, by upper
  // case name, with their arguments. Throws EvalError on bad arguments.
  virtual Value table_function(std::string_view name, std::span<const Value> args) = 0;
};

// Where a text comes from decides what it may do: the program's own texts (menu conditions,
// item calls, OK actions, field assignments) may call the program's routines and assign; a text
// typed by the user or read from a file may call only the library and the routines marked
// callable from user texts, and may not assign (a syntax error).
enum class Origin : uint8_t { Program, User };

struct SyntaxError {
  std::string message;
  size_t position = 0;  // byte offset in the text where the error was found
};

class Node;  // the compiled tree; private to the evaluator

// A compiled expression. Cheap to copy (shares the tree).
//
// The grammar, loosest binding first:
//   :=                      assignment, right to left, in the program's own texts only; the
//                           target is a variable (NAME, M->NAME; a name with no visible variable
//                           becomes a private of the innermost frame) or a field (FIELD->NAME,
//                           _FIELD->NAME, ALIAS->NAME)
//   .OR.   .AND.            short-circuit
//   .NOT.  !                prefix
//   = == != <> # < <= > >= $   relations, left to right
//   + -     * / %     ** ^  (left to right)     unary - +
//   calls NAME(...), subscripts a[i], (a, b) lists, literals 12 1.5 "x" 'x' [x] .T. .F.,
//   names, ALIAS->NAME, &name (the variable's text compiled in place, always as a user's text;
//   after "->" the variable's text is the name), {|a, b| expr, ...} code blocks.
// A name alone is a field of the selected work area when it has one, else a variable; M-> (or
// MEMVAR->) forces the variable.
//
// Evaluation reuses scratch values held in the tree, so an Expr (and the copies sharing its tree)
// must be evaluated by one thread at a time; the program has one. An evaluation that re-enters the
// same tree (a routine called from it evaluating it again) runs on a fresh compile of the text.
class Expr {
 public:
  Expr() = default;
  // Compiles a text. On a syntax error returns nullopt and fills *err when given. A text calling a
  // name that is neither a library function nor a registered routine compiles; calling it is a
  // run-time error.
  static std::optional<Expr> compile(std::string_view text, Origin origin, SyntaxError* err = nullptr);
  // Runs the expression. Throws EvalError on a run-time error.
  Value eval() const;
  // Runs it into out, reusing out's storage (no allocation per call for the common shapes).
  // REQUIRES: valid().
  void eval(Value& out) const;
  // Runs it and requires a logical result (conditions, filters). Throws EvalError otherwise.
  bool eval_logic() const;
  const std::string& text() const;
  bool valid() const { return node_ != nullptr; }
  Origin origin() const { return origin_; }
  // True when the text calls one of the program's routines that are not user-callable (the type
  // query answers "UI").
  bool calls_routine() const;

 private:
  std::shared_ptr<const Node> node_;
  std::shared_ptr<const std::string> text_;
  Origin origin_ = Origin::Program;
};

// Runs a code block value with arguments bound to its parameters (missing ones are NIL, extra ones
// ignored). Throws EvalError when `block` is not a block, or on a run-time error in it.
void eval_block(const Value& block, std::span<const Value> args, Value& out);
Value eval_block(const Value& block, std::span<const Value> args = {});

// The type query: never throws. "C" "N" "D" "L" "M" "B", "U" for an unknown name or a failed
// evaluation, "UE" for a syntax error, "UI" when the text calls one of the program's routines.
std::string type_of(std::string_view text, Origin origin = Origin::User);

// The table layer (or a test) installs the host the evaluator reaches fields through; nullptr
// means no tables: every name is a variable.
void set_field_host(FieldHost* host);
FieldHost* field_host();

// ---- The program's own routines ------------------------------------------------------------

// A routine receives its evaluated arguments (copies) and returns its result. It reads and writes
// variables by name through memvar.h (an argument such as 'filename' names one). It may throw
// EvalError.
using Routine = std::function<Value(std::span<const Value> args)>;

// Registers (or replaces) a routine under a name, not case-sensitive. Only texts of
// Origin::Program may call it, unless user_callable (the check digit GDV1), which texts typed by
// the user may call too. The type query runs none of the others: it answers "UI" for a text
// that calls one; a user-callable routine it runs like a library function. Returns false,
// registering nothing, when the name is one of the library's functions.
bool register_routine(std::string_view name, Routine fn, bool user_callable = false);
bool is_routine(std::string_view name);
// True for the names of the function library (UPPER ... TRANSFORM, the table functions).
bool is_library_function(std::string_view name);

// ---- Settings the program makes ------------------------------------------------------------

// The exact text comparison: while on, `=`, `!=` (and the orderings) compare texts with their
// trailing blanks removed from both sides; while off (the ordinary state), a text equals any text
// it begins with. `==` is always a byte-for-byte comparison. The century window is in value.h.
void set_exact(bool on);
bool exact();

// Switches the exact comparison on for its lifetime and restores the previous state after
// (the list searches).
class ExactComparison {
 public:
  ExactComparison() : saved_(exact()) { set_exact(true); }
  ~ExactComparison() { set_exact(saved_); }
  ExactComparison(const ExactComparison&) = delete;
  ExactComparison& operator=(const ExactComparison&) = delete;

 private:
  bool saved_;
};

// ---- Helpers shared with the program -------------------------------------------------------

// The text with the ASCII letters a..z in upper case (as UPPER() does); every other byte is kept.
std::string upper_text(std::string_view s);

// The `=` of the evaluator under the current comparison mode (true/false), and `==`. Throws
// EvalError when the two values cannot be compared.
bool values_equal(const Value& a, const Value& b);
bool values_exactly_equal(const Value& a, const Value& b);

// TRANSFORM(value, picture) for the pictures of the program: a function part "@" followed by
// ! (upper case), B (numbers left-aligned), Z (zero shown blank), K and S<n> (editing only, no
// effect here), then an optional template: 9 # for digits (with . and , in numbers), ! for an
// upper-cased character, A N X L Y for a character kept; other template characters are copied.
// Throws EvalError on a value it cannot show.
std::string transform(const Value& v, std::string_view picture);

// Limits that keep any input bounded: the longest text the evaluator builds, and the deepest
// nesting of a text.
constexpr size_t kMaxTextLength = size_t(1) << 20;
constexpr int kMaxNesting = 100;

}  // namespace dv
