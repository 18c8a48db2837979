#pragma once

#include <string>

namespace kestrel {

// The texts the tool shows the user, as the tests expect them (UTF-8),
// written out here rather than taken from the code under test.
namespace dialog_texts {

inline const std::string kAddressRefused = "IPアドレスに誤りがあります";
inline const std::string kPasswordTooLong = "パスワードが長すぎます";
inline const std::string kPasswordUnusable = "パスワードに使用できない文字があります";
inline const std::string kNoResponse = "ルータから応答がありません";
inline const std::string kCommunicationError = "通信エラーが発生しました";
inline const std::string kLoginRejected = "ログインパスワードに誤りがあります";
inline const std::string kAdminRejected = "管理者パスワードに誤りがあります";
inline const std::string kAdminBusy = "既に他者が管理者になっています";
inline const std::string kSettingFailed = "設定に失敗しました";

// The success message, with the CR LF between its two lines.
inline std::string SuccessText(const char* httpd, const char* upnp) {
    return std::string("'httpd service'コマンドを'") + httpd +
           "'に設定しました。\r\n'upnp use'コマンドを'" + upnp + "'に設定しました。";
}

}  // namespace dialog_texts

}  // namespace kestrel
