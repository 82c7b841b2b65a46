# Install rules and the Debian package: the plug-in bundles go where Linux hosts look for them
# (lib/vst3 and lib/lv2 under the prefix, or the user's ~/.vst3 and ~/.lv2), the Standalone
# application and the renderer go to bin, the renderer's manual to share/man/man1.
include(GNUInstallDirs)

option(QUANDREL_INSTALL_USER_FOLDERS
    "Install the plug-in bundles into ~/.vst3 and ~/.lv2 instead of lib/vst3 and lib/lv2" OFF)
set(QUANDREL_VST3_INSTALL_DIR "" CACHE STRING "Where the VST3 bundle goes (empty: the default)")
set(QUANDREL_LV2_INSTALL_DIR "" CACHE STRING "Where the LV2 bundle goes (empty: the default)")
if(QUANDREL_INSTALL_USER_FOLDERS)
    set(_quandrel_vst3_folder "$ENV{HOME}/.vst3")
    set(_quandrel_lv2_folder "$ENV{HOME}/.lv2")
else()
    set(_quandrel_vst3_folder "lib/vst3")
    set(_quandrel_lv2_folder "lib/lv2")
endif()
if(QUANDREL_VST3_INSTALL_DIR)
    set(_quandrel_vst3_folder "${QUANDREL_VST3_INSTALL_DIR}")
endif()
if(QUANDREL_LV2_INSTALL_DIR)
    set(_quandrel_lv2_folder "${QUANDREL_LV2_INSTALL_DIR}")
endif()

# The bundles as the build writes them, per configuration.
set(QUANDREL_ARTEFACTS_DIR "${CMAKE_BINARY_DIR}/Quandrel_artefacts/$<CONFIG>")
set(QUANDREL_VST3_BUNDLE_DIR "${QUANDREL_ARTEFACTS_DIR}/VST3/Quandrel.vst3")
set(QUANDREL_LV2_BUNDLE_DIR "${QUANDREL_ARTEFACTS_DIR}/LV2/Quandrel.lv2")

install(DIRECTORY "${QUANDREL_VST3_BUNDLE_DIR}" DESTINATION "${_quandrel_vst3_folder}"
    USE_SOURCE_PERMISSIONS COMPONENT plugins)
install(DIRECTORY "${QUANDREL_LV2_BUNDLE_DIR}" DESTINATION "${_quandrel_lv2_folder}"
    USE_SOURCE_PERMISSIONS COMPONENT plugins)
install(PROGRAMS "$<TARGET_FILE:Quandrel_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
    RENAME quandrel COMPONENT plugins)
install(TARGETS quandrel-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT plugins)
install(FILES "${PROJECT_SOURCE_DIR}/docs/quandrel-render.1"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT plugins)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quandrel")
set(CPACK_PACKAGE_VENDOR "Quandrel Project")
set(CPACK_PACKAGE_CONTACT "dev@quandrel.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Automatic dynamics processor (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "Quandrel compresses with a threshold that rides the programme level, soft-clips, processes "
    "stereo as mid and side and matches its output loudness to its input. The package holds the "
    "VST3 and LV2 plug-ins, the standalone application and quandrel-render, which runs the "
    "processor over audio files.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quandrel.org")
include(CPack)
