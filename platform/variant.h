// Automation values: the Variant that carries every value between the host,
// the component and the engines, and the OLE Automation Date it can hold.
//
// A Variant holds one of the classic automation kinds. Construction, kind
// tests and raw access live here; the standard conversions (to text, to
// double, to date, to a 16-bit integer) and the Format patterns live in
// conversions.h, because they follow the user's regional settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace tallyleaf::platform {

// An object that can be created by ProgID and handed around as a reference.
// Interfaces are reached from it with std::dynamic_pointer_cast, the way a
// COM client asks QueryInterface.
class Object {
public:
    virtual ~Object() = default;
};
using ObjectRef = std::shared_ptr<Object>;

// An OLE Automation date: days since 30 December 1899 00:00, the time of day
// as the fraction. Dates before the epoch are negative; their fraction still
// counts forward from midnight (-1.25 is 29 December 1899, 06:00).
struct Date {
    double value = 0.0;

    friend bool operator==(Date a, Date b) { return a.value == b.value; }
    friend auto operator<=>(Date a, Date b) { return a.value <=> b.value; }
};

// The Null of automation: "no value", distinct from Empty ("never set").
struct NullValue {
    friend bool operator==(NullValue, NullValue) { return true; }
};
inline constexpr NullValue Null{};

class Variant {
public:
    enum class Type { Empty, Null, Boolean, Integer, Long, Double, Date, Text, Object };

    Variant() = default;
    Variant(NullValue) : value_(NullValue{}) {}
    Variant(bool b) : value_(b) {}
    Variant(std::int16_t i) : value_(i) {}
    Variant(std::int32_t l) : value_(l) {}
    Variant(double d) : value_(d) {}
    Variant(platform::Date d) : value_(d) {}
    Variant(std::string s) : value_(std::move(s)) {}
    Variant(const char* s) : value_(std::string(s)) {}
    Variant(ObjectRef o) : value_(std::move(o)) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }
    bool isNumeric() const {
        auto t = type();
        return t == Type::Boolean || t == Type::Integer || t == Type::Long || t == Type::Double;
    }

    // Raw access; the caller must have checked type().
    bool asBoolean() const { return std::get<bool>(value_); }
    std::int16_t asInteger() const { return std::get<std::int16_t>(value_); }
    std::int32_t asLong() const { return std::get<std::int32_t>(value_); }
    double asDouble() const { return std::get<double>(value_); }
    platform::Date asDate() const { return std::get<platform::Date>(value_); }
    const std::string& asText() const { return std::get<std::string>(value_); }
    const ObjectRef& asObject() const { return std::get<ObjectRef>(value_); }

    // Same kind and same value (objects: same reference).
    friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

private:
    // The order matches Type.
    std::variant<std::monostate, NullValue, bool, std::int16_t, std::int32_t, double, platform::Date,
                 std::string, ObjectRef>
        value_;
};

}  // namespace tallyleaf::platform
