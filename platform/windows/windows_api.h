// The one way Windows-only files reach the Win32 and OLE headers. The
// portable platform headers come first: they define constants (S_OK,
// E_FAIL, ...) and functions (MessageBox, RegisterClass, ...) whose names the
// Windows headers turn into macros. After the Windows headers, those macros
// are dropped again so the portable names mean the portable functions.
#pragma once

#include "platform/activation.h"
#include "platform/error.h"
#include "platform/message_box.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h goes first.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
// clang-format on

#undef MessageBox
#undef RegisterClass
#undef UnregisterClass
