// The help window and the help file reader (the file's layout is described in kythelp.h).
#include "shell/kythelp.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/components.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

constexpr const char* kHelpName = "kyt.hlp";

// The help window: rows 8..22, columns 10..69; the text inside over rows 9..21, columns 11..68.
constexpr Rect kWindow{8, 10, 22, 69};
constexpr Rect kText{9, 11, 21, 68};

}  // namespace

std::string HELPTEXT(std::string_view file, int topic) {
  if (topic < 1 || topic > 128) return {};
  const auto found = find_existing(file);
  if (!found) return {};
  std::ifstream in(*found, std::ios::binary);
  if (!in) return {};
  std::string index(512, ' ');
  in.read(index.data(), std::streamsize(index.size()));
  in.clear();
  auto byte = [&](size_t i) { return unsigned(static_cast<unsigned char>(index[i])); };
  const size_t e = 4 * size_t(topic - 1);
  const unsigned offset = byte(e) + 256 * byte(e + 1);
  const unsigned length = byte(e + 2) + 256 * byte(e + 3);
  std::string text(length, ' ');
  in.seekg(std::streamoff(offset));
  if (in) {
    in.read(text.data(), std::streamsize(length));
    // Bytes past the end of the file stay blanks; read() wrote only what it got.
  }
  return text;
}

std::string GETHELPFILE() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry.empty()) continue;
    std::string candidate(entry);
    if (candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += kHelpName;
    if (auto found = find_existing(candidate)) return *found;
  }
  return {};
}

std::string find_help_file() {
  if (auto found = find_existing(kHelpName)) return *found;
  return GETHELPFILE();
}

void SYSHELP() {
  const ProgramVars& v = pv();
  Terminal& t = term();
  const std::string saved_color = t.color();
  const Value* code_v = v.help_code.find();
  const int code = code_v && code_v->is_num() ? int(code_v->num()) : 0;
  const std::string helpfile = v.helpfile.get();

  if (code < 1 || code > kHelpTopics) {
    // No topic to show (the screen set none): nothing at all.
  } else if (helpfile.empty()) {
    ERROR_MSG("Can't find KYT.HLP");
  } else {
    const int cur_row = t.cursor_row(), cur_col = t.cursor_col();
    const ScreenImage under = t.save(kWindow.top, kWindow.left, kWindow.bottom, kWindow.right);

    t.set_color(color(8));
    t.clear(kWindow.top, kWindow.left, kWindow.bottom, kWindow.right);
    t.box(kWindow.top, kWindow.left, kWindow.bottom, kWindow.right, v.frame.get());
    const std::string title = text_of(v.help_title.at(size_t(code)));
    t.write(kWindow.top, (76 - int(title.size())) / 2, "  " + title + "  ", color(10));

    MemoEdit m;
    m.window = kText;
    m.text = HELPTEXT(helpfile, code);
    m.editable = false;
    t.set_cursor_shape(CursorShape::Hidden);
    t.set_color(color(8));
    memo_edit(m);

    t.restore(under);
    t.set_cursor(cur_row, cur_col);
    t.set_cursor_shape(v.curs_on.get() ? CursorShape::Normal : CursorShape::Hidden);
  }
  t.set_color(saved_color);
  v.local_func.set(0);
}

}  // namespace dv
