#include "CQtWaiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

namespace kestrel {

CQtWaiter::CQtWaiter() {
    m_deadline.setSingleShot(true);
    // The loop's timers are counted in milliseconds; a coarse Qt timer
    // could fire up to 5% late.
    m_deadline.setTimerType(Qt::PreciseTimer);
}

CQtWaiter::~CQtWaiter() = default;

void CQtWaiter::Wait(std::span<const WatchedHandle> handles, int timeoutMs) {
    Arm(handles);
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (timeoutMs != 0) {
        flags |= QEventLoop::WaitForMoreEvents;
    }
    if (timeoutMs > 0) {
        m_deadline.start(timeoutMs);
    }
    QCoreApplication::processEvents(flags);
    m_deadline.stop();
    Disarm();
    // Outside a Qt event loop, objects released with deleteLater are only
    // deleted on request.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CQtWaiter::Arm(std::span<const WatchedHandle> handles) {
    for (const WatchedHandle& h : handles) {
        Notifiers& notifiers = m_notifiers[h.handle];
        if (h.wanted & WatchedHandle::kReadable) {
            Enable(notifiers.read, h.handle, QSocketNotifier::Read);
        }
        if (h.wanted & WatchedHandle::kWritable) {
            Enable(notifiers.write, h.handle, QSocketNotifier::Write);
        }
    }
}

// The notifiers of descriptors that are no longer watched are dropped, so
// the map never outgrows what the loop watches.
void CQtWaiter::Disarm() {
    for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
        Notifiers& notifiers = it->second;
        bool used = false;
        for (auto* notifier : {&notifiers.read, &notifiers.write}) {
            if (*notifier && (*notifier)->isEnabled()) {
                (*notifier)->setEnabled(false);
                used = true;
            }
        }
        it = used ? std::next(it) : m_notifiers.erase(it);
    }
}

void CQtWaiter::Enable(std::unique_ptr<QSocketNotifier>& notifier, WatchedHandle::Value handle,
                       QSocketNotifier::Type type) {
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(handle, type);
    }
    notifier->setEnabled(true);
}

}  // namespace kestrel
