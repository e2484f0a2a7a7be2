# Installing zeroset and packaging it as a .deb: the program, its desktop
# entry, an icon the program draws of its own default surface, a man page
# made from --help by help2man, and the copyright file and changelog a Debian
# package carries.
#
#   cmake --install build --prefix /usr       (DESTDIR= works as usual)
#   cd build && cpack                         (zeroset_VERSION_ARCH.deb)

include(GNUInstallDirs)

set(ZEROSET_MAINTAINER "zeroset developers <zeroset@example.org>"
    CACHE STRING "Maintainer named in the .deb package")

set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(icon_sizes 32 48 64 128 256)

# The icon: the default picture, drawn headless by the program just built,
# scaled to the sizes a desktop looks for.
add_executable(zeroset_make_icon packaging/MakeIcon.cpp)
target_link_libraries(zeroset_make_icon PRIVATE Qt6::Gui zeroset_options)
set(icon_outputs)
foreach(size IN LISTS icon_sizes)
    list(APPEND icon_outputs ${packaging_dir}/icons/${size}x${size}/apps/zeroset.png)
endforeach()
add_custom_command(
    OUTPUT ${icon_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            $<TARGET_FILE:zeroset> --render -o ${packaging_dir}/default-surface.png
    COMMAND zeroset_make_icon ${packaging_dir}/default-surface.png ${packaging_dir}/icons
            ${icon_sizes}
    DEPENDS zeroset zeroset_make_icon
    COMMENT "Drawing the icon from the default surface"
    VERBATIM)
set(install_outputs ${icon_outputs})

# The man page, from --help and --version; gzip -n keeps the file the same
# from build to build.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP)
    add_custom_command(
        OUTPUT ${packaging_dir}/zeroset.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
        COMMAND ${HELP2MAN} --no-info --section 1
                --name "draw the implicit surface F(x,y,z)=0 of a formula"
                --output ${packaging_dir}/zeroset.1 $<TARGET_FILE:zeroset>
        COMMAND ${GZIP} -9nf ${packaging_dir}/zeroset.1
        DEPENDS zeroset
        COMMENT "Writing the man page with help2man"
        VERBATIM)
    list(APPEND install_outputs ${packaging_dir}/zeroset.1.gz)
    install(FILES ${packaging_dir}/zeroset.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(STATUS "help2man or gzip not found: no man page (scripts/install-deps.sh installs them)")
endif()

# The Debian changelog, compressed the same way.
configure_file(packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(
    OUTPUT ${packaging_dir}/changelog.gz
    COMMAND ${GZIP} -9nkf ${packaging_dir}/changelog
    DEPENDS ${packaging_dir}/changelog
    VERBATIM)
list(APPEND install_outputs ${packaging_dir}/changelog.gz)

add_custom_target(zeroset_install_files ALL DEPENDS ${install_outputs})

install(TARGETS zeroset RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zeroset.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS icon_sizes)
    install(FILES ${packaging_dir}/icons/${size}x${size}/apps/zeroset.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES packaging/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zeroset)

# The .deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeroset)
set(CPACK_PACKAGE_VENDOR "zeroset developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draws the surface where a formula in x, y and z is zero")
set(CPACK_PACKAGE_DESCRIPTION
    "zeroset samples a formula F(x, y, z) over a box, turns the cells the surface\n"
    "passes through into triangles and paints them in central projection into\n"
    "a 500 x 500 picture, saved as BMP or PNG. It has a control panel and a\n"
    "command line that draws without any window, a gallery of well-known\n"
    "surfaces and a mesh export for 3-D printing.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEROSET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# The installed tree has every file in its place; with lintian and
# dpkg-shlibdeps at hand, the package passes lintian without errors.
if(BUILD_TESTING)
    add_test(NAME InstallTreeTest
        COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-test
                -DMAN_PAGE=$<BOOL:${HELP2MAN}>
                -P ${PROJECT_SOURCE_DIR}/packaging/CheckInstall.cmake)
    find_program(LINTIAN lintian)
    find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(LINTIAN AND DPKG_SHLIBDEPS AND HELP2MAN)
        add_test(NAME PackageLintianTest
            COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package-test -DLINTIAN=${LINTIAN}
                    -P ${PROJECT_SOURCE_DIR}/packaging/CheckPackage.cmake)
        set_tests_properties(PackageLintianTest PROPERTIES TIMEOUT 300)
    endif()
endif()
