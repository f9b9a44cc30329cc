# The Debian package (scripts/package): everything the install rules place, from the optimised
# build. The shared libraries it needs are found by dpkg-shlibdeps; only what is loaded at run time
# without being linked is named here (none today: the X11 platform plugin comes with libqt6gui6).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QM3 control program developers")
set(CPACK_PACKAGE_CONTACT "QM3 control program developers <qm3-dev@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for a two-channel feedback and noise processor")
set(CPACK_PACKAGE_DESCRIPTION "Sets up a two-channel audio processor (feedback cancellation,
noise reduction and automatic equalisation per microphone channel) over USB,
RS485, a wired network or WiFi: one window mirrors its state and meters, and
dialogs manage its 30 programs and program files, its locks, its system
settings and its firmware upgrade. Includes qm3ctl, a command-line companion
for scripts, and qm3sim, a simulated processor to try the program without
hardware.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
