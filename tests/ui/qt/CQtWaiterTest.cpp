#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <thread>

#include "CDialogUnits.h"
#include "CQtWaiter.h"

namespace kestrel {

namespace {

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~Pipe() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int ReadEnd() const { return m_fds[0]; }
    void Write() const { EXPECT_EQ(::write(m_fds[1], "x", 1), 1); }

private:
    int m_fds[2] = {-1, -1};
};

// A wait without a deadline ends when the descriptor becomes readable.
TEST(CQtWaiterTest, AReadableDescriptorEndsTheWait) {
    CQtWaiter waiter;
    Pipe pipe;
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pipe.Write();
    });
    const WatchedHandle handles[] = {{pipe.ReadEnd(), WatchedHandle::kReadable, 0}};
    waiter.Wait(handles, -1);
    writer.join();
    pollfd check = {pipe.ReadEnd(), POLLIN, 0};
    EXPECT_EQ(::poll(&check, 1, 0), 1);
}

// The deadline ends a wait on a descriptor that never becomes ready, and
// Qt's own timers and deferred deletes run during the waits.
TEST(CQtWaiterTest, TheDeadlineEndsTheWaitAndQtEventsRunDuringIt) {
    CQtWaiter waiter;
    Pipe pipe;
    bool qtTimerRan = false;
    QTimer::singleShot(0, [&] { qtTimerRan = true; });
    QPointer<QObject> released = new QObject;
    released->deleteLater();
    const WatchedHandle handles[] = {{pipe.ReadEnd(), WatchedHandle::kReadable, 0}};
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20)) {
        waiter.Wait(handles, 20);
    }
    EXPECT_TRUE(qtTimerRan);
    EXPECT_TRUE(released.isNull());
}

// A descriptor closed between two waits is not watched any more, and a new
// one with the same number is.
TEST(CQtWaiterTest, FollowsTheDescriptorsOfEachWait) {
    CQtWaiter waiter;
    int reused = -1;
    {
        Pipe first;
        const WatchedHandle handles[] = {{first.ReadEnd(), WatchedHandle::kReadable, 0}};
        waiter.Wait(handles, 0);
        reused = first.ReadEnd();
    }
    waiter.Wait({}, 5);
    Pipe second;
    ASSERT_EQ(second.ReadEnd(), reused);
    second.Write();
    const WatchedHandle handles[] = {{second.ReadEnd(), WatchedHandle::kReadable, 0}};
    waiter.Wait(handles, -1);
    SUCCEED();
}

struct MulDivCase {
    int number;
    int numerator;
    int denominator;
    int expected;
};

TEST(CDialogUnitsTest, MulDivRoundsHalfAwayFromZero) {
    const MulDivCase cases[] = {
        {11, 6, 4, 17}, {-11, 6, 4, -17}, {10, 6, 4, 15}, {3, 13, 8, 5},
        {5, 13, 8, 8},  {14, 13, 8, 23},  {7, 1, 0, -1},  {0x7FFFFFFF, 4, 1, -1},
    };
    for (const MulDivCase& c : cases) {
        EXPECT_EQ(CDialogUnits::MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

}  // namespace

}  // namespace kestrel
