// Fuzz target of the typed value's conversions from received bytes, one type code at a time, as
// GetData and PeekData make them. The first two input bytes pick the code (most often one of the
// codes a socket reads, sometimes any 16-bit number), the rest are the received bytes.
// Properties: a fixed-size type reads its layout and writes back the same bytes (a boolean
// writes its canonical 0 or FF FF); text reads through the code page and gives the bytes back;
// a byte array holds the bytes unchanged; the conversions to number and text never fail in a
// way other than the documented reports.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/platform/codepage.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"

using vigil::ErrorReport;
using vigil::Variant;

namespace {

constexpr int32_t kCodes[] = {Variant::vbInteger,  Variant::vbLong,     Variant::vbSingle,
                              Variant::vbDouble,   Variant::vbCurrency, Variant::vbDate,
                              Variant::vbString,   Variant::vbBoolean,  Variant::vbByte,
                              Variant::vbByteArray};

// The conversions every value must survive: each either gives a result or throws one of the
// reports its comment names.
void convert(const Variant& v) {
  const auto number = v.ToNumber();
  FUZZ_CHECK(number.has_value() == v.IsNumeric());
  try {
    const int32_t rounded = v.ToLongRounded();
    FUZZ_CHECK(number.has_value());
    FUZZ_CHECK(std::fabs(static_cast<double>(rounded) - *number) <= 0.5);
  } catch (const ErrorReport& e) {
    FUZZ_CHECK(e.number == 13 || e.number == 6);
    FUZZ_CHECK(e.number == 13 ? !number.has_value() : number.has_value());
  }
  try {
    const std::string text = v.ToText();
    if (v.VarType() == Variant::vbString) FUZZ_CHECK(text == v.AsString());
  } catch (const ErrorReport& e) {
    FUZZ_CHECK(e.number == 13 || e.number == 94);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pick = data[0] | (data[1] << 8);
  // Mostly a code the socket reads; one pick in four is a raw 14-bit code, even a meaningless one.
  const int32_t code = (pick & 0xC000) == 0xC000 ? static_cast<int32_t>(pick & 0x3FFF)
                                                 : kCodes[pick % std::size(kCodes)];
  const uint8_t* bytes = data + 2;
  const std::size_t n = size - 2;

  const int32_t fixed = Variant::FixedSize(code);
  FUZZ_CHECK(fixed >= 0 && fixed <= 8);
  if (fixed > 0) {
    if (n < static_cast<std::size_t>(fixed)) return 0;  // GetData waits for the whole layout
    const Variant v = Variant::FromFixedBytes(code, bytes);
    FUZZ_CHECK(v.VarType() == code);
    std::vector<uint8_t> out;
    v.AppendFixedBytes(out);
    FUZZ_CHECK(out.size() == static_cast<std::size_t>(fixed));
    if (code == Variant::vbBoolean) {
      const bool set = bytes[0] != 0 || bytes[1] != 0;
      FUZZ_CHECK(v.AsBoolean() == set);
      FUZZ_CHECK(out == std::vector<uint8_t>(2, set ? 0xFF : 0x00));
    } else {
      FUZZ_CHECK(out == std::vector<uint8_t>(bytes, bytes + fixed));
    }
    // Reading the written layout again gives the same layout (NaN payloads included).
    std::vector<uint8_t> again;
    Variant::FromFixedBytes(code, out.data()).AppendFixedBytes(again);
    FUZZ_CHECK(again == out);
    convert(v);
    return 0;
  }

  if (code == Variant::vbString) {
    const std::string_view received(reinterpret_cast<const char*>(bytes), n);
    const Variant v(plat::bytes_to_text(received));
    FUZZ_CHECK(v.VarType() == Variant::vbString);
    FUZZ_CHECK(plat::text_to_bytes(v.AsString()) == received);
    convert(v);
    return 0;
  }

  if (code == Variant::vbByteArray) {
    const std::vector<uint8_t> received(bytes, bytes + n);
    const Variant v(received);
    FUZZ_CHECK(v.VarType() == Variant::vbByteArray && v.IsArray());
    FUZZ_CHECK(v.AsBytes() == received);
    convert(v);
    return 0;
  }

  // The kinds a socket never reads, built from the bytes where they hold a value: members must
  // refuse them, and their conversions report rather than crash.
  double d = 0;
  int32_t scode = 0;
  if (n >= sizeof d) std::memcpy(&d, bytes, sizeof d);
  if (n >= sizeof scode) std::memcpy(&scode, bytes, sizeof scode);
  switch (code) {
    case Variant::vbEmpty: convert(Variant::Empty()); break;
    case Variant::vbNull: convert(Variant::Null()); break;
    case Variant::vbObject: convert(Variant::Object()); break;
    case Variant::vbError:
      convert(Variant::ErrorValue(scode));
      convert(Variant::Omitted());
      break;
    case Variant::vbDecimal: convert(Variant::Decimal(d)); break;
    default: break;
  }
  return 0;
}
