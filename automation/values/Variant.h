// Variant is the tagged value that crosses every interface of the system: the
// automation value types, Empty, Null, error values, Missing (an optional
// argument that was not passed), object references (possibly to nothing),
// arrays and by-reference variants.
//
// A by-reference Variant points at a caller's Variant (it does not own it) so
// that a callee can write into the caller's variable through Deref(). All
// other Variants own their value; copying an array copies its elements, as
// automation arrays do. Object references share the object.
//
// A Variant is not synchronised; an object it references keeps the thread
// rule of that object.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "automation/values/Currency.h"
#include "automation/values/Date.h"
#include "automation/values/Decimal.h"
#include "automation/values/Error.h"

namespace automation {

class Object;  // automation/hosting/Object.h
class SafeArray;

// The automation type codes; the numbers are the usual ones, so that a
// script's VarType() reads as it would elsewhere.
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
  Variant = 12,
  Decimal = 14,
  Byte = 17,
  LongLong = 20,
  Array = 0x2000,  // bare in type(); vartype() or's in the element type, Variant
  ByRef = 0x4000,
};

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

// An error value (an SCODE, not a raised error).
struct ErrorValue {
  int32_t code = 0;
  bool operator==(const ErrorValue&) const = default;
};

using ObjectRef = std::shared_ptr<Object>;

inline constexpr NullValue Null{};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(NullValue) : value_(NullValue{}) {}
  Variant(int16_t v) : value_(v) {}  // Integer
  Variant(int32_t v) : value_(v) {}  // Long
  Variant(uint8_t v) : value_(v) {}  // Byte
  Variant(float v) : value_(v) {}    // Single
  Variant(double v) : value_(v) {}   // Double
  Variant(Currency v) : value_(v) {}
  Variant(Decimal v) : value_(v) {}
  Variant(int64_t v) : value_(v) {}  // LongLong
  Variant(Date v) : value_(v) {}
  Variant(bool v) : value_(v) {}  // Boolean (True reads as -1)
  Variant(std::u16string v) : value_(std::move(v)) {}
  Variant(std::u16string_view v) : value_(std::u16string(v)) {}
  Variant(const char16_t* v) : value_(std::u16string(v)) {}
  Variant(ErrorValue v) : value_(v) {}
  Variant(ObjectRef v) : value_(std::move(v)) {}  // a null pointer is Nothing
  Variant(SafeArray array);
  // A pointer would otherwise become a Boolean; other integer types must
  // choose their automation type explicitly.
  Variant(const char*) = delete;
  Variant(long long) = delete;
  Variant(unsigned) = delete;
  Variant(unsigned long) = delete;

  Variant(const Variant& other);
  // A moved-from Variant is Empty.
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  static Variant Missing() { return Variant(ErrorValue{kParamNotFound}); }
  static Variant Nothing() { return Variant(ObjectRef()); }
  // A by-reference Variant: reads and writes through Deref() reach `target`,
  // which must outlive it.
  static Variant Ref(Variant& target);

  // The type of the value (of the target, for a by-reference Variant); an
  // array of any element type is VarType::Array, so code can switch on it.
  VarType type() const;
  // The code a script's VarType() gives: type(), except that an array carries
  // its element type (Array | Variant, 0x200C) as automation clients report it.
  int16_t vartype() const;
  bool is_by_ref() const { return std::holds_alternative<Variant*>(value_); }
  // The caller's variable for a by-reference Variant, else this Variant.
  // Inline: every typed read (get_if) goes through it, on every cell of a
  // fetch.
  Variant& Deref() {
    if (Variant* const* target = std::get_if<Variant*>(&value_)) return **target;
    return *this;
  }
  const Variant& Deref() const {
    if (Variant* const* target = std::get_if<Variant*>(&value_)) return **target;
    return *this;
  }

  bool IsEmpty() const { return type() == VarType::Empty; }
  bool IsNull() const { return type() == VarType::Null; }
  bool IsMissing() const;
  bool IsObject() const { return type() == VarType::Object; }
  bool IsNothing() const;  // an object reference to nothing
  bool IsArray() const { return type() == VarType::Array; }

  // The held value when it is exactly of type T (after dereferencing), else
  // nullptr. T is one of the types of the constructors above, or NullValue,
  // std::monostate (Empty), ObjectRef, SafeArray.
  template <class T>
  const T* get_if() const;
  template <class T>
  T* get_if();

  const ObjectRef* object() const { return get_if<ObjectRef>(); }
  const SafeArray* array() const;
  SafeArray* array();

 private:
  using ArrayBox = std::unique_ptr<SafeArray>;
  using Storage = std::variant<std::monostate, NullValue, int16_t, int32_t, uint8_t, float, double,
                               Currency, Date, bool, std::u16string, ErrorValue, ObjectRef,
                               ArrayBox, Variant*, Decimal, int64_t>;
  explicit Variant(Variant* target) : value_(target) {}
  [[noreturn]] static void RaiseValueless();
  static Storage CopyOf(const Storage& value);
  Storage value_;
};

// Identity comparison for tests and containers: same type and same value
// (objects by identity, arrays element by element). Automation comparison,
// with its numeric and Null rules, is Compare() in automation/conversion/Convert.h.
bool SameValue(const Variant& a, const Variant& b);

// An automation array of Variants with one or more dimensions, each with its
// own lower bound. Elements are stored with the first index varying fastest.
class SafeArray {
 public:
  struct Bound {
    int32_t lower = 0;
    int32_t count = 0;
  };

  SafeArray() = default;
  // Elements start Empty. Raises kSubscriptOutOfRange for a negative count or
  // an upper bound beyond the 32-bit range, kOverflow or kOutOfMemory for an
  // element count that cannot be held.
  explicit SafeArray(std::vector<Bound> bounds);
  // A one-dimensional array with lower bound 0 holding `elements`.
  static SafeArray FromVector(std::vector<Variant> elements);

  int dimensions() const { return static_cast<int>(bounds_.size()); }
  const std::vector<Bound>& bounds() const { return bounds_; }
  int32_t LowerBound(int dimension) const;  // 1-based; raises kSubscriptOutOfRange
  int32_t UpperBound(int dimension) const;

  // Raises kSubscriptOutOfRange for a wrong number of indices or an index
  // outside its bounds.
  Variant& At(const std::vector<int32_t>& indices);
  const Variant& At(const std::vector<int32_t>& indices) const;

  std::vector<Variant>& elements() { return elements_; }
  const std::vector<Variant>& elements() const { return elements_; }

 private:
  size_t Offset(const std::vector<int32_t>& indices) const;
  std::vector<Bound> bounds_;
  std::vector<Variant> elements_;
};

// ---- inline members ----

// Moves and destruction inline, where SafeArray is complete: cells are
// built, moved into place and dropped by the ten thousand in a fetch.
inline Variant::Variant(Variant&& other) noexcept : value_(std::move(other.value_)) {
  other.value_ = std::monostate{};
}

inline Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    value_ = std::move(other.value_);
    other.value_ = std::monostate{};
  }
  return *this;
}

inline Variant::~Variant() = default;

// type() inline too: values pass through many layers per call, and a call
// into the library for each costs more than the work.
inline VarType Variant::type() const {
  // In the order of Storage's alternatives; Deref() never leaves a reference.
  static constexpr VarType kTypes[] = {
      VarType::Empty,   VarType::Null,    VarType::Integer,  VarType::Long,  VarType::Byte,
      VarType::Single,  VarType::Double,  VarType::Currency, VarType::Date,  VarType::Boolean,
      VarType::String,  VarType::Error,   VarType::Object,   VarType::Array, VarType::Variant,
      VarType::Decimal, VarType::LongLong};
  static_assert(std::size(kTypes) == std::variant_size_v<Storage>);
  const size_t index = Deref().value_.index();
  if (index >= std::size(kTypes)) RaiseValueless();
  return kTypes[index];
}

// ---- implementation of the templates ----

template <class T>
const T* Variant::get_if() const {
  return std::get_if<T>(&Deref().value_);
}

template <class T>
T* Variant::get_if() {
  return std::get_if<T>(&Deref().value_);
}

}  // namespace automation
