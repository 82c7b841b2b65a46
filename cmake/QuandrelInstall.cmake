# Install rules and the Debian package: the plug-in bundles go where Linux hosts look for them
# (lib/vst3 and lib/lv2 under the prefix, or the user's ~/.vst3 and ~/.lv2), the Standalone
# application and the renderer go to bin, their manuals to share/man/man1, the copyright file and
# changelog to share/doc/quandrel.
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

# The manual pages, and the package's changelog, gzipped as Debian wants them (-n: no name or
# time stamp, so the same text gives the same bytes).
set(_quandrel_compressed_dir "${CMAKE_BINARY_DIR}/compressed")
file(MAKE_DIRECTORY "${_quandrel_compressed_dir}")
set(_quandrel_compressed "")
foreach(_source docs/quandrel-render.1 docs/quandrel.1 packaging/changelog)
    get_filename_component(_name "${_source}" NAME)
    set(_output "${_quandrel_compressed_dir}/${_name}.gz")
    add_custom_command(OUTPUT "${_output}"
        COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/${_source}" > "${_output}"
        DEPENDS "${PROJECT_SOURCE_DIR}/${_source}" VERBATIM)
    list(APPEND _quandrel_compressed "${_output}")
endforeach()
add_custom_target(quandrel_compressed_docs ALL DEPENDS ${_quandrel_compressed})

install(FILES "${_quandrel_compressed_dir}/quandrel-render.1.gz"
    "${_quandrel_compressed_dir}/quandrel.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT plugins)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/quandrel" COMPONENT plugins)
install(FILES "${_quandrel_compressed_dir}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/quandrel" COMPONENT plugins)

# An install with --strip (as the package's is) strips the programs and the plug-ins' shared
# objects the way Debian's packaging does; install(TARGETS) would only cover the renderer.
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file(GLOB_RECURSE _objects "${_root}/lib/vst3/Quandrel.vst3/*.so"
            "${_root}/lib/lv2/Quandrel.lv2/*.so")
        foreach(_file ${_objects})
            execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                --strip-unneeded "${_file}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
        foreach(_file "${_root}/bin/quandrel" "${_root}/bin/quandrel-render")
            if(EXISTS "${_file}")
                execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                    "${_file}" COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endforeach()
    endif()
]] COMPONENT plugins)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quandrel")
set(CPACK_PACKAGE_VENDOR "Quandrel Project")
set(CPACK_PACKAGE_CONTACT "Quandrel Developers <dev@quandrel.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quandrel Developers <dev@quandrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automatic dynamics processor plug-in (VST3, LV2, standalone)")
# The summary is the synopsis; this, the extended description (lines under 80 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quandrel compresses with a threshold that rides the programme level,
soft-clips, processes stereo as mid and side and matches its output loudness
to its input. The package holds the VST3 and LV2 plug-ins, the standalone
application and quandrel-render, which runs the processor over audio files.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quandrel.org")
include(CPack)
