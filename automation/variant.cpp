#include "automation/variant.h"

#include "automation/error.h"

namespace rt {
namespace {

[[noreturn]] void Mismatch() { Raise(13, {}); }
[[noreturn]] void OutOfRange() { Raise(9, {}); }

// Index of an element, first index varying fastest.
size_t Offset(const Array& a, std::span<const int32_t> idx) {
  if (!a.sized() || idx.size() != a.bounds.size()) OutOfRange();
  size_t off = 0, stride = 1;
  for (size_t d = 0; d < idx.size(); ++d) {
    const ArrayBound& b = a.bounds[d];
    if (idx[d] < b.lbound || idx[d] > b.ubound) OutOfRange();
    off += static_cast<size_t>(int64_t{idx[d]} - b.lbound) * stride;
    stride *= static_cast<size_t>(b.count());
  }
  return off;
}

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
  a.bounds = {ArrayBound{0, static_cast<int32_t>(values.size()) - 1}};
  a.items = std::move(values);
  return a;
}

int32_t Array::lbound(int d) const {
  if (d < 1 || d > dims()) OutOfRange();
  return bounds[static_cast<size_t>(d - 1)].lbound;
}
int32_t Array::ubound(int d) const {
  if (d < 1 || d > dims()) OutOfRange();
  return bounds[static_cast<size_t>(d - 1)].ubound;
}

Variant& Array::at(std::span<const int32_t> idx) { return items[Offset(*this, idx)]; }
const Variant& Array::at(std::span<const int32_t> idx) const { return items[Offset(*this, idx)]; }
Variant& Array::at(int32_t i) { return at(std::span<const int32_t>(&i, 1)); }
const Variant& Array::at(int32_t i) const { return at(std::span<const int32_t>(&i, 1)); }

bool Variant::isNumberKind() const {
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

#define QD_PAYLOAD(fn, T, kind)                            \
  T Variant::fn() const {                                  \
    if (array_tag_ || type_ != VarType::kind) Mismatch();  \
    return std::get<T>(v_);                                \
  }
QD_PAYLOAD(boolean, bool, Boolean)
QD_PAYLOAD(byte, uint8_t, Byte)
QD_PAYLOAD(integer, int16_t, Integer)
QD_PAYLOAD(long_, int32_t, Long)
QD_PAYLOAD(longLong, int64_t, LongLong)
QD_PAYLOAD(single, float, Single)
QD_PAYLOAD(double_, double, Double)
QD_PAYLOAD(currency, Currency, Currency)
#undef QD_PAYLOAD

const Decimal& Variant::decimal() const {
  if (array_tag_ || type_ != VarType::Decimal) Mismatch();
  return std::get<Decimal>(v_);
}
double Variant::dateSerial() const {
  if (!isDate()) Mismatch();
  return std::get<double>(v_);
}
int32_t Variant::errorCode() const {
  if (!isError()) Mismatch();
  return std::get<int32_t>(v_);
}
const std::u16string& Variant::str() const {
  if (!isString()) Mismatch();
  return std::get<std::u16string>(v_);
}
const ObjectPtr& Variant::object() const {
  if (!isObject()) Mismatch();
  return std::get<ObjectPtr>(v_);
}
const Array& Variant::array() const {
  if (!array_tag_ || isByteArray()) Mismatch();
  return *std::get<std::shared_ptr<Array>>(v_);
}
Array& Variant::mutableArray() {
  if (!array_tag_ || isByteArray()) Mismatch();
  auto& p = std::get<std::shared_ptr<Array>>(v_);
  if (p.use_count() > 1) p = std::make_shared<Array>(*p);
  return *p;
}
const ByteArray& Variant::bytes() const {
  if (!isByteArray()) Mismatch();
  return *std::get<std::shared_ptr<ByteArray>>(v_);
}
ByteArray& Variant::mutableBytes() {
  if (!isByteArray()) Mismatch();
  auto& p = std::get<std::shared_ptr<ByteArray>>(v_);
  if (p.use_count() > 1) p = std::make_shared<ByteArray>(*p);
  return *p;
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ != b.type_ || a.array_tag_ != b.array_tag_) return false;
  if (a.array_tag_) {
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
  return a.v_ == b.v_;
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
  if (v.isArray()) return std::u16string(KindName(v.type())) + u"()";
  if (v.isNothing()) return u"Nothing";
  return std::u16string(KindName(v.type()));
}

}  // namespace rt
