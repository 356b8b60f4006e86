// The xBase expression evaluator: compile a text once into a tree, run it many times; the type
// query; the function library; the registry of the program's own routines.
//
// The parts other facilities rely on are fixed here: FieldHost (implemented by the table layer so
// that expressions reach fields and table functions), EvalError, Expr::compile / Expr::eval and
// type_of. The rest of the header grows with the evaluator.
#pragma once

#include <cstdint>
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
  // Reads the field of the area's current record into out, reusing out's storage where it can.
  // Throws EvalError when the field cannot be read.
  virtual void get_field(FieldRef f, Value& out) = 0;
  // Writes a value into the field of the area's current record. Throws EvalError on a type
  // mismatch or a failed write.
  virtual void put_field(FieldRef f, const Value& v) = 0;
  // The table functions RECNO RECCOUNT LASTREC DELETED EOF BOF FOUND ALIAS SELECT FIELD, by upper
  // case name, with their arguments. Throws EvalError on bad arguments.
  virtual Value table_function(std::string_view name, std::span<const Value> args) = 0;
};

// Where a text comes from decides what it may call: the program's own texts (menu conditions,
// item calls, OK actions) may call the program's routines; a text typed by the user or read from
// a file may call only the library and the routines marked callable from user texts.
enum class Origin : uint8_t { Program, User };

struct SyntaxError {
  std::string message;
  size_t position = 0;  // byte offset in the text where the error was found
};

class Node;  // the compiled tree; private to the evaluator

// A compiled expression. Cheap to copy (shares the tree).
class Expr {
 public:
  Expr() = default;
  // Compiles a text. On a syntax error returns nullopt and fills *err when given.
  static std::optional<Expr> compile(std::string_view text, Origin origin, SyntaxError* err = nullptr);
  // Runs the expression. Throws EvalError on a run-time error.
  Value eval() const;
  // Runs it into out, reusing out's storage (no allocation per call for the common shapes).
  void eval(Value& out) const;
  const std::string& text() const;
  bool valid() const { return node_ != nullptr; }

 private:
  std::shared_ptr<const Node> node_;
  std::shared_ptr<const std::string> text_;
  Origin origin_ = Origin::Program;
};

// The type query: never throws. "C" "N" "D" "L" "M" "B", "U" for an unknown name or a failed
// evaluation, "UE" for a syntax error, "UI" when the text calls one of the program's routines.
std::string type_of(std::string_view text, Origin origin = Origin::User);

// The table layer (or a test) installs the host the evaluator reaches fields through; nullptr
// means no tables: every name is a variable.
void set_field_host(FieldHost* host);
FieldHost* field_host();

}  // namespace dv
