// Decoding terminal key sequences into key codes (see key_decoder.h for the forms accepted).
#include "platform/term/key_decoder.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/term/charset.h"
#include "platform/terminal.h"

namespace dv {
namespace {

enum Mod { kShift = 1, kAlt = 2, kCtrl = 4 };

// Function key n (1..10) with modifiers.
int fkey(int n, int mods) {
  if (n < 1 || n > 10) return 0;
  if (mods & kCtrl) return key::CtrlF1 - (n - 1);
  if (mods & kAlt) return key::AltF1 - (n - 1);
  if (mods & kShift) return key::ShiftF1 - (n - 1);
  return n == 1 ? key::F1 : -(n - 1);
}

// A key named by a final letter (CSI or SS3 form), with modifiers.
int letter_key(char final, int mods) {
  bool ctrl = mods & kCtrl;
  switch (final) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return ctrl ? key::CtrlRight : key::Right;
    case 'D': return ctrl ? key::CtrlLeft : key::Left;
    case 'H': return ctrl ? key::CtrlHome : key::Home;
    case 'F': return ctrl ? key::CtrlEnd : key::End;
    case 'P': return fkey(1, mods);
    case 'Q': return fkey(2, mods);
    case 'R': return fkey(3, mods);
    case 'S': return fkey(4, mods);
    default: return 0;
  }
}

// A key of the "ESC [ n ~" form, with modifiers.
int tilde_key(int n, int mods) {
  bool ctrl = mods & kCtrl;
  switch (n) {
    case 1: case 7: return ctrl ? key::CtrlHome : key::Home;
    case 4: case 8: return ctrl ? key::CtrlEnd : key::End;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 5: return ctrl ? key::CtrlPgUp : key::PgUp;
    case 6: return ctrl ? key::CtrlPgDn : key::PgDn;
    case 11: case 12: case 13: case 14: case 15: return fkey(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return fkey(n - 11, mods);
    default: return 0;
  }
}

int mods_of(int param) { return param >= 2 ? param - 1 : 0; }

}  // namespace

KeyDecoder::Decoded KeyDecoder::decode(std::string_view b) const {
  auto byte = [&](std::size_t i) { return std::uint8_t(b[i]); };
  std::uint8_t c = byte(0);
  Decoded d;

  if (c == 0x1B) {
    if (b.size() < 2) return d;
    std::uint8_t c1 = byte(1);
    if (c1 == '[') {
      if (b.size() < 3) return d;
      if (byte(2) == '[') {  // Linux console F1..F5
        if (b.size() < 4) return d;
        std::uint8_t f = byte(3);
        if (f >= 'A' && f <= 'E') d.key = fkey(f - 'A' + 1, 0);
        d.len = 4;
        return d;
      }
      // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, one final byte 0x40-0x7E.
      std::size_t i = 2;
      while (i < b.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
      std::size_t pend = i;
      while (i < b.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
      if (i >= b.size()) return d;
      std::uint8_t final = byte(i);
      d.len = i + 1;
      if (final < 0x40 || final > 0x7E) {  // not a sequence after all: drop the ESC
        d.len = 1;
        return d;
      }
      if (pend < i) return d;  // intermediates: nothing of ours
      std::vector<int> params;
      int v = -1;
      for (std::size_t k = 2; k < pend; ++k) {
        char ch = b[k];
        if (ch >= '0' && ch <= '9') {
          v = (v < 0 ? 0 : v) * 10 + (ch - '0');
          if (v > 100000) v = 100000;
        } else if (ch == ';') {
          params.push_back(v);
          v = -1;
        } else {
          return d;  // private markers (<, =, >, ?) and sub-parameters: mouse and the like
        }
      }
      params.push_back(v);
      int p1 = params.size() > 0 ? params[0] : -1;
      int mods = params.size() > 1 ? mods_of(params[1]) : 0;
      if (final == '~') d.key = tilde_key(p1, mods);
      else if (final == '^') d.key = tilde_key(p1, kCtrl);   // rxvt
      else if (final == '$') d.key = tilde_key(p1, kShift);  // rxvt
      else d.key = letter_key(char(final), mods);
      return d;
    }
    if (c1 == 'O') {  // SS3, optionally with a modifier digit: ESC O 5 Q
      std::size_t i = 2;
      int mods = 0;
      while (i < b.size() && byte(i) >= '0' && byte(i) <= '9') mods = mods_of(byte(i++) - '0');
      if (i >= b.size()) return d;
      std::uint8_t f = byte(i);
      if (f == 'M') d.key = key::Enter;                     // keypad Enter
      else if (f == 'c') d.key = key::CtrlRight;            // rxvt
      else if (f == 'd') d.key = key::CtrlLeft;             // rxvt
      else if (f >= 'p' && f <= 'y') d.key = '0' + (f - 'p');  // keypad digits
      else if (f == 'j') d.key = '*';
      else if (f == 'k') d.key = '+';
      else if (f == 'm') d.key = '-';
      else if (f == 'n') d.key = '.';
      else if (f == 'o') d.key = '/';
      else d.key = letter_key(char(f), mods);
      d.len = i + 1;
      return d;
    }
    if (c1 == 0x1B) {  // Esc typed twice: the first is Esc, the second is decoded on its own
      d.key = key::Esc;
      d.len = 1;
      return d;
    }
    // ESC and another key at once: Alt and that key. None of them has a code; the key is taken
    // whole (a character of several bytes included) and dropped.
    Decoded alt = c1 < 0x80 ? Decoded{1, 0, false} : decode_char(b.substr(1));
    if (alt.len == 0) return d;
    d.len = 1 + alt.len;
    return d;
  }

  if (c == 0x7F) {
    d.key = key::Backspace;
    d.len = 1;
    return d;
  }
  if (c < 0x80) {
    d.key = c;  // 0 stays 0: dropped
    d.len = 1;
    return d;
  }
  return decode_char(b);
}

// One character that is not ASCII, in UTF-8 or in the terminal's own set.
KeyDecoder::Decoded KeyDecoder::decode_char(std::string_view b) const {
  Decoded d;
  char32_t u = 0;
  if (charset_ && !charset_->is_utf8()) {
    d.len = charset_->read(b, &u);
    if (d.len == 0) return d;
    if (u == Charset::kInvalid) {
      d.refused = true;
      return d;
    }
  } else {
    std::uint8_t c = std::uint8_t(b[0]);
    std::size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 0;
    if (len == 0) {  // a stray continuation byte or a byte that never starts a character
      d.len = 1;
      d.refused = true;
      return d;
    }
    u = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    for (std::size_t k = 1; k < len; ++k) {
      if (k >= b.size()) return d;
      std::uint8_t cb = std::uint8_t(b[k]);
      if ((cb & 0xC0) != 0x80) {  // malformed: drop what came so far
        d.len = k;
        d.refused = true;
        return d;
      }
      u = (u << 6) | (cb & 0x3F);
    }
    d.len = len;
  }
  if (auto cp = unicode_to_cp437(u)) d.key = *cp;
  else d.refused = true;
  return d;
}

std::optional<int> KeyDecoder::next(bool timed_out) {
  while (!buf_.empty()) {
    Decoded d = decode(buf_);
    if (d.len == 0) {
      if (!timed_out) return std::nullopt;
      // Nothing more came: a lone ESC is the Esc key; ESC with only "[" or "O" after it is Alt
      // and that key (dropped); any other cut sequence is dropped (an ESC that began it comes out
      // as Esc, the rest is decoded again).
      if (std::uint8_t(buf_[0]) == 0x1B) {
        if (buf_.size() == 2 && (buf_[1] == '[' || buf_[1] == 'O')) {
          buf_.clear();
          continue;
        }
        buf_.erase(0, 1);
        return key::Esc;
      }
      buf_.erase(0, 1);
      ++refused_;  // a character cut off
      continue;
    }
    buf_.erase(0, d.len);
    if (d.refused) ++refused_;
    if (d.key != 0) return d.key;
  }
  return std::nullopt;
}

}  // namespace dv
