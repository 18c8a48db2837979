#pragma once

namespace kestrel {

namespace routersim {

// The language and encoding of the console's messages and markers.
enum class Charset { Ascii, ShiftJis, EucJp };

}  // namespace routersim

}  // namespace kestrel
