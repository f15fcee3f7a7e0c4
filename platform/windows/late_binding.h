// Late binding: calls on a COM object through IDispatch by member name, as
// an automation client makes them. Names are resolved with GetIDsOfNames
// once per kind of object (a DispidCache shared by all objects of one kind)
// and then called by DISPID. A failed call throws platform::Error with the
// number, source and description the object reported.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/windows/automation.h"

namespace tallyleaf::platform {

// Member names to DISPIDs for one kind of object.
using DispidCache = std::unordered_map<std::string, DISPID>;

// An argument of a late-bound call.
class Argument {
public:
    Argument(const Variant& value) { ToComVariant(value, value_, "a text argument of a call"); }  // NOLINT
    Argument(const char* text) : Argument(Variant(text)) {}
    Argument(const std::string& text) : Argument(Variant(text)) {}
    // An object argument.
    static Argument Object(const ComPtr<IDispatch>& object);
    // A text passed by reference: the callee may change `text`.
    static Argument TextByReference(Bstr& text);
    // An optional argument left out.
    static Argument Missing();

    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    Argument(Argument&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    ~Argument() { VariantClear(&value_); }

    VARIANT& Get() { return value_; }

private:
    Argument() { VariantInit(&value_); }
    VARIANT value_;
};

class LateBound {
public:
    LateBound(ComPtr<IDispatch> object, std::shared_ptr<DispidCache> cache);

    // A method call; the result as a Variant.
    Variant Call(const char* name, std::vector<Argument> arguments = {});
    // A method or property get whose result is an object.
    ComPtr<IDispatch> CallForObject(const char* name, std::vector<Argument> arguments = {});
    Variant Get(const char* name);
    void Put(const char* name, const Variant& value);

    const ComPtr<IDispatch>& Dispatch() const { return object_; }

private:
    DISPID Resolve(const char* name);
    void Invoke(const char* name, WORD flags, std::vector<Argument>& arguments, VARIANT* result);

    ComPtr<IDispatch> object_;
    std::shared_ptr<DispidCache> cache_;
};

}  // namespace tallyleaf::platform
