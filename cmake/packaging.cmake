# Installation, the exported CMake package and the Debian packages.
#
#   cmake --install build --prefix P
#
# puts the program in P/bin, its man page in P/share/man/man1, and the library
# (P/lib/libprozify.a, P/include/prozify/prozify.hpp and the CMake package in
# P/lib/cmake/prozify) beside them, so that a consumer can write
#
#   find_package(prozify 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE prozify::prozify)
#
# with -DCMAKE_PREFIX_PATH=P. From the build folder, `cpack -G DEB` makes two
# packages: `prozify` (the program and its gzipped man page, the one users
# install) and `prozify-dev` (the header, the library and the CMake package).
#
# Install components:
#   tool     bin/prozify (and the shared library, if BUILD_SHARED_LIBS is on)
#   man      share/man/man1/prozify.1, as written
#   man_gz   share/man/man1/prozify.1.gz; only the Debian package takes it
#   dev      the header, the library, the CMake package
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

install(TARGETS prozify
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES docs/prozify.1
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

# Debian wants man pages gzipped with -9n (no name, no time stamp). Only a
# component install asks for man_gz, so a plain `cmake --install` never writes it.
find_program(PROZIFY_GZIP gzip)
if(PROZIFY_GZIP)
  set(_prozify_man_gz "${CMAKE_CURRENT_BINARY_DIR}/man/prozify.1.gz")
  add_custom_command(
    OUTPUT "${_prozify_man_gz}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
    COMMAND ${CMAKE_COMMAND} -E copy
            "${CMAKE_CURRENT_SOURCE_DIR}/docs/prozify.1"
            "${CMAKE_CURRENT_BINARY_DIR}/man/prozify.1"
    COMMAND "${PROZIFY_GZIP}" -9nf "${CMAKE_CURRENT_BINARY_DIR}/man/prozify.1"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/prozify.1"
    COMMENT "Compressing the man page"
    VERBATIM)
  add_custom_target(prozify_man_gz ALL DEPENDS "${_prozify_man_gz}")
  install(FILES "${_prozify_man_gz}"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man_gz EXCLUDE_FROM_ALL)
  set(_prozify_deb_man man_gz)
else()
  set(_prozify_deb_man man)
endif()

# CPack: `cpack -G DEB` in the build folder. The variables below are read when
# include(CPack) writes CPackConfig.cmake, so they all come before it. Each
# package's description starts with its one-line summary; no
# CPACK_PACKAGE_DESCRIPTION_SUMMARY is set, since CPack would put that same line
# in front of both.
set(CPACK_PACKAGE_NAME prozify)
set(CPACK_PACKAGE_VENDOR "prozify developers")
set(CPACK_PACKAGE_CONTACT "prozify developers <prozify@localhost>")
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

set(CPACK_COMPONENTS_ALL tool ${_prozify_deb_man} dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "prozify developers <prozify@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The program: the package users install.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME prozify)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION text)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"turn plain TeX source into filled plain text
prozify is a filter: plain TeX source on standard input, plain ASCII text
on standard output. It drops comments, dollar signs, braces and control
words, acts on a small set of control words (numbered markers, kept and
centred lines, skips), and refills paragraphs to a chosen width with an
indent, two spaces after each sentence and ties kept together.")
# The header, the static library and the CMake package.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME prozify-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"C++ library behind prozify, turning plain TeX into filled text
The static library, its header prozify/prozify.hpp and a CMake package:
find_package(prozify) gives the target prozify::prozify, whose
prozify::convert() converts a string, a pair of streams or a pair of
read and write callbacks to text filled to a given width.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS cmake)

# The program needs the C and C++ run-time libraries; dpkg-shlibdeps (dpkg-dev)
# finds the exact versions, and without it the package names them plainly.
find_program(PROZIFY_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PROZIFY_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
cpack_add_component_group(runtime DISPLAY_NAME "prozify"
  DESCRIPTION "The prozify program and its man page")
cpack_add_component_group(development DISPLAY_NAME "prozify-dev"
  DESCRIPTION "The prozify C++ library, header and CMake package")
cpack_add_component(tool DISPLAY_NAME "program" GROUP runtime)
cpack_add_component(man DISPLAY_NAME "man page" GROUP runtime)
cpack_add_component(man_gz DISPLAY_NAME "man page, gzipped" GROUP runtime)
cpack_add_component(dev DISPLAY_NAME "library" GROUP development)
