# What a Linux (ELF) build adds: the hardening flags Debian builds its own
# packages with, programs stripped when they are installed, the manual
# pages and the documents of the package, and the Debian package itself,
# built by CPack (`make deb`). Other targets (a Windows cross build) skip
# all of it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR
   (DEFINED CMAKE_EXECUTABLE_FORMAT AND NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF"))
  return()
endif()

include(GNUInstallDirs)

option(KESTREL_HARDEN "Build with the hardening flags of Debian's packages" ON)
option(KESTREL_STRIP_INSTALL "Strip the programs when they are installed" ON)

# The flags `dpkg-buildflags` gives with hardening=+all (Debian's compiler
# builds position-independent executables by default). _FORTIFY_SOURCE
# needs optimisation, and the sanitizers check the same accesses their own
# way, so it is left out of unoptimised and sanitizer builds.
if(KESTREL_HARDEN)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  if(NOT KESTREL_SANITIZE)
    add_compile_options(
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

# Installed programs are stripped (the build tree keeps them with their
# debug information). Install rules of the folders run after this one, and
# strip what they install when CMAKE_INSTALL_DO_STRIP is set, as
# `cmake --install --strip` would set it.
if(KESTREL_STRIP_INSTALL AND NOT KESTREL_SANITIZE)
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
endif()

# Manual pages and the package's documents, installed gzip-compressed
# without time stamps, as Debian wants them.
set(KESTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kestrel)
set(kestrel_man_pages kestrel-cli kestrel-routersim)
if(KESTREL_BUILD_GUI)
  list(APPEND kestrel_man_pages kestrel)
endif()
set(kestrel_compressed)
function(kestrel_compress source target destination)
  set(output ${CMAKE_BINARY_DIR}/compressed/${target})
  add_custom_command(OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
    COMMAND gzip -9nf ${output}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${output}.gz DESTINATION ${destination})
  set(kestrel_compressed ${kestrel_compressed} ${output}.gz PARENT_SCOPE)
endfunction()
foreach(page IN LISTS kestrel_man_pages)
  kestrel_compress(${PROJECT_SOURCE_DIR}/man/${page}.1 ${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kestrel_compress(${PROJECT_SOURCE_DIR}/packaging/changelog changelog ${KESTREL_DOC_DIR})
add_custom_target(kestrel_compressed_docs ALL DEPENDS ${kestrel_compressed})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${KESTREL_DOC_DIR})

# The Debian package: kestrel_<version>_<arch>.deb, with Depends worked out
# from the programs' libraries by dpkg-shlibdeps. The version is the one
# the About box shows ("Kestrel Version 1.01").
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_CONTACT "Kestrel developers <kestrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "switch a router's web server and UPnP through its Telnet console")
# CPack puts the summary first and indents the rest as the extended
# description; an empty line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel logs in to a router's Telnet console (TCP port 23), enters
administrator mode, switches the router's web server (httpd service) and
UPnP (upnp use) on or off, and saves the configuration. It reports the
outcome in a Japanese message box and stores nothing on the computer.

The package holds the window (kestrel), the same dialog for scripts and
consoles without a display (kestrel-cli), and a router console simulator
for trying it without a router (kestrel-routersim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Japanese texts and the layout's metrics need this font,
# which no library names.
if(KESTREL_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# Builds the package, unpacks it into a throw-away root, runs the programs
# from there and checks what Debian's tools say of it.
if(BUILD_TESTING AND KESTREL_BUILD_GUI AND NOT KESTREL_SANITIZE)
  add_test(NAME kestrel_deb_package
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/PackageTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(kestrel_deb_package PROPERTIES TIMEOUT 600)
endif()
