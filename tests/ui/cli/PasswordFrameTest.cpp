// The two passwords as a batch run hands them to a child: the parent's
// frame written into a real pipe, read back by the child's password-file
// reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "CPasswordFile.h"
#include "CPasswordFrame.h"
#include "CSecretText.h"

namespace kestrel {

namespace {

constexpr std::size_t kWhole = std::string::npos;

struct FrameCase {
    const char* name;
    std::string login;
    std::string admin;
    std::size_t sent;  // bytes of the frame that reach the child
    bool read;
    std::string readLogin;
    std::string readAdmin;
    // The CR of a line's ending that finds the text full marks it as cut;
    // the dialog refuses such a text as too long.
    bool readCut;
};
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kFull(CSecretText::kCapacity, 'a');

const FrameCase kFrameCases[] = {
    {"Plain", "demo-login", "demo-admin", kWhole, true, "demo-login", "demo-admin", false},
    {"Empty", "", "", kWhole, true, "", "", false},
    {"Japanese", "ログイン", "管理", kWhole, true, "ログイン", "管理", false},
    {"EndsInCr", "login\r", "admin\r", kWhole, true, "login\r", "admin\r", false},
    {"BelowCapacity", kFull.substr(1), "", kWhole, true, kFull.substr(1), "", false},
    {"AtCapacity", kFull, kFull, kWhole, true, kFull, kFull, true},
    {"OverCapacity", kFull + "b", kFull + "bc", kWhole, true, kFull, kFull, true},
    {"CutInsideTheSecondLine", "login", "admin", 10, true, "login", "adm", false},
    {"CutBeforeTheLastLineFeed", "login", "admin", 13, true, "login", "admin\r", false},
    {"CutAfterTheFirstLine", "login", "admin", 7, false, "", "", false},
    {"CutInsideTheFirstLine", "login", "admin", 3, false, "", "", false},
    {"CutToNothing", "login", "admin", 0, false, "", "", false},
};

class PasswordFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(PasswordFrameTest, ReadsBackAsTheChildReadsItsStandardInput) {
    const FrameCase& c = GetParam();
    const CPasswordFrame frame(c.login, c.admin);
    ASSERT_LE(frame.Bytes().size(), CPasswordFrame::kMaxSize);
    const std::string_view sent = frame.Bytes().substr(0, c.sent);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::close(pipeFds[1]);

    CSecretText login;
    CSecretText admin;
    std::string error;
    EXPECT_EQ(CPasswordFile::ReadDescriptor(pipeFds[0], login, admin, error), c.read) << error;
    ::close(pipeFds[0]);
    EXPECT_EQ(login.View(), c.readLogin);
    EXPECT_EQ(admin.View(), c.readAdmin);
    EXPECT_EQ(login.WasCut(), c.readCut);
    EXPECT_EQ(admin.WasCut(), c.readCut);
}

INSTANTIATE_TEST_SUITE_P(Frames, PasswordFrameTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace kestrel
