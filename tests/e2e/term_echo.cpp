// A small program for the end-to-end test of the tty backend: it draws a frame with code-page-437
// box characters, arrows and triangles, then shows the code of every key it reads until "q".
// Usage: term_echo MARKER_FILE. The shutdown handler writes "shutdown" into MARKER_FILE, so the
// test can see that hang-up and termination ran it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/keyboard.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::string marker = argc > 1 ? argv[1] : "";
  std::string error;
  if (!dv::open_tty_terminal(43, 150, &error)) {
    std::fprintf(stderr, "term_echo: %s\n", error.c_str());
    return 2;
  }
  dv::set_shutdown_handler([marker] {
    if (FILE* f = marker.empty() ? nullptr : std::fopen(marker.c_str(), "w")) {
      std::fputs("shutdown\n", f);
      std::fclose(f);
    }
  });
  dv::Terminal& t = dv::term();
  t.set_color("W+/B,N/W");
  t.clear_screen();
  t.box(0, 0, 6, 149, "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3");
  t.write(1, 2, "glyphs: \x18\x19\x10\x11\x1E\x1F \xDB\xB0 caf\x82");
  t.write(2, 2, "READY " + std::to_string(t.rows()) + "x" + std::to_string(t.cols()) + " pid=" +
                    std::to_string(getpid()) + " ");
  std::string codes;
  int count = 0;
  for (;;) {
    int k = dv::wait_key();
    if (k == 'q') break;
    codes += std::to_string(k) + " ";
    ++count;
    dv::ScreenBatch batch(t);
    t.clear(3, 1, 5, 148);
    t.write(3, 2, "count=" + std::to_string(count));
    t.write(4, 2, codes.substr(0, 140));
    t.write(5, 2, codes.size() > 140 ? codes.substr(140, 140) : "");
  }
  dv::close_tty_terminal();
  std::printf("term_echo done\n");
  return 0;
}
