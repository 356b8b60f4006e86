// The help file: the builder's layout and limits, and the kyt.hlp that the build made from help/.

#define MKHELP_NO_MAIN
#include "tools/mkhelp.cpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dv::mkhelp::build_image;
using dv::mkhelp::prepare_topic;

// Number of topics the build must place in the help file, numbered 1 to 22 by their source names.
constexpr int kTopics = 22;
// Width of the help window. A line up to this long shows as written.
constexpr std::size_t kWindowColumns = 58;

// Reads an unsigned 16-bit number stored low byte first. For the bytes 0x2C and 0x01 it gives 0x2C
// + 256 × 1 = 300.
unsigned u16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) + 256u * static_cast<unsigned char>(bytes[at + 1]);
}

// Reads topic n the way the help window does: offset and length from entry n of the index.
std::string topic_text(const std::string& file, int n) {
  // Index entries are 4 bytes, an offset then a length, and topics count from 1. Topic 3 reads its
  // offset from bytes 8 and 9 and its length from bytes 10 and 11.
  const std::size_t entry = 4 * static_cast<std::size_t>(n - 1);
  const std::size_t offset = u16(file, entry);
  const std::size_t length = u16(file, entry + 2);
  // An entry pointing past the end yields a marker text instead of reading out of range, so the
  // comparison fails readably.
  if (offset + length > file.size()) return "<past the end of the file>";
  return file.substr(offset, length);
}

using dv::test::file_bytes;
using dv::test::TempDir;

// ---------------------------------------------------------------------------------------------
// Preparing one topic text.

TEST(HelpTopicText, LineEndsBecomeCrLfAndTheEndIsTrimmed) {
  struct Case {
    const char* what;
    std::string source;
    std::string text;
  };
  // Either kind of line end becomes CR LF. Trailing blanks on each line and trailing empty lines
  // go, and no line end follows the last line.
  const Case cases[] = {
      {"LF ends", "one\ntwo\n", "one\r\ntwo"},
      {"CR LF ends", "one\r\ntwo\r\n", "one\r\ntwo"},
      {"mixed ends", "one\r\ntwo\nthree", "one\r\ntwo\r\nthree"},
      {"blank lines inside stay", "one\n\n  two\n", "one\r\n\r\n  two"},
      {"trailing blanks and empty lines go", "one   \ntwo \n \n\n\n", "one\r\ntwo"},
      {"empty source", "", ""},
      {"only blank lines", "\n  \r\n\n", ""},
  };
  for (const Case& c : cases) {
    const dv::mkhelp::Topic t = prepare_topic(c.source, "t.txt");
    EXPECT_EQ(t.error, "") << c.what;
    EXPECT_EQ(t.text, c.text) << c.what;
  }
}

TEST(HelpTopicText, RefusesBytesOutsidePrintableAscii) {
  struct Case {
    std::string source;
    std::string error;
  };
  // A tab, a lone CR, a NUL, 0x1A and any byte from 0x80 up are refused. The error names the
  // source, the line and the byte in hex, and the text stays empty.
  const Case cases[] = {
      {"one\ntw\to\n", "t.txt:2: byte 0x09 is not printable ASCII"},
      {"caf\xC3\xA9\n", "t.txt:1: byte 0xC3 is not printable ASCII"},
      {"one\rtwo\n", "t.txt:1: byte 0x0D is not printable ASCII"},
      {std::string("a\nb\nc\0", 6), "t.txt:3: byte 0x00 is not printable ASCII"},
      {"end\x1A", "t.txt:1: byte 0x1A is not printable ASCII"},
  };
  for (const Case& c : cases) {
    const dv::mkhelp::Topic t = prepare_topic(c.source, "t.txt");
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.text, "");
  }
}

// ---------------------------------------------------------------------------------------------
// The file layout.

TEST(HelpImage, IndexPointsAtEachTextInTopicOrder) {
  // Texts of 2, 0 and 6 bytes follow a 512-byte index of 128 four-byte entries, so the file is 520
  // bytes.
  const dv::mkhelp::Image image = build_image({"AB", "", "xyz\r\nq"});
  ASSERT_EQ(image.error, "");
  const std::string& f = image.bytes;
  ASSERT_EQ(f.size(), 512u + 2 + 0 + 6);

  EXPECT_EQ(u16(f, 0), 512u);  // topic 1
  EXPECT_EQ(u16(f, 2), 2u);
  // An empty topic gets the offset where the next text starts, with length 0.
  EXPECT_EQ(u16(f, 4), 514u);  // topic 2: empty
  EXPECT_EQ(u16(f, 6), 0u);
  EXPECT_EQ(u16(f, 8), 514u);  // topic 3
  EXPECT_EQ(u16(f, 10), 6u);
  EXPECT_TRUE(std::all_of(f.begin() + 12, f.begin() + 512, [](char c) { return c == 0; }))
      << "entries 4 to 128 are zero";

  EXPECT_EQ(topic_text(f, 1), "AB");
  EXPECT_EQ(topic_text(f, 2), "");
  EXPECT_EQ(topic_text(f, 3), "xyz\r\nq");
}

TEST(HelpImage, NumbersAreLittleEndian) {
  const std::string big(300, 'a');  // length 300 = 0x012C
  const dv::mkhelp::Image image = build_image({big, "b"});
  ASSERT_EQ(image.error, "");
  EXPECT_EQ(static_cast<unsigned char>(image.bytes[2]), 0x2C);
  EXPECT_EQ(static_cast<unsigned char>(image.bytes[3]), 0x01);
  // Topic 2 starts right after topic 1, at 512 + 300 = 812, stored as 0x2C then 0x03.
  EXPECT_EQ(u16(image.bytes, 4), 812u);  // topic 2 starts at 512 + 300 = 0x032C
  EXPECT_EQ(static_cast<unsigned char>(image.bytes[4]), 0x2C);
  EXPECT_EQ(static_cast<unsigned char>(image.bytes[5]), 0x03);
}

TEST(HelpImage, SixteenBitLimits) {
  // A topic may start at byte 65,535 and be 65,535 bytes long; one byte more of either is refused.
  const std::string filler(65535 - 512, 'f');
  const std::string longest(65535, 'l');

  // The filler of 65,023 bytes puts topic 2 at 512 + 65,023 = 65,535, the largest offset that
  // fits. One more filler byte moves it to 65,536.
  const dv::mkhelp::Image at_limit = build_image({filler, longest});
  ASSERT_EQ(at_limit.error, "");
  EXPECT_EQ(u16(at_limit.bytes, 4), 65535u);
  EXPECT_EQ(u16(at_limit.bytes, 6), 65535u);
  EXPECT_EQ(topic_text(at_limit.bytes, 2), longest);

  const dv::mkhelp::Image starts_late = build_image({filler + "f", "x"});
  EXPECT_EQ(starts_late.error,
            "topic 2 would start at byte 65536; offsets above 65535 do not fit the index");
  // A refused image carries no bytes at all.
  EXPECT_EQ(starts_late.bytes, "");

  // An empty topic after the limit has no offset that fits either.
  EXPECT_NE(build_image({filler, longest, ""}).error, "");

  // A single topic of 65,536 bytes is refused even though it starts at 512.
  const dv::mkhelp::Image too_long = build_image({longest + "l"});
  EXPECT_EQ(too_long.error, "topic 1 is 65536 bytes long; at most 65535 fit the index");
  EXPECT_EQ(too_long.bytes, "");
}

TEST(HelpImage, AtMost128Topics) {
  EXPECT_EQ(build_image(std::vector<std::string>(128, "t")).error, "");
  EXPECT_EQ(build_image(std::vector<std::string>(129, "t")).error,
            "129 topics given; the index has room for 128");
}

// ---------------------------------------------------------------------------------------------
// The command.

TEST(HelpCommand, WritesTheFileFromTheSourcesInArgumentOrder) {
  // run takes the output name first, then the topic sources. Argument order, not file names, sets
  // topic order, so b becomes topic 1.
  TempDir dir;
  const fs::path a = dir.path() / "a.txt", b = dir.path() / "b.txt", out = dir.path() / "kyt.hlp";
  std::ofstream(a, std::ios::binary) << "first  \nline\n";
  std::ofstream(b, std::ios::binary) << "second\r\n";

  std::ostringstream err;
  ASSERT_EQ(dv::mkhelp::run({out.string(), b.string(), a.string()}, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  const std::string f = file_bytes(out);
  EXPECT_EQ(f, build_image({"second", "first\r\nline"}).bytes);
  // No name with .tmp added to the output may remain once run succeeds.
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST(HelpCommand, RefusalLeavesNoFileBehind) {
  TempDir dir;
  const fs::path good = dir.path() / "good.txt", bad = dir.path() / "bad.txt";
  const fs::path out = dir.path() / "kyt.hlp";
  std::ofstream(good, std::ios::binary) << "fine\n";
  std::ofstream(bad, std::ios::binary) << "fine\n\ttabbed\n";
  std::ofstream(dir.path() / "huge.txt", std::ios::binary) << std::string(70000, 'h');

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // With no topic source given, run prints the usage. Other refusals start with "mkhelp: ". A bad
  // byte names the source path and line, and an oversized topic names its number and length.
  const Case cases[] = {
      {{out.string()}, "usage: mkhelp OUT.hlp TOPIC1.txt [TOPIC2.txt ...]\n"},
      {{out.string(), good.string(), (dir.path() / "missing.txt").string()},
       "mkhelp: cannot read " + (dir.path() / "missing.txt").string() + "\n"},
      {{out.string(), good.string(), bad.string()},
       "mkhelp: " + bad.string() + ":2: byte 0x09 is not printable ASCII\n"},
      {{out.string(), (dir.path() / "huge.txt").string()},
       "mkhelp: topic 1 is 70000 bytes long; at most 65535 fit the index\n"},
  };
  // Each refusal returns 1 and writes one line to err. Neither the output nor its .tmp may exist
  // afterwards, even when a good source came first.
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(dv::mkhelp::run(c.args, err), 1);
    EXPECT_EQ(err.str(), c.message);
    EXPECT_FALSE(fs::exists(out)) << c.message;
    EXPECT_FALSE(fs::exists(out.string() + ".tmp")) << c.message;
  }
}

// ---------------------------------------------------------------------------------------------
// The help file the build made from help/NN-*.txt.

std::map<int, fs::path> topic_sources() {
  // Scans help/ of the source tree for .txt files other than CMakeLists.txt, each of which must be
  // named NN-slug.txt. The map keys each file by its number, so iteration is in topic order
  // whatever order the directory gives.
  std::map<int, fs::path> found;
  for (const auto& e : fs::directory_iterator(fs::path(DEVUDE_SOURCE_DIR) / "help")) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".txt" || name == "CMakeLists.txt") continue;
    EXPECT_TRUE(name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) &&
                std::isdigit(static_cast<unsigned char>(name[1])) && name[2] == '-')
        << "help/" << name << " is not named NN-slug.txt";
    // The first two digits give the topic number, so "07-x.txt" is topic 7.
    const int n = std::atoi(name.substr(0, 2).c_str());
    // Two sources with one number would leave one topic ambiguous, so each number must appear
    // once.
    EXPECT_FALSE(found.count(n)) << "two sources for topic " << n;
    found[n] = e.path();
  }
  return found;
}

TEST(BuiltHelpFile, HoldsTheTwentyTwoTopicsFromHelpSources) {
  const std::map<int, fs::path> sources = topic_sources();
  ASSERT_EQ(sources.size(), static_cast<std::size_t>(kTopics));
  for (int n = 1; n <= kTopics; ++n) ASSERT_TRUE(sources.count(n)) << "no source for topic " << n;

  // Checks the file the build wrote into the binary tree, not one made here, so the build step
  // itself is covered.
  const fs::path built = fs::path(DEVUDE_BINARY_DIR) / "help" / "kyt.hlp";
  ASSERT_TRUE(fs::exists(built)) << built;
  const std::string f = file_bytes(built);
  // Staying under 60,000 bytes keeps a margin below the 65,535 offset limit as texts grow.
  EXPECT_LT(f.size(), 60000u) << "the texts should leave room below the 16-bit offsets";

  for (int n = 1; n <= kTopics; ++n) {
    const std::string text = topic_text(f, n);
    // The expected text is the source run through the builder's own preparation.
    const dv::mkhelp::Topic want = prepare_topic(file_bytes(sources.at(n)), "source");
    ASSERT_EQ(want.error, "") << sources.at(n);
    EXPECT_EQ(text, want.text) << "topic " << n << " differs from " << sources.at(n);
    // No topic may start before byte 512, where the index ends.
    EXPECT_GE(u16(f, 4 * (n - 1)), 512u) << "topic " << n << " starts inside the index";
    EXPECT_GT(text.size(), 200u) << "topic " << n << " is almost empty";
  }
  // Entries 23 to 128 span bytes 4 × 22 = 88 up to 512 and must all be zero.
  EXPECT_TRUE(std::all_of(f.begin() + 4 * kTopics, f.begin() + 512, [](char c) { return c == 0; }))
      << "entries 23 to 128 are unused";
}

// Walks each topic byte by byte, counting columns per line. A CR must be followed by LF, a lone LF
// is refused, and every other byte must be printable ASCII.
TEST(BuiltHelpFile, TextsFitTheHelpWindow) {
  const std::string f = file_bytes(fs::path(DEVUDE_BINARY_DIR) / "help" / "kyt.hlp");
  ASSERT_GE(f.size(), 512u);
  for (int n = 1; n <= kTopics; ++n) {
    const std::string text = topic_text(f, n);
    std::size_t line = 1, column = 0;
    // Lines that fit the 58-column window show exactly as written, without wrapping.
    auto end_line = [&] {
      EXPECT_LE(column, kWindowColumns) << "topic " << n << " line " << line << " is too long";
      ++line;
      column = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // The CR and its LF are taken together: i skips the LF, and the line is closed.
      if (c == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n')
            << "topic " << n << " line " << line << ": CR without LF";
        ++i;
        end_line();
        continue;
      }
      ASSERT_NE(c, '\n') << "topic " << n << " line " << line << ": LF without CR";
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "topic " << n << " line " << line;
      ++column;
    }
    // The last line has no CR LF after it, so its width is checked here.
    end_line();
    EXPECT_NE(text.back(), '\n') << "topic " << n << " ends with an empty line";
  }
}

}  // namespace
