// Evaluation of the node kinds.
#include "platform/expr/nodes.h"

#include <algorithm>

#include "platform/expr/memvar_internal.h"
#include "platform/memvar.h"

namespace dv::detail {

namespace {

int deepest(std::initializer_list<const Node*> children) {
  int d = 0;
  for (const Node* n : children)
    if (n) d = std::max(d, n->depth());
  return d + 1;
}

bool as_logic(const Value& v, const char* op) {
  if (!v.is_logic()) type_mismatch(op);
  return v.logic_value();
}

FieldHost* need_host() {
  FieldHost* h = field_host();
  if (!h) fail("No table is open");
  return h;
}

}  // namespace

const std::optional<FieldRef>& FieldCache::get(FieldHost* host, std::string_view alias, std::string_view name) {
  int area = host->selected_area();
  uint64_t gen = host->layout_generation();
  if (!valid_ || host != host_ || area != area_ || gen != gen_) {
    ref_ = host->find_field(alias, name);
    host_ = host;
    area_ = area;
    gen_ = gen;
    valid_ = true;
  }
  return ref_;
}

const Value& VarNode::eval(Value& tmp) const {
  if (field_first_) {
    if (FieldHost* h = field_host()) {
      if (const auto& ref = cache_.get(h, {}, name_)) {
        h->get_field(*ref, tmp);
        return tmp;
      }
    }
  }
  if (sym_ == memvar::kNoSymbol) sym_ = memvar::lookup(name_);
  if (sym_ != memvar::kNoSymbol)
    if (Value* v = memvar::top(sym_)) return *v;
  fail("Variable does not exist: " + name_);
}

FieldRef FieldNode::resolve() const {
  FieldHost* h = need_host();
  const auto& ref = cache_.get(h, alias_, name_);
  if (!ref) fail("Field does not exist: " + (alias_.empty() ? name_ : alias_ + "->" + name_));
  return *ref;
}

const Value& FieldNode::eval(Value& tmp) const {
  FieldRef ref = resolve();
  field_host()->get_field(ref, tmp);
  return tmp;
}

std::string DynNameNode::target_name() const {
  Value* v = find_var(var_);
  if (!v) fail("Variable does not exist: " + var_);
  if (!v->is_text()) fail("Macro variable is not text: " + var_);
  std::string_view t = ltrim(rtrim(v->str()));
  if (t.empty()) fail("Macro variable is empty: " + var_);
  return std::string(t);
}

const Value& DynNameNode::eval(Value& tmp) const {
  std::string name = target_name();
  if (kind_ == Kind::Memvar) {
    if (Value* v = find_var(name)) return *v;
    fail("Variable does not exist: " + name);
  }
  FieldHost* h = need_host();
  auto ref = h->find_field(alias_, name);
  if (!ref) fail("Field does not exist: " + name);
  h->get_field(*ref, tmp);
  return tmp;
}

const Value& MacroNode::eval(Value& tmp) const {
  Value* v = find_var(var_);
  if (!v) fail("Variable does not exist: " + var_);
  if (!v->is_text()) fail("Macro variable is not text: " + var_);
  if (!root_ || *text_ != v->str()) {
    SyntaxError err;
    auto root = parse(v->str(), origin_, &err);
    if (!root) fail("Syntax error in macro " + var_ + ": " + err.message);
    text_ = std::make_shared<const std::string>(v->str());
    root_ = std::move(root);
  }
  // Hold the tree and its text: a nested evaluation may compile another text into this node.
  std::shared_ptr<const Root> keep = root_;
  std::shared_ptr<const std::string> text = text_;
  run_root(*keep, *text, origin_, tmp);
  return tmp;
}

UnaryNode::UnaryNode(uint32_t pos, Op op, NodePtr child) : Node(pos), op_(op), child_(std::move(child)) {
  set_depth(deepest({child_.get()}));
}

const Value& UnaryNode::eval(Value& tmp) const {
  const Value& a = child_->eval(s_);
  arith(op_, a, a, tmp);
  return tmp;
}

BinaryNode::BinaryNode(uint32_t pos, Op op, NodePtr l, NodePtr r)
    : Node(pos), op_(op), relation_(op >= Op::Eq), l_(std::move(l)), r_(std::move(r)) {
  set_depth(deepest({l_.get(), r_.get()}));
}

const Value& BinaryNode::eval(Value& tmp) const {
  const Value& a = l_->eval(sl_);
  const Value& b = r_->eval(sr_);
  if (relation_)
    tmp.set_logic(compare(op_, a, b));
  else
    arith(op_, a, b, tmp);
  return tmp;
}

LogicNode::LogicNode(uint32_t pos, Kind kind, NodePtr l, NodePtr r)
    : Node(pos), kind_(kind), l_(std::move(l)), r_(std::move(r)) {
  set_depth(deepest({l_.get(), r_.get()}));
}

const Value& LogicNode::eval(Value& tmp) const {
  static const char* const kNames[] = {".AND.", ".OR.", ".NOT."};
  const char* name = kNames[int(kind_)];
  bool a = as_logic(l_->eval(tmp), name);
  switch (kind_) {
    case Kind::Not: tmp.set_logic(!a); break;
    case Kind::And: tmp.set_logic(a && as_logic(r_->eval(tmp), name)); break;
    case Kind::Or: tmp.set_logic(a || as_logic(r_->eval(tmp), name)); break;
  }
  return tmp;
}

AssignNode::AssignNode(uint32_t pos, NodePtr target, NodePtr value)
    : Node(pos), target_(std::move(target)), value_(std::move(value)) {
  set_depth(deepest({target_.get(), value_.get()}));
}

const Value& AssignNode::eval(Value& tmp) const {
  const Value& v = value_->eval(tmp);
  if (g_type_query) return v;  // the type query stores nothing
  if (auto* var = dynamic_cast<const VarNode*>(target_.get())) {
    if (sym_ == memvar::kNoSymbol) sym_ = memvar::intern(var->name());
    Value& dst = memvar::top_or_create(sym_);
    copy_value(dst, v);
    return dst;
  }
  if (auto* field = dynamic_cast<const FieldNode*>(target_.get())) {
    FieldRef ref = field->resolve();
    field_host()->put_field(ref, v);
    return v;
  }
  auto* dyn = static_cast<const DynNameNode*>(target_.get());
  std::string name = dyn->target_name();
  if (dyn->kind() == DynNameNode::Kind::Memvar) {
    Value& dst = memvar::top_or_create(memvar::intern(name));
    copy_value(dst, v);
    return dst;
  }
  FieldHost* h = need_host();
  auto ref = h->find_field(dyn->alias(), name);
  if (!ref) fail("Field does not exist: " + name);
  h->put_field(*ref, v);
  return v;
}

IndexNode::IndexNode(uint32_t pos, NodePtr base, NodePtr index)
    : Node(pos), base_(std::move(base)), index_(std::move(index)) {
  set_depth(deepest({base_.get(), index_.get()}));
}

const Value& IndexNode::eval(Value& tmp) const {
  const Value& b = base_->eval(sb_);
  const Value& i = index_->eval(si_);
  if (!b.is_array() || !b.arr()) fail("Not an array");
  if (!i.is_num()) type_mismatch("[]");
  int64_t k = to_int(i.num());
  if (k < 1 || uint64_t(k) > b.arr()->size()) fail("Bound error: array access");
  // A copy: the array may be dropped by the rest of the evaluation.
  copy_value(tmp, (*b.arr())[size_t(k - 1)]);
  return tmp;
}

ListNode::ListNode(uint32_t pos, std::vector<NodePtr> items) : Node(pos), items_(std::move(items)) {
  int d = 0;
  for (auto& n : items_) d = std::max(d, n->depth());
  set_depth(d + 1);
}

const Value& ListNode::eval(Value& tmp) const {
  for (size_t i = 0; i + 1 < items_.size(); ++i) items_[i]->eval(s_);
  return items_.back()->eval(tmp);
}

CallBase::CallBase(uint32_t pos, std::string name, std::vector<NodePtr> args)
    : Node(pos), name_(std::move(name)), args_(std::move(args)), scratch_(args_.size()), ptrs_(args_.size()) {
  int d = 0;
  for (auto& n : args_) d = std::max(d, n->depth());
  set_depth(d + 1);
}

void CallBase::eval_args() const {
  for (size_t i = 0; i < args_.size(); ++i) ptrs_[i] = &args_[i]->eval(scratch_[i]);
}

LibCallNode::LibCallNode(uint32_t pos, const LibEntry* entry, std::vector<NodePtr> args, Origin origin)
    : CallBase(pos, entry->name, std::move(args)), entry_(entry), origin_(origin) {}

const Value& LibCallNode::eval(Value& tmp) const {
  CallCtx ctx{entry_->name, origin_};
  if (args_.size() < entry_->min_args || args_.size() > entry_->max_args)
    fail(std::string("Wrong number of arguments: ") + entry_->name);
  eval_args();
  entry_->fn(Args{ptrs_.data(), ptrs_.size()}, tmp, ctx);
  return tmp;
}

IifNode::IifNode(uint32_t pos, NodePtr cond, NodePtr yes, NodePtr no)
    : Node(pos), cond_(std::move(cond)), yes_(std::move(yes)), no_(std::move(no)) {
  set_depth(deepest({cond_.get(), yes_.get(), no_.get()}));
}

const Value& IifNode::eval(Value& tmp) const {
  bool c = as_logic(cond_->eval(tmp), "IIF");
  return (c ? yes_ : no_)->eval(tmp);
}

const Value& TableCallNode::eval(Value& tmp) const {
  eval_args();
  FieldHost* h = need_host();
  args_copy_.resize(args_.size());
  for (size_t i = 0; i < args_.size(); ++i) copy_value(args_copy_[i], *ptrs_[i]);
  tmp = h->table_function(name_, args_copy_);
  return tmp;
}

RoutineCallNode::RoutineCallNode(uint32_t pos, std::string name, const RoutineEntry* entry,
                                 std::vector<NodePtr> args, Origin origin)
    : CallBase(pos, std::move(name), std::move(args)), entry_(entry), origin_(origin) {}

const Value& RoutineCallNode::eval(Value& tmp) const {
  const RoutineEntry* e = entry_ ? entry_ : find_routine(name_);
  if (!e) fail("Unknown function: " + name_);
  if (g_type_query && !e->user_callable) throw RoutineInTypeQuery{};
  if (origin_ == Origin::User && !e->user_callable) fail(name_ + "() may not be called from this text");
  eval_args();
  // Copies: the routine may evaluate texts that reuse this node's scratch values, and may even
  // register itself again.
  std::vector<Value> args(args_.size());
  for (size_t i = 0; i < args_.size(); ++i) copy_value(args[i], *ptrs_[i]);
  Routine fn = e->fn;
  tmp = fn(args);
  return tmp;
}

}  // namespace dv::detail
