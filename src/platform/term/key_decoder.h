// Turns the bytes a terminal sends for key presses into the program's key codes.
//
// Input is what xterm-like terminals, tmux, screen and the Linux console send in their normal
// (not application) cursor mode, and also the application-mode forms:
//   CSI [params] final      ESC [ 1 ; 5 D  (Ctrl+Left), ESC [ 6 ; 5 ~ (Ctrl+PgDn), ESC [ 1 5 ~ (F5)
//   SS3 final               ESC O P (F1), ESC O A (Up), ESC O 5 Q (Ctrl+F2, older xterm)
//   ESC [ [ A..E            F1..F5 on the Linux console
//   ESC and a key           that key with Alt held (terminals send Alt+key so); no Alt+key but
//                           the Alt+function keys has a code, so the rest are dropped. ESC ESC
//                           is Esc typed twice.
//   a character             in UTF-8, or in the terminal's own character set when one is given,
//                           turned to its code-page-437 byte
//   single bytes            themselves (control keys 1-31 included); 0x7F is Backspace (8)
// The modifier parameter m of a CSI sequence is 1 + (1 shift, 2 alt, 4 ctrl). Sequences the
// program has no code for (F11, focus reports, mouse, paste marks ...) are dropped. A character
// that code page 437 does not hold (or bytes that are no character) is dropped and counted as
// refused, so that the terminal can beep.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

class Charset;

class KeyDecoder {
 public:
  // Appends bytes read from the terminal.
  void feed(std::string_view bytes) { buf_.append(bytes); }

  // The character set of the bytes that are not ASCII; nullptr (the default) is UTF-8. The set
  // must outlive the decoder.
  void set_charset(const Charset* cs) { charset_ = cs; }

  // The next key of the bytes fed so far, or nullopt when none is complete. When the bytes end
  // inside what may still become a longer sequence (an ESC alone, a cut CSI or UTF-8 character),
  // nothing is taken unless `timed_out` says that no further byte came within the short wait:
  // then a lone ESC is the Esc key and a cut sequence is dropped.
  std::optional<int> next(bool timed_out);

  // Bytes held that are not yet a whole key.
  bool pending() const { return !buf_.empty(); }
  void clear() { buf_.clear(); }

  // The number of typed characters refused since the last call, and back to 0.
  int take_refused() {
    int n = refused_;
    refused_ = 0;
    return n;
  }

 private:
  struct Decoded {
    std::size_t len = 0;   // bytes taken; 0: the bytes end inside what may become a key
    int key = 0;           // 0: nothing for the program
    bool refused = false;  // a character that code page 437 does not hold
  };
  // Decodes at the start of b.
  Decoded decode(std::string_view b) const;
  Decoded decode_char(std::string_view b) const;

  std::string buf_;
  const Charset* charset_ = nullptr;
  int refused_ = 0;
};

}  // namespace dv
