#include "OutcomeTable.h"

#include <algorithm>
#include <iterator>

#include "ResultCodes.h"

namespace kestrel {

namespace {

// The messages, UTF-8.
constexpr const char* kSuccess =
    "'httpd service'コマンドを'%s'に設定しました。\r\n'upnp use'コマンドを'%s'に設定しました。";
constexpr const char* kAddressRefused = "IPアドレスに誤りがあります";
constexpr const char* kNoResponse = "ルータから応答がありません";
constexpr const char* kCommunicationError = "通信エラーが発生しました";
constexpr const char* kLoginRejected = "ログインパスワードに誤りがあります";
constexpr const char* kAdminRejected = "管理者パスワードに誤りがあります";
constexpr const char* kAdminBusy = "既に他者が管理者になっています";
constexpr const char* kSettingFailed = "設定に失敗しました";

// The rows point at these objects and the batch compares classes by address, so an equal copy
// would count as a different class.
constexpr BatchClass kOkClass{"ok", "OK"};
constexpr BatchClass kInputClass{"input_refused", "input refused (address or password)"};
// Shared by the NoResponse and Communication rows: both exit with 3, and the batch can't tell them
// apart by that status.
constexpr BatchClass kConnectionClass{"no_connection",
                                      "no response, communication error or connection failure"};
constexpr BatchClass kLoginClass{"login_rejected", "login password refused"};
constexpr BatchClass kAdminClass{"admin_rejected", "administrator password refused"};
constexpr BatchClass kBusyClass{"admin_busy", "administrator mode held by another user"};
constexpr BatchClass kSettingClass{"setting_failed", "a setting or the save failed"};

using enum FailureKind;

// clang-format off
constexpr OutcomeRow kRows[] = {
    // kind         the opening's codes                 message              exit  class              name
    {None,          {},                                 kSuccess,            0, &kOkClass,         "ok"},
    // The address; the dialog refuses a password with texts of its own.
    {InputRefused,  {},                                 kAddressRefused,     2, &kInputClass,      "input-refused"},
    {AddressRefused, {RC_BAD_ADDRESS, RC_CONNECT_FAILED}, kAddressRefused,    2, &kInputClass,      "connect-refused"},
    {NoResponse,    {RC_TIMEOUT},                       kNoResponse,         3, &kConnectionClass, "no-response"},
    {Communication, {},                                 kCommunicationError, 3, &kConnectionClass, "communication-error"},
    {LoginRejected, {RC_LOGIN_REJECTED},                kLoginRejected,      4, &kLoginClass,      "wrong-login-password"},
    {AdminRejected, {RC_ADMIN_REJECTED},                kAdminRejected,      5, &kAdminClass,      "wrong-admin-password"},
    {AdminBusy,     {RC_ADMIN_BUSY},                    kAdminBusy,          6, &kBusyClass,       "admin-busy"},
    {SettingFailed, {},                                 kSettingFailed,      7, &kSettingClass,    "setting-failed"},
};
// clang-format on

// One row per kind, in the order of FailureKind, so that a kind added
// without its row does not compile.
constexpr bool RowsFollowTheKinds() {
    // Enumerators count from 0, so SettingFailed is 8 and there must be 9 rows. A kind placed
    // after SettingFailed would escape this count, so SettingFailed has to stay last.
    constexpr int kKindCount = static_cast<int>(FailureKind::SettingFailed) + 1;
    if (std::size(kRows) != kKindCount) {
        return false;
    }
    for (int i = 0; i < kKindCount; ++i) {
        // The right number of rows is not enough: two swapped rows would make RowOf() return the
        // wrong message and exit status.
        if (static_cast<int>(kRows[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheKinds(), "one outcome row per FailureKind, in its order");

const OutcomeRow& RowOf(FailureKind kind) {
    // There is no range check: the assertion above guarantees that row i holds kind i, and `kind`
    // must be one of the enumerators.
    return kRows[static_cast<int>(kind)];
}

}  // namespace

std::span<const OutcomeRow> OutcomeRows() {
    return kRows;
}

const OutcomeRow& OutcomeOf(FailureKind kind) {
    return RowOf(kind);
}

const OutcomeRow& OutcomeOfOpening(int resultCode) {
    for (const OutcomeRow& row : kRows) {
        // Unused places in openingCodes hold RC_OK. Without the first test, RC_OK would match the
        // empty places of the very first row and be told as success. RC_TIMEOUT, for example,
        // passes the first three rows and stops at NoResponse, exit status 3.
        if (resultCode != RC_OK && std::find(row.openingCodes.begin(), row.openingCodes.end(),
                                             resultCode) != row.openingCodes.end()) {
            return row;
        }
    }
    // Reached by codes that no row lists, and by RC_OK.
    return RowOf(Communication);
}

}  // namespace kestrel
