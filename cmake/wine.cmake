# Running the Windows build here: every test program goes through wine
# (Debian's wine64), in a wine prefix of this build folder, on a Japanese
# system (ANSI and OEM code page 932) as the host's machines are.
find_program(KX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KX_WINE NAMES wine64 wine)
if(NOT KX_WINE)
  message(WARNING "wine not found: the Windows tests cannot run here")
  return()
endif()

# Wine takes the code page from the locale; glibc needs that locale to
# exist, so it is made inside the build folder rather than on the machine.
set(KX_WINE_LOCALES "${CMAKE_BINARY_DIR}/locale")
if(NOT EXISTS "${KX_WINE_LOCALES}/ja_JP.UTF-8/LC_CTYPE")
  find_program(KX_LOCALEDEF localedef)
  if(KX_LOCALEDEF)
    file(MAKE_DIRECTORY "${KX_WINE_LOCALES}")
    execute_process(COMMAND "${KX_LOCALEDEF}" -i ja_JP -f UTF-8 "${KX_WINE_LOCALES}/ja_JP.UTF-8"
                    RESULT_VARIABLE localedef_result OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT EXISTS "${KX_WINE_LOCALES}/ja_JP.UTF-8/LC_CTYPE")
    message(FATAL_ERROR "cannot make the locale ja_JP.UTF-8 for wine (localedef of Debian's "
                        "libc-bin and locales packages)")
  endif()
endif()

# The wine server of the same wine: the runner waits for it to end once the
# prefix is made, and keeps one running while test programs follow each other.
get_filename_component(KX_WINE_DIR "${KX_WINE}" DIRECTORY)
find_program(KX_WINESERVER NAMES wineserver64 wineserver PATHS "${KX_WINE_DIR}" NO_DEFAULT_PATH)
find_program(KX_WINESERVER NAMES wineserver64 wineserver)
if(NOT KX_WINESERVER)
  message(FATAL_ERROR "wineserver not found beside ${KX_WINE}")
endif()

set(KX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine_run.sh.in" "${CMAKE_BINARY_DIR}/wine_run.sh"
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine_run.sh")
