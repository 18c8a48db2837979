#pragma once

#include "WindowMessages.h"

namespace kestrel {

// Gets a look at every message PumpMessage takes before it is dispatched
// (a dialog's keyboard handling). Returning true consumes the message.
class IPreTranslator {
public:
    virtual ~IPreTranslator() = default;
    virtual bool PreTranslateMessage(MSG& msg) = 0;
};

}  // namespace kestrel
