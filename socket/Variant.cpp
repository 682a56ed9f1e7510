// Variant: construction, typed access, wire layouts of the fixed-size types, and the number
// and text conversions that members apply to their dynamically typed arguments.
#include "vigil/socket/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/Rounding.h"

namespace vigil {

namespace {
// The source of every report a conversion raises.
constexpr const char* kSource = "Variant";
}  // namespace

Variant::Variant(int16_t v) : code_(vbInteger), int_(v) {}
Variant::Variant(int32_t v) : code_(vbLong), int_(v) {}
Variant::Variant(float v) : code_(vbSingle), single_(v) {}
Variant::Variant(double v) : code_(vbDouble), double_(v) {}
Variant::Variant(bool v) : code_(vbBoolean), int_(v ? -1 : 0) {}
Variant::Variant(uint8_t v) : code_(vbByte), int_(v) {}
Variant::Variant(const char* text) : code_(vbString), text_(text ? text : "") {}
Variant::Variant(std::string text) : code_(vbString), text_(std::move(text)) {}
Variant::Variant(std::vector<uint8_t> bytes) : code_(vbByteArray) {
  if (!bytes.empty()) bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void Variant::ReleaseTextAndElements() {
  if (!text_.empty()) std::string().swap(text_);
  if (!elements_.empty()) std::vector<Variant>().swap(elements_);
}

Variant Variant::Omitted() {
  Variant v = ErrorValue(kParamNotFound);
  v.omitted_ = true;
  return v;
}

Variant::Variant(Kind, int32_t code, int64_t integer, double real)
    : code_(code), int_(integer), double_(real) {}

Variant Variant::Null() { return Variant(Kind{}, vbNull); }
Variant Variant::Currency(int64_t tenThousandths) {
  return Variant(Kind{}, vbCurrency, tenThousandths);
}
Variant Variant::Date(double days) { return Variant(Kind{}, vbDate, 0, days); }
Variant Variant::Object() { return Variant(Kind{}, vbObject); }
Variant Variant::ErrorValue(int32_t scode) { return Variant(Kind{}, vbError, scode); }
Variant Variant::Decimal(double value) { return Variant(Kind{}, vbDecimal, 0, value); }

Variant Variant::Array(int32_t elementCode, std::vector<Variant> elements) {
  if (elementCode == vbByte) {
    std::vector<uint8_t> bytes;
    bytes.reserve(elements.size());
    for (const Variant& e : elements) bytes.push_back(e.AsByte());
    return Variant(std::move(bytes));
  }
  Variant v;
  v.code_ = vbArray | elementCode;
  v.elements_ = std::move(elements);
  return v;
}

int32_t Variant::FixedSize(int32_t code) {
  switch (code) {
    case vbInteger:
    case vbBoolean: return 2;
    case vbLong:
    case vbSingle: return 4;
    case vbDouble:
    case vbCurrency:
    case vbDate: return 8;
    case vbByte: return 1;
    default: return 0;
  }
}

namespace {

uint64_t ReadLittle(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLittle(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

Variant Variant::FromFixedBytes(int32_t code, const uint8_t* p) {
  switch (code) {
    case vbInteger: return Variant(static_cast<int16_t>(ReadLittle(p, 2)));
    case vbBoolean: return Variant(ReadLittle(p, 2) != 0);
    case vbLong: return Variant(static_cast<int32_t>(ReadLittle(p, 4)));
    case vbSingle: {
      uint32_t bits = static_cast<uint32_t>(ReadLittle(p, 4));
      float f;
      std::memcpy(&f, &bits, 4);
      return Variant(f);
    }
    case vbDouble:
    case vbDate: {
      uint64_t bits = ReadLittle(p, 8);
      double d;
      std::memcpy(&d, &bits, 8);
      return code == vbDouble ? Variant(d) : Date(d);
    }
    case vbCurrency: return Currency(static_cast<int64_t>(ReadLittle(p, 8)));
    case vbByte: return Variant(p[0]);
    default: sck::RaiseTypeMismatch(kSource);
  }
}

void Variant::AppendFixedBytes(std::vector<uint8_t>& out) const {
  switch (code_) {
    case vbInteger:
    case vbBoolean: WriteLittle(out, static_cast<uint64_t>(int_), 2); return;
    case vbLong: WriteLittle(out, static_cast<uint64_t>(int_), 4); return;
    case vbSingle: {
      uint32_t bits;
      std::memcpy(&bits, &single_, 4);
      WriteLittle(out, bits, 4);
      return;
    }
    case vbDouble:
    case vbDate: {
      uint64_t bits;
      std::memcpy(&bits, &double_, 8);
      WriteLittle(out, bits, 8);
      return;
    }
    case vbCurrency: WriteLittle(out, static_cast<uint64_t>(int_), 8); return;
    case vbByte: out.push_back(static_cast<uint8_t>(int_)); return;
    default: sck::RaiseTypeMismatch(kSource);
  }
}

void Variant::Require(int32_t code) const {
  if (code_ != code) sck::RaiseTypeMismatch(kSource);
}

int16_t Variant::AsInteger() const {
  Require(vbInteger);
  return static_cast<int16_t>(int_);
}
float Variant::AsSingle() const {
  Require(vbSingle);
  return single_;
}
double Variant::AsDouble() const {
  Require(vbDouble);
  return double_;
}
int64_t Variant::AsCurrency() const {
  Require(vbCurrency);
  return int_;
}
double Variant::AsDate() const {
  Require(vbDate);
  return double_;
}
const std::string& Variant::AsString() const {
  Require(vbString);
  return text_;
}
bool Variant::AsBoolean() const {
  Require(vbBoolean);
  return int_ != 0;
}
uint8_t Variant::AsByte() const {
  Require(vbByte);
  return static_cast<uint8_t>(int_);
}
const std::vector<uint8_t> Variant::kNoBytes;

std::shared_ptr<const std::vector<uint8_t>> Variant::SharedBytes() const {
  Require(vbByteArray);
  return bytes_;
}
int32_t Variant::AsErrorCode() const {
  Require(vbError);
  return static_cast<int32_t>(int_);
}

const std::vector<Variant>& Variant::Elements() const {
  if (!IsArray() || code_ == vbByteArray) sck::RaiseTypeMismatch(kSource);
  return elements_;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of digits that starts at s[i], within s[.., e).
size_t SkipDigits(const std::string& s, size_t i, size_t e) {
  while (i < e && IsDigit(s[i])) ++i;
  return i;
}

// Counts in DecimalExponent stop growing at this.
constexpr long long kExponentCap = 1000000000LL;

long long Saturated(size_t count) {
  return count < static_cast<size_t>(kExponentCap) ? static_cast<long long>(count) : kExponentCap;
}

// The exponent [e[sign]digits] at s[i, e); 0 when there is none. It grows no further once it
// has reached the cap.
long long ExponentValue(const std::string& s, size_t i, size_t e) {
  if (i >= e || (s[i] != 'e' && s[i] != 'E')) return 0;
  ++i;
  bool negative = false;
  if (i < e && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long exponent = 0;
  for (; i < e && IsDigit(s[i]); ++i) {
    if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
  }
  return negative ? -exponent : exponent;
}

// The power of ten of the first non-zero digit of a well-formed decimal [digits][.digits]
// [e[sign]digits] in s[b, e), the exponent saturated; used only to tell an overflow from an
// underflow. A number of zeros only gives 0.
long long DecimalExponent(const std::string& s, size_t b, size_t e) {
  size_t i = b;
  while (i < e && s[i] == '0') ++i;
  const size_t significant = i;
  i = SkipDigits(s, i, e);
  const long long intDigits = Saturated(i - significant);  // from the first non-zero one
  bool seenNonZero = intDigits > 0;
  long long leadingFractionZeros = 0;
  if (i < e && s[i] == '.') {
    const size_t fraction = ++i;
    size_t zeros = fraction;
    while (zeros < e && s[zeros] == '0') ++zeros;
    i = SkipDigits(s, fraction, e);
    if (!seenNonZero) {
      seenNonZero = zeros < i;
      leadingFractionZeros = Saturated(zeros - fraction);
    }
  }
  if (!seenNonZero) return 0;
  const long long lead = intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1);
  return ExponentValue(s, i, e) + lead;
}

// The end of a well-formed [digits][.digits][e[sign]digits] with at least one digit before
// the exponent, starting at s[i] within s[.., e); std::string::npos when there is none.
size_t DecimalEnd(const std::string& s, size_t i, size_t e) {
  const size_t start = i;
  i = SkipDigits(s, i, e);
  size_t digits = i - start;
  if (i < e && s[i] == '.') {
    const size_t fraction = i + 1;
    i = SkipDigits(s, fraction, e);
    digits += i - fraction;
  }
  if (digits == 0) return std::string::npos;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent = i;
    i = SkipDigits(s, i, e);
    if (i == exponent) return std::string::npos;
  }
  return i;
}

// A decimal number with surrounding blanks: [sign] digits [. digits] [e [sign] digits], at
// least one digit before the exponent.
std::optional<double> ParseDecimal(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  if (b == e) return std::nullopt;
  size_t i = b;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  const size_t mantissa = i;
  if (DecimalEnd(s, mantissa, e) != e) return std::nullopt;
  // from_chars takes no leading '+' and reads "1." and ".5" as a plain decimal.
  double value = 0.0;
  auto res = std::from_chars(s.data() + mantissa, s.data() + e, value);
  if (res.ec != std::errc() || res.ptr != s.data() + e) {
    if (res.ec != std::errc::result_out_of_range) return std::nullopt;
    // from_chars gives the same code for a value too large and one too small to hold.
    value = DecimalExponent(s, mantissa, e) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

std::string FormatGeneral(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, v);
  std::string s(buf);
  if (s == "-0") s = "0";
  return s;
}

// Days since 1970-01-01 to (year, month, day), proleptic Gregorian.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string FormatDate(double days) {
  // Beyond about 2.7 billion years no calendar date is meaningful, and the day count would no
  // longer fit the calendar arithmetic: such a value is shown as its number.
  if (!std::isfinite(days) || std::fabs(days) > 1e12) return FormatGeneral(days, 15);
  double whole = std::trunc(days);
  int64_t seconds = std::llround(std::fabs(days - whole) * 86400.0);
  if (seconds >= 86400) {  // a fraction that rounds up to midnight belongs to the next day
    seconds -= 86400;
    whole += days < 0 ? -1.0 : 1.0;
  }
  char buf[64];
  std::string out;
  if (whole != 0.0 || seconds == 0) {
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(whole) - 25569, y, m, d);
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    out = buf;
  }
  if (seconds != 0) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string FormatCurrency(int64_t raw) {
  const bool negative = raw < 0;
  const uint64_t mag = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string s = std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += '.' + f;
  }
  return negative ? '-' + s : s;
}

}  // namespace

std::optional<double> Variant::ToNumber() const {
  switch (code_) {
    case vbInteger:
    case vbLong:
    case vbByte:
    case vbBoolean: return static_cast<double>(int_);
    case vbSingle: return static_cast<double>(single_);
    case vbDouble:
    case vbDecimal: return double_;
    case vbCurrency: return static_cast<double>(int_) / 10000.0;
    case vbString: return ParseDecimal(text_);
    default: return std::nullopt;
  }
}

int32_t Variant::ToLongRounded() const {
  // Nothing to round (every read passes its type code as one of these).
  if (IsWholeLong()) return static_cast<int32_t>(int_);
  std::optional<double> n = ToNumber();
  if (!n) sck::RaiseTypeMismatch(kSource);
  const double r = RoundHalfEven(*n);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) sck::RaiseOverflow(kSource);
  return static_cast<int32_t>(r);
}

std::string Variant::ToText() const {
  switch (code_) {
    case vbEmpty: return "";
    case vbNull: sck::RaiseInvalidUseOfNull(kSource);
    case vbInteger:
    case vbLong:
    case vbByte: return std::to_string(int_);
    case vbSingle: return FormatGeneral(static_cast<double>(single_), 7);
    case vbDouble:
    case vbDecimal: return FormatGeneral(double_, 15);
    case vbCurrency: return FormatCurrency(int_);
    case vbDate: return FormatDate(double_);
    case vbString: return text_;
    case vbBoolean: return int_ != 0 ? "True" : "False";
    default: sck::RaiseTypeMismatch(kSource);
  }
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.code_ != b.code_ || a.omitted_ != b.omitted_) return false;
  switch (a.code_) {
    case Variant::vbSingle: return a.single_ == b.single_;
    case Variant::vbDouble:
    case Variant::vbDate:
    case Variant::vbDecimal: return a.double_ == b.double_;
    case Variant::vbString: return a.text_ == b.text_;
    case Variant::vbByteArray: return a.AsBytes() == b.AsBytes();
    default:
      if (a.IsArray()) return a.elements_ == b.elements_;
      return a.int_ == b.int_;
  }
}

}  // namespace vigil
