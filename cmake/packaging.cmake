# Installation, the exported CMake package, the pkg-config file and the Debian
# packages.
#
#   cmake --install build --prefix P
#
# puts the program in P/bin, its man page in P/share/man/man1, and the library
# (P/lib/libprozify.a, P/include/prozify/prozify.hpp, the CMake package in
# P/lib/cmake/prozify and P/lib/pkgconfig/prozify.pc) beside them, so that a
# consumer can write
#
#   find_package(prozify 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE prozify::prozify)
#
# with -DCMAKE_PREFIX_PATH=P, or build with `pkg-config --cflags --libs prozify`
# with PKG_CONFIG_PATH=P/lib/pkgconfig. From the build folder, `cpack -G DEB`
# makes two packages: `prozify` (the program and its gzipped man page, the one
# users install) and `prozify-dev` (the header, the library, the CMake package
# and the pkg-config file). Each carries its copyright file and changelog.
#
# Install components:
#   tool     bin/prozify (and the shared library, if BUILD_SHARED_LIBS is on)
#   man      share/man/man1/prozify.1, as configured from docs/prozify.1.in
#   man_gz   share/man/man1/prozify.1.gz; only the Debian package takes it
#   dev      the header, the library, the CMake package, the pkg-config file
#   license  share/doc/prozify/LICENSE; the Debian packages take copyright instead
#   deb_doc_tool, deb_doc_dev
#            share/doc/<package>/copyright and changelog.gz; only the Debian
#            packages take them
#
# The library is static and position-independent, so that it links into a
# consumer's shared object as well as into a program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PROZIFY_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/prozify")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# The release: docs/changelog, in Debian's changelog format, records each one.
# Its first entry must name this version; its date is the man page's date and
# the Debian changelog's, so neither is typed twice.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog" _prozify_changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/changelog)
string(REGEX MATCH "^prozify \\(([^)]+)\\)" _prozify_entry "${_prozify_changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "docs/changelog begins with version '${CMAKE_MATCH_1}', "
    "not ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at its top")
endif()
string(REGEX MATCH "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])"
  _prozify_trailer "${_prozify_changelog}")
set(_prozify_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _prozify_months "${CMAKE_MATCH_2}" _prozify_month)
if(NOT _prozify_trailer OR _prozify_month LESS 0)
  message(FATAL_ERROR "docs/changelog: the first entry has no ' -- NAME <ADDRESS>  DATE' line")
endif()
math(EXPR _prozify_month "${_prozify_month} + 1")
math(EXPR _prozify_day "${CMAKE_MATCH_1}")
foreach(_n _prozify_month _prozify_day)
  if(${_n} LESS 10)
    set(${_n} "0${${_n}}")
  endif()
endforeach()
set(PROZIFY_RELEASE_DATE "${CMAKE_MATCH_3}-${_prozify_month}-${_prozify_day}")

# The man page, with this version and the release date filled in.
set(PROZIFY_MAN_PAGE "${CMAKE_CURRENT_BINARY_DIR}/docs/prozify.1")
configure_file(docs/prozify.1.in "${PROZIFY_MAN_PAGE}" @ONLY)

# The library as consumers see it: prozify::prozify, file libprozify.a, and the
# installed include folder. Its sources' private headers (reader/, writer/,
# stream/) stay behind: the public header includes none of them.
set_target_properties(prozify_core PROPERTIES EXPORT_NAME prozify)
target_include_directories(prozify_core PUBLIC
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(BUILD_SHARED_LIBS)
  # An installed program finds the installed shared library wherever the
  # prefix is.
  file(RELATIVE_PATH _prozify_bin_to_lib
    "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(prozify PROPERTIES
    INSTALL_RPATH "$ORIGIN/${_prozify_bin_to_lib}")
endif()

# The hardening a Debian package is expected to have: checked string and
# memory functions in optimized builds, and a read-only relocation table.
# Sanitizer builds bring their own checks.
option(PROZIFY_HARDENING "Build with _FORTIFY_SOURCE=2 and link with -z relro -z now" ON)
if(PROZIFY_HARDENING AND NOT PROZIFY_SANITIZE
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(_prozify_optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  foreach(_target IN ITEMS prozify_core prozify)
    # -U first: a _FORTIFY_SOURCE from CXXFLAGS is replaced, not redefined.
    target_compile_options(${_target} PRIVATE
      "$<${_prozify_optimized}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endforeach()
  target_link_options(prozify PRIVATE "LINKER:-z,relro,-z,now")
endif()
# The static library's objects carry no note naming the compiler (.comment),
# which Debian strips from the libraries it ships.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(prozify_core PRIVATE -fno-ident)
endif()

install(TARGETS prozify
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# A stripped install (cpack, `cmake --install --strip`) also drops the
# compilers' .comment notes, which only name the compiler that was used.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:prozify>\")
    endif()" COMPONENT tool)
endif()
install(FILES "${PROZIFY_MAN_PAGE}"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)

install(TARGETS prozify_core EXPORT prozify-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tool NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(DIRECTORY include/prozify
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.hpp")
install(EXPORT prozify-targets
  NAMESPACE prozify::
  FILE prozify-targets.cmake
  DESTINATION ${PROZIFY_CMAKE_INSTALL_DIR} COMPONENT dev)

file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/prozify-config.cmake.in" [=[
# The prozify library: find_package(prozify) gives the target prozify::prozify.
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/prozify-targets.cmake")
check_required_components(prozify)
]=])
configure_package_config_file(
  "${CMAKE_CURRENT_BINARY_DIR}/prozify-config.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/prozify-config.cmake"
  INSTALL_DESTINATION ${PROZIFY_CMAKE_INSTALL_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(
  "${CMAKE_CURRENT_BINARY_DIR}/prozify-config-version.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/prozify-config.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/prozify-config-version.cmake"
  DESTINATION ${PROZIFY_CMAKE_INSTALL_DIR} COMPONENT dev)

# pkg-config, for builds that do not use CMake. The prefix is found from where
# the file lies, so the same file serves `cmake --install --prefix P`, DESTDIR
# and the Debian package.
set(PROZIFY_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH _prozify_pc_to_prefix
  "/${PROZIFY_PKGCONFIG_INSTALL_DIR}" "/")
string(REGEX REPLACE "/$" "" _prozify_pc_to_prefix "${_prozify_pc_to_prefix}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/prozify.pc.in" [=[
prefix=${pcfiledir}/@_prozify_pc_to_prefix@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@

Name: prozify
Description: Turn plain TeX source into filled plain text
Version: @PROJECT_VERSION@
Cflags: -I${includedir}
Libs: -L${libdir} -lprozify
]=])
configure_file("${CMAKE_CURRENT_BINARY_DIR}/prozify.pc.in"
  "${CMAKE_CURRENT_BINARY_DIR}/prozify.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/prozify.pc"
  DESTINATION ${PROZIFY_PKGCONFIG_INSTALL_DIR} COMPONENT dev)

# The licence, for installs from source.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# What Debian wants in each package: the man page and the changelog gzipped
# with -9n (no name, no time stamp), and a machine-readable copyright file
# made from LICENSE. Only a component install asks for these, so a plain
# `cmake --install` never writes them.
find_program(PROZIFY_GZIP gzip)
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" _prozify_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" _prozify_license "${_prozify_license}")
string(REGEX REPLACE "\n+$" "" _prozify_license "${_prozify_license}")
string(REPLACE "\n\n" "\n.\n" _prozify_license "${_prozify_license}")
string(REPLACE "\n" "\n " _prozify_license "${_prozify_license}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: prozify

Files: *
Copyright: 2026 the prozify authors
License: Expat
 ${_prozify_license}
")
if(PROZIFY_GZIP)
  set(_prozify_gz_dir "${CMAKE_CURRENT_BINARY_DIR}/debian")
  add_custom_command(
    OUTPUT "${_prozify_gz_dir}/prozify.1.gz" "${_prozify_gz_dir}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROZIFY_MAN_PAGE}" "${_prozify_gz_dir}/prozify.1"
    COMMAND ${CMAKE_COMMAND} -E copy
            "${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog" "${_prozify_gz_dir}/changelog"
    COMMAND "${PROZIFY_GZIP}" -9nf "${_prozify_gz_dir}/prozify.1" "${_prozify_gz_dir}/changelog"
    DEPENDS "${PROZIFY_MAN_PAGE}" "${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog"
    COMMENT "Compressing the man page and the changelog"
    VERBATIM)
  add_custom_target(prozify_debian_gz ALL
    DEPENDS "${_prozify_gz_dir}/prozify.1.gz" "${_prozify_gz_dir}/changelog.gz")
  install(FILES "${_prozify_gz_dir}/prozify.1.gz"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man_gz EXCLUDE_FROM_ALL)
  set(_prozify_deb_man man_gz)
else()
  set(_prozify_deb_man man)
endif()
foreach(_pkg IN ITEMS prozify prozify-dev)
  if(_pkg STREQUAL "prozify")
    set(_component deb_doc_tool)
  else()
    set(_component deb_doc_dev)
  endif()
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright"
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_pkg}
    COMPONENT ${_component} EXCLUDE_FROM_ALL)
  if(PROZIFY_GZIP)
    install(FILES "${_prozify_gz_dir}/changelog.gz"
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_pkg}
      COMPONENT ${_component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

# CPack: `cpack -G DEB` in the build folder. The variables below are read when
# include(CPack) writes CPackConfig.cmake, so they all come before it. Each
# package's description starts with its one-line summary; no
# CPACK_PACKAGE_DESCRIPTION_SUMMARY is set, since CPack would put that same line
# in front of both.
set(CPACK_PACKAGE_NAME prozify)
# Who the packages name as their maintainer; set it to your own address when
# you build packages to hand out.
set(PROZIFY_MAINTAINER "the prozify authors <prozify@example.org>" CACHE STRING
  "Maintainer field of the Debian packages: NAME <ADDRESS>")
set(CPACK_PACKAGE_VENDOR "the prozify authors")
set(CPACK_PACKAGE_CONTACT "${PROZIFY_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY prozify)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

find_program(PROZIFY_DPKG_DEB dpkg-deb)
if(PROZIFY_DPKG_DEB)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_COMPONENTS_ALL tool ${_prozify_deb_man} deb_doc_tool dev deb_doc_dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PROZIFY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The program: the package users install.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME prozify)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION text)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"turn plain TeX source into filled plain text
prozify is a filter: plain TeX source on standard input, plain text on
standard output. It drops comments, dollar signs, braces and control
words, acts on a small set of control words (numbered markers, kept and
centred lines, skips), and refills paragraphs to a chosen width with an
indent, two spaces after each sentence and ties kept together.")
# The header, the static library, the CMake package and the pkg-config file.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME prozify-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"C++ library behind prozify, turning plain TeX into filled text
The static library, its header prozify/prozify.hpp, a CMake package
(find_package(prozify) gives the target prozify::prozify) and a pkg-config
file (prozify.pc). prozify::convert() converts a string, a pair of streams
or a pair of read and write callbacks to text filled to a given width.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkgconf | pkg-config")
# Linking the static library needs the C++ standard library it was built
# against. Naming it also gives the package a Depends field, without which
# cpack says that the packages have no dependencies at all.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" _prozify_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libstdc++-${_prozify_gcc_major}-dev | libstdc++-dev")
else()
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev")
endif()

# The program needs the C library, and the C++ run-time libraries unless it
# carries them (PROZIFY_STATIC_RUNTIME); dpkg-shlibdeps (dpkg-dev) finds the
# exact versions, and without it the package names them plainly.
find_program(PROZIFY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PROZIFY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(PROZIFY_STATIC_RUNTIME)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
cpack_add_component_group(runtime DISPLAY_NAME "prozify"
  DESCRIPTION "The prozify program and its man page")
cpack_add_component_group(development DISPLAY_NAME "prozify-dev"
  DESCRIPTION "The prozify C++ library, header, CMake package and pkg-config file")
cpack_add_component(tool DISPLAY_NAME "program" GROUP runtime)
cpack_add_component(man DISPLAY_NAME "man page" GROUP runtime)
cpack_add_component(man_gz DISPLAY_NAME "man page, gzipped" GROUP runtime)
cpack_add_component(deb_doc_tool DISPLAY_NAME "copyright and changelog" GROUP runtime)
cpack_add_component(dev DISPLAY_NAME "library" GROUP development)
cpack_add_component(deb_doc_dev DISPLAY_NAME "copyright and changelog" GROUP development)
