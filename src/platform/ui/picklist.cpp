// The pick list: a window over a list of texts with a moving bar, per-item availability and an
// optional key routine of the program.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ui/availability.h"
#include "platform/ui/format.h"

namespace dv {

namespace {

// One run of a pick list. All its state lives here, so that a key routine or a key binding may
// open another list while this one waits.
class PickRun {
 public:
  explicit PickRun(const PickList& p) : p_(p), t_(term()) {
    while (n_ < int(p.items.size()) && p.items[std::size_t(n_)].is_text() && !p.items[std::size_t(n_)].str().empty()) ++n_;
    rows_ = std::max(0, p.window.rows());
    width_ = std::max(0, p.window.cols());
    avail_.assign(std::size_t(n_), 1);
    cache_.resize(std::size_t(n_));
  }

  int run();

 private:
  bool available(int item) const { return item >= 1 && item <= n_ && avail_[std::size_t(item - 1)]; }
  int max_top() const { return std::max(1, n_ - rows_ + 1); }
  int next_avail(int from) const {  // first available item >= from, or 0
    for (int i = std::max(from, 1); i <= n_; ++i)
      if (available(i)) return i;
    return 0;
  }
  int prev_avail(int from) const {  // last available item <= from, or 0
    for (int i = std::min(from, n_); i >= 1; --i)
      if (available(i)) return i;
    return 0;
  }
  bool any_available() const { return next_avail(1) != 0; }
  // Re-evaluates availability; true when it changed.
  bool update_availability();
  // Puts the bar on item, scrolling the window as little as needed.
  void go(int item);
  void draw() const;
  void place_cursor() const { t_.set_cursor(p_.window.top + (cur_ - top_), p_.window.left); }
  int call(int mode) { return p_.routine(mode, cur_, cur_ - top_); }
  // Acts on a reply; returns true when the list ends (result_ set).
  bool reply(int r, int mode);
  bool seek(int ch);
  // After a move the list made itself: draw, then the idle call. True when the list ends.
  bool moved();

  const PickList& p_;
  Terminal& t_;
  int n_ = 0, rows_ = 0, width_ = 0;
  std::vector<char> avail_;
  std::vector<std::optional<Expr>> cache_;
  int cur_ = 1, top_ = 1;
  bool bar_ = true;
  int result_ = 0;
};

bool PickRun::update_availability() {
  bool changed = false;
  std::size_t given = p_.available.size();
  for (int i = 0; i < n_; ++i) {
    char a = std::size_t(i) < given ? char(item_available(p_.available[std::size_t(i)], cache_[std::size_t(i)])) : 1;
    if (a != avail_[std::size_t(i)]) changed = true;
    avail_[std::size_t(i)] = a;
  }
  return changed;
}

void PickRun::go(int item) {
  cur_ = item;
  if (cur_ < top_) top_ = cur_;
  if (cur_ > top_ + rows_ - 1) top_ = cur_ - rows_ + 1;
  top_ = std::clamp(top_, 1, max_top());
}

void PickRun::draw() const {
  const ColorSpec& c = t_.color_spec();
  ScreenBatch batch(t_);
  for (int i = 0; i < rows_; ++i) {
    int item = top_ + i;
    std::string text;
    Attr a = c.standard();
    if (item <= n_) {
      text = p_.items[std::size_t(item - 1)].str();
      if (bar_ && item == cur_)
        a = c.enhanced();
      else if (!available(item))
        a = c.unselected();
    }
    text.resize(std::size_t(width_), ' ');
    t_.write(p_.window.top + i, p_.window.left, text, a);
  }
  place_cursor();
}

bool PickRun::seek(int ch) {
  if (ch < 32 || ch > 255) return false;
  for (int k = 1; k <= n_; ++k) {
    int item = (cur_ - 1 + k) % n_ + 1;  // after the current one, continuing from the first
    const std::string& s = p_.items[std::size_t(item - 1)].str();
    if (available(item) && upper_letter(static_cast<unsigned char>(s[0])) == upper_letter(ch)) {
      go(item);
      return true;
    }
  }
  return false;
}

bool PickRun::reply(int r, int mode) {
  switch (r) {
    case pick::kClose:
      result_ = 0;
      return true;
    case pick::kChoose:
      result_ = available(cur_) ? cur_ : 0;
      return true;
    case pick::kSeek:
      if (mode == pick::kKey && seek(last_key())) return moved();
      return false;
    default:
      return false;
  }
}

bool PickRun::moved() {
  draw();
  if (!p_.routine) return false;
  return reply(call(pick::kIdle), pick::kIdle);
}

int PickRun::run() {
  if (rows_ < 1 || width_ < 1) return 0;
  update_availability();
  cur_ = std::clamp(p_.start_item, 1, std::max(n_, 1));
  top_ = std::clamp(cur_ - std::clamp(p_.start_row, 0, rows_ - 1), 1, max_top());
  if (!any_available()) {
    bar_ = false;
    draw();
    if (p_.routine) call(pick::kNoItem);
    return 0;
  }
  if (!available(cur_)) go(next_avail(cur_) ? next_avail(cur_) : prev_avail(cur_));
  if (moved()) return result_;

  for (;;) {
    place_cursor();
    ComponentKey k = wait_component_key();
    if (k.bound) {  // an action ran (it gives back what it covered): look at the items again
      if (update_availability()) {
        if (!any_available()) return 0;
        if (!available(cur_)) go(next_avail(cur_) ? next_avail(cur_) : prev_avail(cur_));
        draw();
      }
      continue;
    }
    int target = 0;  // the item a moving key goes to; 0: the key does not move
    int edge = 0;    // the mode for a move beyond the first or last item
    switch (k.key) {
      case key::Up:
        target = prev_avail(cur_ - 1);
        if (!target) edge = pick::kAboveFirst;
        break;
      case key::Down:
        target = next_avail(cur_ + 1);
        if (!target) edge = pick::kBelowLast;
        break;
      case key::PgUp:
        if (!prev_avail(cur_ - 1)) {
          edge = pick::kAboveFirst;
        } else {
          int want = std::max(cur_ - rows_, 1);
          target = prev_avail(want);
          if (!target) target = next_avail(want);
          top_ = std::max(1, top_ - rows_);
        }
        break;
      case key::PgDn:
        if (!next_avail(cur_ + 1)) {
          edge = pick::kBelowLast;
        } else {
          int want = std::min(cur_ + rows_, n_);
          target = next_avail(want);
          if (!target) target = prev_avail(want);
          top_ = std::min(max_top(), top_ + rows_);
        }
        break;
      case key::CtrlPgUp:
        target = next_avail(1);
        break;
      case key::CtrlPgDn:
        target = prev_avail(n_);
        top_ = max_top();
        break;
      case key::CtrlHome:
        target = next_avail(top_);
        if (!target || target > top_ + rows_ - 1) target = cur_;
        break;
      case key::CtrlEnd:
      case key::CtrlW:  // Ctrl+End's code in the key tables
        target = prev_avail(top_ + rows_ - 1);
        if (target < top_) target = cur_;
        break;
      default: {
        if (!p_.routine) {
          if (k.key == key::Enter) return cur_;
          if (k.key == key::Esc) return 0;
          continue;
        }
        if (reply(call(pick::kKey), pick::kKey)) return result_;
        if (update_availability()) {
          if (!any_available()) return 0;
          if (!available(cur_)) go(next_avail(cur_) ? next_avail(cur_) : prev_avail(cur_));
          draw();
        }
        continue;
      }
    }
    if (edge) {
      if (p_.routine && reply(call(edge), edge)) return result_;
      continue;
    }
    update_availability();
    if (!any_available()) return 0;
    if (!available(target)) target = next_avail(target) ? next_avail(target) : prev_avail(target);
    go(target);
    if (moved()) return result_;
  }
}

}  // namespace

int pick_list(const PickList& p) { return PickRun(p).run(); }

}  // namespace dv
