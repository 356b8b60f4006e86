// mkhelp: builds the help file kyt.hlp from the help topic texts in help/.
//
//   mkhelp OUT.hlp TOPIC1.txt [TOPIC2.txt ...]
//
// The n-th text file named becomes help topic n (at most 128 topics).
//
// Layout of the help file, as the help window reads it:
//
//   bytes 0..511   topic index: 128 entries of 4 bytes; entry n (n = 1..128) starts at byte
//                  4 * (n - 1) and holds
//                    +0..+1  offset of topic n's text from the start of the file
//                    +2..+3  length of topic n's text in bytes
//                  both unsigned 16-bit little-endian. An entry without a topic is all zero
//                  (offset 0, length 0: an empty text).
//   byte 512 on    the topic texts, one after another in topic order, with no terminators;
//                  each line ends with CR LF except the last, which has no line end after it.
//
// Offsets and lengths are 16-bit, so every topic must start before byte 65,536 and be at most
// 65,535 bytes long; mkhelp refuses to write a file that breaks either limit.
//
// The sources may end their lines with LF or CR LF. mkhelp drops the blanks at the end of each
// line and the empty lines at the end of a topic, and refuses every byte that is not printable
// ASCII (tabs, other control characters, UTF-8 sequences): the help window shows the bytes as
// code page 437 characters, where only the ASCII range means the same as in the source files.
//
// The file is written under a temporary name and renamed into place, so a refused or failed
// build never leaves a partial help file behind.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dv::mkhelp {

inline constexpr std::size_t kIndexEntries = 128;
inline constexpr std::size_t kIndexBytes = 4 * kIndexEntries;  // 512
inline constexpr std::size_t kMaxU16 = 0xFFFF;

// One topic made ready for the help file, or the reason why it cannot be.
struct Topic {
  std::string text;   // lines joined with CR LF, no line end after the last line
  std::string error;  // empty on success
};

// The bytes of a whole help file, or the reason why it cannot be built.
struct Image {
  std::string bytes;
  std::string error;  // empty on success
};

// Turns the content of one topic source into the text stored in the help file.
// REQUIRES: nothing; `name` only labels messages.
// PROMISES: on success `error` is empty and `text` holds the source's lines, each without the
// blanks at its end, joined with CR LF, without the empty lines at the end of the source and
// without a line end after the last line (an empty or blank source gives the empty text).
// A byte outside printable ASCII (0x20..0x7E), other than the LF or CR LF that end a line,
// gives an error "name:line: ..." and an empty text.
inline Topic prepare_topic(std::string_view source, std::string_view name) {
  Topic out;
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_no = 1;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    if (c == '\n' || (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) {
      if (c == '\r') ++i;  // CR LF ends the line as LF does
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      ++line_no;
      continue;
    }
    if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
      out.error = std::string(name) + ":" + std::to_string(line_no) + ": byte " + hex +
                  " is not printable ASCII";
      return out;
    }
    line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  lines.push_back(std::move(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.text += "\r\n";
    out.text += lines[i];
  }
  return out;
}

// Builds the whole help file from the prepared topic texts, topic n = texts[n - 1].
// REQUIRES: nothing.
// PROMISES: on success `error` is empty and `bytes` holds the 512-byte index followed by the
// texts in topic order (layout at the top of this file). More than 128 texts, a text longer than
// 65,535 bytes, or a text that would start at byte 65,536 or later gives an error naming the
// topic and empty `bytes`.
inline Image build_image(const std::vector<std::string>& texts) {
  Image out;
  if (texts.size() > kIndexEntries) {
    out.error = std::to_string(texts.size()) + " topics given; the index has room for " +
                std::to_string(kIndexEntries);
    return out;
  }
  std::string bytes(kIndexBytes, '\0');
  for (std::size_t n = 0; n < texts.size(); ++n) {
    const std::size_t offset = bytes.size();
    const std::size_t length = texts[n].size();
    if (length > kMaxU16) {
      out.error = "topic " + std::to_string(n + 1) + " is " + std::to_string(length) +
                  " bytes long; at most 65535 fit the index";
      return out;
    }
    if (offset > kMaxU16) {
      out.error = "topic " + std::to_string(n + 1) + " would start at byte " +
                  std::to_string(offset) + "; offsets above 65535 do not fit the index";
      return out;
    }
    const std::size_t at = 4 * n;
    bytes[at + 0] = static_cast<char>(offset & 0xFF);
    bytes[at + 1] = static_cast<char>((offset >> 8) & 0xFF);
    bytes[at + 2] = static_cast<char>(length & 0xFF);
    bytes[at + 3] = static_cast<char>((length >> 8) & 0xFF);
    bytes += texts[n];
  }
  out.bytes = std::move(bytes);
  return out;
}

// The command itself. args[0] is the output file, args[1..] the topic sources in topic order.
// PROMISES: 0 after the help file was written whole; 1 after a message on `err`, with no
// output file (and no temporary file) created by this call.
inline int run(const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() < 2) {
    err << "usage: mkhelp OUT.hlp TOPIC1.txt [TOPIC2.txt ...]\n";
    return 1;
  }
  std::vector<std::string> texts;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    if (!in) {
      err << "mkhelp: cannot read " << args[i] << "\n";
      return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
      err << "mkhelp: cannot read " << args[i] << "\n";
      return 1;
    }
    Topic topic = prepare_topic(source, args[i]);
    if (!topic.error.empty()) {
      err << "mkhelp: " << topic.error << "\n";
      return 1;
    }
    texts.push_back(std::move(topic.text));
  }
  const Image image = build_image(texts);
  if (!image.error.empty()) {
    err << "mkhelp: " << image.error << "\n";
    return 1;
  }

  const std::string& target = args[0];
  const std::string temp = target + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(image.bytes.data(), static_cast<std::streamsize>(image.bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      err << "mkhelp: cannot write " << temp << "\n";
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    err << "mkhelp: cannot rename " << temp << " to " << target << "\n";
    return 1;
  }
  return 0;
}

}  // namespace dv::mkhelp

// Tests include this file with MKHELP_NO_MAIN defined to reach the functions above directly.
#ifndef MKHELP_NO_MAIN
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dv::mkhelp::run(args, std::cerr);
}
#endif
