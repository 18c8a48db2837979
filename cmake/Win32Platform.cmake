# The Windows build (cross-compiled with cmake/mingw-w64.cmake). The shared
# code is built from its own folders, whose CMakeLists.txt choose their
# win32/ files in place of the POSIX ones of posix/. The tests are the
# suites that run the same on every system plus the Windows ones, run under
# Wine.

set(KESTREL_BUILD_GUI OFF CACHE BOOL "" FORCE)
set(KESTREL_SANITIZE OFF CACHE BOOL "" FORCE)

# The programs' PE headers name Windows 10 as the oldest system, as the
# README does (the linker's default, 5.2, is Windows XP's).
add_link_options(-Wl,--major-subsystem-version,10,--minor-subsystem-version,0
                 -Wl,--major-os-version,10,--minor-os-version,0)

# No min/max macros from <windows.h>.
add_compile_definitions(NOMINMAX)

# CLI11 is header-only; its headers are taken from the build machine's
# package through a folder of their own, so that nothing else of
# /usr/include comes into the Windows build.
set(KESTREL_CLI11_DIR ${CMAKE_BINARY_DIR}/cli11)
file(MAKE_DIRECTORY ${KESTREL_CLI11_DIR}/include)
file(CREATE_LINK /usr/include/CLI ${KESTREL_CLI11_DIR}/include/CLI SYMBOLIC)
file(WRITE ${KESTREL_CLI11_DIR}/CLI11Config.cmake "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${KESTREL_CLI11_DIR}/include)
endif()
")
set(CLI11_DIR ${KESTREL_CLI11_DIR} CACHE PATH "" FORCE)

add_subdirectory(common)

add_subdirectory(telnet)

add_subdirectory(session)
add_subdirectory(res)

add_subdirectory(ui)

# kestrel.exe and its window system.
enable_language(RC)
set(KESTREL_ICON_FILE ${CMAKE_BINARY_DIR}/kestrel.ico)
set(KESTREL_MANIFEST_FILE ${PROJECT_SOURCE_DIR}/res/win32/kestrel.manifest)
add_subdirectory(ui/win32)

# kestrel-cli.exe; ui/cli/CMakeLists.txt chooses its Windows parts.
# The POSIX linker's -z now and the static C++ runtime are given by the
# toolchain file on Windows.
set_property(TARGET kestrel-cli PROPERTY LINK_OPTIONS "")
target_link_libraries(kestrel-cli PRIVATE shell32)
kestrel_add_resources(kestrel-cli kestrel-cli "Kestrel command line")

# The router simulator, for the tests that run it in process; its program
# stays a Linux one.
add_subdirectory(tools/routersim EXCLUDE_FROM_ALL)

add_subdirectory(bench/win32)

if(BUILD_TESTING)
  # GoogleTest from the sources of Debian's googletest package, built with
  # this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_subdirectory(tests/win32)
endif()
