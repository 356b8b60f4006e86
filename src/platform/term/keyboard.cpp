// The process-wide keyboard queue, key bindings and the current clock.
#include "platform/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <map>

namespace dv {

double SteadyClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

SteadyClock& steady() {
  static SteadyClock c;
  return c;
}
Clock* g_clock = nullptr;

// Nothing will ever be typed: any read that needs a typed key ends the run.
class NoKeys : public KeySource {
 public:
  int next(double) override { throw EndOfInput{}; }
};

struct Keyboard {
  std::deque<int> queue;
  int last = 0;
  KeySource* source = nullptr;
  std::map<int, KeyAction> bindings;
  std::map<int, int> suspended;  // key -> depth of its running actions

  KeySource& src() {
    static NoKeys none;
    return source ? *source : none;
  }

  int take() {
    int k = queue.front();
    queue.pop_front();
    last = k;
    return k;
  }

  // A read: from the queue, else from the source.
  int read(double seconds) {
    if (queue.empty()) {
      int k = src().next(seconds);
      if (k != 0) queue.push_front(k);
    }
    if (queue.empty()) return 0;
    return take();
  }
};

Keyboard& kb() {
  static Keyboard k;
  return k;
}

}  // namespace

Clock& clock() { return g_clock ? *g_clock : steady(); }

Clock* set_clock(Clock* c) {
  Clock* prev = g_clock ? g_clock : &steady();
  g_clock = c;
  return prev;
}

KeySource* set_key_source(KeySource* s) {
  KeySource* prev = kb().source;
  kb().source = s;
  return prev;
}

void push_typed_key(int code) {
  if (code != 0) kb().queue.push_back(code);
}

int wait_key() { return kb().read(-1); }

int wait_key(double seconds) { return kb().read(seconds > 0 ? seconds : 0); }

int poll_key() { return kb().read(0); }

int peek_key() {
  Keyboard& k = kb();
  if (k.queue.empty()) k.src().collect();
  return k.queue.empty() ? 0 : k.queue.front();
}

bool take_typed_key(int code) {
  Keyboard& k = kb();
  k.src().collect();
  auto it = std::find(k.queue.begin(), k.queue.end(), code);
  if (it == k.queue.end()) return false;
  k.queue.erase(it);
  k.last = code;
  return true;
}

int last_key() { return kb().last; }

ComponentKey wait_component_key() {
  Keyboard& k = kb();
  ComponentKey r;
  r.key = k.read(-1);
  auto it = k.bindings.find(r.key);
  if (it == k.bindings.end() || k.suspended[r.key] > 0) return r;
  KeyAction action = it->second;  // a copy: the action may rebind its own key
  r.bound = true;
  struct Suspend {
    int key;
    ~Suspend() {
      if (--kb().suspended[key] == 0) kb().suspended.erase(key);
    }
  } guard{r.key};
  ++k.suspended[r.key];
  action();
  return r;
}

// Put-back keys go in front of the keys already waiting, in their own order; the waiting keys
// (what the user typed ahead included) follow them unchanged.
void put_keys(std::string_view bytes) {
  Keyboard& k = kb();
  k.src().collect();
  auto at = k.queue.begin();
  for (char ch : bytes)
    if (ch != 0) at = std::next(k.queue.insert(at, std::uint8_t(ch)));
}

void put_keys(std::initializer_list<int> codes) {
  std::string bytes;
  for (int c : codes) bytes += char(((c % 256) + 256) % 256);
  put_keys(bytes);
}

void clear_keys() {
  Keyboard& k = kb();
  k.src().collect();
  k.queue.clear();
}

KeyAction bind_key(int code, KeyAction action) {
  auto& b = kb().bindings;
  KeyAction prev;
  if (auto it = b.find(code); it != b.end()) prev = std::move(it->second), b.erase(it);
  if (action) b[code] = std::move(action);
  return prev;
}

void unbind_key(int code) { kb().bindings.erase(code); }

KeyAction key_binding(int code) {
  auto& b = kb().bindings;
  auto it = b.find(code);
  return it == b.end() ? KeyAction{} : it->second;
}

void reset_keyboard() {
  Keyboard& k = kb();
  k.queue.clear();
  k.bindings.clear();
  k.suspended.clear();
  k.last = 0;
}

}  // namespace dv
