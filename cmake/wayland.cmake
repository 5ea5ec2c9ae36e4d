# The Wayland backend (wlroots family, and GNOME through our Shell extension): protocol code generated from platform/wayland/protocols/*.xml and
# the system's xdg-output description, the backend's sources (platform/wayland/*.cpp) and the per-session
# input hub (platform/wayland/hub/*.cpp), which holds the virtual devices between commands.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(velmora_wayland_scanner wayland-scanner wayland_scanner)
pkg_get_variable(velmora_wayland_protocols_dir wayland-protocols pkgdatadir)
if(NOT velmora_wayland_scanner)
  find_program(velmora_wayland_scanner wayland-scanner REQUIRED)
endif()

set(velmora_protocol_out ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${velmora_protocol_out})
file(GLOB velmora_protocol_xml CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/wayland/protocols/*.xml)
list(APPEND velmora_protocol_xml ${velmora_wayland_protocols_dir}/unstable/xdg-output/xdg-output-unstable-v1.xml)
# KWin's own protocols (fake input, window management), as Debian's plasma-wayland-protocols ships them.
find_path(velmora_plasma_protocols_dir fake-input.xml PATHS /usr/share/plasma-wayland-protocols REQUIRED)
list(APPEND velmora_protocol_xml ${velmora_plasma_protocols_dir}/fake-input.xml
  ${velmora_plasma_protocols_dir}/plasma-window-management.xml)
set(velmora_protocol_src)
set(velmora_protocol_headers)
foreach(xml IN LISTS velmora_protocol_xml)
  get_filename_component(name ${xml} NAME_WE)
  set(header ${velmora_protocol_out}/${name}-client-protocol.h)
  set(code ${velmora_protocol_out}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${velmora_wayland_scanner} client-header ${xml} ${header}
    COMMAND ${velmora_wayland_scanner} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the Wayland protocol code of ${name}"
    VERBATIM)
  list(APPEND velmora_protocol_src ${code})
  list(APPEND velmora_protocol_headers ${header})
endforeach()

add_library(platform_wayland_protocols OBJECT ${velmora_protocol_src} ${velmora_protocol_headers})
set_target_properties(platform_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
target_include_directories(platform_wayland_protocols PUBLIC ${velmora_protocol_out})
target_link_libraries(platform_wayland_protocols PUBLIC PkgConfig::WAYLAND)

# The backend's code, everything but the module's entry (wayland_module.cpp) and the forwarders. The
# programs open it as the module libvelmora-wayland.so (cmake/modules.cmake) on a Wayland session only;
# the compositor's window list (sway_ipc.cpp) goes with the accessibility module instead, which asks it.
velmora_sources(platform_wayland_src platform/wayland)
list(FILTER platform_wayland_src EXCLUDE REGEX "/(wayland_module|wayland_forwarders|sway_ipc)\\.cpp$")
add_library(platform_wayland OBJECT ${platform_wayland_src})
set_target_properties(platform_wayland PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(platform_wayland PUBLIC ${velmora_protocol_out})
# sd-bus speaks to our GNOME Shell extension (gnome_shell.cpp) and to KWin's screenshot service.
target_link_libraries(platform_wayland PUBLIC common PkgConfig::WAYLAND PkgConfig::SDBUS nlohmann_json::nlohmann_json)
add_dependencies(platform_wayland platform_wayland_protocols)

# The input hub: one per Wayland session, started by the first command that posts input.
# It shares with the programs the wire format of its socket, the keymaps and the keysym tables; on GNOME it
# speaks to Mutter's RemoteDesktop service over sd-bus.
velmora_sources(velmora_hub_src platform/wayland/hub)
add_executable(velmora-input-hub ${velmora_hub_src} ${CMAKE_SOURCE_DIR}/platform/wayland/hub_protocol.cpp
  ${CMAKE_SOURCE_DIR}/platform/wayland/keymap_text.cpp ${CMAKE_SOURCE_DIR}/platform/linux/keysyms.cpp
  $<TARGET_OBJECTS:platform_wayland_protocols>)
set_target_properties(velmora-input-hub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/velmora)
target_include_directories(velmora-input-hub PRIVATE ${CMAKE_SOURCE_DIR} ${velmora_protocol_out})
target_link_libraries(velmora-input-hub PRIVATE PkgConfig::WAYLAND PkgConfig::SDBUS)
install(TARGETS velmora-input-hub RUNTIME DESTINATION lib/velmora)
