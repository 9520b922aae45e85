# What `cmake --install` puts where, in two components:
#   programs     the programs and their manual pages;
#   development  what a program built on the library needs: the headers of
#                the library's modules, libkx.a, the CMake package kx
#                (find_package(kx CONFIG), target kx::kx) and kx.pc.
# Each component also brings the copyright into share/doc/<its package>;
# installed by component (as CPack does), also the Debian changelog there and
# the package's lintian overrides. Included from the top-level CMakeLists.txt,
# which names the programs (KX_PROGRAMS), their pages (KX_MAN_PAGES) and the
# library's modules (KX_MODULES).

set(KX_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kx")
# The Debian packages, one per component.
set(KX_PROGRAMS_PACKAGE mbzap)
set(KX_DEVELOPMENT_PACKAGE libkx-dev)

# Installs a file of the tree as NAME.gz, compressed as Debian keeps manual
# pages and changelogs (gzip -9n: no name and no time stamp inside, so that
# every build gives the same bytes); without gzip, as NAME uncompressed.
find_program(KX_GZIP gzip)
# Further arguments (EXCLUDE_FROM_ALL) go to install().
function(kx_install_gzipped source name destination component)
  if(NOT KX_GZIP)
    install(FILES "${PROJECT_SOURCE_DIR}/${source}" DESTINATION "${destination}" RENAME "${name}"
            COMPONENT ${component} ${ARGN})
    return()
  endif()
  set(compressed_dir "${PROJECT_BINARY_DIR}/compressed/${destination}")
  set(compressed "${compressed_dir}/${name}.gz")
  # Ninja makes the folder of an output itself, Make does not.
  add_custom_command(OUTPUT "${compressed}"
                     COMMAND "${CMAKE_COMMAND}" -E make_directory "${compressed_dir}"
                     COMMAND "${KX_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/${source}" > "${compressed}"
                     DEPENDS "${PROJECT_SOURCE_DIR}/${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${destination}/${name}" target)
  add_custom_target(${target} ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${destination}" COMPONENT ${component} ${ARGN})
endfunction()

# An install with --strip (and so the packages) strips the installed file
# of `target` in `destination` further, with the strip options that follow,
# as Debian's tools strip what they package.
function(kx_install_strip_more target destination component)
  if(NOT CMAKE_STRIP OR MSVC)
    return()
  endif()
  string(JOIN " " options ${ARGN})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND [[${CMAKE_STRIP}]] ${options}
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()

# The programs and, off Windows, their manual pages and papers. The Debian
# changelog and the lintian overrides are of use to a package only: they come
# with an install of the component (as CPack makes), not with a plain install.
install(TARGETS ${KX_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
foreach(program IN LISTS KX_PROGRAMS)
  # The compiler's version notes (.comment) go too.
  kx_install_strip_more(${program} "${CMAKE_INSTALL_BINDIR}" programs --remove-section=.comment)
endforeach()
if(NOT WIN32)
  foreach(page IN LISTS KX_MAN_PAGES)
    get_filename_component(page_name "${page}" NAME)
    string(REGEX REPLACE ".*\\." "" page_section "${page_name}")
    kx_install_gzipped("${page}" "${page_name}" "${CMAKE_INSTALL_MANDIR}/man${page_section}" programs)
  endforeach()
  foreach(component programs development)
    string(TOUPPER "${component}" component_upper)
    set(package "${KX_${component_upper}_PACKAGE}")
    set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}")
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${doc_dir}"
            COMPONENT ${component})
    kx_install_gzipped(packaging/changelog changelog.Debian "${doc_dir}" ${component} EXCLUDE_FROM_ALL)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian/${package}"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT ${component}
            EXCLUDE_FROM_ALL)
  endforeach()
endif()

# The library's headers, module by module, as the tree holds them: a program
# includes them as <kx/member/member_file.h>. Test headers stay behind. The
# headers of the library as a whole (its version, its requirements) in kx/.
install(FILES "${PROJECT_SOURCE_DIR}/kx/version.h" "${PROJECT_SOURCE_DIR}/kx/requirements.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kx" COMPONENT development)
foreach(module IN LISTS KX_MODULES)
  file(GLOB module_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/kx/${module}/*.h")
  list(FILTER module_headers EXCLUDE REGEX "_test\\.h$")
  install(FILES ${module_headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kx/${module}"
          COMPONENT development)
endforeach()

# The library and the CMake package that names it kx::kx.
install(TARGETS kx EXPORT kxTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
# Stripped, libkx.a loses its debugging sections and compiler notes, as
# Debian strips a static library; the symbols that programs link against stay.
kx_install_strip_more(kx "${CMAKE_INSTALL_LIBDIR}" development --strip-debug --remove-section=.comment
                      --enable-deterministic-archives)
install(EXPORT kxTargets NAMESPACE kx:: DESTINATION "${KX_CMAKE_PACKAGE_DIR}" COMPONENT development)
include(CMakePackageConfigHelpers)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kxConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/kxConfig.cmake"
                              INSTALL_DESTINATION "${KX_CMAKE_PACKAGE_DIR}")
# Before 1.0 a minor version may change the library's interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/kxConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/kxConfig.cmake" "${PROJECT_BINARY_DIR}/kxConfigVersion.cmake"
        DESTINATION "${KX_CMAKE_PACKAGE_DIR}" COMPONENT development)

# kx.pc, written when installing: its prefix is that of the install at hand
# (--prefix, or /usr in a package), not the one the build was configured with.
install(CODE "set(KX_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/kx.pc.in]])
set(KX_PC_VERSION [[${PROJECT_VERSION}]])
set(KX_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
set(KX_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
include([[${PROJECT_SOURCE_DIR}/cmake/write_kx_pc.cmake]])"
        COMPONENT development)

# The Debian packages, made with `cpack -G DEB` in the build folder: one per
# component, non-native (version-revision, with changelog.Debian), stripped.
set(CPACK_PACKAGE_NAME mbzap)
set(CPACK_PACKAGE_VENDOR "The mbzap developers")
# The project has no mail address of its own: a host under .invalid
# (RFC 2606) can never deliver one to somebody else.
set(CPACK_PACKAGE_CONTACT "The mbzap developers <mbzap@mbzap.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision of this version; packaging/changelog's first entry
# must name the same version-revision.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${KX_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION [[erase or list the members of a KX host's member file
mbzap is the member-file maintenance utility of a KX bulletin-board host.
After a yes/no question it erases one member from the host's member file
ID.DAT, overwriting the record with that of an erased member, or it removes
the last record of the file when that record is an erased member's.

mblist shows the member file without writing to it: a table of the members,
a search by a piece of the handle, one record in full (never the
passwords), exports as JSON Lines and CSV, and a check of the file's health.

Both work on the KX.BIN and ID.DAT beside the program file, so that one
installed copy serves every host folder through a link, and read the host's
files byte for byte as the host's other programs do, taking the host's
record locks. Their console texts are Japanese in Shift-JIS, converted for
UTF-8 terminals.]])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KX_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SOURCE ${KX_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [[shared library of the KX bulletin-board host (development files)
The library that the programs of a KX bulletin-board host share: the member
file ID.DAT with its records and member IDs, the host configuration KX.BIN
and its paths, fixed-width and heap strings, Shift-JIS helpers, number-range
bit sets, file, folder and console helpers, and the parsing and formatting
of dates and times.

This package holds the headers (included as <kx/member/member_file.h>), the
static library libkx.a, the CMake package kx (find_package(kx CONFIG) gives
the target kx::kx) and the pkg-config file kx.pc. Programs built on the
library are C++20.]])
include(CPack)
