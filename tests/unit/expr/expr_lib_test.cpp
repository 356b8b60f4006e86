// The function library: the main paths and argument errors of every function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "eval_helpers.h"
#include "platform/memvar.h"

namespace dv {
namespace {

using testing::ev;
using testing::run_table;

// Most tests pass library calls through run_table, where one row is a text and the outcome ev
// shows for it. Outcomes are a type letter with its value, or "ERR" for a run-time error. The
// tables cover text, number, date and logic functions, the type queries, TRANSFORM pictures,
// argument errors, size limits and the registry of names. One test instead generates tens of
// thousands of rounding texts from digit strings. It checks that ROUND, STR and TRANSFORM all
// produce the same rounded text.
TEST(ExprLibrary, TextFunctions) {
  run_table({
      {"UPPER('abc Ä1')", "C:ABC Ä1"},  // English letters only
      {"LOWER('ABC')", "C:abc"},
      {"SUBSTR('ABCDEF', 2, 3)", "C:BCD"},
      {"SUBSTR('ABCDEF', 4)", "C:DEF"},
      {"SUBSTR('ABCDEF', -2)", "C:EF"},
      {"SUBSTR('ABCDEF', 0, 2)", "C:AB"},
      {"SUBSTR('ABCDEF', 7)", "C:"},
      {"SUBSTR('ABCDEF', 2, -1)", "C:"},
      {"SUBSTR('ABCDEF', 5, 100)", "C:EF"},
      {"LEFT('ABC', 2)", "C:AB"},
      {"LEFT('ABC', 9)", "C:ABC"},
      {"LEFT('ABC', -1)", "C:"},
      {"RIGHT('ABC', 2)", "C:BC"},
      {"RIGHT('ABC', 0)", "C:"},
      {"LTRIM('  A  ')", "C:A  "},
      {"RTRIM('  A  ')", "C:  A"},
      {"TRIM('  A  ')", "C:  A"},
      {"ALLTRIM('  A  ')", "C:A"},
      {"ALLTRIM('    ')", "C:"},
      {"LEN('ABC  ')", "N:5"},
      {"LEN('')", "N:0"},
      {"AT('C', 'ABCABC')", "N:3"},
      {"RAT('C', 'ABCABC')", "N:6"},
      {"AT('X', 'ABC')", "N:0"},
      {"AT('', 'ABC')", "N:0"},
      {"SPACE(3) + '|'", "C:   |"},
      {"SPACE(-1)", "C:"},
      {"REPLICATE('ab', 3)", "C:ababab"},
      {"REPLICATE('ab', 0)", "C:"},
      {"PADL('ab', 4)", "C:  ab"},
      {"PADR('ab', 4, '*')", "C:ab**"},
      {"PADC('ab', 5, '-')", "C:-ab--"},
      {"PADR('abcdef', 3)", "C:abc"},
      {"PADL('abcdef', 3)", "C:abc"},
      {"PADL(42, 5)", "C:   42"},
      {"PADR(CTOD('01/02/24'), 10)", "C:01/02/24  "},
      {"STUFF('ABCDEF', 2, 3, 'xy')", "C:AxyEF"},
      {"STUFF('ABC', 4, 0, 'D')", "C:ABCD"},
      {"STUFF('ABC', 2, 99, '')", "C:A"},
      {"STRTRAN('a.b.c', '.', '->')", "C:a->b->c"},
      {"STRTRAN('a.b.c', '.')", "C:abc"},
      {"STRTRAN('a.b.c.d', '.', '/', 2, 1)", "C:a.b/c.d"},
      {"STRTRAN('abc', '', 'x')", "C:abc"},
      {"CHR(65)", "C:A"},
      {"CHR(321)", "C:A"},
      {"ASC('AB')", "N:65"},
      {"ASC('')", "N:0"},
      {"ASC(CHR(250))", "N:250"},
      {"ISALPHA('a1')", "L:T"},
      {"ISALPHA('1a')", "L:F"},
      {"ISDIGIT('1a')", "L:T"},
      {"ISUPPER('Ab')", "L:T"},
      {"ISLOWER('Ab')", "L:F"},
      {"ISLOWER('')", "L:F"},
  });
}

// STR with no width shows ten integer columns, plus a point and decimals when the value has them.
// 3 / 2 is shown with two decimals, for 13 characters. With a width and no decimals it rounds to a
// whole number. When the digits do not fit it fills with stars (12345 in 3 gives "***"), and a
// width of 0 is a run-time error.
TEST(ExprLibrary, NumberFunctions) {
  // MOD takes the sign of the divisor (-7 mod 3 is 2, 7 mod -3 is -2) and returns the dividend
  // when the divisor is zero. ROUND with a negative place rounds to tens or hundreds, so 1250
  // becomes 1300.
  run_table({
      {"STR(12)", "C:        12"},
      {"STR(12.5)", "C:        12.5"},
      {"STR(3 / 2)", "C:         1.50"},  // computed: 10 digits, the point, 2 decimals
      {"STR(12.345, 6, 2)", "C: 12.35"},   // rounded half away from zero
      {"STR(2.5, 3)", "C:  3"},
      {"STR(-2.5, 3)", "C: -3"},
      {"STR(1.005, 5, 2)", "C: 1.01"},
      {"STR(12345, 3)", "C:***"},
      {"STR(-0.001, 5, 2)", "C: 0.00"},
      {"STR(7, 0)", "ERR"},
      {"STRZERO(42, 5)", "C:00042"},
      {"STRZERO(-42, 5)", "C:-0042"},
      {"STRZERO(3.14159, 6, 2)", "C:003.14"},
      {"VAL('  12.50xyz')", "N:12.5"},
      {"STR(VAL('12.50'))", "C:        12.50"},  // VAL keeps the decimals it read
      {"VAL('-3')", "N:-3"},
      {"VAL('abc')", "N:0"},
      {"VAL('')", "N:0"},
      {"INT(7.9)", "N:7"},
      {"INT(-7.9)", "N:-7"},
      {"ROUND(2.345, 2)", "N:2.35"},
      {"ROUND(-2.5, 0)", "N:-3"},
      {"ROUND(1250, -2)", "N:1300"},
      {"ABS(-4)", "N:4"},
      {"MIN(3, 2)", "N:2"},
      {"MAX(3, 2)", "N:3"},
      {"MAX(CTOD('01/01/24'), CTOD('01/02/24'))", "D:20240102"},
      {"MIN(1, 'a')", "ERR"},
      {"MOD(7, 3)", "N:1"},
      {"MOD(-7, 3)", "N:2"},               // the sign of the divisor
      {"MOD(7, -3)", "N:-2"},
      {"MOD(7, 0)", "N:7"},
  });
}

// CTOD reads mm/dd/yy, and an impossible day such as 02/30/24 gives the empty date. DTOC shows the
// empty date as blank slashes, DTOS as eight spaces, YEAR as 0 and CDOW as empty text. Years 29
// and 00 land in the 2000s and 76 in the 1900s. DOW counts from Sunday as 1, so the Saturday
// 01/01/00 gives 7.
TEST(ExprLibrary, DateFunctions) {
  run_table({
      {"CTOD('02/29/24')", "D:20240229"},
      {"CTOD('02/30/24')", "D:"},
      {"DTOC(CTOD('7/4/76'))", "C:07/04/76"},
      {"DTOC(CTOD(''))", "C:  /  /  "},
      {"DTOS(CTOD('7/4/76'))", "C:19760704"},
      {"DTOS(CTOD(''))", "C:        "},
      {"YEAR(CTOD('7/4/29'))", "N:2029"},
      {"MONTH(CTOD('7/4/76'))", "N:7"},
      {"DAY(CTOD('7/4/76'))", "N:4"},
      {"YEAR(CTOD(''))", "N:0"},
      {"DOW(CTOD('01/01/00'))", "N:7"},
      {"CDOW(CTOD('01/01/00'))", "C:Saturday"},
      {"CDOW(CTOD(''))", "C:"},
      {"CMONTH(CTOD('09/01/00'))", "C:September"},
      {"DTOC('x')", "ERR"},
      {"YEAR(5)", "ERR"},
  });
  // DATE and TIME read the clock, so only the shape of their text is checked: a century of 19, 20
  // or 21 with six more digits, and a loose hh:mm:ss.
  std::string today = ev("DTOS(DATE())");
  EXPECT_TRUE(std::regex_match(today, std::regex("C:(19|20|21)[0-9]{6}"))) << today;
  std::string now = ev("TIME()");
  EXPECT_TRUE(std::regex_match(now, std::regex("C:[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << now;
}

// EMPTY counts tab, carriage return and line feed as blank, as well as spaces. TYPE compiles its
// text argument and answers U for an unknown name or UE for a syntax error, while VALTYPE inspects
// an evaluated value. DESCEND negates numbers and inverts logicals, and the comparisons check that
// later letters and dates sort first.
TEST(ExprLibrary, LogicTypeAndConversions) {
  // The public variable gives TYPE('lib_text') and VALTYPE(lib_text) a named character value to
  // report.
  create_public("lib_text", Value::text("abc"));
  run_table({
      {"IIF(1 > 2, 'yes', 'no')", "C:no"},
      {"IF(.T., 1, 2)", "N:1"},
      {"EMPTY('  ')", "L:T"},
      {"EMPTY(CHR(9) + CHR(13) + CHR(10))", "L:T"},
      {"EMPTY(' x')", "L:F"},
      {"EMPTY(0)", "L:T"},
      {"EMPTY(CTOD(''))", "L:T"},
      {"EMPTY(.F.)", "L:T"},
      {"EMPTY(.T.)", "L:F"},
      {"TYPE('lib_text')", "C:C"},
      {"TYPE('no_such_name')", "C:U"},
      {"TYPE('1 +')", "C:UE"},
      {"VALTYPE(lib_text)", "C:C"},
      {"VALTYPE({|| 1})", "C:B"},
      {"VALTYPE(CTOD(''))", "C:D"},
      {"DESCEND('AB')", "C:\xBF\xBE"},
      {"DESCEND('A') > DESCEND('B')", "L:T"},
      {"DESCEND(5)", "N:-5"},
      {"DESCEND(.T.)", "L:F"},
      {"DESCEND(CTOD('01/01/00')) < DESCEND(CTOD('12/31/99'))", "L:T"},
  });
}

// Exact halves as typed round away from zero at every magnitude (1 to 10 integer digits, 0 to 4
// decimals, both signs), in ROUND, STR and TRANSFORM alike; the digit after a tie decides nothing
// below it. The expected text is worked out on the digits themselves.
TEST(ExprLibrary, TypedHalvesRoundAwayFromZeroAtEveryMagnitude) {
  // The digits of a whole number text plus one ("0999" -> "1000", "99" -> "100").
  auto plus_one = [](std::string d) {
    // Adds one from the right: trailing nines become zeros and the carry moves left. For "0999", i
    // stops at 1 and d[0] becomes '1', giving "1000". An all-nine string gains a leading 1 ("99"
    // gives "100").
    size_t i = d.size();
    while (i > 0 && d[i - 1] == '9') d[--i] = '0';
    if (i == 0) return "1" + d;
    ++d[i - 1];
    return d;
  };
  // Failures are counted so that at most ten are printed. The loops build 10 * 3 * 311 * 2 * 3 =
  // 55,980 texts.
  int failed = 0;
  for (int digits = 1; digits <= 10; ++digits) {
    // Prefixes of these sources give ordinary digits, all nines (so rounding carries into a new
    // digit), and zeros between nonzero ends.
    for (const char* source : {"1234567890", "9999999999", "8000000001"}) {
      const std::string whole(source, size_t(digits));
      for (int dec = 0; dec <= 4; ++dec) {
        // span is the number of decimal patterns tried: one for no decimals, every digit for one
        // decimal, and a hundred spread samples for two to four.
        const int span = dec == 0 ? 1 : dec == 1 ? 10 : 100;
        for (int k = 0; k < span; ++k) {
          std::string kept;  // dec digits before the tie's 5, spread over the range
          if (dec > 0) {
            char buf[16];
            // k is scaled across 0 to 10^dec - 1 and zero-padded to dec digits. With dec 3 and
            // span 100, k = 50 gives int(50 * 999 / 99) = 504, printed "504".
            std::snprintf(buf, sizeof buf, "%0*d", dec, int(k * (std::pow(10, dec) - 1) / std::max(span - 1, 1)));
            kept = buf;
          }
          // The tie is the kept digits followed by 5, so rounding away from zero at dec places
          // adds one to whole plus kept. For whole "12", kept "3" and tie 12.35 this gives "124",
          // and the point is put back to make "12.4".
          std::string up = plus_one(whole + kept);  // the rounded digits without the point
          if (dec > 0) up.insert(up.size() - size_t(dec), ".");
          for (const char* sign : {"", "-"}) {
            const std::string tie = sign + whole + "." + kept + "5";
            const std::string want = sign + up;
            // The width is the expected text's own length, so any wrong carry or extra digit
            // becomes a mismatch or stars.
            const int width = int(want.size());
            // The picture spans the full width, so "-12.4" (width 5, dec 1) uses "999.9", with one
            // 9 position holding the minus sign.
            const std::string picture = std::string(size_t(width - dec - (dec > 0 ? 1 : 0)), '9') +
                                        (dec > 0 ? "." + std::string(size_t(dec), '9') : "");
            const std::string round = "STR(ROUND(" + tie + ", " + std::to_string(dec) + "), " +
                                      std::to_string(width) + ", " + std::to_string(dec) + ")";
            const std::string str = "STR(" + tie + ", " + std::to_string(width) + ", " + std::to_string(dec) + ")";
            const std::string transform = "TRANSFORM(" + tie + ", '" + picture + "')";
            for (const std::string& text : {round, str, transform}) {
              // ev runs a second time only to print the failure. The count keeps rising past ten,
              // so the final check still fails on any miss.
              if (ev(text) != "C:" + want && ++failed <= 10) ADD_FAILURE() << text << " gives " << ev(text) << ", not " << want;
            }
          }
        }
      }
    }
  }
  // The table that follows uses values that are not exact binary ties. 1.1 * 1.15 and 2.675 must
  // still round up, while 1234567.0149 is below .015 and stays at .01.
  EXPECT_EQ(failed, 0);
  // A tie a computation missed by a hair still rounds up; a value just below a tie does not.
  run_table({
      {"STR(ROUND(1.1 * 1.15, 2), 4, 2)", "C:1.27"},
      {"STR(ROUND(1234567.0149, 2), 10, 2)", "C:1234567.01"},
      {"STR(ROUND(-1234567.0149, 2), 11, 2)", "C:-1234567.01"},
      {"STR(ROUND(0.5, 0), 1)", "C:1"},
      {"STR(ROUND(2.675, 2), 4, 2)", "C:2.68"},
  });
}

// @ letters come before the template: ! upper-cases, Z blanks a zero and B left-aligns, while S
// and K leave these texts unchanged. In the template, 9 places a digit, ! an upper-cased letter
// and X any character. A comma appears only between digits, otherwise as a space (34.5 gives "
// 34.50"), and an overflowing number fills with stars. An empty picture shows a number as STR does
// and a date as DTOC.
TEST(ExprLibrary, TransformWithTheProgramsPictures) {
  run_table({
      {"TRANSFORM('abc', '@K!S8')", "C:ABC"},
      {"TRANSFORM('abc', '@K!')", "C:ABC"},
      {"TRANSFORM('abc', '@KS20')", "C:abc"},
      {"TRANSFORM('abc', '@S78')", "C:abc"},
      {"TRANSFORM('abc', '@!K')", "C:ABC"},
      {"TRANSFORM(12, '9999')", "C:  12"},
      {"TRANSFORM(0, '9999')", "C:   0"},
      {"TRANSFORM(12345678, '99999999')", "C:12345678"},
      {"TRANSFORM(123456789, '99999999')", "C:********"},
      {"TRANSFORM(-5, '9999')", "C:  -5"},
      {"TRANSFORM(1234.5, '9,999.99')", "C:1,234.50"},
      {"TRANSFORM(34.5, '9,999.99')", "C:   34.50"},
      {"TRANSFORM(0, '@Z 9999')", "C:    "},
      {"TRANSFORM(12, '@B 9999')", "C:12  "},
      {"TRANSFORM('ab12', '!!99')", "C:AB12"},
      {"TRANSFORM('abcdef', 'XXX')", "C:abc"},
      {"TRANSFORM('abc', 'X-X')", "C:a-c"},  // other template characters are copied
      {"TRANSFORM(.T., '')", "C:T"},
      {"TRANSFORM(.F., 'Y')", "C:N"},
      {"TRANSFORM(CTOD('01/02/24'), '')", "C:01/02/24"},
      {"TRANSFORM(5, '')", "C:         5"},
      {"TRANSFORM({|| 1}, '')", "ERR"},
  });
}

// Each text has a wrong type, too few or too many arguments, or an unknown name. Each must compile
// and then raise EvalError, because ev would show a compile failure as SYNTAX@pos rather than ERR.
TEST(ExprLibrary, WrongArgumentsAreRunTimeErrors) {
  for (const char* text : {"UPPER(1)", "SUBSTR('a')", "SUBSTR('abc', 'x')", "LEFT(1, 1)", "LEN(5)",
                           "SPACE('a')", "REPLICATE(1, 2)", "STUFF('a', 1, 1)", "CHR('a')", "ASC(1)",
                           "STR('1')", "VAL(1)", "INT('a')", "ROUND(1)", "ABS()", "DATE(1)",
                           "CTOD(1)", "EMPTY()", "TYPE(1)", "DESCEND()", "TRANSFORM(1)", "ISALPHA(1)",
                           "NO_SUCH_FN(1)", "PADL(.T., 3)", "UPPER(1, 2)"})
    EXPECT_EQ(ev(text), "ERR") << text;
  // error_of returns the exception's what(), so these checks fix the exact wording of the two
  // message forms.
  EXPECT_EQ(testing::error_of("SUBSTR('abc', 'x')"), "Argument error: SUBSTR");
  EXPECT_EQ(testing::error_of("NO_SUCH_FN(1)"), "Unknown function: NO_SUCH_FN");
}

// Each text would grow past the length limit, directly, by nesting, by replacement or by one
// joined character. Each must raise "Text too long" rather than build the text, while the next
// check accepts exactly 1,048,576 spaces.
TEST(ExprLibrary, HugeTextsAreRefusedNotBuilt) {
  for (const char* text : {"SPACE(1000000000000)", "REPLICATE('ab', 1000000000)", "PADL('a', 1000000000000000)", "STR(1, 1000000000)",
                           "REPLICATE(REPLICATE('x', 1000000), 1000000)",
                           "STRTRAN(REPLICATE('x', 1000), 'x', REPLICATE('y', 5000))",
                           "SPACE(1048576) + 'x'"})
    EXPECT_EQ(testing::error_of(text), "Text too long") << text;
  EXPECT_EQ(ev("LEN(SPACE(1048576))"), "N:1048576");
}

// is_library_function ignores case, as upper, Iif and IF show. register_routine returns false for
// a name the library already holds.
TEST(ExprLibrary, NamesAreKnownToTheRegistry) {
  for (const char* name : {"upper", "SUBSTR", "Iif", "IF", "RECNO", "FIELD", "TRANSFORM", "DESCEND"})
    EXPECT_TRUE(is_library_function(name)) << name;
  EXPECT_FALSE(is_library_function("GDV1"));
  EXPECT_FALSE(register_routine("upper", [](std::span<const Value>) { return Value(); }));
}

}  // namespace
}  // namespace dv
