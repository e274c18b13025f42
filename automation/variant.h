// Variant: the one value type of the system. It holds Empty, Null, the
// number kinds, Currency, Date, String, Decimal, Error (Missing among them),
// object references and arrays. Copying a Variant copies its value; an object
// is copied by reference, an array by value (copy on write underneath).
//
// Conversions between kinds live in conv.h; this header only stores values.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
  Variant() noexcept : type_(VarType::Empty), array_tag_(false), store_(Store::Plain) { raw_.i64 = 0; }  // Empty
  Variant(bool b) : Variant(VarType::Boolean) { raw_.b = b; }
  Variant(uint8_t b) : Variant(VarType::Byte) { raw_.u8 = b; }
  Variant(int16_t i) : Variant(VarType::Integer) { raw_.i16 = i; }
  Variant(int32_t i) : Variant(VarType::Long) { raw_.i32 = i; }
  Variant(int64_t i) : Variant(VarType::LongLong) { raw_.i64 = i; }
  Variant(float f) : Variant(VarType::Single) { raw_.f = f; }
  Variant(double d) : Variant(VarType::Double) { raw_.d = d; }
  Variant(Currency c) : Variant(VarType::Currency) { raw_.cy = c; }
  Variant(const Decimal& d) : Variant(VarType::Decimal) { raw_.dec = d; }
  Variant(std::u16string s) : type_(VarType::String), array_tag_(false), store_(Store::String) {
    new (&str_) std::u16string(std::move(s));
  }
  Variant(std::u16string_view s) : Variant(std::u16string(s)) {}
  Variant(const char16_t* s) : Variant(std::u16string(s)) {}
  Variant(const char*) = delete;  // narrow text is never a value: use U("...")
  Variant(ObjectPtr o) : type_(VarType::Object), array_tag_(false), store_(Store::Object) {  // null = Nothing
    new (&obj_) ObjectPtr(std::move(o));
  }
  template <class T>
    requires std::is_convertible_v<T*, Object*>
  Variant(std::shared_ptr<T> o) : Variant(ObjectPtr(std::move(o))) {}
  Variant(Array a);
  Variant(ByteArray b);

  // Copies and moves: a plain payload (numbers, dates, Empty, Null, Error)
  // is copied as bytes; only texts, objects and arrays take their own path.
  Variant(const Variant& o) : type_(o.type_), array_tag_(o.array_tag_), store_(o.store_) {
    if (store_ == Store::Plain) raw_ = o.raw_;
    else CopyHeld(o);
  }
  Variant(Variant&& o) noexcept : type_(o.type_), array_tag_(o.array_tag_), store_(o.store_) {
    if (store_ == Store::Plain) raw_ = o.raw_;
    else MoveHeld(std::move(o));
  }
  Variant& operator=(const Variant& o) {
    if (store_ == Store::Plain && o.store_ == Store::Plain) {
      type_ = o.type_;
      array_tag_ = o.array_tag_;
      raw_ = o.raw_;
      return *this;
    }
    return AssignHeld(o);
  }
  Variant& operator=(Variant&& o) noexcept {
    if (store_ == Store::Plain && o.store_ == Store::Plain) {
      type_ = o.type_;
      array_tag_ = o.array_tag_;
      raw_ = o.raw_;
      return *this;
    }
    return MoveAssignHeld(std::move(o));
  }
  ~Variant() {
    if (store_ != Store::Plain) ReleaseHeld();
  }

  static Variant Null() { return Variant(VarType::Null); }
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
  bool isNothing() const { return isObject() && !obj_; }
  bool isArray() const { return array_tag_; }  // Variant/String arrays and byte arrays
  bool isByteArray() const { return store_ == Store::Bytes; }
  // Byte, Integer, Long, LongLong, Single, Double, Currency, Decimal.
  bool isNumberKind() const;

  // Raw payloads. Each requires its kind and raises 13 "Type mismatch" on any
  // other (no conversion: use conv.h for that).
  bool boolean() const { return Checked(VarType::Boolean).b; }
  uint8_t byte() const { return Checked(VarType::Byte).u8; }
  int16_t integer() const { return Checked(VarType::Integer).i16; }
  int32_t long_() const { return Checked(VarType::Long).i32; }
  int64_t longLong() const { return Checked(VarType::LongLong).i64; }
  float single() const { return Checked(VarType::Single).f; }
  double double_() const { return Checked(VarType::Double).d; }
  Currency currency() const { return Checked(VarType::Currency).cy; }
  const Decimal& decimal() const { return Checked(VarType::Decimal).dec; }
  double dateSerial() const { return Checked(VarType::Date).d; }
  int32_t errorCode() const { return Checked(VarType::Error).i32; }
  const std::u16string& str() const {
    if (!isString()) Mismatch();
    return str_;
  }
  // The text held, changed in place (13 when the value is no text).
  std::u16string& mutableStr() {
    if (!isString()) Mismatch();
    return str_;
  }
  const ObjectPtr& object() const {
    if (!isObject()) Mismatch();
    return obj_;
  }
  const Array& array() const {  // Variant/String arrays only
    if (store_ != Store::Array) Mismatch();
    return *arr_;
  }
  Array& mutableArray();            // unshares the array first
  const ByteArray& bytes() const;   // byte arrays only
  ByteArray& mutableBytes();

  // Strict identity for tests and keyed stores: same kind and same payload
  // (objects by pointer, arrays element by element). Not the language's "=".
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  // Which member of the union is alive: Plain for every payload that is
  // copied as bytes.
  enum class Store : uint8_t { Plain, String, Object, Array, Bytes };
  union Plain {
    bool b;
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    float f;
    double d;
    Currency cy;
    Decimal dec;
  };
  static_assert(std::is_trivially_copyable_v<Decimal> && std::is_trivially_copyable_v<Currency>);

  explicit Variant(VarType plainKind) noexcept : type_(plainKind), array_tag_(false), store_(Store::Plain) {
    raw_.i64 = 0;
  }
  const Plain& Checked(VarType kind) const {
    if (array_tag_ || type_ != kind) Mismatch();
    return raw_;
  }
  [[noreturn]] static void Mismatch();
  void CopyHeld(const Variant& o);        // store_ is o's, not Plain; nothing alive yet
  void MoveHeld(Variant&& o) noexcept;    // the same, taking o's payload
  void ReleaseHeld() noexcept;            // ends the member store_ names
  Variant& AssignHeld(const Variant& o);  // the assignments where either side is not Plain
  Variant& MoveAssignHeld(Variant&& o) noexcept;

  VarType type_;
  bool array_tag_;
  Store store_;
  union {
    Plain raw_;
    std::u16string str_;
    ObjectPtr obj_;
    std::shared_ptr<Array> arr_;
    std::shared_ptr<ByteArray> bytes_;
  };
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
