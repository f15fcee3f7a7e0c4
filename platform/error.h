// Errors as the automation run time carries them: a number, a source (the
// component that raised it) and a description. An operation that fails
// throws an Error; a procedure that traps errors catches it. A public method
// hands it to its client as the HRESULT 0x800A0000 + number.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace tallyleaf::platform {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

// The source of errors the component's own run time raises (conversions,
// collections, argument checks).
inline constexpr const char* kRuntimeSource = "Tallyleaf";

// Numbers of the run-time errors this system raises.
namespace errors {
inline constexpr std::int32_t kInvalidProcedureCall = 5;  // "Invalid procedure call or argument"
inline constexpr std::int32_t kOverflow = 6;              // "Overflow"
inline constexpr std::int32_t kOutOfMemory = 7;           // "Out of memory"
inline constexpr std::int32_t kTypeMismatch = 13;         // "Type mismatch"
inline constexpr std::int32_t kInternalError = 51;        // "Internal error"
inline constexpr std::int32_t kPathFileAccess = 75;       // "Path/File access error"
inline constexpr std::int32_t kObjectNotSet = 91;         // "Object variable or With block variable not set"
inline constexpr std::int32_t kInvalidUseOfNull = 94;     // "Invalid use of Null"
inline constexpr std::int32_t kCannotCreateObject = 429;  // "ActiveX component can't create object"
inline constexpr std::int32_t kObjectRequired = 424;      // "Object required"
inline constexpr std::int32_t kKeyInUse =
    457;  // "This key is already associated with an element of this collection"
}  // namespace errors

class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::string source, std::string description);

    std::int32_t number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

    // 0x800A0000 + number, the facility-control HRESULT of an automation error.
    HRESULT hresult() const { return HresultFor(number_); }
    static HRESULT HresultFor(std::int32_t number);

    // A run-time error of the component with the standard description for
    // its number (see errors above), or `description` when one is given.
    static Error Runtime(std::int32_t number, std::string description = {});

    // The standard description of a run-time error number ("" if unknown).
    static std::string StandardDescription(std::int32_t number);

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

// The numbered error a failure leaves a public method or a trapped
// procedure as: a platform::Error as it is; running out of memory error 7;
// any other exception error 51 "Internal error: WHAT" (its what() text), or
// "Internal error" when it has none. `error` must hold an exception.
Error NumberedError(std::exception_ptr error);

}  // namespace tallyleaf::platform
