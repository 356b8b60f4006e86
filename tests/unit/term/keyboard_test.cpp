// The keyboard queue: put-back, last key, peek, bindings in component waits only, and timed waits
// on the virtual clock.
#include <gtest/gtest.h>

#include <deque>

#include "platform/keyboard.h"
#include "support/scenario.h"

namespace dv {
namespace {

using test::Scenario;

// A key source with type-ahead: keys "already typed" that collect() hands over.
struct TypeAhead : KeySource {
  std::deque<int> typed;
  void collect() override {
    while (!typed.empty()) {
      push_typed_key(typed.front());
      typed.pop_front();
    }
  }
  int next(double) override {
    collect();
    return 0;
  }
};

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { reset_keyboard(); }
  void TearDown() override { reset_keyboard(); }
};

TEST_F(Keyboard, PutBackGoesInFrontAndBytesComeBackAsTheyWentIn) {
  put_keys("abc");
  put_keys("\xDB\xFC\xFF\xF9");  // in front of "abc", which stays in order behind them
  for (int k : {219, 252, 255, 249, int('a'), int('b'), int('c')}) EXPECT_EQ(poll_key(), k);
  EXPECT_THROW(poll_key(), EndOfInput);  // nothing left and no source: nothing will ever come

  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  put_keys(all);
  for (int b = 1; b < 256; ++b) ASSERT_EQ(poll_key(), b);
}

TEST_F(Keyboard, FunctionKeysPutBackComeBackModulo256) {
  put_keys({key::F2, key::F8, key::F1, key::Down, key::CtrlF2, 252});
  EXPECT_EQ(wait_key(), 255);
  EXPECT_EQ(wait_key(), 249);
  EXPECT_EQ(wait_key(), 28);
  EXPECT_EQ(wait_key(), 24);
  EXPECT_EQ(wait_key(), 235);
  EXPECT_EQ(wait_key(), 252);
}

// What the user typed ahead is kept behind a put-back key (a name typed or pasted fast loses no
// letter); only clearing drops it.
TEST_F(Keyboard, PutBackKeepsTypeAheadAndClearDropsIt) {
  TypeAhead src;
  KeySource* prev = set_key_source(&src);
  src.typed = {'U', 'S', 'T'};
  put_keys({'C'});
  for (int k : {int('C'), int('U'), int('S'), int('T'), 0}) EXPECT_EQ(poll_key(), k);

  put_keys("xy");  // queued keys too: "x" and "y" behind the next put-back
  src.typed = {'z'};
  put_keys({252, 13});
  for (int k : {252, 13, int('x'), int('y'), int('z'), 0}) EXPECT_EQ(poll_key(), k);

  src.typed = {'z'};
  EXPECT_EQ(peek_key(), 'z');  // peek sees what was typed
  clear_keys();
  EXPECT_EQ(peek_key(), 0);
  EXPECT_EQ(poll_key(), 0);
  set_key_source(prev);
}

TEST_F(Keyboard, LastKeyAndPeek) {
  EXPECT_EQ(last_key(), 0);
  put_keys("pq");
  EXPECT_EQ(peek_key(), 'p');
  EXPECT_EQ(last_key(), 0);  // peeking takes nothing
  EXPECT_EQ(poll_key(), 'p');
  EXPECT_EQ(last_key(), 'p');
  EXPECT_EQ(peek_key(), 'q');
  EXPECT_EQ(poll_key(), 'q');
  TypeAhead empty;
  KeySource* prev = set_key_source(&empty);
  EXPECT_EQ(wait_key(0.1), 0);
  EXPECT_EQ(last_key(), 'q');  // an empty read leaves it
  set_key_source(prev);
}

TEST_F(Keyboard, BindingsRunOnlyInComponentWaits) {
  Scenario sc(5, 20);
  int runs = 0;
  bind_key(key::CtrlF2, [&] { ++runs; });
  auto r = sc.run("Ctrl+F2 Ctrl+F2 Ctrl+F2 Ctrl+F2 a", [&] {
    EXPECT_EQ(wait_key(), key::CtrlF2);     // raw reads: the key itself, no action
    EXPECT_EQ(wait_key(0.1), key::CtrlF2);
    EXPECT_EQ(poll_key(), key::CtrlF2);
    EXPECT_EQ(runs, 0);
    ComponentKey k = wait_component_key();  // a component wait: the action runs
    EXPECT_TRUE(k.bound);
    EXPECT_EQ(k.key, key::CtrlF2);
    EXPECT_EQ(last_key(), key::CtrlF2);
    EXPECT_EQ(runs, 1);
    k = wait_component_key();
    EXPECT_FALSE(k.bound);
    EXPECT_EQ(k.key, 'a');
  });
  EXPECT_EQ(r.steps_left, 0u);
}

TEST_F(Keyboard, AnActionDoesNotRunAgainInsideItself) {
  Scenario sc(5, 20);
  std::vector<int> inner;
  bind_key(key::CtrlF2, [&] {
    ComponentKey k = wait_component_key();  // e.g. the action shows a pick list
    inner.push_back(k.key);
    EXPECT_FALSE(k.bound);
  });
  sc.run("Ctrl+F2 Ctrl+F2 Ctrl+F2 Enter", [&] {
    EXPECT_TRUE(wait_component_key().bound);
    EXPECT_TRUE(wait_component_key().bound);  // suspended only while it runs
  });
  EXPECT_EQ(inner, (std::vector<int>{key::CtrlF2, key::Enter}));
}

TEST_F(Keyboard, BindUnbindAndTheBindingBefore) {
  EXPECT_FALSE(key_binding(key::F1));
  int which = 0;
  EXPECT_FALSE(bind_key(key::F1, [&] { which = 1; }));
  KeyAction before = bind_key(key::F1, [&] { which = 2; });
  ASSERT_TRUE(before);
  before();
  EXPECT_EQ(which, 1);
  unbind_key(key::F1);
  EXPECT_FALSE(key_binding(key::F1));
  put_keys({key::F1});
  ComponentKey k = wait_component_key();
  EXPECT_FALSE(k.bound);
  EXPECT_EQ(k.key, key::F1);
}

TEST_F(Keyboard, TimedWaitsRunOnTheVirtualClock) {
  Scenario sc(5, 20);
  sc.run("idle 1 second a idle 6 b", [&] {
    EXPECT_EQ(wait_key(0.1), 0);
    EXPECT_DOUBLE_EQ(clock_seconds(), 0.1);
    EXPECT_EQ(wait_key(0.5), 0);
    EXPECT_DOUBLE_EQ(clock_seconds(), 0.6);
    EXPECT_EQ(wait_key(1), 'a');  // the idle ends 0.4 s into this wait and the key comes at once
    EXPECT_DOUBLE_EQ(clock_seconds(), 1.0);
    EXPECT_EQ(wait_key(), 'b');  // a wait without limit sits out the whole idle
    EXPECT_DOUBLE_EQ(clock_seconds(), 7.0);
    EXPECT_THROW(wait_key(0.1), EndOfInput);
  });
}

TEST_F(Keyboard, PollsCountTenMillisecondsDuringAnIdle) {
  Scenario sc(5, 20);
  int polls = 0;
  sc.run("idle 0.05 c", [&] {
    int k;
    while ((k = poll_key()) == 0) ++polls;
    EXPECT_EQ(k, 'c');
  });
  EXPECT_EQ(polls, 5);
}

TEST_F(Keyboard, AKeyPutBackIsReadBeforeTheScript) {
  Scenario sc(5, 20);
  sc.run("x", [&] {
    put_keys({252});
    EXPECT_EQ(peek_key(), 252);
    EXPECT_EQ(wait_key(0.1), 252);
    EXPECT_EQ(peek_key(), 0);  // peek never types a scripted key
    EXPECT_EQ(wait_key(0.1), 'x');
  });
}

}  // namespace
}  // namespace dv
