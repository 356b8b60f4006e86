// Named variables: publics, private frames hiding and uncovering, names built at run time, typed
// handles, and the same variables seen from evaluated texts.
#include <gtest/gtest.h>

#include "eval_helpers.h"
#include "platform/memvar.h"

namespace dv {
namespace {

using testing::ev;

// Names match without regard to letter case, so all three spellings below reach one variable. A
// public created without a value starts as logical false.
TEST(Memvar, PublicsLiveForTheRunAndStartFalse) {
  Value& v = create_public("mv_pub_start");
  EXPECT_TRUE(v.is_logic());
  EXPECT_FALSE(v.logic_value());
  {
    PrivateFrame f;
    create_public("mv_pub_inner", Value::number(3));
  }
  // A public is not tied to the private frame open when it was made, so closing that frame leaves
  // it in place.
  ASSERT_NE(find_var("MV_PUB_INNER"), nullptr);  // created inside a frame, still there
  EXPECT_EQ(find_var("mv_pub_inner")->num(), 3);
  create_public("mv_pub_inner", Value::text("again"));  // creating again assigns
  EXPECT_EQ(var("Mv_Pub_Inner").str(), "again");
  // find_var answers nullptr for an unknown name, while var throws EvalError.
  EXPECT_EQ(find_var("mv_never_made"), nullptr);
  EXPECT_THROW(var("mv_never_made"), EvalError);
}

// A lookup sees the private of the innermost frame that made one, or else the public. Closing a
// frame uncovers whatever its private hid.
TEST(Memvar, PrivatesHideAndUncoverAcrossNestedFrames) {
  create_public("mv_x", Value::text("public"));
  auto seen = [] { return var("mv_x").str(); };
  {
    PrivateFrame outer;
    EXPECT_EQ(seen(), "public");
    create_private("mv_x", Value::text("outer"));
    EXPECT_EQ(seen(), "outer");
    {
      PrivateFrame middle;  // a called routine sees its caller's private
      EXPECT_EQ(seen(), "outer");
      EXPECT_EQ(ev("mv_x"), "C:outer");
      {
        PrivateFrame inner;
        create_private("MV_X", Value::text("inner"));
        EXPECT_EQ(seen(), "inner");
        EXPECT_EQ(ev("mv_x"), "C:inner");
        // set_var writes the binding now visible, the inner private. That binding goes with this
        // frame, so "outer" is untouched.
        set_var("mv_x", Value::text("inner2"));  // writes the visible one
      }
      EXPECT_EQ(seen(), "outer");
    }
    EXPECT_EQ(seen(), "outer");
    // A second create_private of one name in the same frame assigns the existing binding instead
    // of stacking another.
    create_private("mv_x", Value::text("outer again"));  // same frame: reused
    EXPECT_EQ(seen(), "outer again");
  }
  EXPECT_EQ(seen(), "public");
  EXPECT_EQ(private_depth(), 0);
}

// The reference returned by create_private must stay on the live binding while 50 nested frames
// add and drop bindings of the same and other names.
TEST(Memvar, ReferencesStayValidWhileOtherBindingsComeAndGo) {
  PrivateFrame f;
  Value& a = create_private("mv_ref", Value::number(1));
  for (int i = 0; i < 50; ++i) {
    PrivateFrame g;
    create_private("mv_ref", Value::number(i));
    create_private("mv_other" + std::to_string(i));
  }
  // The private still hides the public, so var returns the very object a refers to.
  create_public("mv_ref", Value::number(99));  // goes under the private
  EXPECT_EQ(a.num(), 1);
  EXPECT_EQ(&var("mv_ref"), &a);
}

TEST(Memvar, NamesBuiltAtRunTimeFindTheirVariable) {
  for (int i = 1; i <= 6; ++i) create_public("ntx" + std::to_string(i), Value::array(7));
  create_public("open_m", Value::array(4));
  std::string title = "Open";
  ASSERT_NE(find_var(title + "_M"), nullptr);
  EXPECT_EQ(find_var(title + "_M")->arr()->size(), 4u);
  int channel = 4;
  EXPECT_TRUE(find_var("NTX" + std::to_string(channel))->is_array());
  EXPECT_EQ(ev("LEN(ntx4)"), "N:7");
}

// Assigning to an unknown name in an evaluated text makes a private of the innermost frame, which
// goes away with that frame.
TEST(Memvar, AssignmentInATextCreatesAPrivateOfTheInnermostFrame) {
  {
    PrivateFrame f;
    EXPECT_EQ(ev("mv_made := 5"), "N:5");
    EXPECT_EQ(var("mv_made").num(), 5);
    EXPECT_EQ(ev("mv_made := mv_made + 1"), "N:6");
  }
  EXPECT_EQ(find_var("mv_made"), nullptr);
}

// A typed handle looks its name up on each use, so it follows hiding and uncovering. It throws
// EvalError for a missing name, a value of another type, or an array index outside 1 to the size.
TEST(Memvar, TypedHandlesFollowHidingAndCheckTypes) {
  NumVar n("mv_num");
  TextVar t("mv_text");
  LogicVar l("mv_flag");
  ArrayVar a("mv_list");
  EXPECT_FALSE(n.exists());
  EXPECT_THROW(n.get(), EvalError);
  n.create_public(Value::number(1));
  t.create_public(Value::text("abc"));
  l.create_public();
  a.create_public(Value::array(3));
  EXPECT_EQ(n.get(), 1);
  EXPECT_EQ(t.get(), "abc");
  EXPECT_FALSE(l.get());
  a.at(2) = Value::text("two");
  EXPECT_EQ(ev("mv_list[2]"), "C:two");
  EXPECT_THROW(a.at(0), EvalError);
  EXPECT_THROW(a.at(4), EvalError);
  EXPECT_THROW(TextVar("mv_num").get(), EvalError);  // a number, not a text
  {
    PrivateFrame f;
    n.create_private(Value::number(2));
    EXPECT_EQ(n.get(), 2);
    n.set(3);
    EXPECT_EQ(ev("mv_num"), "N:3");
  }
  EXPECT_EQ(n.get(), 1);
  ev("mv_num := 10");
  EXPECT_EQ(n.get(), 10);
  // name() gives the name in capitals whatever spelling built the handle.
  EXPECT_EQ(n.name(), "MV_NUM");
}

}  // namespace
}  // namespace dv
