#include "RunningUnderWine.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kestrel {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kestrel
