// Object activation on Windows: creation by ProgID through the real COM
// (CLSIDFromProgID, CoCreateInstance), and the adapters that give a created
// object the component's interface for it. An engine layer registers one
// adapter per ProgID it knows ("Printwell.Report"); CreateObject hands the
// new object's IDispatch to that adapter, or wraps it as a plain
// DispatchObject when no adapter is registered.
#pragma once

#include <functional>
#include <string>

#include "platform/windows/automation.h"

namespace tallyleaf::platform {

using LateBoundAdapter = std::function<ObjectRef(ComPtr<IDispatch> object)>;

// Registers (or replaces) the adapter for a ProgID. Call at start-up.
void RegisterLateBoundAdapter(const std::string& progId, LateBoundAdapter adapter);

// Creates the COM object of a ProgID and returns its IDispatch; error 429
// naming the ProgID and the cause when that fails.
ComPtr<IDispatch> CreateDispatchObject(const std::string& progId);

}  // namespace tallyleaf::platform
