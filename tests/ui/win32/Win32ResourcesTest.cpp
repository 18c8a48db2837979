// What Windows reads from the program file before any code runs: the
// version block, the language of the resources, the manifest's DPI
// awareness and the PE header's oldest system. The test program is built
// with the same resource script and link options as kestrel.exe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrelVersion.h"
#include "NativeWindows.h"

namespace kestrel {

namespace {

// A null module handle means the running program, so the file examined is this test executable
// itself.
std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

TEST(Win32ResourcesTest, TheVersionBlockNamesTheVersionCompanyAndLicenceInJapanese) {
    const std::wstring path = ModulePath();
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>((KESTREL_VERSION_MAJOR << 16) | KESTREL_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(KESTREL_VERSION_PATCH << 16));

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(translation->language, 0x0411);
    EXPECT_EQ(translation->codePage, 932);

    const auto value = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT count = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041103a4\\") + name;
        if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text),
                              &count)) {
            return std::wstring();
        }
        return std::wstring(text);
    };
    EXPECT_EQ(value(L"FileVersion"), L"" KESTREL_VERSION_STRING ".0");
    EXPECT_EQ(value(L"ProductVersion"), L"" KESTREL_VERSION_STRING);
    EXPECT_EQ(value(L"CompanyName"), L"the Kestrel developers");
    EXPECT_NE(value(L"LegalCopyright").find(L"MIT License"), std::wstring::npos);
}

TEST(Win32ResourcesTest, TheIconAndManifestAreJapaneseResources) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    // This makes 0x0411, the same language identifier the version block carries as its
    // translation.
    const WORD japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    EXPECT_NE(::FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(128), japanese), nullptr);
    EXPECT_NE(::FindResourceExW(module, RT_MANIFEST, MAKEINTRESOURCEW(1), japanese), nullptr);
    EXPECT_NE(::FindResourceExW(module, RT_VERSION, MAKEINTRESOURCEW(1), japanese), nullptr);
}

// The icon group holds every size Explorer and the taskbar ask for, 48 x 48
// (the large icons view) among them, each 32 bits per pixel.
TEST(Win32ResourcesTest, TheIconHasSevenSizesFrom16To256) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(128), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    const auto* group = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;  // GRPICONDIRENTRY
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << sizes.back();
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    const auto icon = static_cast<::HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 48);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

TEST(Win32ResourcesTest, TheManifestDeclaresPerMonitorDpiAwareness) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr);
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    // The resource is plain bytes with no terminating null, so its length must come from
    // SizeofResource.
    const std::string manifest(text, ::SizeofResource(module, found));
    // The angle brackets make the match cover the whole content of an element, not a part of a
    // longer value.
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
    // The older dpiAware setting, read by systems that do not know the PerMonitorV2 one.
    EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
    // The system took it: the thread is aware of each monitor's DPI.
    EXPECT_TRUE(::AreDpiAwarenessContextsEqual(::GetThreadDpiAwarenessContext(),
                                               DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
                ::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()) ==
                    DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(Win32ResourcesTest, ThePeHeaderNamesWindows10AsTheOldestSystem) {
    // A module handle is the address at which the image is mapped, so the headers can be read
    // straight from memory.
    const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset from the image's start to the PE headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The loader compares the subsystem version with the running system and refuses the program on
    // an older one.
    EXPECT_EQ(nt->OptionalHeader.MajorSubsystemVersion, 10);
    EXPECT_EQ(nt->OptionalHeader.MinorSubsystemVersion, 0);
    EXPECT_EQ(nt->OptionalHeader.MajorOperatingSystemVersion, 10);
}

}  // namespace

}  // namespace kestrel
