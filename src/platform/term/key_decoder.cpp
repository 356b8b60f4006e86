// Decoding terminal key sequences into key codes (see key_decoder.h for the forms accepted).
#include "platform/term/key_decoder.h"

#include <cstdint>
#include <vector>

#include "platform/keyboard.h"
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

std::size_t KeyDecoder::decode(int* key) const {
  const std::string& b = buf_;
  auto byte = [&](std::size_t i) { return std::uint8_t(b[i]); };
  std::uint8_t c = byte(0);
  *key = 0;

  if (c == 0x1B) {
    if (b.size() < 2) return 0;
    std::uint8_t c1 = byte(1);
    if (c1 == '[') {
      if (b.size() < 3) return 0;
      if (byte(2) == '[') {  // Linux console F1..F5
        if (b.size() < 4) return 0;
        std::uint8_t f = byte(3);
        if (f >= 'A' && f <= 'E') *key = fkey(f - 'A' + 1, 0);
        return 4;
      }
      // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, one final byte 0x40-0x7E.
      std::size_t i = 2;
      while (i < b.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
      std::size_t pend = i;
      while (i < b.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
      if (i >= b.size()) return 0;
      std::uint8_t final = byte(i);
      std::size_t len = i + 1;
      if (final < 0x40 || final > 0x7E) return 1;  // not a sequence after all: drop the ESC
      if (pend < i) return len;                    // intermediates: nothing of ours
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
          return len;  // private markers (<, =, >, ?) and sub-parameters: mouse and the like
        }
      }
      params.push_back(v);
      int p1 = params.size() > 0 ? params[0] : -1;
      int mods = params.size() > 1 ? mods_of(params[1]) : 0;
      if (final == '~') *key = tilde_key(p1, mods);
      else if (final == '^') *key = tilde_key(p1, kCtrl);   // rxvt
      else if (final == '$') *key = tilde_key(p1, kShift);  // rxvt
      else *key = letter_key(char(final), mods);
      return len;
    }
    if (c1 == 'O') {  // SS3, optionally with a modifier digit: ESC O 5 Q
      std::size_t i = 2;
      int mods = 0;
      while (i < b.size() && byte(i) >= '0' && byte(i) <= '9') mods = mods_of(byte(i++) - '0');
      if (i >= b.size()) return 0;
      std::uint8_t f = byte(i);
      if (f == 'M') *key = key::Enter;                     // keypad Enter
      else if (f == 'c') *key = key::CtrlRight;            // rxvt
      else if (f == 'd') *key = key::CtrlLeft;             // rxvt
      else if (f >= 'p' && f <= 'y') *key = '0' + (f - 'p');  // keypad digits
      else if (f == 'j') *key = '*';
      else if (f == 'k') *key = '+';
      else if (f == 'm') *key = '-';
      else if (f == 'n') *key = '.';
      else if (f == 'o') *key = '/';
      else *key = letter_key(char(f), mods);
      return i + 1;
    }
    // ESC followed by anything else: the Esc key; the rest is decoded on its own.
    *key = key::Esc;
    return 1;
  }

  if (c == 0x7F) {
    *key = key::Backspace;
    return 1;
  }
  if (c < 0x80) {
    *key = c;  // 0 stays 0: dropped
    return 1;
  }

  // UTF-8
  std::size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0) return 1;  // a stray continuation byte
  char32_t u = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
  for (std::size_t k = 1; k < len; ++k) {
    if (k >= b.size()) return 0;
    std::uint8_t cb = byte(k);
    if ((cb & 0xC0) != 0x80) return k;  // malformed: drop what came so far
    u = (u << 6) | (cb & 0x3F);
  }
  if (auto cp = unicode_to_cp437(u)) *key = *cp;
  return len;
}

std::optional<int> KeyDecoder::next(bool timed_out) {
  while (!buf_.empty()) {
    int key = 0;
    std::size_t n = decode(&key);
    if (n == 0) {
      if (!timed_out) return std::nullopt;
      // Nothing more came: a lone ESC is the Esc key; any other cut sequence is dropped
      // (an ESC that began it comes out as Esc, the rest is decoded again).
      if (std::uint8_t(buf_[0]) == 0x1B) {
        buf_.erase(0, 1);
        return key::Esc;
      }
      buf_.erase(0, 1);
      continue;
    }
    buf_.erase(0, n);
    if (key != 0) return key;
  }
  return std::nullopt;
}

}  // namespace dv
