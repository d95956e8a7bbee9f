// DLLs that are not always loaded from the system directory are loaded at run time
// from there alone, so that a DLL planted beside the program is never picked up.
#pragma once

#include "platform/win.h"

namespace platform {

// Loads `name` from the system directory; raises on failure.
HMODULE LoadSystemDll(const wchar_t* name);

// The address of `symbol` in `module`; raises when the DLL lacks it.
void* SystemDllSymbol(HMODULE module, const char* symbol);

// The same, cast to the function type F.
template <class F>
F SystemDllFunction(HMODULE module, const char* symbol) {
  return reinterpret_cast<F>(SystemDllSymbol(module, symbol));
}

}  // namespace platform
