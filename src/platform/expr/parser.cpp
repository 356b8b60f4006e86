// The parser: recursive descent, one function per precedence level, loosest first. It builds the
// tree of nodes.h, resolves function names (library, routine, or unknown until run time) and the
// parameters of code blocks, and bounds both its own recursion and the depth of the tree.
#include <algorithm>

#include "platform/expr/lexer.h"
#include "platform/expr/nodes.h"

namespace dv::detail {

namespace {

using lex::Tok;
using lex::Token;

// Deepest tree the compiler builds; a long chain such as a + b + c + ... counts one level per
// operator.
constexpr int kMaxTreeDepth = 256;

struct ParseFail {
  SyntaxError err;
};

class Parser {
 public:
  Parser(std::string_view src, Origin origin) : src_(src), lex_(src), origin_(origin) { advance(); }

  std::shared_ptr<const Root> parse_text() {
    if (tok_.kind == Tok::End) fail_at(0, "Empty expression");
    NodePtr n = expression();
    if (tok_.kind != Tok::End) unexpected();
    return std::make_shared<const Root>(std::move(n), calls_routine_);
  }

 private:
  // A scope counting nested constructs (parentheses, prefixes, blocks, calls, assignments).
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting) p_.fail_at(p_.tok_.pos, "Expression too complex");
    }
    ~Nest() { --p_.nesting_; }

   private:
    Parser& p_;
  };

  [[noreturn]] void fail_at(uint32_t pos, std::string msg) { throw ParseFail{SyntaxError{std::move(msg), pos}}; }

  [[noreturn]] void unexpected() {
    if (tok_.kind == Tok::Error) fail_at(tok_.pos, tok_.text);
    if (tok_.kind == Tok::End) fail_at(tok_.pos, "Unexpected end of expression");
    fail_at(tok_.pos, "Syntax error");
  }

  void advance() { tok_ = lex_.next(); }

  void expect(Tok k, const char* what) {
    if (tok_.kind == Tok::Error) unexpected();
    if (tok_.kind != k) fail_at(tok_.pos, std::string("Expected ") + what);
    advance();
  }

  NodePtr checked(NodePtr n) {
    if (n->depth() > kMaxTreeDepth) fail_at(n->pos(), "Expression too complex");
    return n;
  }

  NodePtr expression() {
    Nest nest(*this);
    return assignment();
  }

  NodePtr assignment() {
    NodePtr target = or_expr();
    if (tok_.kind != Tok::Assign) return target;
    uint32_t pos = tok_.pos;
    bool assignable = dynamic_cast<VarNode*>(target.get()) || dynamic_cast<FieldNode*>(target.get()) ||
                      dynamic_cast<DynNameNode*>(target.get());
    if (!assignable) fail_at(pos, "Invalid assignment");
    // Typed conditions, keys and values only read: a filter or a view file's text must not write
    // records or the program's variables while it is evaluated.
    if (origin_ == Origin::User) fail_at(pos, "Assignment is not allowed in this text");
    advance();
    Nest nest(*this);
    NodePtr value = assignment();
    return checked(std::make_unique<AssignNode>(pos, std::move(target), std::move(value)));
  }

  NodePtr or_expr() {
    NodePtr l = and_expr();
    while (tok_.kind == Tok::Or) {
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<LogicNode>(pos, LogicNode::Kind::Or, std::move(l), and_expr()));
    }
    return l;
  }

  NodePtr and_expr() {
    NodePtr l = not_expr();
    while (tok_.kind == Tok::And) {
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<LogicNode>(pos, LogicNode::Kind::And, std::move(l), not_expr()));
    }
    return l;
  }

  NodePtr not_expr() {
    if (tok_.kind != Tok::Not) return relation();
    uint32_t pos = tok_.pos;
    advance();
    Nest nest(*this);
    return checked(std::make_unique<LogicNode>(pos, LogicNode::Kind::Not, not_expr(), nullptr));
  }

  NodePtr relation() {
    NodePtr l = additive();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Eq: op = Op::Eq; break;
        case Tok::EqEq: op = Op::EqEq; break;
        case Tok::Ne: op = Op::Ne; break;
        case Tok::Lt: op = Op::Lt; break;
        case Tok::Le: op = Op::Le; break;
        case Tok::Gt: op = Op::Gt; break;
        case Tok::Ge: op = Op::Ge; break;
        case Tok::Dollar: op = Op::In; break;
        default: return l;
      }
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<BinaryNode>(pos, op, std::move(l), additive()));
    }
  }

  NodePtr additive() {
    NodePtr l = multiplicative();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      Op op = tok_.kind == Tok::Plus ? Op::Add : Op::Sub;
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<BinaryNode>(pos, op, std::move(l), multiplicative()));
    }
    return l;
  }

  NodePtr multiplicative() {
    NodePtr l = power();
    while (tok_.kind == Tok::Star || tok_.kind == Tok::Slash || tok_.kind == Tok::Percent) {
      Op op = tok_.kind == Tok::Star ? Op::Mul : tok_.kind == Tok::Slash ? Op::Div : Op::Mod;
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<BinaryNode>(pos, op, std::move(l), power()));
    }
    return l;
  }

  NodePtr power() {
    NodePtr l = unary();
    while (tok_.kind == Tok::Power) {
      uint32_t pos = tok_.pos;
      advance();
      l = checked(std::make_unique<BinaryNode>(pos, Op::Pow, std::move(l), unary()));
    }
    return l;
  }

  NodePtr unary() {
    if (tok_.kind != Tok::Minus && tok_.kind != Tok::Plus) return postfix();
    Op op = tok_.kind == Tok::Minus ? Op::Neg : Op::Pos;
    uint32_t pos = tok_.pos;
    advance();
    Nest nest(*this);
    NodePtr child = unary();
    if (auto* c = dynamic_cast<ConstNode*>(child.get()); c && c->value().is_num()) {  // -5 is a constant
      const Value& v = c->value();
      return std::make_unique<ConstNode>(pos, Value::number(op == Op::Neg ? -v.num() : v.num(), -1, v.decimals()));
    }
    return checked(std::make_unique<UnaryNode>(pos, op, std::move(child)));
  }

  NodePtr postfix() {
    NodePtr n = primary();
    while (tok_.kind == Tok::LBracket) {
      advance();
      for (;;) {  // a[i, j] is a[i][j]
        uint32_t pos = tok_.pos;
        NodePtr index = expression();
        n = checked(std::make_unique<IndexNode>(pos, std::move(n), std::move(index)));
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
      expect(Tok::RBracket, "\"]\"");
    }
    return n;
  }

  NodePtr primary() {
    const uint32_t pos = tok_.pos;
    switch (tok_.kind) {
      case Tok::Number: {
        Value v = Value::number(tok_.num, -1, tok_.decimals);
        advance();
        return std::make_unique<ConstNode>(pos, std::move(v));
      }
      case Tok::String: {
        Value v = Value::text(std::move(tok_.text));
        advance();
        return std::make_unique<ConstNode>(pos, std::move(v));
      }
      case Tok::True:
      case Tok::False: {
        bool b = tok_.kind == Tok::True;
        advance();
        return std::make_unique<ConstNode>(pos, Value::logic(b));
      }
      case Tok::LParen: {
        advance();
        std::vector<NodePtr> items;
        items.push_back(expression());
        while (tok_.kind == Tok::Comma) {
          advance();
          items.push_back(expression());
        }
        expect(Tok::RParen, "\")\"");
        if (items.size() == 1) return std::move(items[0]);
        return checked(std::make_unique<ListNode>(pos, std::move(items)));
      }
      case Tok::LBrace: return block();
      case Tok::Macro: {
        std::string var = std::move(tok_.text);
        advance();
        // A variable's text is data, often typed by the user (the Replace action splices in the
        // WITH text): it compiles as a user's text whatever the text around it.
        return std::make_unique<MacroNode>(pos, std::move(var), Origin::User);
      }
      case Tok::Name: {
        std::string name = std::move(tok_.text);
        advance();
        if (tok_.kind == Tok::LParen) return call(pos, std::move(name));
        if (tok_.kind == Tok::Arrow) return aliased(pos, std::move(name));
        if (block_)
          for (size_t i = 0; i < block_params_.size(); ++i)
            if (block_params_[i] == name) return std::make_unique<ParamNode>(pos, block_, i);
        return std::make_unique<VarNode>(pos, std::move(name), true);
      }
      default: unexpected();
    }
  }

  NodePtr aliased(uint32_t pos, std::string alias) {
    advance();  // "->"
    const bool memvar = alias == "M" || alias == "MEMVAR";
    const bool selected = alias == "FIELD" || alias == "_FIELD";
    if (selected) alias.clear();
    if (tok_.kind == Tok::Macro) {
      std::string var = std::move(tok_.text);
      advance();
      return std::make_unique<DynNameNode>(pos, memvar ? DynNameNode::Kind::Memvar : DynNameNode::Kind::Field,
                                           std::move(alias), std::move(var));
    }
    if (tok_.kind != Tok::Name) fail_at(tok_.pos, "Expected a name after \"->\"");
    std::string name = std::move(tok_.text);
    advance();
    if (memvar) return std::make_unique<VarNode>(pos, std::move(name), false);
    return std::make_unique<FieldNode>(pos, std::move(alias), std::move(name));
  }

  NodePtr call(uint32_t pos, std::string name) {
    Nest nest(*this);
    advance();  // "("
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen)  // f(a, , b): a skipped argument is NIL
          args.push_back(std::make_unique<ConstNode>(tok_.pos, Value()));
        else
          args.push_back(expression());
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
    }
    expect(Tok::RParen, "\")\"");
    Special special;
    const LibEntry* lib = find_library(name, &special);
    if (special == Special::Iif) {
      if (args.size() != 3) fail_at(pos, name + " needs three arguments");
      return checked(std::make_unique<IifNode>(pos, std::move(args[0]), std::move(args[1]), std::move(args[2])));
    }
    if (special == Special::Table) return checked(std::make_unique<TableCallNode>(pos, std::move(name), std::move(args)));
    if (lib) return checked(std::make_unique<LibCallNode>(pos, lib, std::move(args), origin_));
    const RoutineEntry* routine = find_routine(name);
    // The type query runs no program routine, except those a user's text may call (the check
    // digit), which behave as library functions; a block literal is not run by the query.
    if (routine && !routine->user_callable && !block_) calls_routine_ = true;
    return checked(std::make_unique<RoutineCallNode>(pos, std::move(name), routine, std::move(args), origin_));
  }

  NodePtr block() {
    Nest nest(*this);
    const uint32_t start = tok_.pos;
    advance();  // "{"
    expect(Tok::Pipe, "\"|\" after \"{\"");
    auto body = std::make_shared<BlockBody>();
    std::vector<std::string> params;
    if (tok_.kind != Tok::Pipe) {
      for (;;) {
        if (tok_.kind != Tok::Name) fail_at(tok_.pos, "Expected a parameter name");
        if (std::find(params.begin(), params.end(), tok_.text) != params.end())
          fail_at(tok_.pos, "Parameter named twice");
        params.push_back(std::move(tok_.text));
        advance();
        if (tok_.kind != Tok::Comma) break;
        advance();
      }
    }
    expect(Tok::Pipe, "\"|\"");
    // The body sees its own parameters only: an inner block's value may outlive the outer one.
    BlockBody* saved_block = block_;
    std::vector<std::string> saved_params = std::move(block_params_);
    block_ = body.get();
    block_params_ = params;
    int depth = 0;
    for (;;) {
      body->exprs.push_back(expression());
      depth = std::max(depth, body->exprs.back()->depth());
      if (tok_.kind != Tok::Comma) break;
      advance();
    }
    block_ = saved_block;
    block_params_ = std::move(saved_params);
    const uint32_t end = tok_.pos;
    expect(Tok::RBrace, "\"}\"");
    body->nparams = params.size();
    body->params.resize(params.size());
    body->depth = depth + 1;
    auto cb = std::make_shared<CodeBlock>();
    cb->body = body;
    cb->text = std::make_shared<const std::string>(src_.substr(start, end + 1 - start));
    cb->origin = origin_;
    return checked(std::make_unique<BlockNode>(start, Value::block(std::move(cb)), depth + 2));
  }

  std::string_view src_;
  lex::Lexer lex_;
  Token tok_;
  Origin origin_;
  int nesting_ = 0;
  bool calls_routine_ = false;
  BlockBody* block_ = nullptr;
  std::vector<std::string> block_params_;
};

}  // namespace

std::shared_ptr<const Root> parse(std::string_view text, Origin origin, SyntaxError* err) {
  try {
    Parser p(text, origin);
    return p.parse_text();
  } catch (ParseFail& f) {
    if (err) *err = std::move(f.err);
    return nullptr;
  }
}

}  // namespace dv::detail
