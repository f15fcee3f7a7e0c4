// Error: construction, HRESULT mapping, the standard run-time texts and the
// numbered error of any exception.
#include "platform/error.h"

#include <new>

namespace tallyleaf::platform {

// Builds errors that carry a number, a source and a description, and turns any other exception
// into one. The base class copies the description before the member takes it by move, so what()
// and description() give the same text. NumberedError sorts a failure by its type and makes the
// replacement through Runtime, which looks up the standard text when it is given none.
Error::Error(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

HRESULT Error::HresultFor(std::int32_t number) {
    // Only the low 16 bits count, so a large number cannot spill into the facility bits: 13 gives
    // 0x800A000D, and so does 65549 (0x1000D).
    return static_cast<HRESULT>(0x800A0000u + static_cast<std::uint32_t>(number & 0xFFFF));
}

std::string Error::StandardDescription(std::int32_t number) {
    switch (number) {
        case errors::kInvalidProcedureCall:
            return "Invalid procedure call or argument";
        case errors::kOverflow:
            return "Overflow";
        case errors::kOutOfMemory:
            return "Out of memory";
        case errors::kTypeMismatch:
            return "Type mismatch";
        case errors::kInternalError:
            return "Internal error";
        case errors::kPathFileAccess:
            return "Path/File access error";
        case errors::kObjectNotSet:
            return "Object variable or With block variable not set";
        case errors::kInvalidUseOfNull:
            return "Invalid use of Null";
        case errors::kObjectRequired:
            return "Object required";
        case errors::kCannotCreateObject:
            return "ActiveX component can't create object";
        case errors::kKeyInUse:
            return "This key is already associated with an element of this collection";
        default:
            return {};
    }
}

Error Error::Runtime(std::int32_t number, std::string description) {
    if (description.empty()) description = StandardDescription(number);
    return Error(number, kRuntimeSource, std::move(description));
}

Error NumberedError(std::exception_ptr error) {
    try {
        // Rethrowing recovers the type. Error and bad_alloc both derive from std::exception, so
        // their handlers must stay ahead of the general one.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error::Runtime(errors::kOutOfMemory);
    } catch (const std::exception& e) {
        return Error::Runtime(errors::kInternalError,
                              Error::StandardDescription(errors::kInternalError) + ": " + e.what());
    } catch (...) {
        // Something thrown that is no std::exception, such as an int, has no what() to add.
        return Error::Runtime(errors::kInternalError);
    }
}

}  // namespace tallyleaf::platform
