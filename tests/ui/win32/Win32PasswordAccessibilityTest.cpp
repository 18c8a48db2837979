// What a client outside the program is told about the password fields of
// the Win32 window: through MSAA (AccessibleObjectFromWindow: the edit
// control's standard IAccessible from the system's oleacc, which screen
// readers and UI Automation's MSAA bridge read), and through WM_GETTEXT
// sent from another process, as a client that reads a control's text does
// (Windows answers it with nothing for a password edit). A password typed
// into either field must come back from neither; the address field, typed
// the same way, shows that the client does read text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ResourceIds.h"
#include "WideText.h"
#include "Win32DialogHarness.h"

// After the program's own headers, always.
#include "NativeWindows.h"

#include <oleacc.h>

namespace kestrel {

namespace {

constexpr const char* kAddress = "192.0.2.1";
constexpr const char* kLogin = "demo-login";
constexpr const char* kAdmin = "demo-admin";
constexpr const wchar_t* kReadWindowVariable = L"KESTREL_TEXT_OF_WINDOW";

struct AccessibleAnswer {
    bool reached = false;
    std::string value;
    long role = 0;
    long state = 0;
};

class ComApartment {
public:
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

AccessibleAnswer AskThroughMsaa(void* control) {
    AccessibleAnswer answer;
    IAccessible* accessible = nullptr;
    // __uuidof: the import library's IID_IAccessible is not the GUID.
    if (FAILED(::AccessibleObjectFromWindow(static_cast<::HWND>(control), OBJID_CLIENT,
                                            __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&accessible)))) {
        return answer;
    }
    answer.reached = true;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(accessible->get_accValue(self, &text)) && text != nullptr) {
        answer.value = Utf8FromWide(std::wstring(text, ::SysStringLen(text)));
    }
    ::SysFreeString(text);
    VARIANT result{};
    if (SUCCEEDED(accessible->get_accRole(self, &result)) && result.vt == VT_I4) {
        answer.role = result.lVal;
    }
    ::VariantClear(&result);
    if (SUCCEEDED(accessible->get_accState(self, &result)) && result.vt == VT_I4) {
        answer.state = result.lVal;
    }
    ::VariantClear(&result);
    accessible->Release();
    return answer;
}

// Runs this test program again, as another process, to send WM_GETTEXT to
// the control (ReadsTheTextOfAnotherProcesssWindow below); the window's
// thread meanwhile takes the sent message. Returns what the other process
// printed.
std::string ReadFromAnotherProcess(void* control) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_brief=1 --gtest_filter=Win32OtherProcessTest."
                           L"ReadsTheTextOfAnotherProcesssWindow";
    ::SetEnvironmentVariableW(kReadWindowVariable,
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(control)).c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process) != FALSE;
    ::SetEnvironmentVariableW(kReadWindowVariable, nullptr);
    ::CloseHandle(writeEnd);
    std::string output;
    if (started) {
        while (::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 20000, QS_SENDMESSAGE) ==
               WAIT_OBJECT_0 + 1) {
            ::MSG msg;
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // takes the sent message
        }
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    const std::size_t start = output.find("text=[");
    const std::size_t end = output.find("]=text", start);
    return start == std::string::npos || end == std::string::npos
               ? "(no answer: " + output + ")"
               : output.substr(start + 6, end - start - 6);
}

class Win32PasswordAccessibilityTest : public ::testing::Test {
protected:
    Win32PasswordAccessibilityTest() {
        h.Type(IDC_ADDRESS, kAddress);
        h.Type(IDC_LOGIN_PASSWORD, kLogin);
        h.Type(IDC_ADMIN_PASSWORD, kAdmin);
    }
    ComApartment com;
    Win32DialogHarness h;
};

// Wine's oleacc gives each field the text role; the address's value is its
// text, a password field's value is empty and its state says protected.
TEST_F(Win32PasswordAccessibilityTest, AnMsaaClientReadsTheAddressButNoPassword) {
    const AccessibleAnswer address = AskThroughMsaa(h.Control(IDC_ADDRESS));
    ASSERT_TRUE(address.reached);
    EXPECT_EQ(address.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(address.value, kAddress);
    EXPECT_EQ(address.state & STATE_SYSTEM_PROTECTED, 0);
    for (int id : {IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        const AccessibleAnswer field = AskThroughMsaa(h.Control(id));
        ASSERT_TRUE(field.reached) << id;
        EXPECT_EQ(field.role, ROLE_SYSTEM_TEXT) << id;
        EXPECT_EQ(field.value, "") << id;
        EXPECT_NE(field.state & STATE_SYSTEM_PROTECTED, 0) << id;
    }
}

TEST_F(Win32PasswordAccessibilityTest, AnotherProcessReadsTheAddressButNoPassword) {
    EXPECT_EQ(ReadFromAnotherProcess(h.Control(IDC_ADDRESS)), kAddress);
    for (int id : {IDC_LOGIN_PASSWORD, IDC_ADMIN_PASSWORD}) {
        EXPECT_EQ(ReadFromAnotherProcess(h.Control(id)), "") << id;
    }
}

// The other process of the test above; skipped when run on its own.
TEST(Win32OtherProcessTest, ReadsTheTextOfAnotherProcesssWindow) {
    const char* target = std::getenv("KESTREL_TEXT_OF_WINDOW");
    if (target == nullptr) {
        GTEST_SKIP() << "run by AnotherProcessReadsTheAddressButNoPassword";
    }
    const auto window = reinterpret_cast<::HWND>(std::strtoull(target, nullptr, 10));
    wchar_t text[128] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                          10000, &copied);
    std::printf("text=[%s]=text\n",
                Utf8FromWide(std::wstring(text, static_cast<std::size_t>(copied))).c_str());
    std::fflush(stdout);
}

}  // namespace

}  // namespace kestrel
