/*
 * Implements the parts of Variant that need SafeArray's definition or are not inline, the identity
 * comparison, and SafeArray itself. Copies of a Variant go through CopyOf, which recurses through
 * arrays by way of the element copies, so nested arrays are duplicated at every level. Array
 * access runs from At() through Offset(), which checks the indices against the bounds and turns
 * them into a position in one flat vector.
 */
#include "automation/values/Variant.h"

#include <cmath>
#include <limits>
#include <new>

#include "automation/values/Error.h"

namespace automation {

// The array is boxed because a SafeArray itself holds Variants, and its type is still incomplete
// where Variant is defined.
Variant::Variant(SafeArray array) : value_(std::make_unique<SafeArray>(std::move(array))) {}

// Storage holds a unique_ptr and so cannot be copied directly. Every alternative but the array is
// copied as it stands: an object reference shares its object, and a by-reference Variant yields
// another reference to the same target. Naming T in the construction keeps the same alternative,
// with no conversion between them.
Variant::Storage Variant::CopyOf(const Storage& value) {
  return std::visit(
      [](const auto& held) -> Storage {
        using T = std::decay_t<decltype(held)>;
        // Arrays are values: a copy owns copies of the elements.
        if constexpr (std::is_same_v<T, ArrayBox>)
          return std::make_unique<SafeArray>(*held);
        else
          return Storage(std::in_place_type<T>, held);
      },
      value);
}

Variant::Variant(const Variant& other) : value_(CopyOf(other.value_)) {}

// Replaces what this Variant itself holds, even when that is a reference; to write into the
// caller's variable, assign through Deref(). If the copy throws, the old value remains.
Variant& Variant::operator=(const Variant& other) {
  // Copied first: `other` may be an element of an array this one holds.
  if (this != &other) value_ = CopyOf(other.value_);
  return *this;
}

// With r = Ref(v), Ref(r) stores the address of v, not of r, so it does not depend on r staying
// alive.
Variant Variant::Ref(Variant& target) {
  // A reference to a reference reaches the same variable.
  return Variant(&target.Deref());
}

// Reached from type() when the storage holds no alternative: index() is then variant_npos, which
// lies beyond the type table.
void Variant::RaiseValueless() { throw std::bad_variant_access(); }

int16_t Variant::vartype() const {
  const VarType t = type();
  if (t == VarType::Array) {
    // 0x2000 | 12 is 0x200C, or 8204, which fits a signed 16-bit result.
    return static_cast<int16_t>(static_cast<uint16_t>(VarType::Array) |
                                static_cast<uint16_t>(VarType::Variant));
  }
  return static_cast<int16_t>(t);
}

bool Variant::IsMissing() const {
  const ErrorValue* error = get_if<ErrorValue>();
  // Missing has no type of its own; an error value with this code is what marks it.
  return error != nullptr && error->code == kParamNotFound;
}

bool Variant::IsNothing() const {
  const ObjectRef* ref = object();
  // Both tests matter: an Empty Variant holds no reference at all and is not Nothing, while a held
  // null reference is.
  return ref != nullptr && !*ref;
}

const SafeArray* Variant::array() const {
  const ArrayBox* box = get_if<ArrayBox>();
  return box ? box->get() : nullptr;
}

SafeArray* Variant::array() {
  ArrayBox* box = get_if<ArrayBox>();
  return box ? box->get() : nullptr;
}

// The type codes must match first, so Integer 1 and Long 1 differ. By-reference Variants are
// compared through their targets. Once the types agree, the typed reads in each case yield
// non-null pointers.
bool SameValue(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::Integer:
      return *a.get_if<int16_t>() == *b.get_if<int16_t>();
    case VarType::Long:
      return *a.get_if<int32_t>() == *b.get_if<int32_t>();
    case VarType::Byte:
      return *a.get_if<uint8_t>() == *b.get_if<uint8_t>();
    case VarType::Single: {
      const float x = *a.get_if<float>(), y = *b.get_if<float>();
      // Unlike plain ==, two NaNs count as the same value; 0.0 and -0.0 do too, as == already says
      // so.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case VarType::Double: {
      const double x = *a.get_if<double>(), y = *b.get_if<double>();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case VarType::Currency:
      return *a.get_if<Currency>() == *b.get_if<Currency>();
    case VarType::Decimal:
      // Decimals compare by value, so 1.5 and 1.50 are the same here although their texts differ.
      return *a.get_if<Decimal>() == *b.get_if<Decimal>();
    case VarType::LongLong:
      return *a.get_if<int64_t>() == *b.get_if<int64_t>();
    case VarType::Date: {
      const double x = a.get_if<Date>()->days, y = b.get_if<Date>()->days;
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case VarType::Boolean:
      return *a.get_if<bool>() == *b.get_if<bool>();
    case VarType::String:
      return *a.get_if<std::u16string>() == *b.get_if<std::u16string>();
    case VarType::Error:
      return *a.get_if<ErrorValue>() == *b.get_if<ErrorValue>();
    case VarType::Object:
      return *a.object() == *b.object();
    case VarType::Array: {
      const SafeArray& x = *a.array();
      const SafeArray& y = *b.array();
      // The shape is part of the value: arrays indexed 0 to 2 and 1 to 3 differ even with equal
      // elements.
      if (x.dimensions() != y.dimensions()) return false;
      for (int d = 0; d < x.dimensions(); ++d) {
        if (x.bounds()[d].lower != y.bounds()[d].lower ||
            x.bounds()[d].count != y.bounds()[d].count) {
          return false;
        }
      }
      // Matching bounds stand for matching element counts, so code that changes elements() must
      // keep its size for y to be indexed validly here.
      for (size_t i = 0; i < x.elements().size(); ++i) {
        if (!SameValue(x.elements()[i], y.elements()[i])) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- SafeArray ----

SafeArray::SafeArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
  // No dimensions means no elements; otherwise 1 is the neutral start for the product of the
  // counts.
  size_t total = bounds_.empty() ? 0 : 1;
  for (const Bound& bound : bounds_) {
    // The upper bound must be representable as well.
    const int64_t upper = static_cast<int64_t>(bound.lower) + bound.count - 1;
    // A count of 0 is allowed and puts the upper bound one below the lower: lower 0 gives -1. With
    // lower INT32_MIN that would leave the 32-bit range, so it is refused.
    if (bound.count < 0 || upper > std::numeric_limits<int32_t>::max() ||
        upper < std::numeric_limits<int32_t>::min()) {
      throw Error(kSubscriptOutOfRange);
    }
    // Runs after the sign check, since a negative count would turn into a huge size_t in the cast.
    if (__builtin_mul_overflow(total, static_cast<size_t>(bound.count), &total)) {
      throw Error(kOverflow);
    }
  }
  // Beyond max_size(), resize throws std::length_error, which the handler below does not catch.
  if (total > elements_.max_size()) throw Error(kOverflow);
  try {
    elements_.resize(total);
  } catch (const std::bad_alloc&) {
    throw Error(kOutOfMemory);
  }
}

SafeArray SafeArray::FromVector(std::vector<Variant> elements) {
  if (elements.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Error(kOverflow);
  }
  SafeArray array;
  // The size must be read before the next line moves the elements away.
  array.bounds_ = {Bound{0, static_cast<int32_t>(elements.size())}};
  array.elements_ = std::move(elements);
  return array;
}

int32_t SafeArray::LowerBound(int dimension) const {
  if (dimension < 1 || dimension > dimensions()) throw Error(kSubscriptOutOfRange);
  return bounds_[dimension - 1].lower;
}

int32_t SafeArray::UpperBound(int dimension) const {
  if (dimension < 1 || dimension > dimensions()) throw Error(kSubscriptOutOfRange);
  const Bound& bound = bounds_[dimension - 1];
  // The sum needs 64 bits: lower 1 with count 2147483647 reaches 2147483648 before the 1 is taken
  // off.
  return static_cast<int32_t>(static_cast<int64_t>(bound.lower) + bound.count - 1);
}

// Each stride is the product of the counts of the dimensions before it. With bounds 1 to 3 and 0
// to 1, indices {2, 1} give positions 1 and 1, so the offset is 1 * 1 + 1 * 3 = 4.
size_t SafeArray::Offset(const std::vector<int32_t>& indices) const {
  if (indices.size() != bounds_.size() || bounds_.empty()) throw Error(kSubscriptOutOfRange);
  size_t offset = 0;
  size_t stride = 1;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    // Widened first, as the difference of two 32-bit values can exceed 32 bits.
    const int64_t position = static_cast<int64_t>(indices[d]) - bounds_[d].lower;
    if (position < 0 || position >= bounds_[d].count) throw Error(kSubscriptOutOfRange);
    offset += static_cast<size_t>(position) * stride;
    stride *= static_cast<size_t>(bounds_[d].count);
  }
  return offset;
}

// The reference points into the element vector, so resizing that vector invalidates it.
Variant& SafeArray::At(const std::vector<int32_t>& indices) { return elements_[Offset(indices)]; }

const Variant& SafeArray::At(const std::vector<int32_t>& indices) const {
  return elements_[Offset(indices)];
}

}  // namespace automation
