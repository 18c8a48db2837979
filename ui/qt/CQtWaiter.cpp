#include "CQtWaiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

CQtWaiter::CQtWaiter() {
    m_deadline.setSingleShot(true);
    // The loop's timers are counted in milliseconds; a coarse Qt timer
    // could fire up to 5% late.
    m_deadline.setTimerType(Qt::PreciseTimer);
}

CQtWaiter::~CQtWaiter() = default;

void CQtWaiter::Wait(std::span<const pollfd> fds, int timeoutMs) {
    Arm(fds);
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

void CQtWaiter::Arm(std::span<const pollfd> fds) {
    for (const pollfd& p : fds) {
        Notifiers& notifiers = m_notifiers[p.fd];
        if (p.events & POLLIN) {
            Enable(notifiers.read, p.fd, QSocketNotifier::Read);
        }
        if (p.events & POLLOUT) {
            Enable(notifiers.write, p.fd, QSocketNotifier::Write);
        }
        if (p.events & POLLPRI) {
            Enable(notifiers.exception, p.fd, QSocketNotifier::Exception);
        }
    }
}

// The notifiers of descriptors that are no longer watched are dropped, so
// the map never outgrows what the loop watches.
void CQtWaiter::Disarm() {
    for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
        Notifiers& notifiers = it->second;
        bool used = false;
        for (auto* notifier : {&notifiers.read, &notifiers.write, &notifiers.exception}) {
            if (*notifier && (*notifier)->isEnabled()) {
                (*notifier)->setEnabled(false);
                used = true;
            }
        }
        it = used ? std::next(it) : m_notifiers.erase(it);
    }
}

void CQtWaiter::Enable(std::unique_ptr<QSocketNotifier>& notifier, int fd,
                       QSocketNotifier::Type type) {
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(fd, type);
    }
    notifier->setEnabled(true);
}
