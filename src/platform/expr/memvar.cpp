// Named variables. Each name is a symbol with a stack of bindings: the public (when there is one)
// at the bottom, then the privates of the frames that created one, innermost on top. A frame keeps
// the list of symbols it pushed, and pops them when it closes. Values live in their own heap cells,
// so references stay put while other bindings come and go.
#include "platform/memvar.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/expr.h"
#include "platform/expr/memvar_internal.h"

namespace dv {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

struct CiHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ uint8_t(upper(c))) * 1099511628211ull;
    return h;
  }
};

struct CiEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (upper(a[i]) != upper(b[i])) return false;
    return true;
  }
};

struct Binding {
  std::unique_ptr<Value> value;
  int frame;  // -1 public, 0 outermost private level, n the n-th open frame
};

struct Symbol {
  std::string name;  // upper case
  std::vector<Binding> stack;
};

struct Table {
  std::unordered_map<std::string, uint32_t, CiHash, CiEq> index;
  std::vector<Symbol> symbols;
  std::vector<std::vector<uint32_t>> frames{1};  // frames[0]: the outermost level, never closed
};

Table& table() {
  static Table* t = new Table;  // lives to the end of the program, whatever the order of exit
  return *t;
}

int innermost() { return int(table().frames.size()) - 1; }

Value& make_private(uint32_t sym, Value init) {
  Table& t = table();
  Symbol& s = t.symbols[sym];
  int f = innermost();
  if (!s.stack.empty() && s.stack.back().frame == f) {
    *s.stack.back().value = std::move(init);
    return *s.stack.back().value;
  }
  s.stack.push_back({std::make_unique<Value>(std::move(init)), f});
  t.frames[size_t(f)].push_back(sym);
  return *s.stack.back().value;
}

Value& make_public(uint32_t sym, Value init) {
  Symbol& s = table().symbols[sym];
  if (!s.stack.empty() && s.stack.front().frame == -1) {
    *s.stack.front().value = std::move(init);
    return *s.stack.front().value;
  }
  s.stack.insert(s.stack.begin(), Binding{std::make_unique<Value>(std::move(init)), -1});
  return *s.stack.front().value;
}

[[noreturn]] void no_variable(std::string_view name) {
  throw EvalError("Variable does not exist: " + std::string(name));
}

}  // namespace

namespace memvar {

uint32_t intern(std::string_view name) {
  Table& t = table();
  auto it = t.index.find(name);
  if (it != t.index.end()) return it->second;
  std::string up(name);
  for (char& c : up) c = upper(c);
  uint32_t sym = uint32_t(t.symbols.size());
  t.symbols.push_back(Symbol{up, {}});
  t.index.emplace(std::move(up), sym);
  return sym;
}

uint32_t lookup(std::string_view name) {
  Table& t = table();
  auto it = t.index.find(name);
  return it == t.index.end() ? kNoSymbol : it->second;
}

Value* top(uint32_t sym) {
  Symbol& s = table().symbols[sym];
  return s.stack.empty() ? nullptr : s.stack.back().value.get();
}

Value& top_or_create(uint32_t sym) {
  if (Value* v = top(sym)) return *v;
  return make_private(sym, Value());
}

const std::string& name_of(uint32_t sym) { return table().symbols[sym].name; }

}  // namespace memvar

Value& create_public(std::string_view name, Value init) {
  return make_public(memvar::intern(name), std::move(init));
}

Value& create_private(std::string_view name, Value init) {
  return make_private(memvar::intern(name), std::move(init));
}

Value* find_var(std::string_view name) {
  uint32_t sym = memvar::lookup(name);
  return sym == memvar::kNoSymbol ? nullptr : memvar::top(sym);
}

Value& var(std::string_view name) {
  if (Value* v = find_var(name)) return *v;
  no_variable(name);
}

void set_var(std::string_view name, const Value& v) {
  memvar::top_or_create(memvar::intern(name)) = v;
}

PrivateFrame::PrivateFrame() { table().frames.emplace_back(); }

PrivateFrame::~PrivateFrame() {
  Table& t = table();
  for (uint32_t sym : t.frames.back()) t.symbols[sym].stack.pop_back();
  t.frames.pop_back();
}

int private_depth() { return innermost(); }

Var::Var(std::string_view name) : sym_(memvar::intern(name)) {}
const std::string& Var::name() const { return memvar::name_of(sym_); }
bool Var::exists() const { return memvar::top(sym_) != nullptr; }
Value* Var::find() const { return memvar::top(sym_); }
Value& Var::value() const {
  if (Value* v = memvar::top(sym_)) return *v;
  no_variable(name());
}
Value& Var::create_public(Value init) const { return make_public(sym_, std::move(init)); }
Value& Var::create_private(Value init) const { return make_private(sym_, std::move(init)); }
void Var::assign(const Value& v) const { memvar::top_or_create(sym_) = v; }

namespace {
[[noreturn]] void wrong_type(const Var& v, const char* want) {
  throw EvalError("Variable " + v.name() + " does not hold " + want);
}
}  // namespace

double NumVar::get() const {
  const Value& v = value();
  if (!v.is_num()) wrong_type(*this, "a number");
  return v.num();
}
void NumVar::set(double n) const { memvar::top_or_create(sym_).set_number(n); }

const std::string& TextVar::get() const {
  const Value& v = value();
  if (!v.is_text()) wrong_type(*this, "a text");
  return v.str();
}
void TextVar::set(std::string_view s) const { memvar::top_or_create(sym_).set_text(s); }

bool LogicVar::get() const {
  const Value& v = value();
  if (!v.is_logic()) wrong_type(*this, "a logical");
  return v.logic_value();
}
void LogicVar::set(bool b) const { memvar::top_or_create(sym_).set_logic(b); }

Array& ArrayVar::get() const {
  const Value& v = value();
  if (!v.is_array() || !v.arr()) wrong_type(*this, "an array");
  return *v.arr();
}
Value& ArrayVar::at(size_t i) const {
  Array& a = get();
  if (i < 1 || i > a.size()) throw EvalError("Bound error: " + name());
  return a[i - 1];
}

}  // namespace dv
