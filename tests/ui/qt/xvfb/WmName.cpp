#include "WmName.h"

#include <QGuiApplication>

#include <clocale>

// Xlib last: its macros (None, Status, Success, ...) stay out of the rest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrel {

std::string WmNameOf(unsigned long window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    XTextProperty property{};
    if (display == nullptr || XGetWMName(display, window, &property) == 0) {
        return {};
    }
    // Xlib decodes through the locale's character type; the test's own
    // locale may be the POSIX one, which knows no Japanese.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    char** list = nullptr;
    int count = 0;
    std::string name;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0) {
        name = list[0];
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    if (list != nullptr) {
        XFreeStringList(list);
    }
    XFree(property.value);
    return name;
}

}  // namespace kestrel
