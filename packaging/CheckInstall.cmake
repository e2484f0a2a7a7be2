# Installs the build into a fresh folder through DESTDIR, as a package build
# does, and checks that every file is in its place: the program runs from
# there, the desktop entry is valid, the icons are PNG pictures of their size
# and the man page describes the options.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DMAN_PAGE=0|1 -P CheckInstall.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{DESTDIR} ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
set(root ${WORK_DIR}/usr)

set(expected
    bin/zeroset
    share/applications/zeroset.desktop
    share/doc/zeroset/copyright
    share/doc/zeroset/changelog.gz)
foreach(size 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/zeroset.png)
endforeach()
if(MAN_PAGE)
    list(APPEND expected share/man/man1/zeroset.1.gz)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS ${root}/${path})
        message(FATAL_ERROR "not installed: /usr/${path}")
    endif()
endforeach()
# Nothing is installed outside /usr.
file(GLOB top RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
if(NOT top STREQUAL "usr")
    message(FATAL_ERROR "installed outside /usr: ${top}")
endif()

# The installed program runs.
execute_process(COMMAND ${root}/bin/zeroset --version
                RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^zeroset [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "the installed program answers --version with '${version}' (${result})")
endif()

# Each icon is a PNG of its size (width and height at bytes 16 to 23).
foreach(size 32 48 64 128 256)
    set(icon ${root}/share/icons/hicolor/${size}x${size}/apps/zeroset.png)
    file(READ ${icon} header LIMIT 24 HEX)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 hex)
    string(LENGTH "${hex}" length)
    while(length LESS 8)
        string(PREPEND hex 0)
        string(LENGTH "${hex}" length)
    endwhile()
    string(TOLOWER "${hex}" hex)
    if(NOT header MATCHES "^89504e470d0a1a0a" OR NOT header MATCHES "${hex}${hex}$")
        message(FATAL_ERROR "${icon} is not a ${size} x ${size} PNG: ${header}")
    endif()
endforeach()

# The desktop entry names the installed program and icon, and is valid.
file(READ ${root}/share/applications/zeroset.desktop entry)
if(NOT entry MATCHES "\nExec=zeroset\n" OR NOT entry MATCHES "\nIcon=zeroset\n")
    message(FATAL_ERROR "the desktop entry does not start zeroset with its icon:\n${entry}")
endif()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${root}/share/applications/zeroset.desktop
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT output STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate:\n${output}")
    endif()
else()
    message(STATUS "desktop-file-validate not found: the desktop entry is not validated")
endif()

# The man page holds the options of --help.
if(MAN_PAGE)
    execute_process(COMMAND gzip -dc ${root}/share/man/man1/zeroset.1.gz OUTPUT_VARIABLE page)
    foreach(option render example list-examples formula nodal-points)
        # In the page every dash of an option is written \-.
        string(REPLACE "-" "\\-" written "--${option}")
        string(FIND "${page}" "\\fB${written}\\fR" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the man page does not mention --${option}")
        endif()
    endforeach()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
