#include "RecordingOwner.h"

#include "SpySocket.h"

namespace kestrel {

LRESULT RecordingOwner::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != UM_TELNET_NOTIFY && message != UM_SOCKET_FAILED) {
        return 0;
    }
    Notice notice{message, wParam, lParam, {}, false};
    if (socket != nullptr) {
        notice.fromInside = socket->InsideNotification();
        if (message == UM_TELNET_NOTIFY && wParam == TN_DATA_READY) {
            notice.text.assign(socket->ReceivedText(),
                               static_cast<std::size_t>(socket->ReceivedLength()));
        }
    }
    notices.push_back(notice);
    if (onNotice) {
        onNotice(notice);
    }
    return 0;
}

std::string RecordingOwner::AllText() const {
    std::string all;
    for (const Notice& n : notices) {
        all += n.text;
    }
    return all;
}

int RecordingOwner::DataNotices() const {
    return Count(UM_TELNET_NOTIFY, TN_DATA_READY, 0);
}

int RecordingOwner::Count(UINT message, WPARAM wParam, LPARAM lParam) const {
    int count = 0;
    for (const Notice& n : notices) {
        if (n.message == message && n.wParam == wParam && n.lParam == lParam) {
            ++count;
        }
    }
    return count;
}

}  // namespace kestrel
