#include "AccessibleNames.h"

#include "ResourceIds.h"

namespace kestrel {

namespace {

struct AccessibleName {
    int dialogId;
    int controlId;
    const char* name;
};

constexpr AccessibleName kNames[] = {
    {IDD_MAIN, IDC_HTTPD_ON, "httpd service ON"},
    {IDD_MAIN, IDC_HTTPD_OFF, "httpd service OFF"},
    {IDD_MAIN, IDC_UPNP_ON, "upnp use ON"},
    {IDD_MAIN, IDC_UPNP_OFF, "upnp use OFF"},
};

}  // namespace

const char* FindAccessibleName(int dialogId, int controlId) {
    for (const AccessibleName& entry : kNames) {
        if (entry.dialogId == dialogId && entry.controlId == controlId) {
            return entry.name;
        }
    }
    return nullptr;
}

}  // namespace kestrel
