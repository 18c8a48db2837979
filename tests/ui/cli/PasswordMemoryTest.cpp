// After a whole execution, as kestrel-cli runs it, no copy of a password is
// left anywhere in the process: not in the dialog, the settings record, the
// session, the command table, nor in freed heap blocks or dead stack frames.
// The execution runs in a child process forked before anything holds the
// passwords; the router runs in the test process, which is not scanned.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "CHeadlessExecution.h"
#include "CPasswordFile.h"
#include "CSecretText.h"
#include "ProcessMemoryScan.h"
#include "TestAddress.h"
#include "routersim/Simulator.h"

namespace kestrel {

namespace {

using namespace std::chrono_literals;

char Unmask(std::string_view masked, std::size_t i) {
    return static_cast<char>(static_cast<unsigned char>(masked[i]) ^ MaskedText<1>::kMask);
}

std::string UnmaskedCopy(std::string_view masked) {
    std::string text;
    for (std::size_t i = 0; i < masked.size(); ++i) {
        text += Unmask(masked, i);
    }
    return text;
}

// A short password fits std::string's inline buffer, a 32-byte one does
// not; a Japanese one reaches the router in other bytes (CP932) than it is
// typed in (UTF-8), and both forms are looked for. No two cases share a
// piece, so a case run after another in the same process does not find the
// other's router's copies.
constexpr MaskedText kShortLogin("Kq7#Lg9wVx");
constexpr MaskedText kShortAdmin("Zr4%Ad2mYt");
constexpr MaskedText kLongLogin("Hb3$Tn8kRw-Ue5Wq2Lz7Xc4Vp9Jm6Fs1");
constexpr MaskedText kLongAdmin("Pd6&Gy1jMe-Ic9Ko4Sh2Na7Bt3Dx8Ql5");
constexpr MaskedText kJapaneseLogin("Wm2!Rf5uKc");
constexpr MaskedText kJapaneseAdminUtf8("管理者Ev8^Yq3n");
constexpr MaskedText kJapaneseAdminAnsi(
    "\x8A\xC7\x97\x9D\x8E\xD2"
    "Ev8^Yq3n");

struct MemoryCase {
    const char* name;
    std::string_view login;      // masked; the same bytes typed and sent
    std::string_view adminUtf8;  // masked, as typed
    std::string_view adminAnsi;  // masked, as the router receives it
};
void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

// What the child tells the test: the outcome, then one line per copy found.
struct ChildReport {
    bool ran = false;
    bool ok = false;
    std::vector<std::string> hits;
};

std::string DescribeHits(const char* what, const std::vector<MemoryHit>& hits) {
    std::string text;
    for (const MemoryHit& hit : hits) {
        text +=
            std::string(what) + " at +" + std::to_string(hit.offset) + " in " + hit.mapping + "\n";
    }
    return text;
}

// The execution in a frame of its own, so that its stack is dead memory
// when the scan runs. The passwords come from the password-file reader, as
// with `--password-file -`.
[[gnu::noinline]] bool RunExecution(int passwordFd, const std::string& address,
                                    CHeadlessExecution& execution) {
    CSecretText login;
    CSecretText admin;
    std::string error;
    if (!CPasswordFile::ReadDescriptor(passwordFd, login, admin, error)) {
        return false;
    }
    CHeadlessExecution::Request request;
    request.address = address;
    request.login = login.WholeCharacters();
    request.admin = admin.WholeCharacters();
    request.httpdOn = true;
    request.upnpOn = false;
    const ExecutionOutcome outcome = execution.Run(request);
    login.Wipe();
    admin.Wipe();
    return outcome.finished && outcome.ok;
}

// The scan's own frames would overwrite the dead frames of the execution
// if both began at the same depth: the execution runs below an unused pad
// deeper than all of the scan's frames.
[[gnu::noinline]] bool RunExecutionBelowPad(int passwordFd, const std::string& address,
                                            CHeadlessExecution& execution) {
    volatile char pad[64 * 1024];
    pad[0] = 0;
    const bool ok = RunExecution(passwordFd, address, execution);
    pad[sizeof pad - 1] = 0;
    return ok;
}

[[noreturn]] void RunChild(const MemoryCase& c, const std::string& address, int passwordFd,
                           int reportFd) {
    std::string report;
    {
        // Alive during the scan, as in kestrel-cli's main.
        CHeadlessExecution execution([](const std::string&) {});
        report = RunExecutionBelowPad(passwordFd, address, execution) ? "ok\n" : "failed\n";
        report += DescribeHits("login password", FindInProcessMemory(c.login));
        report += DescribeHits("administrator password (UTF-8)", FindInProcessMemory(c.adminUtf8));
        if (c.adminAnsi != c.adminUtf8) {
            report +=
                DescribeHits("administrator password (CP932)", FindInProcessMemory(c.adminAnsi));
        }
    }
    std::size_t done = 0;
    while (done < report.size()) {
        const ssize_t written = ::write(reportFd, report.data() + done, report.size() - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    ::_exit(0);
}

ChildReport ReadReport(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ChildReport report;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (!report.ran) {
            report.ran = true;
            report.ok = line == "ok";
        } else {
            report.hits.push_back(line);
        }
    }
    return report;
}

class PasswordMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(PasswordMemoryTest, NoCopyIsLeftAfterTheExecution) {
    const MemoryCase& c = GetParam();
    const std::string address = TestLoopbackAddress();
    int passwords[2], results[2];
    ASSERT_EQ(::pipe(passwords), 0);
    ASSERT_EQ(::pipe(results), 0);
    // Forked while the test process holds no password in the clear and runs
    // no thread of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(passwords[1]);
        ::close(results[0]);
        RunChild(c, address, passwords[0], results[1]);
    }
    ::close(passwords[0]);
    ::close(results[1]);

    routersim::Scenario scenario;
    scenario.loginPassword = UnmaskedCopy(c.login);
    scenario.adminPassword = UnmaskedCopy(c.adminAnsi);
    routersim::Simulator router(scenario);
    ASSERT_TRUE(router.Start(address, 23)) << router.StartError();
    const std::string file = UnmaskedCopy(c.login) + "\n" + UnmaskedCopy(c.adminUtf8) + "\n";
    EXPECT_EQ(::write(passwords[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(passwords[1]);

    const ChildReport report = ReadReport(results[0]);
    ::close(results[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(report.ran);
    EXPECT_TRUE(report.ok);
    ASSERT_TRUE(router.WaitForFinishedConnections(1, 10s));
    const routersim::Transcript t = router.Transcripts().at(0);
    ASSERT_EQ(t.passwordLines, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(t.saved, (routersim::RouterState{false, true, false}));
    std::string hits;
    for (const std::string& hit : report.hits) {
        hits += hit + "\n";
    }
    EXPECT_TRUE(report.hits.empty()) << hits;
}

INSTANTIATE_TEST_SUITE_P(Passwords, PasswordMemoryTest,
                         ::testing::Values(MemoryCase{"Short", kShortLogin.Masked(),
                                                      kShortAdmin.Masked(), kShortAdmin.Masked()},
                                           MemoryCase{"ThirtyTwoBytes", kLongLogin.Masked(),
                                                      kLongAdmin.Masked(), kLongAdmin.Masked()},
                                           MemoryCase{"Japanese", kJapaneseLogin.Masked(),
                                                      kJapaneseAdminUtf8.Masked(),
                                                      kJapaneseAdminAnsi.Masked()}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
