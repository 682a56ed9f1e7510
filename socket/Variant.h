// Variant: the dynamically typed value that SendData, GetData, PeekData, Bind, Connect and
// Bind_Connect take and give. It knows its type by the automation type code (varType) and
// holds one value of that type. Besides the types the socket object sends and receives (2, 3,
// 4, 5, 6, 7, 8, 11, 17, 8209) it can hold the kinds that members must refuse (the empty
// value 0, null 1, an object 9, an error value 10, a decimal 14, arrays of any other element
// type 8192|code) and the "omitted" marker of an optional argument that was not given.
//
// By-reference use: members that fill a caller's value take `Variant&` and assign to it, e.g.
// GetData(Variant& data, Variant& varType, Variant& maxLen).
//
// Texts are UTF-8 std::string; byte arrays are std::vector<uint8_t>. The two never mix: a
// conversion between them (through the system code page) is the socket object's business.
// A byte array never changes once made, so copies of a value share its bytes: copying costs
// nothing, and the socket object can keep a value's bytes as unsent data without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vigil {

class Variant {
 public:
  // Type codes.
  static constexpr int32_t vbEmpty = 0;
  static constexpr int32_t vbNull = 1;
  static constexpr int32_t vbInteger = 2;   // 16-bit signed
  static constexpr int32_t vbLong = 3;      // 32-bit signed
  static constexpr int32_t vbSingle = 4;    // IEEE single
  static constexpr int32_t vbDouble = 5;    // IEEE double
  static constexpr int32_t vbCurrency = 6;  // 64-bit count of ten-thousandths
  static constexpr int32_t vbDate = 7;      // days since 30 December 1899, as a double
  static constexpr int32_t vbString = 8;    // text
  static constexpr int32_t vbObject = 9;
  static constexpr int32_t vbError = 10;
  static constexpr int32_t vbBoolean = 11;
  static constexpr int32_t vbDecimal = 14;
  static constexpr int32_t vbByte = 17;
  static constexpr int32_t vbArray = 8192;                  // flag joined to the element's code
  static constexpr int32_t vbByteArray = vbArray | vbByte;  // 8209

  // The error code an omitted optional argument carries (its varType is vbError).
  static constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

  // The empty value (code 0).
  Variant() = default;

  // Implicit constructors for the common kinds, so that `s->Bind(1980, "127.0.0.1")` reads.
  Variant(int16_t v);                   // 2
  Variant(int32_t v);                   // 3
  Variant(float v);                     // 4
  Variant(double v);                    // 5
  Variant(bool v);                      // 11
  Variant(uint8_t v);                   // 17
  Variant(const char* text);            // 8
  Variant(std::string text);            // 8
  Variant(std::vector<uint8_t> bytes);  // 8209

  // Factories, one per kind.
  static Variant Omitted();
  static Variant Empty() { return Variant(); }
  static Variant Null();
  static Variant Integer(int16_t v) { return Variant(v); }
  static Variant Long(int32_t v) { return Variant(v); }
  static Variant Single(float v) { return Variant(v); }
  static Variant Double(double v) { return Variant(v); }
  static Variant Currency(int64_t tenThousandths);
  static Variant Date(double days);
  static Variant String(std::string text) { return Variant(std::move(text)); }
  static Variant Boolean(bool v) { return Variant(v); }
  static Variant Byte(uint8_t v) { return Variant(v); }
  static Variant ByteArray(std::vector<uint8_t> bytes) { return Variant(std::move(bytes)); }
  // Makes this value, in place, the byte array sharing `bytes` (null or empty: the empty
  // array), which must not change while any value shares it. Inline: it runs for every
  // arrival read, and the caller's moved-from pointer then needs no release of its own.
  void AssignSharedBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    // Every other field as a new value has it, set in place; the value held the previous
    // arrival or nothing, almost never a text or elements, which are let go out of line.
    if (!text_.empty() || !elements_.empty()) ReleaseTextAndElements();
    omitted_ = false;
    int_ = 0;
    double_ = 0.0;
    single_ = 0.0f;
    code_ = vbByteArray;
    if (bytes && !bytes->empty()) {
      bytes_ = std::move(bytes);
    } else {
      bytes_.reset();
    }
  }
  static Variant Object();  // an object reference that refers to nothing
  static Variant ErrorValue(int32_t scode);
  static Variant Decimal(double v);
  // An array of `elementCode` elements (8192 | elementCode). Elements of code 17 give a byte
  // array. Precondition: every element has the code `elementCode`.
  static Variant Array(int32_t elementCode, std::vector<Variant> elements);

  // A value of a fixed-size type built from its wire layout (little-endian, see FixedSize).
  // Precondition: FixedSize(code) > 0 and `bytes` points at that many bytes.
  static Variant FromFixedBytes(int32_t code, const uint8_t* bytes);

  // Bytes of the wire layout of a fixed-size type: 2 (2, 11), 3 (4), 4 (4), 5 (8), 6 (8),
  // 7 (8), 17 (1); 0 for every other code (text and byte arrays have no fixed size).
  static int32_t FixedSize(int32_t code);

  // The type code. An omitted argument reports 10 (an error value), like any error value.
  int32_t VarType() const { return code_; }
  bool IsOmitted() const { return omitted_; }
  bool IsEmpty() const { return code_ == vbEmpty; }
  bool IsNull() const { return code_ == vbNull; }
  bool IsArray() const { return (code_ & vbArray) != 0; }

  // Typed access. Each throws ErrorReport 13 "Type mismatch" (source "Variant") when the
  // value is of another code.
  int16_t AsInteger() const;
  // inline, as every read asks for the type code its varType gives
  int32_t AsLong() const {
    if (code_ != vbLong) Require(vbLong);
    return static_cast<int32_t>(int_);
  }
  float AsSingle() const;
  double AsDouble() const;
  int64_t AsCurrency() const;  // ten-thousandths
  double AsDate() const;
  const std::string& AsString() const;
  bool AsBoolean() const;
  uint8_t AsByte() const;
  // code 8209; inline, as every read and send of a byte array asks for it
  const std::vector<uint8_t>& AsBytes() const {
    if (code_ != vbByteArray) Require(vbByteArray);
    return bytes_ ? *bytes_ : kNoBytes;
  }
  // The bytes of a byte array as shared with every copy of the value (code 8209).
  std::shared_ptr<const std::vector<uint8_t>> SharedBytes() const;
  int32_t AsErrorCode() const;                   // code 10 (omitted included)
  const std::vector<Variant>& Elements() const;  // arrays other than byte arrays

  // Appends the wire layout of a fixed-size value (FixedSize(varType()) bytes) to `out`.
  // Precondition: FixedSize(varType()) > 0.
  void AppendFixedBytes(std::vector<uint8_t>& out) const;

  // "Reads as a number": a numeric kind (2, 3, 4, 5, 6, 14, 17), a boolean (true is -1), or a
  // text that is a decimal number (surrounding blanks, an optional sign, digits with an
  // optional fraction and an optional exponent: " 80", "-1", "2.5e3"). The empty value, null,
  // dates, objects, error values, omitted and arrays do not.
  bool IsNumeric() const { return ToNumber().has_value(); }
  // A whole number within a Long's range by its type alone (Integer, Long, Byte, Boolean):
  // ToLongRounded gives it as it is.
  bool IsWholeLong() const {
    return code_ == vbInteger || code_ == vbLong || code_ == vbByte || code_ == vbBoolean;
  }
  std::optional<double> ToNumber() const;

  // The number converted to a 32-bit integer, rounded to the nearest, halves to the even one.
  // Throws ErrorReport 13 "Type mismatch" when the value does not read as a number and
  // ErrorReport 6 "Overflow" when the rounded number is outside the 32-bit range.
  int32_t ToLongRounded() const;

  // The value converted to text: the text itself; "" for the empty value; numbers in decimal
  // (doubles with up to 15 significant digits, singles with up to 7, currency with up to four
  // decimals); "True"/"False"; a date as "YYYY-MM-DD", "HH:MM:SS" or both. Throws ErrorReport
  // 94 "Invalid use of Null" for null and 13 "Type mismatch" for objects, error values,
  // omitted and arrays.
  std::string ToText() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  // A value of `code` holding `integer` or `real`, for the factories of the kinds without a
  // constructor of their own.
  struct Kind {};
  Variant(Kind, int32_t code, int64_t integer = 0, double real = 0.0);

  void Require(int32_t code) const;
  // Empties a text and an array's elements, their memory given back.
  [[gnu::noinline]] void ReleaseTextAndElements();

  static const std::vector<uint8_t> kNoBytes;  // the bytes of the empty array

  int32_t code_ = vbEmpty;
  bool omitted_ = false;
  int64_t int_ = 0;                                    // 2, 3, 6, 10, 11, 17
  double double_ = 0.0;                                // 5, 7, 14
  float single_ = 0.0f;                                // 4
  std::string text_;                                   // 8
  std::shared_ptr<const std::vector<uint8_t>> bytes_;  // 8209; null for the empty array
  std::vector<Variant> elements_;                      // other arrays
};

}  // namespace vigil
