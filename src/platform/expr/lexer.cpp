#include "platform/expr/lexer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace dv::lex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool word_is(std::string_view src, size_t at, std::string_view w) {
  if (src.size() - at < w.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (upper(src[at + i]) != w[i]) return false;
  return true;
}

}  // namespace

Token Lexer::error(uint32_t pos, const char* msg) {
  Token t;
  t.kind = Tok::Error;
  t.pos = pos;
  t.text = msg;
  done_ = true;
  last_ = t;
  return t;
}

bool Lexer::bracket_is_subscript() const {
  return prev_ == Tok::Name || prev_ == Tok::RParen || prev_ == Tok::RBracket || prev_ == Tok::Macro;
}

Token Lexer::next() {
  if (done_) return last_;
  while (at_ < src_.size() && (src_[at_] == ' ' || src_[at_] == '\t')) ++at_;
  Token t;
  t.pos = uint32_t(at_);
  if (at_ >= src_.size()) {
    t.kind = Tok::End;
    done_ = true;
    last_ = t;
    return t;
  }
  const char c = src_[at_];
  auto one = [&](Tok k, size_t len = 1) {
    t.kind = k;
    at_ += len;
  };
  auto peek = [&](size_t k) { return at_ + k < src_.size() ? src_[at_ + k] : '\0'; };

  if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
    // Digits, then a fraction only when a digit follows the point ("1.AND." is 1 and .AND.).
    size_t start = at_;
    while (at_ < src_.size() && is_digit(src_[at_])) ++at_;
    int decimals = 0;
    if (at_ < src_.size() && src_[at_] == '.' && at_ + 1 < src_.size() && is_digit(src_[at_ + 1])) {
      ++at_;
      while (at_ < src_.size() && is_digit(src_[at_])) {
        ++at_;
        ++decimals;
      }
    }
    if (at_ < src_.size() && is_alpha(src_[at_])) return error(uint32_t(at_), "Invalid number");
    double v = 0;
    auto r = std::from_chars(src_.data() + start, src_.data() + at_, v);
    if (r.ec != std::errc()) return error(t.pos, "Number too large");
    if (!std::isfinite(v)) return error(t.pos, "Number too large");
    t.kind = Tok::Number;
    t.num = v;
    t.decimals = decimals;
  } else if (is_alpha(c)) {
    size_t start = at_;
    while (at_ < src_.size() && is_alnum(src_[at_])) ++at_;
    t.kind = Tok::Name;
    t.text.reserve(at_ - start);
    for (size_t i = start; i < at_; ++i) t.text += upper(src_[i]);
  } else if (c == '"' || c == '\'' || (c == '[' && !bracket_is_subscript())) {
    const char close = c == '[' ? ']' : c;
    size_t end = src_.find(close, at_ + 1);
    if (end == std::string_view::npos) return error(t.pos, "Unterminated text");
    t.kind = Tok::String;
    t.text.assign(src_.substr(at_ + 1, end - at_ - 1));
    at_ = end + 1;
  } else if (c == '.') {
    static const struct { const char* word; Tok kind; } kDotted[] = {
        {".AND.", Tok::And}, {".OR.", Tok::Or}, {".NOT.", Tok::Not}, {".T.", Tok::True},
        {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False}};
    bool found = false;
    for (const auto& d : kDotted) {
      std::string_view w(d.word);
      if (word_is(src_, at_, w)) {
        one(d.kind, w.size());
        found = true;
        break;
      }
    }
    if (!found) return error(t.pos, "Unexpected \".\"");
  } else if (c == '&') {
    size_t start = at_ + 1;
    if (start >= src_.size() || !is_alpha(src_[start])) return error(t.pos, "Macro needs a variable name");
    at_ = start;
    while (at_ < src_.size() && is_alnum(src_[at_])) ++at_;
    t.kind = Tok::Macro;
    for (size_t i = start; i < at_; ++i) t.text += upper(src_[i]);
  } else {
    switch (c) {
      case '(': one(Tok::LParen); break;
      case ')': one(Tok::RParen); break;
      case '[': one(Tok::LBracket); break;
      case ']': one(Tok::RBracket); break;
      case '{': one(Tok::LBrace); break;
      case '}': one(Tok::RBrace); break;
      case '|': one(Tok::Pipe); break;
      case ',': one(Tok::Comma); break;
      case '+': one(Tok::Plus); break;
      case '-': peek(1) == '>' ? one(Tok::Arrow, 2) : one(Tok::Minus); break;
      case '*': peek(1) == '*' ? one(Tok::Power, 2) : one(Tok::Star); break;
      case '^': one(Tok::Power); break;
      case '/': one(Tok::Slash); break;
      case '%': one(Tok::Percent); break;
      case '$': one(Tok::Dollar); break;
      case '#': one(Tok::Ne); break;
      case '=': peek(1) == '=' ? one(Tok::EqEq, 2) : one(Tok::Eq); break;
      case '!': peek(1) == '=' ? one(Tok::Ne, 2) : one(Tok::Not); break;
      case '<':
        if (peek(1) == '=') one(Tok::Le, 2);
        else if (peek(1) == '>') one(Tok::Ne, 2);
        else one(Tok::Lt);
        break;
      case '>': peek(1) == '=' ? one(Tok::Ge, 2) : one(Tok::Gt); break;
      case ':':
        if (peek(1) != '=') return error(t.pos, "Unexpected \":\"");
        one(Tok::Assign, 2);
        break;
      default:
        return error(t.pos, "Unexpected character");
    }
  }
  prev_ = t.kind;
  return t;
}

}  // namespace dv::lex
