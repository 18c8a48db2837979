# What a Linux (ELF) build adds: the hardening flags Debian builds its own
# packages with, programs stripped when they are installed, the manual
# pages and the licence, and the test of the Debian packages (debian/,
# `make deb`). Other targets (a Windows cross build) skip all of it.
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

# Manual pages, installed gzip-compressed without time stamps, as Debian
# wants them, and the licence.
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
add_custom_target(kestrel_compressed_docs ALL DEPENDS ${kestrel_compressed})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${KESTREL_DOC_DIR})

# The Ansible collection kestrel.router, where Ansible looks for collections
# by default (its collections path ends in /usr/share/ansible/collections).
# Its sanity tests' ignore file is for ansible-test in the sources only.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/ansible/collections/ansible_collections/kestrel/router
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/kestrel
  PATTERN "__pycache__" EXCLUDE
  PATTERN "tests" EXCLUDE)

# The version of project() is the one every file and program names; the
# manual pages render without warnings, each option in its own paragraph;
# generated sources are what their scripts write.
if(BUILD_TESTING)
  add_test(NAME kestrel_version_agreement
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/VersionTest.sh ${CMAKE_BINARY_DIR})
  add_test(NAME kestrel_bash_completion
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/CompletionTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(kestrel_bash_completion PROPERTIES SKIP_RETURN_CODE 77)
  if(KESTREL_BUILD_GUI)
    add_test(NAME kestrel_window_start
      COMMAND ${PROJECT_SOURCE_DIR}/tests/package/WindowStartTest.sh $<TARGET_FILE:kestrel>)
  endif()
  add_test(NAME kestrel_man_pages
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/ManPageTest.sh ${CMAKE_BINARY_DIR})
  # The code page 932 table is what its script writes, byte for byte.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME kestrel_cp932_table_generated
    COMMAND sh -c "\"$0\" \"$1\" | cmp - \"$2\"" ${Python3_EXECUTABLE}
      ${PROJECT_SOURCE_DIR}/scripts/make-cp932-table.py ${PROJECT_SOURCE_DIR}/ui/Cp932Table.cpp)
endif()

# Builds the packages from a copy of the sources, unpacks them into a
# throw-away root, runs the programs from there and checks what Debian's
# tools say of them.
if(BUILD_TESTING AND KESTREL_BUILD_GUI AND NOT KESTREL_SANITIZE)
  add_test(NAME kestrel_deb_package
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/PackageTest.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(kestrel_deb_package PROPERTIES TIMEOUT 600)
endif()
