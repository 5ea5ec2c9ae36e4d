# Installing and packaging: the four programs (not the -sim variants, not tests or benchmarks), their
# manual pages rendered by scdoc at build time, and bash completion; `cpack -G DEB` makes a Debian
# package of the same install from the normal build.
include(GNUInstallDirs)

install(TARGETS deskhand relaypost soundpick deskhand-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages: docs/man/NAME.SECTION.scd -> man/NAME.SECTION.gz, installed under manSECTION.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
file(GLOB velmora_man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.scd)
set(velmora_man_pages)
foreach(source IN LISTS velmora_man_sources)
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(plain ${CMAKE_BINARY_DIR}/man/${page})
  set(output ${plain}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source} ${plain}
    COMMAND ${GZIP} -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Rendering the manual page ${page}"
    VERBATIM)
  list(APPEND velmora_man_pages ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man ALL DEPENDS ${velmora_man_pages})

# One completion file serves all three commands; bash-completion loads it by the command's name.
foreach(command deskhand soundpick deskhand-mcp)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/deskhand
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()

# The GNOME Shell extension through which the programs see and capture a GNOME desktop (docs/gnome.md),
# where GNOME Shell finds extensions installed for every user.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/wayland/gnome-extension/velmora-desktop@velmora.org
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)

# deskhand-mcp's systemd user unit, naming the program where this install puts it: known only when
# installing, since cpack installs under /usr whatever prefix the build was configured with. The example
# drop-in and the example TLS proxy in front of --http go with the documentation.
install(CODE "
  set(unit_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
  message(STATUS \"Installing: \${unit_dir}/deskhand-mcp.service\")
  file(READ \"${CMAKE_SOURCE_DIR}/packaging/systemd/deskhand-mcp.service\" unit)
  string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  file(WRITE \"\${unit_dir}/deskhand-mcp.service\" \"\${unit}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit_dir}/deskhand-mcp.service\")
")
set(velmora_examples ${CMAKE_INSTALL_DATADIR}/doc/deskhand/examples)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/deskhand-mcp.service.d/listen.conf
  DESTINATION ${velmora_examples}/systemd/deskhand-mcp.service.d)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/nginx/deskhand-mcp.conf DESTINATION ${velmora_examples}/nginx)

# KDE's compositor lets only the executables its desktop entries name use fake input, window management and
# the screenshot service: one entry per program, written with the installed paths.
install(CODE "set(velmora_kde_template \"${CMAKE_SOURCE_DIR}/packaging/kde/velmora-program.desktop.in\")
  set(velmora_kde_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/kde-desktop-entries.cmake)

set(CPACK_PACKAGE_NAME deskhand)
set(CPACK_PACKAGE_VENDOR velmora)
set(CPACK_PACKAGE_CONTACT "velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "see and operate the desktop for an agent: deskhand, relaypost, soundpick, MCP server")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "deskhand observes the frontmost application through accessibility and operates the desktop with synthetic "
  "input. relaypost replays a remote viewer's input events. soundpick reads and sets the default audio "
  "devices. deskhand-mcp offers them to agent hosts as a Model Context Protocol server.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install into a staging DESTDIR with the real prefix, so that what the install writes (the unit's
# ExecStart) names /usr rather than the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries come from the binaries; the accessibility bus is a service they talk to, so it is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS at-spi2-core)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
include(CPack)
