// Numbers in field text: the digits made without the general formatter (and a text taken as it
// stands) are exactly what the formatter makes of the value, for every magnitude, decimals and
// width, near rounding ties and at the edges of what fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/table/disk/field_codec.h"

namespace dv::test {
namespace {

// The formatter's text: rounded with the same nudge away from zero, "-" dropped from a zero.
std::string by_formatter(double v, int width, int dec) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e20) return "(no fit)";
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*f", dec, v + v * 4.0e-16);
  std::string s(buf, size_t(n));
  if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  if (int(s.size()) > width) return "(no fit)";
  return std::string(size_t(width) - s.size(), ' ') + s;
}

std::string formatted(double v, int width, int dec) {
  std::string out(size_t(width), '?');
  if (!codec::format_number(v, width, dec, out.data())) return "(no fit)";
  return out;
}

TEST(NumberText, FormattedDigitsAreTheFormattersForEveryKindOfValue) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double ties[] = {2.675, 1.005, 0.5, 1.5, 2.5, -2.5, 0.125, -0.125, 1234.565, 0.045,
                         -0.001, -0.0, 0.0, 999.995, 99999.5, 1e12 + 0.5, 4503599627370495.5};
  for (int dec = 0; dec <= 8; ++dec) {
    for (int width : {1, 3, 5, 8, 12, 20}) {
      for (double v : ties) EXPECT_EQ(formatted(v, width, dec), by_formatter(v, width, dec)) << v;
      for (int i = 0; i < 4000; ++i) {
        // Magnitudes from 1e-6 to 1e16, half of them on a grid of the decimals (the values
        // fields hold), some of those then scaled as a Replace does.
        double v = std::pow(10.0, unit(rng) * 22 - 6) * (rng() & 1 ? -1 : 1);
        if (i % 2) v = std::round(v * std::pow(10.0, dec)) / std::pow(10.0, dec);
        if (i % 4 == 1) v *= 1.1;
        EXPECT_EQ(formatted(v, width, dec), by_formatter(v, width, dec))
            << v << " width " << width << " dec " << dec;
      }
    }
  }
}

TEST(NumberText, ValuesHalfWayBetweenTwoTextsRoundAsTheFormattersDo) {
  // Halves of the last decimal and the values a Replace by 1.1, 1.05 or 0.5 makes near them, each
  // with the doubles a few last-bit places around it: the digits follow the value's exact binary
  // expansion (a hair below or above the half, or an exact tie), never the rounded product.
  for (int dec = 0; dec <= 4; ++dec) {
    const double scale = std::pow(10.0, dec);
    for (int k = -5000; k <= 5000; ++k) {
      const double half = (k + 0.5) / scale;
      for (double v : {half, half * 1.1, (k / scale) * 1.1, (k / scale) * 1.05, (k / scale) * 0.5}) {
        double w = v;
        for (int i = 0; i < 3; ++i) w = std::nextafter(w, -INFINITY);
        for (int i = 0; i < 7; ++i, w = std::nextafter(w, INFINITY))
          ASSERT_EQ(formatted(w, 14, dec), by_formatter(w, 14, dec)) << w << " dec " << dec;
      }
    }
  }
}

TEST(NumberText, AFieldTextReadsAsTheNumberItSpells) {
  // As the C library reads it, but for what a field text may hold and strtod takes differently:
  // leading blanks only, no exponent, anything unreadable as 0.
  const std::pair<const char*, double> odd[] = {
      {"", 0},        {"   ", 0},      {"-", 0},          {".", 0},      {"abc", 0},
      {"1e3", 1},     {"  42  ", 42},  {"+3", 3},         {"1.2.3", 1.2}, {"5.", 5},
      {".5", 0.5},    {"-0", 0},       {"  -12.50", -12.5}, {"007", 7},   {"12a", 12}};
  for (const auto& [t, want] : odd) EXPECT_EQ(codec::parse_number(t), want) << '"' << t << '"';
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200000; ++i) {
    // Up to 20 digits, a point anywhere or none, blanks before, a minus on half of them.
    std::string digits = std::to_string(rng() >> (rng() % 64));
    if (rng() & 1) digits += std::to_string(rng() % 1000);
    if (rng() % 4) digits.insert(rng() % (digits.size() + 1), ".");
    const std::string t = std::string(rng() % 4, ' ') + (rng() & 1 ? "-" : "") + digits;
    EXPECT_EQ(codec::parse_number(t), std::strtod(t.c_str(), nullptr)) << '"' << t << '"';
  }
}

TEST(NumberText, ATextIsStoredAsTheNumberItStandsFor) {
  // A number's text goes into a field as the value it reads as would be written.
  auto by_value = [](const std::string& t, int width, int dec) {
    std::string s = t.find_first_not_of(' ') == std::string::npos
                        ? std::string(size_t(width), ' ')
                        : formatted(codec::parse_number(t), width, dec);
    return s;
  };
  auto encoded = [](const std::string& t, int width, int dec) {
    std::string out(size_t(width), '?'), err;
    if (!codec::encode_text("F", 'N', width, dec, t, reinterpret_cast<uint8_t*>(out.data()), err))
      return std::string("(no fit)");
    return out;
  };
  const char* texts[] = {"0",     "-0",     "0.00",    "-0.00",  "007",   ".5",     "5.",
                         "12.5",  "12.50",  "-12.50",  "+3",     "1e3",   "  42  ", "",
                         "   ",   "1.234",  "-0.01",   "00.10",  "12345678901234", "123456789012345",
                         "99999.99", "-9999.99", "100000.00", "1.0000000000000"};
  for (int dec = 0; dec <= 3; ++dec)
    for (int width : {1, 4, 8, 12, 16})
      for (const char* t : texts)
        EXPECT_EQ(encoded(t, width, dec), by_value(t, width, dec)) << '"' << t << '"' << width << dec;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const int dec = int(rng() % 5);
    const int width = 1 + int(rng() % 18);
    std::string t = std::to_string(rng() % 100000000000000ull >> (rng() % 40));
    if (dec) t.insert(t.size() > size_t(dec) ? t.size() - size_t(dec) : 0, ".");
    if (t[0] == '.') t.insert(0, "0");
    if (rng() & 1) t.insert(0, "-");
    EXPECT_EQ(encoded(t, width, dec), by_value(t, width, dec)) << t;
  }
}

}  // namespace
}  // namespace dv::test
