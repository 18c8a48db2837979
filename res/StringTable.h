#pragma once

namespace kestrel {

// The tool's string resources, as UTF-8. The dialog framework converts a
// loaded string to the tool's 8-bit text.

// The text of string resource `id`, or null when there is none.
const char* FindResourceString(int id);

}  // namespace kestrel
