// The node kinds of the compiled tree (see node.h for the evaluation contract).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr/node.h"

namespace dv::detail {

// A field lookup remembered per node, valid while the host, the selected area and the host's
// layout generation stay the same.
class FieldCache {
 public:
  // The field, or nullopt when the area has no such field. REQUIRES: host != nullptr.
  const std::optional<FieldRef>& get(FieldHost* host, std::string_view alias, std::string_view name);

 private:
  FieldHost* host_ = nullptr;
  int area_ = 0;
  uint64_t gen_ = 0;
  bool valid_ = false;
  std::optional<FieldRef> ref_;
};

class ConstNode final : public Node {
 public:
  ConstNode(uint32_t pos, Value v) : Node(pos), v_(std::move(v)) {}
  const Value& eval(Value&) const override { return v_; }
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// NAME (a field of the selected area first when field_first, then a variable) or M->NAME.
class VarNode final : public Node {
 public:
  VarNode(uint32_t pos, std::string name, bool field_first)
      : Node(pos), name_(std::move(name)), field_first_(field_first) {}
  const Value& eval(Value& tmp) const override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;  // upper case
  bool field_first_;
  mutable uint32_t sym_ = UINT32_MAX;
  mutable FieldCache cache_;
};

// FIELD->NAME, _FIELD->NAME (alias empty) or ALIAS->NAME.
class FieldNode final : public Node {
 public:
  FieldNode(uint32_t pos, std::string alias, std::string name)
      : Node(pos), alias_(std::move(alias)), name_(std::move(name)) {}
  const Value& eval(Value& tmp) const override;
  const std::string& alias() const { return alias_; }
  const std::string& name() const { return name_; }
  FieldRef resolve() const;  // throws EvalError when there is no such field

 private:
  std::string alias_;
  std::string name_;
  mutable FieldCache cache_;
};

// ALIAS->&var, FIELD->&var, M->&var: the name is the text of a variable at run time.
class DynNameNode final : public Node {
 public:
  enum class Kind : uint8_t { Field, Memvar };
  DynNameNode(uint32_t pos, Kind kind, std::string alias, std::string var)
      : Node(pos), kind_(kind), alias_(std::move(alias)), var_(std::move(var)) {}
  const Value& eval(Value& tmp) const override;
  Kind kind() const { return kind_; }
  // The name the variable holds now, blanks trimmed.
  std::string target_name() const;
  const std::string& alias() const { return alias_; }

 private:
  Kind kind_;
  std::string alias_;
  std::string var_;
};

// &var: the variable's text compiled in place (cached while the text stays the same).
class MacroNode final : public Node {
 public:
  MacroNode(uint32_t pos, std::string var, Origin origin)
      : Node(pos), var_(std::move(var)), origin_(origin) {}
  const Value& eval(Value& tmp) const override;

 private:
  std::string var_;
  Origin origin_;
  mutable std::shared_ptr<const std::string> text_;
  mutable std::shared_ptr<const Root> root_;
};

class ParamNode final : public Node {
 public:
  ParamNode(uint32_t pos, const BlockBody* body, size_t index) : Node(pos), body_(body), index_(index) {}
  const Value& eval(Value&) const override { return body_->params[index_]; }

 private:
  const BlockBody* body_;  // the enclosing block's body, which owns this node
  size_t index_;
};

class UnaryNode final : public Node {
 public:
  UnaryNode(uint32_t pos, Op op, NodePtr child);
  const Value& eval(Value& tmp) const override;

 private:
  Op op_;
  NodePtr child_;
  mutable Value s_;
};

class BinaryNode final : public Node {  // + - * / % ** and the relations
 public:
  BinaryNode(uint32_t pos, Op op, NodePtr l, NodePtr r);
  const Value& eval(Value& tmp) const override;

 private:
  Op op_;
  bool relation_;
  NodePtr l_, r_;
  mutable Value sl_, sr_;
};

class LogicNode final : public Node {  // .AND. .OR. with short-circuit, .NOT. (r_ null)
 public:
  enum class Kind : uint8_t { And, Or, Not };
  LogicNode(uint32_t pos, Kind kind, NodePtr l, NodePtr r);
  const Value& eval(Value& tmp) const override;

 private:
  Kind kind_;
  NodePtr l_, r_;
};

class AssignNode final : public Node {
 public:
  // target: a VarNode, FieldNode or DynNameNode (ownership taken).
  AssignNode(uint32_t pos, NodePtr target, NodePtr value);
  const Value& eval(Value& tmp) const override;

 private:
  NodePtr target_;
  NodePtr value_;
  mutable uint32_t sym_ = UINT32_MAX;
};

class IndexNode final : public Node {
 public:
  IndexNode(uint32_t pos, NodePtr base, NodePtr index);
  const Value& eval(Value& tmp) const override;

 private:
  NodePtr base_, index_;
  mutable Value sb_, si_;
};

class ListNode final : public Node {  // (a, b, c): the value of the last
 public:
  ListNode(uint32_t pos, std::vector<NodePtr> items);
  const Value& eval(Value& tmp) const override;

 private:
  std::vector<NodePtr> items_;
  mutable Value s_;
};

// Base of the calls: evaluates the arguments into scratch values.
class CallBase : public Node {
 public:
  CallBase(uint32_t pos, std::string name, std::vector<NodePtr> args);

 protected:
  void eval_args() const;  // fills ptrs_
  std::string name_;       // upper case
  std::vector<NodePtr> args_;
  mutable std::vector<Value> scratch_;
  mutable std::vector<const Value*> ptrs_;
};

class LibCallNode final : public CallBase {
 public:
  LibCallNode(uint32_t pos, const LibEntry* entry, std::vector<NodePtr> args, Origin origin);
  const Value& eval(Value& tmp) const override;

 private:
  const LibEntry* entry_;
  Origin origin_;
};

class IifNode final : public Node {
 public:
  IifNode(uint32_t pos, NodePtr cond, NodePtr yes, NodePtr no);
  const Value& eval(Value& tmp) const override;

 private:
  NodePtr cond_, yes_, no_;
};

class TableCallNode final : public CallBase {
 public:
  using CallBase::CallBase;
  const Value& eval(Value& tmp) const override;

 private:
  mutable std::vector<Value> args_copy_;
};

// A program routine, or a name unknown when compiled (looked up again when run).
class RoutineCallNode final : public CallBase {
 public:
  RoutineCallNode(uint32_t pos, std::string name, const RoutineEntry* entry, std::vector<NodePtr> args,
                  Origin origin);
  const Value& eval(Value& tmp) const override;

 private:
  const RoutineEntry* entry_;
  Origin origin_;
};

class BlockNode final : public Node {
 public:
  BlockNode(uint32_t pos, Value block, int depth) : Node(pos), block_(std::move(block)) { set_depth(depth); }
  const Value& eval(Value&) const override { return block_; }

 private:
  Value block_;
};

}  // namespace dv::detail
