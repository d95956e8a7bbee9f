/*
 * Loads system DLLs and finds their functions, raising on failure so that callers can use the
 * result unchecked.
 */
#include "platform/system_dll.h"

#include "platform/strings.h"

namespace platform {

HMODULE LoadSystemDll(const wchar_t* name) {
  // The flag limits the search for the DLL's own dependencies too.
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) Raise(LastError("load " + Narrow(name)));
  return module;
}

void* SystemDllSymbol(HMODULE module, const char* symbol) {
  FARPROC address = GetProcAddress(module, symbol);
  if (address == nullptr) Raise(LastError(std::string("find ") + symbol));
  return reinterpret_cast<void*>(address);
}

}  // namespace platform
