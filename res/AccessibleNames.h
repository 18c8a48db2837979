#pragma once

namespace kestrel {

// Names for screen readers, as UTF-8, for the controls whose visible text
// does not say what they are: the ON and OFF buttons, named with the
// setting they belong to. Every other control is named by its own text or
// its label.

// The name of control `controlId` of dialog `dialogId`, or null for none.
const char* FindAccessibleName(int dialogId, int controlId);

}  // namespace kestrel
