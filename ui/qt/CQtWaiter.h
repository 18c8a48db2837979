#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <memory>

#include "IWaiter.h"

namespace kestrel {

// Waits inside Qt's event dispatcher, so that painting, typing and every
// other Qt event go on during each wait of the program's message loop. The
// loop's descriptors are watched with socket notifiers and its next timer
// deadline with a Qt timer; one round of Qt event processing that may block
// is run, then the waiter returns and the loop looks at what is ready. The
// notifiers are enabled only while a wait runs, so a descriptor that is
// closed between two waits is never watched by Qt.
//
// Qt events that the dialogs must see are posted to the message loop by
// their widgets during that round, so the loop finds them on return.
class CQtWaiter : public IWaiter {
public:
    CQtWaiter();
    ~CQtWaiter() override;
    CQtWaiter(const CQtWaiter&) = delete;
    CQtWaiter& operator=(const CQtWaiter&) = delete;

    void Wait(std::span<const WatchedHandle> handles, int timeoutMs) override;

private:
    struct Notifiers {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    void Arm(std::span<const WatchedHandle> handles);
    void Disarm();
    static void Enable(std::unique_ptr<QSocketNotifier>& notifier, WatchedHandle::Value handle,
                       QSocketNotifier::Type type);

    std::map<WatchedHandle::Value, Notifiers> m_notifiers;
    QTimer m_deadline;
};

}  // namespace kestrel
