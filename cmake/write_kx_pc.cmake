# Run by `cmake --install` and by CPack (install.cmake): writes kx.pc from
# KX_PC_TEMPLATE with the prefix of this install, under DESTDIR when one is
# given, and records it among the files installed.
set(KX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(kx_pc_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KX_PC_LIBDIR}/pkgconfig/kx.pc")
message(STATUS "Installing: ${kx_pc_file}")
configure_file("${KX_PC_TEMPLATE}" "${kx_pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${kx_pc_file}")
