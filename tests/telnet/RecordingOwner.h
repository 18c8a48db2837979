#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CMessageTarget.h"

namespace kestrel {

class SpySocket;

// What the connection told its owner.
struct Notice {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;         // a copy of ReceivedText for a data-ready notice
    bool fromInside = false;  // delivered while a socket handler was running (sent)
};

// The owner window of a connection under test: records every notice (with
// the text of data-ready notices, taken while the notice is handled, as the
// session does) and runs an optional hook after recording it.
class RecordingOwner : public CMessageTarget {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string AllText() const;
    int DataNotices() const;
    int Count(UINT message, WPARAM wParam, LPARAM lParam) const;

    SpySocket* socket = nullptr;
    std::vector<Notice> notices;
    std::function<void(const Notice&)> onNotice;
};

}  // namespace kestrel
