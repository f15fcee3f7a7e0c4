// The COM object of clsReport: the _clsReport dual interface over the
// component's clsReport, IDispatch through the type library, and the error
// information every failing method leaves for its client. The object holds
// no report logic; each method converts its arguments, calls clsReport and
// turns a platform::Error into error information and the HRESULT
// 0x800A0000 + number.
#pragma once

#include "platform/windows/windows_api.h"

namespace tallyleaf::component {

// A new clsReport object with one reference, asked for `iid`.
HRESULT CreateClsReportObject(REFIID iid, void** object);

// The type information of _clsReport from the type library in this DLL.
ITypeInfo* ClsReportTypeInfo();

}  // namespace tallyleaf::component
