// Variant: type codes of every kind, wire layouts, number reading, rounding and text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/tests/support/expect_report.h"

namespace {

using vigil::Variant;
using vigil::test_support::expect_report;
namespace sck = vigil::sck;
using Bytes = std::vector<uint8_t>;

TEST(Variant, TypeCodeOfEveryKind) {
  const struct {
    const char* name;
    Variant v;
    int32_t code;
  } rows[] = {
      {"empty", Variant(), 0},
      {"null", Variant::Null(), 1},
      {"integer", Variant(int16_t{1}), 2},
      {"long", Variant(1), 3},
      {"single", Variant(1.0f), 4},
      {"double", Variant(1.0), 5},
      {"currency", Variant::Currency(10000), 6},
      {"date", Variant::Date(1.0), 7},
      {"text", Variant("abc"), 8},
      {"empty text", Variant(std::string()), 8},
      {"object", Variant::Object(), 9},
      {"error value", Variant::ErrorValue(5), 10},
      {"omitted", Variant::Omitted(), 10},
      {"boolean", Variant(true), 11},
      {"decimal", Variant::Decimal(1.5), 14},
      {"byte", Variant(uint8_t{65}), 17},
      {"byte array", Variant(Bytes{1, 2}), 8209},
      {"empty byte array", Variant(Bytes{}), 8209},
      {"array of integers", Variant::Array(2, {Variant(int16_t{1})}), 8194},
      {"array of texts", Variant::Array(8, {Variant("a")}), 8200},
      {"array of bytes", Variant::Array(17, {Variant(uint8_t{7})}), 8209},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.v.VarType(), r.code);
    EXPECT_EQ(r.v.IsOmitted(), std::string(r.name) == "omitted");
    EXPECT_EQ(r.v.IsArray(), (r.code & 8192) != 0);
  }
  EXPECT_EQ(Variant::Array(17, {Variant(uint8_t{7})}).AsBytes(), Bytes{7});
  EXPECT_EQ(Variant::Omitted().AsErrorCode(), Variant::kParamNotFound);
}

TEST(Variant, TypedAccessRefusesOtherKinds) {
  Variant text("x");
  EXPECT_EQ(text.AsString(), "x");
  const struct {
    const char* name;
    void (*access)(const Variant&);
  } rows[] = {
      {"integer", [](const Variant& v) { (void)v.AsInteger(); }},
      {"long", [](const Variant& v) { (void)v.AsLong(); }},
      {"boolean", [](const Variant& v) { (void)v.AsBoolean(); }},
      {"bytes", [](const Variant& v) { (void)v.AsBytes(); }},
      {"elements", [](const Variant& v) { (void)v.Elements(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    expect_report([&] { r.access(text); }, sck::kTypeMismatch, "Variant", sck::kTypeMismatchText);
  }
}

TEST(Variant, FixedLayoutsAreLittleEndian) {
  const struct {
    const char* name;
    Variant v;
    Bytes bytes;
  } rows[] = {
      {"integer 1", Variant(int16_t{1}), {0x01, 0x00}},
      {"integer -2", Variant(int16_t{-2}), {0xFE, 0xFF}},
      {"long 1", Variant(1), {0x01, 0x00, 0x00, 0x00}},
      {"long 0x12345678", Variant(0x12345678), {0x78, 0x56, 0x34, 0x12}},
      {"single 1", Variant(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {"double 1", Variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"currency 1.0000", Variant::Currency(10000), {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {"currency -1", Variant::Currency(-1), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"date 2.5", Variant::Date(2.5), {0, 0, 0, 0, 0, 0, 0x04, 0x40}},
      {"true", Variant(true), {0xFF, 0xFF}},
      {"false", Variant(false), {0x00, 0x00}},
      {"byte 65", Variant(uint8_t{65}), {0x41}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Variant::FixedSize(r.v.VarType()), static_cast<int32_t>(r.bytes.size()));
    Bytes out{0xAA};  // appends after what is there
    r.v.AppendFixedBytes(out);
    Bytes expected{0xAA};
    expected.insert(expected.end(), r.bytes.begin(), r.bytes.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Variant::FromFixedBytes(r.v.VarType(), r.bytes.data()), r.v);
  }
  for (int32_t code : {0, 1, 8, 9, 10, 14, 8209, 8194})
    EXPECT_EQ(Variant::FixedSize(code), 0) << code;
}

TEST(Variant, BooleanFromAnyNonZeroWord) {
  const uint8_t one[] = {0x01, 0x00};
  const uint8_t high[] = {0x00, 0x80};
  const uint8_t zero[] = {0x00, 0x00};
  EXPECT_TRUE(Variant::FromFixedBytes(11, one).AsBoolean());
  EXPECT_TRUE(Variant::FromFixedBytes(11, high).AsBoolean());
  EXPECT_FALSE(Variant::FromFixedBytes(11, zero).AsBoolean());
  // A true built from bytes equals the constructed true (-1).
  EXPECT_EQ(Variant::FromFixedBytes(11, one), Variant(true));
}

TEST(Variant, WhatReadsAsANumber) {
  const struct {
    const char* name;
    Variant v;
    bool numeric;
    double value;
  } rows[] = {
      {"integer", Variant(int16_t{-7}), true, -7},
      {"long", Variant(80), true, 80},
      {"single", Variant(2.5f), true, 2.5},
      {"double", Variant(65535.5), true, 65535.5},
      {"currency", Variant::Currency(15000), true, 1.5},
      {"decimal", Variant::Decimal(3.25), true, 3.25},
      {"byte", Variant(uint8_t{200}), true, 200},
      {"true", Variant(true), true, -1},
      {"false", Variant(false), true, 0},
      {"text 80", Variant("80"), true, 80},
      {"text with blanks", Variant("  1980 "), true, 1980},
      {"text signed", Variant("-1"), true, -1},
      {"text plus", Variant("+12"), true, 12},
      {"text fraction", Variant("2.5"), true, 2.5},
      {"text leading point", Variant(".5"), true, 0.5},
      {"text exponent", Variant("1e3"), true, 1000},
      {"text too small to hold", Variant("1e-400"), true, 0},
      {"text too small, long fraction", Variant("0.000001e-320"), true, 0},
      {"text too large to hold", Variant("12e400"), true, HUGE_VAL},
      {"text too large, leading zeros", Variant("0000.1e309"), true, 1e308},
      {"text word", Variant("abc"), false, 0},
      {"text empty", Variant(""), false, 0},
      {"text blanks", Variant("   "), false, 0},
      {"text trailing junk", Variant("80x"), false, 0},
      {"text two points", Variant("1.2.3"), false, 0},
      {"text bare exponent", Variant("1e"), false, 0},
      {"text sign only", Variant("-"), false, 0},
      {"empty", Variant(), false, 0},
      {"null", Variant::Null(), false, 0},
      {"date", Variant::Date(1), false, 0},
      {"object", Variant::Object(), false, 0},
      {"error", Variant::ErrorValue(1), false, 0},
      {"omitted", Variant::Omitted(), false, 0},
      {"byte array", Variant(Bytes{1}), false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.v.IsNumeric(), r.numeric);
    if (r.numeric) {
      EXPECT_DOUBLE_EQ(*r.v.ToNumber(), r.value);
    }
  }
}

TEST(Variant, RoundingIsHalfToEven) {
  const struct {
    Variant v;
    int32_t out;
  } rows[] = {
      {Variant(0.5), 0},
      {Variant(1.5), 2},
      {Variant(2.5), 2},
      {Variant(-0.5), 0},
      {Variant(-1.5), -2},
      {Variant(-2.5), -2},
      {Variant(2.4), 2},
      {Variant(2.6), 3},
      {Variant("80.5"), 80},
      {Variant("81.5"), 82},
      {Variant(true), -1},
      {Variant(2147483647.4), 2147483647},
      {Variant(-2147483648.0), INT32_MIN},
      {Variant("1e-400"), 0},
      {Variant("-.5e-48710647"), 0},
      {Variant::Currency(25000), 2},
  };
  for (const auto& r : rows) EXPECT_EQ(r.v.ToLongRounded(), r.out) << r.v.ToNumber().value_or(0);
  const struct {
    Variant v;
    int32_t number;
  } bad[] = {
      {Variant(2147483648.0), 6},
      {Variant(-2147483649.0), 6},
      {Variant("1e20"), 6},
      {Variant("abc"), 13},
      {Variant(), 13},
      {Variant::Null(), 13},
  };
  for (const auto& r : bad) {
    SCOPED_TRACE(r.v.VarType());
    expect_report([&] { (void)r.v.ToLongRounded(); }, r.number, "Variant");
  }
}

TEST(Variant, ToText) {
  const struct {
    Variant v;
    const char* text;
  } rows[] = {
      {Variant(), ""},
      {Variant("127.0.0.1"), "127.0.0.1"},
      {Variant(int16_t{-5}), "-5"},
      {Variant(1980), "1980"},
      {Variant(uint8_t{255}), "255"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant(1e20), "1E+20"},
      {Variant(-0.0), "0"},
      {Variant(2.5f), "2.5"},
      {Variant::Currency(12345), "1.2345"},
      {Variant::Currency(-15000), "-1.5"},
      {Variant::Currency(30000), "3"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant::Date(0.0), "1899-12-30"},
      {Variant::Date(36526.0), "2000-01-01"},
      {Variant::Date(0.5), "12:00:00"},
      {Variant::Date(36526.75), "2000-01-01 18:00:00"},
      {Variant::Date(-1.25), "1899-12-29 06:00:00"},
      // Far beyond any calendar: shown as the number of days.
      {Variant::Date(-7.3e291), "-7.3E+291"},
      {Variant::Date(9.2e18), "9.2E+18"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.v.ToText(), r.text) << "code " << r.v.VarType();
  const struct {
    Variant v;
    int32_t number;
  } bad[] = {
      {Variant::Null(), 94},    {Variant::Object(), 13},  {Variant::ErrorValue(1), 13},
      {Variant::Omitted(), 13}, {Variant(Bytes{65}), 13},
  };
  for (const auto& r : bad) {
    SCOPED_TRACE(r.v.VarType());
    expect_report([&] { (void)r.v.ToText(); }, r.number, "Variant");
  }
}

// A member that fills its caller's value takes it by reference; assignment replaces the kind.
void fill_as_text(Variant& out) { out = Variant("filled"); }

TEST(Variant, ByReferenceFillingAndEquality) {
  Variant v(int16_t{3});
  fill_as_text(v);
  EXPECT_EQ(v.VarType(), 8);
  EXPECT_EQ(v, Variant("filled"));
  EXPECT_NE(v, Variant("other"));
  EXPECT_NE(Variant(1), Variant(int16_t{1}));  // same number, different kinds
  EXPECT_NE(Variant::Omitted(), Variant::ErrorValue(Variant::kParamNotFound));
  EXPECT_EQ(Variant::Array(2, {Variant(int16_t{1})}), Variant::Array(2, {Variant(int16_t{1})}));
  EXPECT_NE(Variant::Array(2, {Variant(int16_t{1})}), Variant::Array(2, {Variant(int16_t{2})}));
}

}  // namespace
