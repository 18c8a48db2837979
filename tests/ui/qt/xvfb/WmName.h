#pragma once

#include <string>

namespace kestrel {

// A window's old title property, WM_NAME, as UTF-8, decoded from whatever
// encoding it is in (STRING, COMPOUND_TEXT, UTF8_STRING), read over the
// X connection of the test's QApplication; empty when it has none.
std::string WmNameOf(unsigned long window);

}  // namespace kestrel
