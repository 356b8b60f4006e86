// Named variables: the program-wide ones, and the private frames of routines.
//
// A program-wide (public) variable lives until the program ends. A routine opens a PrivateFrame;
// the privates it creates while that frame is the innermost one live until the frame closes, and
// every routine it calls sees them; a private hides an outer private or public of the same name
// until its frame closes. Names are not case-sensitive, and a name built at run time ("ntx" + a
// digit, a menu title + "_M") finds its variable like any other. Evaluated texts (expr.h) read and
// write the same variables.
//
// Single-threaded: the program has one thread, and the variables are its shared state.
//
// References: a Value& handed out by these calls stays valid until the frame of that variable
// closes (for a public: until the program ends), even when other variables are created meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace dv {

// Creates the program-wide variable `name` with the value `init` (logical false unless given) and
// returns it. When a public of that name exists already, it gets `init`. A private of that name
// that is visible keeps hiding the public until its frame closes.
Value& create_public(std::string_view name, Value init = Value::logic(false));

// Creates the private variable `name` in the innermost open frame, holding `init` (NIL unless
// given), and returns it; it hides any outer variable of that name until the frame closes. When the
// innermost frame already holds a private of that name, that one gets `init`. With no frame open,
// the private belongs to the outermost level, which lives as long as the program (the main
// procedure's own variables).
Value& create_private(std::string_view name, Value init = Value());

// The visible variable of that name (the innermost private, else the public), or nullptr.
Value* find_var(std::string_view name);

// The visible variable of that name. Throws EvalError when there is none.
Value& var(std::string_view name);

// Stores a value into the visible variable of that name; with none visible, creates a private in
// the innermost frame (as an assignment in an evaluated text does).
void set_var(std::string_view name, const Value& v);

// Opens a private frame for as long as the guard lives. Frames close in the reverse order of
// opening, which the guard's scope gives. Closing drops the frame's privates and uncovers what
// they hid.
class PrivateFrame {
 public:
  PrivateFrame();
  ~PrivateFrame();
  PrivateFrame(const PrivateFrame&) = delete;
  PrivateFrame& operator=(const PrivateFrame&) = delete;
};

// Number of private frames open now (0 at the outermost level).
int private_depth();

// A variable name resolved once into a symbol, for C++ code that reads and writes a variable
// often. The handle follows hiding: it always reaches the variable visible at the time of the call.
// A handle can be made before its variable exists; exists() says whether one is visible, so that
// start-up can check its handles once and fail at once on a misspelt name.
class Var {
 public:
  explicit Var(std::string_view name);
  const std::string& name() const;
  bool exists() const;
  // The visible variable, or nullptr.
  Value* find() const;
  // The visible variable. Throws EvalError when there is none.
  Value& value() const;
  Value& create_public(Value init = Value::logic(false)) const;
  Value& create_private(Value init = Value()) const;
  // Stores into the visible variable (or creates a private, as set_var does).
  void assign(const Value& v) const;

 protected:
  uint32_t sym_;
};

// Typed handles. get() throws EvalError when the variable does not exist or holds another type.
class NumVar : public Var {
 public:
  using Var::Var;
  double get() const;
  void set(double n) const;
};

class TextVar : public Var {  // C or M
 public:
  using Var::Var;
  const std::string& get() const;
  void set(std::string_view s) const;
};

class LogicVar : public Var {
 public:
  using Var::Var;
  bool get() const;
  void set(bool b) const;
};

class ArrayVar : public Var {
 public:
  using Var::Var;
  Array& get() const;
  // Element i counted from 1. Throws EvalError when i is outside 1..size.
  Value& at(size_t i) const;
};

}  // namespace dv
