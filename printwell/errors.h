// The errors the report engine raises: their numbers, their source text and a
// helper to throw them. Every description says what went wrong and what to do.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace printwell {

inline constexpr const char* kErrorSource = "Printwell Report Engine";

namespace errors {
inline constexpr std::int32_t kDefinitionUnreadable = 20001;  // file missing or unreadable
inline constexpr std::int32_t kDefinitionSyntax = 20002;      // not valid TOML
inline constexpr std::int32_t kDefinitionInvalid = 20003;     // valid TOML, wrong content
inline constexpr std::int32_t kNoDefinition = 20004;          // nothing loaded yet
inline constexpr std::int32_t kUnknownSection = 20005;
inline constexpr std::int32_t kUnknownField = 20006;
inline constexpr std::int32_t kBadArgument = 20007;         // wrong kind of name or field
inline constexpr std::int32_t kOutputNotAvailable = 20008;  // mode unknown or not built
inline constexpr std::int32_t kOutputFailed = 20009;        // PDF or trace could not be written
inline constexpr std::int32_t kBadSetting = 20010;          // PRINTWELL_* variable malformed
inline constexpr std::int32_t kBadEmailAddress = 20011;     // e-mail refused before sending
inline constexpr std::int32_t kPrintFailed = 20012;         // CUPS down, no such queue, job refused
inline constexpr std::int32_t kEmailFailed = 20013;         // SMTP, outbox or sendmail failed
inline constexpr std::int32_t kEmailUnreachable = 20014;    // the SMTP server cannot be reached
}  // namespace errors

[[noreturn]] inline void Raise(std::int32_t number, std::string description) {
    throw tallyleaf::platform::Error(number, kErrorSource, std::move(description));
}

}  // namespace printwell
