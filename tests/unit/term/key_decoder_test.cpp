// Terminal key sequences to key codes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keyboard.h"
#include "platform/term/key_decoder.h"

namespace dv {
namespace {

std::vector<int> decode_all(std::string_view bytes, bool timed_out = true) {
  KeyDecoder d;
  d.feed(bytes);
  std::vector<int> keys;
  while (auto k = d.next(timed_out)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoder, SequencesOfTheNamedKeys) {
  struct Case {
    const char* bytes;
    int key;
  } cases[] = {
      {"\x1bOP", key::F1},           {"\x1b[11~", key::F1},        {"\x1b[[A", key::F1},
      {"\x1bOQ", key::F2},           {"\x1b[12~", key::F2},        {"\x1bOR", key::F3},
      {"\x1bOS", key::F4},           {"\x1b[15~", key::F5},        {"\x1b[17~", key::F6},
      {"\x1b[18~", key::F7},         {"\x1b[19~", key::F8},        {"\x1b[20~", key::F9},
      {"\x1b[21~", key::F10},        {"\x1b[[E", key::F5},         {"\x1b[1;5Q", key::CtrlF2},
      {"\x1b[12;5~", key::CtrlF2},   {"\x1bO5Q", key::CtrlF2},     {"\x1b[1;2P", key::ShiftF1},
      {"\x1b[1;3R", -32},            {"\x1b[A", key::Up},          {"\x1bOA", key::Up},
      {"\x1b[B", key::Down},         {"\x1b[C", key::Right},       {"\x1b[D", key::Left},
      {"\x1b[H", key::Home},         {"\x1b[1~", key::Home},       {"\x1b[7~", key::Home},
      {"\x1bOH", key::Home},         {"\x1b[F", key::End},         {"\x1b[4~", key::End},
      {"\x1b[8~", key::End},         {"\x1b[5~", key::PgUp},       {"\x1b[6~", key::PgDn},
      {"\x1b[5;5~", key::CtrlPgUp},  {"\x1b[6;5~", key::CtrlPgDn}, {"\x1b[5^", key::CtrlPgUp},
      {"\x1b[2~", key::Ins},         {"\x1b[3~", key::Del},        {"\x1b[1;5D", key::CtrlLeft},
      {"\x1b[1;5C", key::CtrlRight}, {"\x1bOd", key::CtrlLeft},    {"\x1b[1;5H", key::CtrlHome},
      {"\x1b[1;5F", key::CtrlEnd},   {"\x1b[1;2A", key::Up},       {"\r", key::Enter},
      {"\x1bOM", key::Enter},        {"\x7f", key::Backspace},     {"\x08", 8},
      {"\t", key::Tab},              {"\x03", 3},                  {"\x13", 19},
      {"\x11", 17},                  {"\x1a", 26},                 {"\x17", 23},
      {"\xc3\xa9", 0x82},            {"\xc3\x87", 0x80},           {"\xc3\xbc", 0x81},
      {"\xe2\x96\x88", 0xDB},        {"\xc2\xa0", 0xFF},           {"A", 'A'},
  };
  for (const Case& c : cases) {
    std::vector<int> got = decode_all(c.bytes);
    ASSERT_EQ(got.size(), 1u) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(got[0], c.key) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, DropsWhatHasNoCode) {
  // F11, focus in, a mouse report, a paste mark, a euro sign, a NUL, a stray continuation byte.
  using namespace std::literals;
  EXPECT_EQ(decode_all("\x1b[23~\x1b[I\x1b[<0;3;4M\x1b[200~\xe2\x82\xac\x00\x80x"sv), std::vector<int>{'x'});
}

TEST(KeyDecoder, ALoneEscIsEscOnlyAfterTheWait) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next(false));  // may still become a sequence
  EXPECT_TRUE(d.pending());
  d.feed("[6;5");
  EXPECT_FALSE(d.next(false));
  d.feed("~");
  EXPECT_EQ(d.next(false), key::CtrlPgDn);

  d.feed("\x1b");
  EXPECT_EQ(d.next(true), key::Esc);
  EXPECT_FALSE(d.pending());

  EXPECT_EQ(decode_all("\x1b\x1b"), (std::vector<int>{27, 27}));
}

// Terminals send Alt+key as ESC and the key: one key, which has no code and is dropped (the
// Alt+function keys have theirs). Esc typed on its own, and the key after the wait, stay two keys.
TEST(KeyDecoder, EscAndAKeyAtOnceIsAltAndThatKey) {
  using namespace std::literals;
  struct Case {
    std::string_view bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1bx"sv, {}},                 {"\x1bY"sv, {}},           {"\x1bX"sv, {}},
      {"\x1b\xc3\xa9" "a"sv, {'a'}},      {"\x1b\r"sv, {}},         {"\x1b\x7f"sv, {}},
      {"\x1b["sv, {}},                 {"\x1bO"sv, {}},           {"\x1b\x1bx"sv, {27}},
      {"\x1b[1;3P"sv, {key::AltF1}},   {"y\x1bzy"sv, {'y', 'y'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));

  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next(false));
  d.feed("Y");  // within the wait: Alt+Y
  EXPECT_FALSE(d.next(false));
  EXPECT_FALSE(d.pending());
  d.feed("\x1b");
  EXPECT_EQ(d.next(true), key::Esc);  // the wait passed: Esc
  d.feed("Y");
  EXPECT_EQ(d.next(false), 'Y');
}

TEST(KeyDecoder, SequencesAndUtf8SplitAcrossReads) {
  KeyDecoder d;
  std::string all = "a\x1b[21~\xc3\xa9\x1bOQz";
  std::vector<int> keys;
  for (char ch : all) {
    d.feed(std::string(1, ch));
    while (auto k = d.next(false)) keys.push_back(*k);
  }
  EXPECT_EQ(keys, (std::vector<int>{'a', key::F10, 0x82, key::F2, 'z'}));
  d.feed("\xc3");
  EXPECT_FALSE(d.next(false));
  EXPECT_FALSE(d.next(true));  // cut off: dropped
  EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace dv
