// SDF and delimited text (see text_format.h).
//
// SDF lines: the fields in structure order at full width, no separators; dates as stored
// (YYYYMMDD or blanks), logicals T or F; memo fields left out; CR LF after every line and one
// 0x1A after the last.
// Delimited lines: the same fields separated by ","; character values without trailing blanks in
// double quotes (an all-blank value is ""), a double quote inside doubled as CSV readers expect, a
// line break inside kept as it is; numbers without leading blanks (an empty number as 0,
// with "." and as many zeros as the field has decimals); dates YYYYMMDD, an empty date as nothing;
// logicals T or F; CR LF and a final 0x1A as for SDF.
// Reading takes lines ended by CR LF, LF or CR up to a 0x1A that stands at the start of a line or
// is the file's last byte (elsewhere it is a character of the line); empty lines are passed over.
// An SDF line is cut at the table's field widths (a short line leaves the rest blank). A
// delimited record is split at commas outside quotes; a quoted text runs to the quote that is
// followed by a comma or the line end, across line ends; inside it two quotes stand for one. A
// lone quote followed by anything else is kept as text, and from there on the value is read as
// from a writer that does not double its quotes: the first quote followed by a comma or the line
// end closes it. A quoted text that runs on past a line end and then meets such a lone quote, or
// the end of the input, was never closed: the first line end ends it, the next line is read as a
// record of its own, and the workspace gets a notice naming the line. Text after the closing quote
// up to the comma is dropped. Values go to the table's fields in order, memo fields left out
// (they are neither written nor read). Numbers must be numbers ([sign] digits [. digits], blanks
// around); delimited dates may also be written MM/DD/YYYY, YYYY-MM-DD or YYYY/MM/DD and delimited
// logicals .T. and .F.; a value that is none of its field's forms stops the append with an error
// naming the line and the field. A record is appended whole or not at all.
#include "platform/table/text_format.h"

#include <cstring>

#include "platform/table/disk/field_codec.h"
#include "platform/table/stop.h"

namespace dv::text_format {

void put_line(bool sdf, std::span<const FieldSpec> fields, std::span<const uint32_t> offsets,
              const uint8_t* rec, std::string& line) {
  line.clear();
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    if (f.type == 'M') continue;
    const char* p = reinterpret_cast<const char*>(rec + offsets[i]);
    std::string_view v(p, size_t(f.width));
    if (sdf) {
      if (f.type == 'L')
        line += codec::logical_true(uint8_t(v[0])) ? 'T' : 'F';
      else
        line.append(v);
      continue;
    }
    if (!first) line += ',';
    first = false;
    switch (f.type) {
      case 'C': {
        size_t e = v.size();
        while (e > 0 && v[e - 1] == ' ') --e;
        line += '"';
        for (char c : v.substr(0, e)) {
          if (c == '"') line += '"';
          line += c;
        }
        line += '"';
        break;
      }
      case 'N':
      case 'F':
        line += codec::trimmed_number(v, f.decimals);
        break;
      case 'D':
        if (v.find_first_not_of(' ') != std::string_view::npos) line.append(v);
        break;
      case 'L':
        line += codec::logical_true(uint8_t(v[0])) ? 'T' : 'F';
        break;
      default: {
        size_t a = v.find_first_not_of(' ');
        if (a != std::string_view::npos) {
          size_t e = v.find_last_not_of(' ');
          line.append(v.substr(a, e - a + 1));
        }
        break;
      }
    }
  }
  line += "\r\n";
}

size_t split_delimited(std::string_view text, size_t pos, std::vector<std::string>& values,
                       bool& unclosed, bool& ran_out) {
  values.clear();
  unclosed = ran_out = false;
  const size_t n = text.size();
  auto line_end = [&](size_t i) { return i >= n || text[i] == '\r' || text[i] == '\n'; };
  size_t i = pos;
  for (;;) {
    std::string& v = values.emplace_back();
    const bool quoted = i < n && text[i] == '"';
    if (quoted) {
      bool undoubled = false;  // a writer that does not double quotes: a quote before , ends
      size_t broke = std::string_view::npos, kept = 0;  // the first line end inside, v's size there
      for (++i;; ++i) {
        if (i >= n) {
          unclosed = ran_out = true;
          break;
        }
        const bool at_end = line_end(i + 1) || text[i + 1] == ',';
        if (text[i] != '"') {
          if (broke == std::string_view::npos && (text[i] == '\r' || text[i] == '\n')) {
            broke = i;
            kept = v.size();
          }
          v += text[i];
        } else if (!undoubled && i + 1 < n && text[i + 1] == '"') {
          v += '"';  // a doubled quote
          ++i;
        } else if (at_end) {
          ++i;  // the closing quote
          break;
        } else if (broke != std::string_view::npos) {
          unclosed = true;
          break;
        } else {
          v += '"';
          undoubled = true;
        }
      }
      if (unclosed) {
        if (broke != std::string_view::npos) {
          v.resize(kept);
          i = broke;
        }
        break;
      }
    }
    const size_t start = i;
    while (!line_end(i) && text[i] != ',') ++i;
    if (!quoted) v.assign(text.substr(start, i - start));  // after a quoted value: dropped
    if (i < n && text[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  if (i < n && text[i] == '\r') ++i;
  if (i < n && text[i] == '\n') ++i;
  return i;
}

std::string_view blank_trimmed(std::string_view t) {
  const size_t a = t.find_first_not_of(' ');
  return a == std::string_view::npos ? std::string_view() : t.substr(a, t.find_last_not_of(' ') - a + 1);
}

size_t line_ends(std::string_view text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
  return lines;
}

bool number_text(std::string_view t) {
  t = blank_trimmed(t);
  if (t.empty()) return true;  // blank: an empty number
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool delimited_date(std::string_view t, std::string& out) {
  t = blank_trimmed(t);
  out.clear();
  if (t.empty()) return true;
  auto digits = [&](size_t at, size_t n) {
    if (at + n > t.size()) return false;
    for (size_t i = at; i < at + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (t.size() == 8 && digits(0, 8)) {
    out.assign(t);
  } else if (t.size() == 10 && digits(0, 2) && t[2] == '/' && digits(3, 2) && t[5] == '/' && digits(6, 4)) {
    out = std::string(t.substr(6, 4)) + std::string(t.substr(0, 2)) + std::string(t.substr(3, 2));
  } else if (t.size() == 10 && digits(0, 4) && (t[4] == '-' || t[4] == '/') && t[7] == t[4] &&
             digits(5, 2) && digits(8, 2)) {
    out = std::string(t.substr(0, 4)) + std::string(t.substr(5, 2)) + std::string(t.substr(8, 2));
  } else {
    return false;
  }
  return codec::valid_stored_date(out);
}

bool TextRecords::next() {
  if (!started_) {
    in_.more(0);
    started_ = true;
  }
  for (;;) {
    if (stop_requested()) return false;
    const std::string_view text = in_.text();
    const size_t end = text.size();
    if (pos_ >= end) {
      if (in_.more(pos_)) {
        pos_ = 0;
        continue;
      }
      return false;
    }
    // A record is taken once the text holds its line end and what may follow it (LF after
    // CR), or the file's end.
    if ((text[pos_] == '\r' && pos_ + 1 >= end) && !in_.at_end()) {
      in_.more(pos_);
      pos_ = 0;
      continue;
    }
    if (text[pos_] == '\r' || text[pos_] == '\n') {  // an empty line
      pos_ += text[pos_] == '\r' && pos_ + 1 < end && text[pos_ + 1] == '\n' ? 2 : 1;
      ++line_at_;
      continue;
    }
    size_t next;
    unclosed_ = false;
    if (sdf_) {
      size_t eol = text.find_first_of("\r\n", pos_);
      if ((eol == std::string::npos || eol + 1 >= end) && !in_.at_end()) {
        in_.more(pos_);
        pos_ = 0;
        continue;
      }
      if (eol == std::string::npos) eol = end;
      sdf_line_ = text.substr(pos_, eol - pos_);
      next = eol;
      if (next < end) {
        if (text[next] == '\r' && next + 1 < end && text[next + 1] == '\n') ++next;
        ++next;
      }
    } else {
      bool ran_out;
      next = split_delimited(text, pos_, values_, unclosed_, ran_out);
      if ((next >= end || ran_out) && !in_.at_end()) {
        in_.more(pos_);
        pos_ = 0;
        continue;
      }
    }
    line_ = line_at_;
    line_at_ += sdf_ ? 1 : line_ends(text.substr(pos_, next - pos_));
    pos_ = next;
    return true;
  }
}

bool TextRecords::fill(std::span<const FieldSpec> fields, std::span<const uint32_t> offsets,
                       uint8_t* rec, std::string& err) {
  size_t at = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    if (f.type == 'M') continue;
    std::string_view v;
    if (sdf_) {
      if (at < sdf_line_.size()) v = sdf_line_.substr(at, size_t(f.width));
      at += size_t(f.width);
    } else if (at < values_.size()) {
      v = values_[at++];
    }
    if ((f.type == 'N' || f.type == 'F') && !number_text(v)) {
      err = "field " + f.name + ": not a number: " + std::string(blank_trimmed(v));
      return false;
    }
    if (!sdf_ && f.type == 'D') {
      if (!delimited_date(v, date_)) {
        err = "field " + f.name + ": not a date: " + std::string(blank_trimmed(v));
        return false;
      }
      v = date_;
    }
    if (!sdf_ && f.type == 'L' && v.size() == 3 && v[0] == '.' && v[2] == '.') v = v.substr(1, 1);
    if (!codec::encode_text(f.name, f.type, f.width, f.decimals, v, &rec[offsets[i]], err))
      return false;
  }
  return true;
}

}  // namespace dv::text_format
