// The component's fixed identities: the same in every build, so a host's
// registration and the type library stay valid across versions.
#pragma once

#include "platform/activation.h"

namespace tallyleaf::component {

// coclass clsReport
inline constexpr platform::Guid kClsReportClassId{
    0x6B1C4E2A, 0x3F7D, 0x4A1B, {0x9C, 0x2E, 0x5D, 0x8F, 0x0A, 0x7B, 0x3C, 0x41}};
// interface _clsReport
inline constexpr platform::Guid kClsReportInterfaceId{
    0x6B1C4E2B, 0x3F7D, 0x4A1B, {0x9C, 0x2E, 0x5D, 0x8F, 0x0A, 0x7B, 0x3C, 0x41}};
// class HostTools (Linux build only; not in the type library)
inline constexpr platform::Guid kHostToolsClassId{
    0x6B1C4E2C, 0x3F7D, 0x4A1B, {0x9C, 0x2E, 0x5D, 0x8F, 0x0A, 0x7B, 0x3C, 0x41}};
// type library Tallyleaf 1.0
inline constexpr platform::Guid kTypeLibraryId{
    0x6B1C4E29, 0x3F7D, 0x4A1B, {0x9C, 0x2E, 0x5D, 0x8F, 0x0A, 0x7B, 0x3C, 0x41}};

}  // namespace tallyleaf::component
