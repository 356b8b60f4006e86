// The keyboard queue: the one process-wide queue of key codes the program reads, with timed waits,
// poll, peek, the last key read, put-back, key bindings for the components' waits, and the clock.
//
// Keys are ints. Bytes 1-255 are the key of that byte (letters in code page 437, control keys
// 1-31); the named keys below have the codes the program tests for. 0 means "no key".
//
// Where typed keys come from is a KeySource: the tty backend decodes the user's terminal input;
// tests install a scripted source; without any source nothing will ever be typed, and a read
// that needs a typed key throws EndOfInput.
//
// Time comes from the current Clock: a steady real clock, or a virtual one in tests that moves
// only when told (see VirtualClock and the key sources).
#pragma once

#include <functional>
#include <string_view>
#include <initializer_list>

namespace dv {

// ---------------------------------------------------------------------------------------------
// Key codes

namespace key {
inline constexpr int F1 = 28;
inline constexpr int F2 = -1;
inline constexpr int F3 = -2;
inline constexpr int F4 = -3;
inline constexpr int F5 = -4;
inline constexpr int F6 = -5;
inline constexpr int F7 = -6;
inline constexpr int F8 = -7;
inline constexpr int F9 = -8;
inline constexpr int F10 = -9;
// Shift+F1..F10 are -10..-19, Ctrl+F1..F10 -20..-29, Alt+F1..F10 -30..-39.
inline constexpr int ShiftF1 = -10;
inline constexpr int CtrlF1 = -20;
inline constexpr int CtrlF2 = -21;
inline constexpr int AltF1 = -30;
inline constexpr int Enter = 13;
inline constexpr int CtrlEnter = 10;
inline constexpr int Esc = 27;
inline constexpr int Up = 5;
inline constexpr int Down = 24;
inline constexpr int Left = 19;
inline constexpr int Right = 4;
inline constexpr int Home = 1;
inline constexpr int End = 6;
inline constexpr int PgUp = 18;
inline constexpr int PgDn = 3;
inline constexpr int CtrlPgUp = 31;
inline constexpr int CtrlPgDn = 30;
inline constexpr int Ins = 22;
inline constexpr int Del = 7;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int CtrlLeft = 26;
inline constexpr int CtrlRight = 2;
inline constexpr int CtrlHome = 29;
inline constexpr int CtrlW = 23;
// Ctrl+End has code 23 in the program's key tables, the same as Ctrl+W. The terminal tells the
// two apart, and a typed Ctrl+End comes as a code of its own (256 + 23: put back as one byte it is
// 23 again), so that the memo editor can go to the end of the text on it and save on Ctrl+W.
// Code that acts on Ctrl+End takes both codes.
inline constexpr int CtrlEnd = 279;
inline constexpr int CtrlY = 25;
}  // namespace key

// ---------------------------------------------------------------------------------------------
// The clock

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start; never goes back (midnight and clock changes do not matter).
  virtual double now() const = 0;
};

// Real elapsed time (std::chrono::steady_clock).
class SteadyClock : public Clock {
 public:
  double now() const override;
};

// Time that moves only by advance(). Starts at 0.
class VirtualClock : public Clock {
 public:
  double now() const override { return now_; }
  // REQUIRES: seconds >= 0.
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

// The current clock: a SteadyClock until set_clock installs another.
Clock& clock();
// Makes c the current clock (the caller keeps it alive while it is current); nullptr goes back to
// the steady one. Returns the previous one.
Clock* set_clock(Clock* c);
// Seconds on the current clock.
inline double clock_seconds() { return clock().now(); }

// ---------------------------------------------------------------------------------------------
// Where typed keys come from

// Thrown by a keyboard read when no key can ever come: the test's key script is used up, or no
// key source is installed. It is not derived from std::exception, so catch (const std::exception&)
// lets it pass; program code must not swallow it with catch (...) without rethrowing.
struct EndOfInput {};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Appends the keys the user has already typed to the queue, without waiting (called before a
  // peek, a clear and a put-back, so that type-ahead is seen before a peek, dropped by a clear and
  // kept behind put-back keys).
  // A scripted source types nothing here.
  virtual void collect() {}
  // Called by a read that found the queue empty. seconds < 0: wait without limit; 0: a poll;
  // > 0: wait at most that long. Returns the key typed, or 0 when none came in time. May append
  // further keys with push_typed_key. May throw EndOfInput.
  virtual int next(double seconds) = 0;
};

// Makes s the key source (the caller keeps it alive while it is current); nullptr: none. Returns
// the previous one.
KeySource* set_key_source(KeySource* s);
// For key sources: appends a typed key to the queue (0 is ignored).
void push_typed_key(int code);

// ---------------------------------------------------------------------------------------------
// Raw reads (bindings never run here). Each may throw EndOfInput (see KeySource).

// Waits without limit for the next key and returns it.
int wait_key();
// Waits at most `seconds` (0.1, 0.5, 1 ...) and returns the key, or 0 when none came. seconds <= 0
// is a poll.
int wait_key(double seconds);
// Takes the next key without waiting; 0 when the queue is empty and nothing was typed.
int poll_key();
// The next key without taking it; 0 when none. Never waits and never types a scripted key.
int peek_key();
// For long runs that may be stopped by a key: whether a key of that code was typed ahead. What
// the user has typed is collected without waiting (a scripted source types nothing here, as for
// peek_key); the first waiting key of that code is taken (the others stay in their order) and
// true returned.
bool take_typed_key(int code);
// The key most recently taken by any read, component waits included (0 before the first). A poll
// or timed wait that got nothing leaves it unchanged.
int last_key();

// ---------------------------------------------------------------------------------------------
// Component waits

// What a component wait brought.
struct ComponentKey {
  int key = 0;         // the key read; also last_key() from now on
  bool bound = false;  // the key had a binding, whose action has run: the component does not act
                       // on the key itself, only looks again at its own state (an action may
                       // have ended it) and waits again
};

// Waits without limit for a key on behalf of an entry form, a pick list, a pull-down menu or the
// memo editor: these are the only waits in which key bindings run. While an action runs, its
// own key's binding is suspended (its own component waits do not run it again).
ComponentKey wait_component_key();

// ---------------------------------------------------------------------------------------------
// Put-back and clearing

// Queues the bytes, in order, in front of the keys already waiting; those (type-ahead included)
// stay in their order after them, so nothing typed is dropped. Each comes back as the key of that
// byte, 1-255 (219, 252, 255 ... 249 included). Zero bytes are skipped. A caller that wants
// typed keys gone calls clear_keys first.
void put_keys(std::string_view bytes);
// The same with key codes: each is queued as one byte, its code modulo 256 (F2 -1 comes back as
// 255, F8 -7 as 249; F1 28 as 28).
void put_keys(std::initializer_list<int> codes);
// Empties the queue, type-ahead included.
void clear_keys();

// ---------------------------------------------------------------------------------------------
// Bindings

using KeyAction = std::function<void()>;
// Binds a key code to an action run when that key arrives in a component wait. An empty action
// removes the binding. Returns the action bound before (empty when none).
KeyAction bind_key(int code, KeyAction action);
void unbind_key(int code);
// The action bound to code, empty when none.
KeyAction key_binding(int code);

// Empties the queue, removes every binding and sets last_key to 0 (a fresh run; tests).
void reset_keyboard();

}  // namespace dv
