# What `cmake --install` puts where, in two components:
#   programs     the programs and their manual pages;
#   development  what a program built on the library needs: the headers of
#                the library's modules, libkx.a, the CMake package kx
#                (find_package(kx CONFIG), target kx::kx) and kx.pc.
# Included from the top-level CMakeLists.txt, which names the programs
# (KX_PROGRAMS), their pages (KX_MAN_PAGES) and the modules (KX_MODULES).

set(KX_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kx")

# The programs and, off Windows, their manual pages, compressed as Debian
# keeps them (gzip -9n: no name and no time stamp inside, so that every build
# gives the same bytes).
install(TARGETS ${KX_PROGRAMS} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
if(NOT WIN32)
  find_program(KX_GZIP gzip)
  set(compressed_files)
  foreach(page IN LISTS KX_MAN_PAGES)
    get_filename_component(page_name "${page}" NAME)
    string(REGEX REPLACE ".*\\." "" page_section "${page_name}")
    set(page_file "${PROJECT_SOURCE_DIR}/${page}")
    if(KX_GZIP)
      set(page_file "${PROJECT_BINARY_DIR}/${page_name}.gz")
      add_custom_command(OUTPUT "${page_file}"
                         COMMAND "${KX_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/${page}" > "${page_file}"
                         DEPENDS "${PROJECT_SOURCE_DIR}/${page}" VERBATIM)
      list(APPEND compressed_files "${page_file}")
    endif()
    install(FILES "${page_file}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${page_section}"
            COMPONENT programs)
  endforeach()
  if(compressed_files)
    add_custom_target(compressed_files ALL DEPENDS ${compressed_files})
  endif()
endif()

# The library's headers, module by module, as the tree holds them: a program
# includes them as <kx/member/member_file.h>. Test headers stay behind.
foreach(module IN LISTS KX_MODULES)
  file(GLOB module_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/kx/${module}/*.h")
  list(FILTER module_headers EXCLUDE REGEX "_test\\.h$")
  install(FILES ${module_headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kx/${module}"
          COMPONENT development)
endforeach()

# The library and the CMake package that names it kx::kx.
install(TARGETS kx EXPORT kxTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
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

# A Debian package of the programs: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME mbzap)
set(CPACK_PACKAGE_VENDOR "The mbzap developers")
set(CPACK_PACKAGE_CONTACT "The mbzap developers <mbzap@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "erase a member from a KX host's member file")
set(CPACK_PACKAGE_DESCRIPTION
    "mbzap erases a member from the member file ID.DAT of a KX bulletin-board host after a yes/no question, or removes the last record when it is an erased member. It reads and writes the host's files byte for byte.")
set(CPACK_GENERATOR DEB)
# The package holds the programs component only.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
