// SDF and delimited text: the lines copy writes and append reads (the rules are at the top of
// text_format.cpp). Kept apart from the work area, which hands them records in its own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table.h"

namespace dv::text_format {

// The line of the record rec (the table's layout: its fields, each beginning at its offset) with
// its line end (CR LF), into line: SDF when sdf, else delimited.
void put_line(bool sdf, std::span<const FieldSpec> fields, std::span<const uint32_t> offsets,
              const uint8_t* rec, std::string& line);

// Splits the delimited record that starts at pos into its values and returns the position after
// its line end (see the rules in text_format.cpp); unclosed tells whether a quoted text was
// never closed (it then ends at its first line end), ran_out whether that was found at the end of
// the text (which more text may change).
size_t split_delimited(std::string_view text, size_t pos, std::vector<std::string>& values,
                       bool& unclosed, bool& ran_out);
// The text without the blanks at its start and end.
std::string_view blank_trimmed(std::string_view t);
// The line ends in text (CR LF counting once).
size_t line_ends(std::string_view text);
// Whether a text (blanks around it allowed) is a number as text files hold it: an optional sign,
// then digits with at most one decimal point among or before them.
bool number_text(std::string_view t);
// A delimited date in one of its written forms made the stored YYYYMMDD; blank stays blank.
// False when it is none of them.
bool delimited_date(std::string_view t, std::string& out);

// A text file read in pieces up to a 0x1A at a line start or at the file's end: the text not yet
// taken stays in front.
class TextPieces {
 public:
  explicit TextPieces(const std::string& path) : in_(path, std::ios::binary) {}
  bool opened() const { return bool(in_); }
  std::string_view text() const { return buf_; }
  bool at_end() const { return end_; }
  // Drops the first `taken` bytes and reads the next piece; false when the file was read whole.
  bool more(size_t taken) {
    if (taken > 0) before_ = buf_[taken - 1];
    buf_.erase(0, taken);
    if (end_) return false;
    const size_t had = buf_.size();
    buf_.resize(had + kPiece);
    in_.read(buf_.data() + had, std::streamsize(kPiece));
    const size_t got = size_t(in_.gcount());
    buf_.resize(had + got);
    if (got < kPiece) end_ = true;
    // From the last byte of the text before (the file's end may only now be known).
    for (size_t z = buf_.find('\x1A', had > 0 ? had - 1 : 0); z != std::string::npos;
         z = buf_.find('\x1A', z + 1)) {
      const char prev = z == 0 ? before_ : buf_[z - 1];
      if (prev == '\n' || prev == '\r' || (end_ && z + 1 == buf_.size())) {
        buf_.resize(z);
        end_ = true;
        break;
      }
    }
    return true;
  }

 private:
  char before_ = '\n';  // the byte before the text held (a line end at the file's start)
  static constexpr size_t kPiece = size_t(1) << 20;
  std::ifstream in_;
  std::string buf_;
  bool end_ = false;
};

// The records of a text file in turn, as append reads them: empty lines passed over, a record
// taken once the text holds its line end and what may follow it (LF after CR) or the file's end.
class TextRecords {
 public:
  TextRecords(const std::string& path, bool sdf) : in_(path), sdf_(sdf) {}
  bool opened() const { return in_.opened(); }
  // Goes to the next record; false at the end of the text, or when the run is asked to stop
  // (stop_requested, asked once per step as the reading goes).
  bool next();
  size_t line() const { return line_; }        // the line the record begins on
  bool unclosed() const { return unclosed_; }  // a quoted text was never closed (delimited)
  // Stores the record's values in rec (the table's layout, blank), memo fields left out; false,
  // with err naming the field, when a value is none of its field's forms.
  bool fill(std::span<const FieldSpec> fields, std::span<const uint32_t> offsets, uint8_t* rec,
            std::string& err);

 private:
  TextPieces in_;
  bool sdf_;
  bool started_ = false;
  size_t pos_ = 0;
  size_t line_ = 0, line_at_ = 1;  // the line of the record read; the line at pos_
  std::string_view sdf_line_;      // SDF: the record's line
  std::vector<std::string> values_;  // delimited: its values
  bool unclosed_ = false;
  std::string date_;
};

}  // namespace dv::text_format
