// Turns the bytes a terminal sends for key presses into the program's key codes.
//
// Input is what xterm-like terminals, tmux, screen and the Linux console send in their normal
// (not application) cursor mode, and also the application-mode forms:
//   CSI [params] final      ESC [ 1 ; 5 D  (Ctrl+Left), ESC [ 6 ; 5 ~ (Ctrl+PgDn), ESC [ 1 5 ~ (F5)
//   SS3 final               ESC O P (F1), ESC O A (Up), ESC O 5 Q (Ctrl+F2, older xterm)
//   ESC [ [ A..E            F1..F5 on the Linux console
//   UTF-8                   one character, turned to its code-page-437 byte
//   single bytes            themselves (control keys 1-31 included); 0x7F is Backspace (8)
// The modifier parameter m of a CSI sequence is 1 + (1 shift, 2 alt, 4 ctrl). Sequences the
// program has no code for (F11, focus reports, mouse, paste marks ...) are dropped; so are
// characters outside code page 437.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv {

class KeyDecoder {
 public:
  // Appends bytes read from the terminal.
  void feed(std::string_view bytes) { buf_.append(bytes); }

  // The next key of the bytes fed so far, or nullopt when none is complete. When the bytes end
  // inside what may still become a longer sequence (an ESC alone, a cut CSI or UTF-8 character),
  // nothing is taken unless `timed_out` says that no further byte came within the short wait:
  // then a lone ESC is the Esc key and a cut sequence is dropped.
  std::optional<int> next(bool timed_out);

  // Bytes held that are not yet a whole key.
  bool pending() const { return !buf_.empty(); }
  void clear() { buf_.clear(); }

 private:
  // Tries to decode at the start of buf_. Returns the number of bytes it took (0: incomplete);
  // *key is set to the key, or to 0 when the bytes are dropped.
  std::size_t decode(int* key) const;

  std::string buf_;
};

}  // namespace dv
