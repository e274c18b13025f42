// Variant: the one value type of the system. It holds Empty, Null, the
// number kinds, Currency, Date, String, Decimal, Error (Missing among them),
// object references and arrays. Copying a Variant copies its value; an object
// is copied by reference, an array by value (copy on write underneath).
//
// Conversions between kinds live in conv.h; this header only stores values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "automation/currency.h"
#include "automation/decimal.h"

namespace rt {

class Object;  // defined in automation/dispatch.h
using ObjectPtr = std::shared_ptr<Object>;

// The standard variant type codes. An array is kArrayFlag + its element code.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,  // element code of Variant arrays
  Decimal = 14,
  Byte = 17,
  LongLong = 20,
};
inline constexpr uint16_t kArrayFlag = 8192;

inline constexpr int32_t kMissingScode = static_cast<int32_t>(0x80020004u);  // DISP_E_PARAMNOTFOUND

class Variant;

// Bounds of one array dimension (inclusive; ubound = lbound - 1 when empty).
struct ArrayBound {
  int32_t lbound = 0;
  int32_t ubound = -1;
  int64_t count() const { return ubound < lbound ? 0 : int64_t{ubound} - lbound + 1; }
};

// An array of any rank. `bounds` empty = declared but never sized (LBound and
// UBound of it raise 9). Elements are stored with the first index varying
// fastest, so growing the last dimension keeps the existing elements in place.
struct Array {
  VarType element = VarType::Variant;  // element tag for type names: Variant or String (bytes use ByteArray)
  std::vector<ArrayBound> bounds;
  std::vector<Variant> items;

  // A 1-dimension array lb..ub of Empty elements (String arrays start as "").
  static Array Make1(int32_t lb, int32_t ub, VarType element = VarType::Variant);
  // A 2-dimension array of Empty (or "") elements.
  static Array Make2(ArrayBound d1, ArrayBound d2, VarType element = VarType::Variant);
  // A 0-based Variant array of the given values (ARRAY(), Keys, Split...).
  static Array FromList(std::vector<Variant> values, VarType element = VarType::Variant);

  int dims() const { return static_cast<int>(bounds.size()); }
  bool sized() const { return !bounds.empty(); }
  // Bounds of dimension d (1-based); a dimension out of 1..dims raises 9.
  int32_t lbound(int d = 1) const;
  int32_t ubound(int d = 1) const;
  // Element at the given indexes; a wrong number of indexes or an index out
  // of bounds raises 9.
  Variant& at(std::span<const int32_t> idx);
  const Variant& at(std::span<const int32_t> idx) const;
  Variant& at(int32_t i);  // 1-dimension shorthand
  const Variant& at(int32_t i) const;
};

// Bytes of a binary value. VarType code kArrayFlag + Byte.
struct ByteArray {
  std::vector<uint8_t> bytes;
  int32_t lbound = 0;
  int32_t ubound() const { return lbound + static_cast<int32_t>(bytes.size()) - 1; }
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool b) : type_(VarType::Boolean), v_(b) {}
  Variant(uint8_t b) : type_(VarType::Byte), v_(b) {}
  Variant(int16_t i) : type_(VarType::Integer), v_(i) {}
  Variant(int32_t i) : type_(VarType::Long), v_(i) {}
  Variant(int64_t i) : type_(VarType::LongLong), v_(i) {}
  Variant(float f) : type_(VarType::Single), v_(f) {}
  Variant(double d) : type_(VarType::Double), v_(d) {}
  Variant(Currency c) : type_(VarType::Currency), v_(c) {}
  Variant(const Decimal& d) : type_(VarType::Decimal), v_(d) {}
  Variant(std::u16string s) : type_(VarType::String), v_(std::move(s)) {}
  Variant(std::u16string_view s) : type_(VarType::String), v_(std::u16string(s)) {}
  Variant(const char16_t* s) : type_(VarType::String), v_(std::u16string(s)) {}
  Variant(const char*) = delete;  // narrow text is never a value: use U("...")
  Variant(ObjectPtr o) : type_(VarType::Object), v_(std::move(o)) {}  // null = Nothing
  template <class T>
    requires std::is_convertible_v<T*, Object*>
  Variant(std::shared_ptr<T> o) : Variant(ObjectPtr(std::move(o))) {}
  Variant(Array a) : type_(a.element), array_tag_(true), v_(std::make_shared<Array>(std::move(a))) {}
  Variant(ByteArray b) : type_(VarType::Byte), array_tag_(true), v_(std::make_shared<ByteArray>(std::move(b))) {}

  static Variant Null() { Variant v; v.type_ = VarType::Null; return v; }
  static Variant Nothing() { return Variant(ObjectPtr{}); }
  static Variant FromDate(double serial) { Variant v(serial); v.type_ = VarType::Date; return v; }
  static Variant FromError(int32_t scode) { Variant v(scode); v.type_ = VarType::Error; return v; }
  static Variant FromBytes(std::vector<uint8_t> b, int32_t lbound = 0) { return Variant(ByteArray{std::move(b), lbound}); }

  // Kind of the value; for arrays the element kind (see isArray()).
  VarType type() const { return type_; }
  // The standard code: the kind, or kArrayFlag + element code for arrays.
  uint16_t vartype() const { return array_tag_ ? uint16_t(kArrayFlag + uint16_t(type_)) : uint16_t(type_); }

  bool isEmpty() const { return !array_tag_ && type_ == VarType::Empty; }
  bool isNull() const { return !array_tag_ && type_ == VarType::Null; }
  bool isBoolean() const { return !array_tag_ && type_ == VarType::Boolean; }
  bool isString() const { return !array_tag_ && type_ == VarType::String; }
  bool isDate() const { return !array_tag_ && type_ == VarType::Date; }
  bool isError() const { return !array_tag_ && type_ == VarType::Error; }
  bool isObject() const { return !array_tag_ && type_ == VarType::Object; }  // Nothing included
  bool isNothing() const { return isObject() && !std::get<ObjectPtr>(v_); }
  bool isArray() const { return array_tag_; }  // Variant/String arrays and byte arrays
  bool isByteArray() const { return array_tag_ && std::holds_alternative<std::shared_ptr<ByteArray>>(v_); }
  // Byte, Integer, Long, LongLong, Single, Double, Currency, Decimal.
  bool isNumberKind() const;

  // Raw payloads. Each requires its kind and raises 13 "Type mismatch" on any
  // other (no conversion: use conv.h for that).
  bool boolean() const;
  uint8_t byte() const;
  int16_t integer() const;
  int32_t long_() const;
  int64_t longLong() const;
  float single() const;
  double double_() const;
  Currency currency() const;
  const Decimal& decimal() const;
  double dateSerial() const;
  int32_t errorCode() const;
  const std::u16string& str() const;
  const ObjectPtr& object() const;
  const Array& array() const;       // Variant/String arrays only
  Array& mutableArray();            // unshares the array first
  const ByteArray& bytes() const;   // byte arrays only
  ByteArray& mutableBytes();

  // Strict identity for tests and keyed stores: same kind and same payload
  // (objects by pointer, arrays element by element). Not the language's "=".
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  using Payload = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, int64_t, float, double, Currency,
                               Decimal, std::u16string, ObjectPtr, std::shared_ptr<Array>, std::shared_ptr<ByteArray>>;
  VarType type_ = VarType::Empty;
  bool array_tag_ = false;
  Payload v_;
};

// The value of an object's default member (Value of a Field, Item of a
// collection ...); raises 438 when the object has none and 91 for Nothing.
// Implemented beside rt::Object in dispatch.cpp.
Variant DefaultValueOf(const ObjectPtr& obj);

// Type names of the non-object kinds: "Empty", "Null", "Integer", ...,
// "Variant", "LongLong"; arrays give the element name followed by "()".
// For an object value this gives "Object" ("Nothing" for Nothing): callers that
// know class names (the interpreter's TYPENAME) ask the object itself.
std::u16string TypeNameOf(const Variant& v);

// The Missing marker of an optional argument: Error kind, scode 0x80020004.
inline Variant Missing() { return Variant::FromError(kMissingScode); }
inline bool IsMissing(const Variant& v) { return v.isError() && v.errorCode() == kMissingScode; }

inline bool IsNullOrEmpty(const Variant& v) { return v.isNull() || v.isEmpty(); }
// fallback when v is Null or Empty, else v (objects are passed on by reference).
inline Variant Coalesce(const Variant& v, const Variant& fallback) { return IsNullOrEmpty(v) ? fallback : v; }
// The text of v (the variant conversion to String), or fallback when v is Null
// or Empty. Raises as that conversion does (objects through their default value).
std::u16string TextOrDefault(const Variant& v, std::u16string_view fallback);

}  // namespace rt
