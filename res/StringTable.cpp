#include "StringTable.h"

#include "ResourceIds.h"

namespace kestrel {

namespace {

struct StringResource {
    int id;
    const char* text;
};

constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, "バージョン情報 Kestrel(&A)..."},
    {IDS_SOCKETS_INIT_FAILED, "Windows ソケットの初期化に失敗しました。"},
};

}  // namespace

const char* FindResourceString(int id) {
    for (const StringResource& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    // Id 102, for example, ends here: the table holds 101 and 103.
    return nullptr;
}

}  // namespace kestrel
