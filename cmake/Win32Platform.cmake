# What the Windows build (cross-compiled with cmake/mingw-w64.cmake) sets
# for every folder. The folders themselves are added by the top
# CMakeLists.txt, and each one's CMakeLists.txt chooses its win32/ parts in
# place of the POSIX ones.

# No Qt front end (the window system is ui/win32's) and no sanitizer build.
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

# The resources (icon, manifest, version) of each program, compiled with
# windres. The icon is built by res/CMakeLists.txt (kestrel_icon).
enable_language(RC)
set(KESTREL_ICON_FILE ${CMAKE_BINARY_DIR}/kestrel.ico)
set(KESTREL_MANIFEST_FILE ${CMAKE_BINARY_DIR}/kestrel.manifest)
configure_file(${PROJECT_SOURCE_DIR}/res/win32/kestrel.manifest.in ${KESTREL_MANIFEST_FILE} @ONLY)

function(kestrel_add_resources target program description)
  set(KESTREL_PROGRAM ${program})
  set(KESTREL_FILE_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/win32/kestrel.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${KESTREL_ICON_FILE}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} kestrel_icon)
endfunction()

if(BUILD_TESTING)
  # GoogleTest from the sources of Debian's googletest package, built with
  # this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
