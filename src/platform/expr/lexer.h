// The lexer of the expression language: cuts a text into tokens, one at a time, for the parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::lex {

enum class Tok : uint8_t {
  End,
  Error,     // text holds the message
  Number,    // num, decimals
  String,    // text (without delimiters)
  Name,      // text, upper case
  Macro,     // &name: text holds the name, upper case
  True, False,
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Pipe, Comma, Arrow,
  Plus, Minus, Star, Slash, Percent, Power,
  Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar,
  Assign, And, Or, Not,
};

struct Token {
  Tok kind = Tok::End;
  uint32_t pos = 0;  // byte offset of the token's first character
  std::string text;
  double num = 0;
  int decimals = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  // The next token. After End or Error, returns it again.
  Token next();

 private:
  Token error(uint32_t pos, const char* msg);
  // "[" opens a text literal unless it follows something that can be subscripted.
  bool bracket_is_subscript() const;

  std::string_view src_;
  size_t at_ = 0;
  Tok prev_ = Tok::End;
  bool done_ = false;
  Token last_;
};

}  // namespace dv::lex
