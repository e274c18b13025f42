/*
 * Implements arrays whose elements sit in one flat vector, and the storage side of a tagged value
 * that holds a string, an object, an array, a byte block or plain data in shared memory. The store
 * tag says which member is alive, and copying, moving and releasing all switch on it. Copies of a
 * value share their array or bytes until one asks for a mutable reference, which first clones a
 * shared block. Equality and type names are built on the same tags.
 */
#include "automation/variant.h"

#include "automation/error.h"

namespace rt {
namespace {

[[noreturn]] void OutOfRange() { Raise(9, {}); }

// Index of an element, first index varying fastest.
size_t Offset(const Array& a, std::span<const int32_t> idx) {
  // The index count has to equal the number of dimensions, so at(int32_t) raises on a
  // two-dimensional array.
  if (!a.sized() || idx.size() != a.bounds.size()) OutOfRange();
  size_t off = 0, stride = 1;
  for (size_t d = 0; d < idx.size(); ++d) {
    const ArrayBound& b = a.bounds[d];
    if (idx[d] < b.lbound || idx[d] > b.ubound) OutOfRange();
    // Widened to 64 bits because an index minus a negative lower bound can overflow 32. With
    // bounds 0..2 and 1..3, index (2, 3) gives 2 * 1 + 2 * 3 = 8, the last of nine elements.
    off += static_cast<size_t>(int64_t{idx[d]} - b.lbound) * stride;
    stride *= static_cast<size_t>(b.count());
  }
  return off;
}

// String elements start as an empty string; every other element type, numbers included, starts as
// a default Variant.
Variant InitialElement(VarType element) { return element == VarType::String ? Variant(std::u16string()) : Variant(); }

}  // namespace

Array Array::Make1(int32_t lb, int32_t ub, VarType element) {
  Array a;
  a.element = element;
  a.bounds = {ArrayBound{lb, ub}};
  a.items.assign(static_cast<size_t>(a.bounds[0].count()), InitialElement(element));
  return a;
}

Array Array::Make2(ArrayBound d1, ArrayBound d2, VarType element) {
  Array a;
  a.element = element;
  a.bounds = {d1, d2};
  a.items.assign(static_cast<size_t>(d1.count() * d2.count()), InitialElement(element));
  return a;
}

Array Array::FromList(std::vector<Variant> values, VarType element) {
  Array a;
  a.element = element;
  // The size is read before the move below empties values. An empty list gets bounds 0..-1, which
  // no index satisfies.
  a.bounds = {ArrayBound{0, static_cast<int32_t>(values.size()) - 1}};
  a.items = std::move(values);
  return a;
}

// Dimensions count from 1, so d = 1 reads bounds[0].
int32_t Array::lbound(int d) const {
  if (d < 1 || d > dims()) OutOfRange();
  return bounds[static_cast<size_t>(d - 1)].lbound;
}
int32_t Array::ubound(int d) const {
  if (d < 1 || d > dims()) OutOfRange();
  return bounds[static_cast<size_t>(d - 1)].ubound;
}

// The reference points straight into items and nothing is cloned here; to write to an array held
// by a Variant, get it through mutableArray first.
Variant& Array::at(std::span<const int32_t> idx) { return items[Offset(*this, idx)]; }
const Variant& Array::at(std::span<const int32_t> idx) const { return items[Offset(*this, idx)]; }
Variant& Array::at(int32_t i) { return at(std::span<const int32_t>(&i, 1)); }
const Variant& Array::at(int32_t i) const { return at(std::span<const int32_t>(&i, 1)); }

bool Variant::isNumberKind() const {
  // An array carries its element type in type_, so without this test an array of Long would pass
  // as a number.
  if (array_tag_) return false;
  switch (type_) {
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::LongLong:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal: return true;
    default: return false;
  }
}

// Callers dereference the store right after this call, so it must leave by raising.
void Variant::Mismatch() { Raise(13, {}); }

Variant::Variant(Array a) : type_(a.element), array_tag_(true), store_(Store::Array) {
  new (&arr_) std::shared_ptr<Array>(std::make_shared<Array>(std::move(a)));
}
Variant::Variant(ByteArray b) : type_(VarType::Byte), array_tag_(true), store_(Store::Bytes) {
  new (&bytes_) std::shared_ptr<ByteArray>(std::make_shared<ByteArray>(std::move(b)));
}

// Builds the member in raw storage: nothing may be alive here beforehand, and the caller sets the
// tags. Arrays and bytes copy only the pointer.
void Variant::CopyHeld(const Variant& o) {
  switch (o.store_) {
    case Store::String: new (&str_) std::u16string(o.str_); break;
    case Store::Object: new (&obj_) ObjectPtr(o.obj_); break;
    case Store::Array: new (&arr_) std::shared_ptr<Array>(o.arr_); break;
    case Store::Bytes: new (&bytes_) std::shared_ptr<ByteArray>(o.bytes_); break;
    case Store::Plain: raw_ = o.raw_; break;
  }
}

// Same precondition as CopyHeld. The store tag of o is left alone, so its emptied member still
// counts as alive.
void Variant::MoveHeld(Variant&& o) noexcept {
  switch (o.store_) {
    case Store::String: new (&str_) std::u16string(std::move(o.str_)); break;
    case Store::Object: new (&obj_) ObjectPtr(std::move(o.obj_)); break;
    case Store::Array: new (&arr_) std::shared_ptr<Array>(std::move(o.arr_)); break;
    case Store::Bytes: new (&bytes_) std::shared_ptr<ByteArray>(std::move(o.bytes_)); break;
    case Store::Plain: raw_ = o.raw_; break;
  }
}

// Leaves store_ unchanged; a caller that keeps the value must reset it, or the member would be
// destroyed twice.
void Variant::ReleaseHeld() noexcept {
  switch (store_) {
    case Store::String: str_.~basic_string(); break;
    case Store::Object: obj_.~shared_ptr(); break;
    case Store::Array: arr_.~shared_ptr(); break;
    case Store::Bytes: bytes_.~shared_ptr(); break;
    case Store::Plain: break;
  }
}

Variant& Variant::AssignHeld(const Variant& o) {
  if (this == &o) return *this;
  if (store_ == Store::String && o.store_ == Store::String) {
    // A text over a text keeps the storage it fits in.
    type_ = o.type_;
    array_tag_ = o.array_tag_;
    str_ = o.str_;
    return *this;
  }
  // Copying first means a failed copy leaves this value intact, and o may be an element of the
  // array about to be released.
  Variant copy(o);
  return *this = std::move(copy);
}

Variant& Variant::MoveAssignHeld(Variant&& o) noexcept {
  if (this == &o) return *this;
  if (store_ != Store::Plain) {
    // o may live inside what this holds (an element of its array): it is
    // taken out before that is released.
    Variant taken(std::move(o));
    ReleaseHeld();
    store_ = Store::Plain;
    // Runs the function once more, now with a Plain store, so it goes straight to the transfer
    // below.
    return *this = std::move(taken);
  }
  type_ = o.type_;
  array_tag_ = o.array_tag_;
  store_ = o.store_;
  MoveHeld(std::move(o));
  return *this;
}

Array& Variant::mutableArray() {
  if (store_ != Store::Array) Mismatch();
  // A count of 1 means this value is the sole owner and can be changed in place. The clone is one
  // level deep: nested arrays stay shared until their own mutableArray call.
  if (arr_.use_count() > 1) arr_ = std::make_shared<Array>(*arr_);
  return *arr_;
}
const ByteArray& Variant::bytes() const {
  if (store_ != Store::Bytes) Mismatch();
  return *bytes_;
}
ByteArray& Variant::mutableBytes() {
  if (store_ != Store::Bytes) Mismatch();
  if (bytes_.use_count() > 1) bytes_ = std::make_shared<ByteArray>(*bytes_);
  return *bytes_;
}

// Strict equality without conversion: an Integer 1 and a Long 1 differ.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ != b.type_ || a.array_tag_ != b.array_tag_) return false;
  if (a.array_tag_) {
    // An Array of Byte elements and a ByteArray have the same type and tag but different stores,
    // and never compare equal.
    if (a.isByteArray() != b.isByteArray()) return false;
    if (a.isByteArray()) {
      const ByteArray &x = a.bytes(), &y = b.bytes();
      return x.lbound == y.lbound && x.bytes == y.bytes;
    }
    const Array &x = a.array(), &y = b.array();
    if (x.element != y.element || x.bounds.size() != y.bounds.size() || x.items != y.items) return false;
    for (size_t i = 0; i < x.bounds.size(); ++i)
      if (x.bounds[i].lbound != y.bounds[i].lbound || x.bounds[i].ubound != y.bounds[i].ubound) return false;
    return true;
  }
  if (a.type_ == VarType::Decimal) {
    // Same value and same scale: 1.5 and 1.50 are different payloads.
    const Decimal &x = a.decimal(), &y = b.decimal();
    return x.negative() == y.negative() && x.scale() == y.scale() && x.hi() == y.hi() && x.mid() == y.mid() &&
           x.lo() == y.lo();
  }
  switch (a.store_) {
    case Variant::Store::String: return a.str_ == b.str_;
    // Objects are equal when they are the same instance.
    case Variant::Store::Object: return a.obj_ == b.obj_;
    default: break;
  }
  switch (a.type_) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Boolean: return a.raw_.b == b.raw_.b;
    case VarType::Byte: return a.raw_.u8 == b.raw_.u8;
    case VarType::Integer: return a.raw_.i16 == b.raw_.i16;
    case VarType::Long:
    case VarType::Error: return a.raw_.i32 == b.raw_.i32;
    case VarType::LongLong: return a.raw_.i64 == b.raw_.i64;
    // Floating-point comparison applies, so a NaN is unequal even to itself.
    case VarType::Single: return a.raw_.f == b.raw_.f;
    case VarType::Double:
    case VarType::Date: return a.raw_.d == b.raw_.d;
    case VarType::Currency: return a.raw_.cy.raw == b.raw_.cy.raw;
    default: return false;
  }
}

static std::u16string_view KindName(VarType t) {
  switch (t) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::Integer: return u"Integer";
    case VarType::Long: return u"Long";
    case VarType::Single: return u"Single";
    case VarType::Double: return u"Double";
    case VarType::Currency: return u"Currency";
    case VarType::Date: return u"Date";
    case VarType::String: return u"String";
    case VarType::Object: return u"Object";
    case VarType::Error: return u"Error";
    case VarType::Boolean: return u"Boolean";
    case VarType::Variant: return u"Variant";
    case VarType::Decimal: return u"Decimal";
    case VarType::Byte: return u"Byte";
    case VarType::LongLong: return u"LongLong";
  }
  return u"Unknown";
}

std::u16string TypeNameOf(const Variant& v) {
  // For an array, type() is the element type, so an array of strings yields "String()".
  if (v.isArray()) return std::u16string(KindName(v.type())) + u"()";
  if (v.isNothing()) return u"Nothing";
  return std::u16string(KindName(v.type()));
}

}  // namespace rt
