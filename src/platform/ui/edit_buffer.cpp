// The entry form's editing engine: pictures, the buffer and the cursor moves.
#include "platform/ui/edit_buffer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/format.h"

namespace dv {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Template positions that take a character; every other template character is shown as it is.
bool is_slot(char t) { return t == '9' || t == 'X' || t == '!' || t == 'L'; }

}  // namespace

Picture Picture::parse(std::string_view text) {
  Picture p;
  if (text.empty()) return p;
  if (text[0] != '@') {
    p.tmpl = std::string(text);
    return p;
  }
  std::size_t i = 1;
  while (i < text.size() && text[i] != ' ') {
    char c = char(upper_letter(static_cast<unsigned char>(text[i])));
    if (c == 'K') {
      p.replace_first = true;
    } else if (c == '!') {
      p.upper = true;
    } else if (c == 'S') {
      int n = 0;
      while (i + 1 < text.size() && is_digit(text[i + 1])) n = std::min(n * 10 + (text[++i] - '0'), 10000);
      p.scroll_width = n;
    }
    ++i;
  }
  if (i < text.size()) p.tmpl = std::string(text.substr(i + 1));
  return p;
}

EditBuffer::EditBuffer(const Value& v, std::string_view picture)
    : orig_(v), pic_(Picture::parse(picture)), type_(v.type()) {
  switch (type_) {
    case Type::Num: {
      width_ = v.width() > 0 ? v.width() : 10;
      decimals_ = v.decimals() >= 0 ? v.decimals() : 0;
      if (pic_.tmpl.empty()) {
        if (decimals_ > 0 && decimals_ <= width_ - 1)
          tmpl_ = std::string(std::size_t(width_ - decimals_ - 1), '9') + "." + std::string(std::size_t(decimals_), '9');
        else
          tmpl_ = std::string(std::size_t(width_), '9');
      } else {
        tmpl_ = pic_.tmpl;
      }
      auto dot = tmpl_.find('.');
      int decs = dot == std::string::npos ? 0 : int(tmpl_.size() - dot - 1);
      text_ = format_number(v.num(), int(tmpl_.size()), decs);
      clear_pending_ = true;  // the first digit typed clears a number
      break;
    }
    case Type::Date:
      tmpl_ = pic_.tmpl.empty() ? "99/99/99" : pic_.tmpl;
      text_ = dtoc(v.day());
      text_.resize(tmpl_.size(), ' ');
      break;
    case Type::Logic:
      tmpl_.assign(1, 'L');
      text_.assign(1, v.logic_value() ? 'T' : 'F');
      break;
    default:  // C and M
      if (pic_.tmpl.empty()) {
        text_ = v.str();
        tmpl_.assign(text_.size(), 'X');
      } else {
        tmpl_ = pic_.tmpl;
        text_ = v.str();
        text_.resize(tmpl_.size(), ' ');
        for (std::size_t i = 0; i < tmpl_.size(); ++i)
          if (!is_slot(tmpl_[i])) text_[i] = tmpl_[i];  // the template's own characters
      }
      break;
  }
  if (pic_.replace_first) clear_pending_ = true;
  int len = int(text_.size());
  window_ = pic_.scroll_width > 0 ? std::min(pic_.scroll_width, std::max(len, 1)) : len;
  int first = next_editable(0);
  pos_ = first < 0 ? 0 : first;
  scroll();
}

bool EditBuffer::editable(int i) const { return i >= 0 && i < int(tmpl_.size()) && is_slot(tmpl_[std::size_t(i)]); }

int EditBuffer::next_editable(int from) const {
  for (int i = std::max(from, 0); i < int(tmpl_.size()); ++i)
    if (editable(i)) return i;
  return -1;
}

int EditBuffer::prev_editable(int from) const {
  for (int i = std::min(from, int(tmpl_.size()) - 1); i >= 0; --i)
    if (editable(i)) return i;
  return -1;
}

int EditBuffer::run_end(int i) const {
  while (editable(i + 1)) ++i;
  return i;
}

int EditBuffer::integer_end() const {
  if (type_ != Type::Num) return -1;
  const auto dot = tmpl_.find('.');
  return dot == std::string::npos ? -1 : int(dot);
}

bool EditBuffer::accepts(int i, unsigned char& ch) const {
  char t = tmpl_[std::size_t(i)];
  int c = ch;
  if (pic_.upper || t == '!') c = upper_letter(c);
  switch (t) {
    case '9':
      if (!is_digit(c) && !(type_ == Type::Num && (c == '-' || c == ' '))) return false;
      if (c == '-' && text_.find_first_not_of(' ') < std::size_t(i)) return false;  // a sign leads
      break;
    case 'L':
      c = upper_letter(c);
      if (c == 'Y') c = 'T';
      if (c == 'N') c = 'F';
      if (c != 'T' && c != 'F') return false;
      break;
    default:
      break;
  }
  ch = static_cast<unsigned char>(c);
  return true;
}

void EditBuffer::clear() {
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (editable(int(i))) text_[i] = ' ';
  int first = next_editable(0);
  pos_ = first < 0 ? 0 : first;
}

EditBuffer::Typed EditBuffer::type(int key, bool insert) {
  if (key < 32 || key > 255) return Typed::Refused;
  if (next_editable(0) < 0) return Typed::Filled;  // nothing to edit: any character ends it
  bool clearing = clear_pending_;
  bool cleared = false;
  if (type_ == Type::Num) {
    const auto dot = tmpl_.find('.');
    const int decimals = dot == std::string::npos ? -1 : next_editable(int(dot) + 1);
    if (key == '.' && decimals < 0) return Typed::Refused;  // a whole number
    clear_pending_ = false;
    bool numeric = is_digit(key) || key == '-' || key == '.';
    if (clearing && numeric) clear(), cleared = true;
    if (key == '.') {
      pos_ = decimals;
      scroll();
      return Typed::Taken;
    }
  } else if (clearing) {
    clear_pending_ = false;
    unsigned char probe = static_cast<unsigned char>(key);
    if (accepts(pos_, probe)) clear(), cleared = true;
  }
  unsigned char ch = static_cast<unsigned char>(key);
  const int dot = integer_end();
  const bool in_integer = dot >= 0 && pos_ < dot;
  // The cursor waiting after a full integer part, or an insert that would push a digit out of it.
  const bool refused = !editable(pos_) || (insert && in_integer && text_[std::size_t(run_end(pos_))] != ' ');
  if (refused || !accepts(pos_, ch)) {
    clear_pending_ = clearing && !cleared;  // a refused key does not use up the K rule
    return Typed::Refused;
  }
  if (insert) {
    int end = run_end(pos_);
    for (int i = end; i > pos_; --i) text_[std::size_t(i)] = text_[std::size_t(i - 1)];
  }
  text_[std::size_t(pos_)] = char(ch);
  int next = next_editable(pos_ + 1);
  if (next < 0) {
    scroll();
    return Typed::Filled;
  }
  // The integer part is full: wait on the "." for it, never flow into the decimals.
  pos_ = in_integer && next > dot ? dot : next;
  scroll();
  return Typed::Taken;
}

void EditBuffer::left() {
  clear_pending_ = false;
  int p = prev_editable(pos_ - 1);
  if (p >= 0) pos_ = p;
  scroll();
}

void EditBuffer::right() {
  clear_pending_ = false;
  int p = next_editable(pos_ + 1);
  if (p >= 0) pos_ = p;
  scroll();
}

void EditBuffer::home() {
  clear_pending_ = false;
  int p = next_editable(0);
  if (p >= 0) pos_ = p;
  scroll();
}

void EditBuffer::end() {
  clear_pending_ = false;
  int last = -1;  // last editable position holding a non-blank
  for (int i = 0; i < int(text_.size()); ++i)
    if (editable(i) && text_[std::size_t(i)] != ' ') last = i;
  int p = last < 0 ? next_editable(0) : next_editable(last + 1);
  if (p < 0) p = prev_editable(int(text_.size()) - 1);
  if (p >= 0) pos_ = p;
  scroll();
}

void EditBuffer::del() {
  clear_pending_ = false;
  if (!editable(pos_)) return;
  int end = run_end(pos_);
  for (int i = pos_; i < end; ++i) text_[std::size_t(i)] = text_[std::size_t(i + 1)];
  text_[std::size_t(end)] = ' ';
  scroll();
}

void EditBuffer::clear_to_end() {
  clear_pending_ = false;
  for (std::size_t i = std::size_t(std::max(pos_, 0)); i < text_.size(); ++i)
    if (editable(int(i))) text_[i] = ' ';
  scroll();
}

void EditBuffer::backspace() {
  clear_pending_ = false;
  int p = prev_editable(pos_ - 1);
  if (p < 0) return;
  pos_ = p;
  del();
}

void EditBuffer::scroll() {
  int len = int(text_.size());
  if (pos_ < offset_) offset_ = pos_;
  if (pos_ >= offset_ + window_) offset_ = pos_ - window_ + 1;
  offset_ = std::max(0, std::min(offset_, len - window_));
}

std::string EditBuffer::visible() const {
  std::string s = text_.substr(std::min(std::size_t(offset_), text_.size()), std::size_t(window_));
  s.resize(std::size_t(window_), ' ');
  return s;
}

std::optional<Value> EditBuffer::value() const {
  switch (type_) {
    case Type::Num: {
      std::string digits;
      for (char c : text_)
        if (c != ' ') digits += c;
      double n = digits.empty() ? 0 : std::strtod(digits.c_str(), nullptr);
      return Value::number(n, orig_.width(), orig_.decimals());
    }
    case Type::Date: {
      bool blank = true;
      for (std::size_t i = 0; i < text_.size(); ++i)
        if (editable(int(i)) && text_[i] != ' ') blank = false;
      if (blank) return Value::date(0);
      int32_t d = ctod(text_);
      if (d == 0) return std::nullopt;
      return Value::date(d);
    }
    case Type::Logic:
      return Value::logic(text_ == "T");
    case Type::Memo:
      return Value::memo(text_);
    default:
      return Value::text(text_);
  }
}

bool same_value(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Char:
    case Type::Memo:
      return a.str() == b.str();
    case Type::Num:
      return a.num() == b.num();
    case Type::Date:
      return a.day() == b.day();
    case Type::Logic:
      return a.logic_value() == b.logic_value();
    case Type::Nil:
      return true;
    default:
      return false;
  }
}

}  // namespace dv
