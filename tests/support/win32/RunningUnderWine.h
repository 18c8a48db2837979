#pragma once

namespace kestrel {

// True when the test runs under Wine rather than on Windows itself; for the
// few places where Wine is known to report differently from Windows.
bool RunningUnderWine();

}  // namespace kestrel
