// Field values in a record, as text: C left-aligned and blank-padded; N right-aligned ASCII with
// the decimal point, all blanks when empty; D "YYYYMMDD", blanks when empty; L one of "TtYyFfNn"
// or blank; M the number of the memo's first block, right-aligned ASCII digits, blank for none
// (a memo field of width 4 holds it as a 4-byte binary number).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::codec {

// The number in a numeric field's text (blank or unreadable: 0).
double parse_number(std::string_view text);
// A number right-aligned in width with dec decimals (rounded half away from zero); false when it
// does not fit. out receives exactly width bytes.
bool format_number(double v, int width, int dec, char* out);
// The number's text as a delimited file writes it: without leading blanks; an all-blank field as
// 0 and, when the field has decimals, "." and that many zeros.
std::string trimmed_number(std::string_view stored, int dec);

inline bool logical_true(uint8_t b) { return b == 'T' || b == 't' || b == 'Y' || b == 'y'; }

// Julian day number of a stored date (0 for blanks or an invalid date) and back (8 blanks for 0).
int32_t day_from_stored(std::string_view yyyymmdd);
void stored_from_day(int32_t day, char* out8);
bool valid_stored_date(std::string_view yyyymmdd);

// Encodes a field from its text form (as SDF and delimited files hold it) into dst, width bytes:
// C and other types as is (cut or blank-padded); N a number text (blank stays blank); D YYYYMMDD
// (anything else gives the empty date); L T/t/Y/y true, blank empty, anything else false. false
// with err (naming the field) when a number does not fit.
bool encode_text(std::string_view name, char type, int width, int decimals, std::string_view text,
                 uint8_t* dst, std::string& err);

// What a memo field holds: blanks (no memo), a block number, or something that is not one:
// a character other than a digit or a blank, or a number beyond the largest block.
enum class MemoPointer { None, Block, NotANumber, TooLarge };
constexpr uint32_t kLargestMemoBlock = 0x7FFFFFFF;
MemoPointer read_memo_pointer(const uint8_t* field, uint32_t width, uint32_t& block);

// The memo block number of a memo field (0 for none, and for a field that holds no block number)
// and back.
uint32_t memo_block(const uint8_t* field, uint32_t width);
void put_memo_block(uint8_t* field, uint32_t width, uint32_t block);

}  // namespace dv::codec
