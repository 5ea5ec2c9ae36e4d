# The Linux backend, in two arrangements of the same sources.
#
# platform_linux: everything linked in, for the tests and benchmarks that drive the backend in-process.
#
# platform_linux_programs + modules: what deskhand, relaypost and soundpick link. The parts that need large
# library stacks are shared objects in lib/velmora beside bin, opened on first use through one-line
# forwarders (platform/linux/module.h), so that a command loads only the stacks it calls:
#   libvelmora-accessibility.so  the accessibility bus and GIO (accessibility, workspace, launcher)
#   libvelmora-unicode.so        ICU (the text functions plain ASCII does not need)
#   libvelmora-drawing.so        cairo and pango (badges, grid and labels drawn on captures)
#   libvelmora-wayland.so        libwayland-client, xkbcommon and sd-bus (display, input, clipboard on Wayland)
# The modules' own code is hidden; what they call back in the program (the X connection, the text
# functions, ...) the programs export (cmake/module-imports.list).
set(velmora_module_dir ${CMAKE_BINARY_DIR}/lib/velmora)
include(${CMAKE_SOURCE_DIR}/cmake/wayland.cmake)

# platform/linux holds what every Linux desktop shares and the seam's dispatch between display servers;
# platform/x11 the X11 services; platform/wayland (cmake/wayland.cmake) the wlroots ones.
velmora_sources(platform_linux_all_src platform/linux platform/x11)
# The sources of the accessibility module: every file that needs GLib or GIO, and their private helpers
# (any atspi_*.cpp among them). A file added here whose functions the rest of the program calls needs its
# line in platform/linux/accessibility_module.h; one the module calls in the program, its line in
# cmake/module-imports.list.
file(GLOB platform_linux_accessibility_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/atspi_*.cpp)
foreach(name accessibility visible_range window_placement windows workspace launcher)
  list(APPEND platform_linux_accessibility_src ${CMAKE_SOURCE_DIR}/platform/linux/${name}.cpp)
endforeach()
# The windows of each display server, which only the accessibility and workspace services ask for.
list(APPEND platform_linux_accessibility_src ${CMAKE_SOURCE_DIR}/platform/x11/windows.cpp
  ${CMAKE_SOURCE_DIR}/platform/wayland/sway_ipc.cpp)
set(platform_linux_module_glue_src)
foreach(name module_loader accessibility_module accessibility_forwarders unicode_module unicode_forwarders)
  list(APPEND platform_linux_module_glue_src ${CMAKE_SOURCE_DIR}/platform/linux/${name}.cpp)
endforeach()
set(platform_linux_base_src ${platform_linux_all_src})
list(REMOVE_ITEM platform_linux_base_src ${platform_linux_accessibility_src} ${platform_linux_module_glue_src})

# Everything but the accessibility module's part: X11 input, display, clipboard, audio, the trust check.
add_library(platform_linux_base OBJECT ${platform_linux_base_src})
target_link_libraries(platform_linux_base PUBLIC common PNG::PNG ZLIB::ZLIB PkgConfig::DEFLATE PkgConfig::XCB PkgConfig::PULSE)

add_library(platform_linux_accessibility OBJECT ${platform_linux_accessibility_src})
set_target_properties(platform_linux_accessibility PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(platform_linux_accessibility PUBLIC common PkgConfig::XCB PkgConfig::ATSPI PkgConfig::GIO PkgConfig::SDBUS
  nlohmann_json::nlohmann_json)

add_library(platform_linux STATIC $<TARGET_OBJECTS:platform_linux_base>
  $<TARGET_OBJECTS:platform_linux_accessibility> $<TARGET_OBJECTS:platform_shared> $<TARGET_OBJECTS:platform_canvas>
  $<TARGET_OBJECTS:platform_wayland> $<TARGET_OBJECTS:platform_wayland_protocols>)
target_link_libraries(platform_linux PUBLIC common common_icu PkgConfig::CAIRO PkgConfig::PANGO PNG::PNG
  ZLIB::ZLIB PkgConfig::DEFLATE PkgConfig::XCB PkgConfig::ATSPI PkgConfig::GIO PkgConfig::SDBUS PkgConfig::PULSE
  PkgConfig::WAYLAND)

# The programs link XCB, libpng, zlib and libdeflate in (their static archives): ten shared objects fewer to map and
# relocate at every start, 0.5 ms of a 1.4 ms bare start measured. The modules that call XCB as well use
# the program's copy, which the program exports (cmake/module-imports.list).
set(velmora_static_archives)
foreach(name xcb-xtest xcb-shm xcb-randr xcb-ewmh xcb-icccm xcb-xkb xcb-xfixes xcb Xau Xdmcp png16 z deflate)
  find_library(velmora_static_${name} NAMES lib${name}.a REQUIRED)
  list(APPEND velmora_static_archives ${velmora_static_${name}})
endforeach()
add_library(platform_linux_programs STATIC $<TARGET_OBJECTS:platform_linux_base> $<TARGET_OBJECTS:platform_shared>)
target_link_libraries(platform_linux_programs PUBLIC common ${velmora_static_archives} PkgConfig::PULSE m)
# The loader and the forwarders: object files linked into each program whole, since the functions they
# define are called from the static libraries linked after them.
add_library(platform_linux_forwarders OBJECT platform/linux/module_loader.cpp
  platform/linux/accessibility_forwarders.cpp platform/linux/unicode_forwarders.cpp
  deskhand/capture/module/drawing_forwarders.cpp platform/wayland/wayland_forwarders.cpp)
target_link_libraries(platform_linux_forwarders PUBLIC common ${CMAKE_DL_LIBS})

# Link options of the shipped programs and modules, each measured on start-up (bench/start.sh): only the
# libraries a binary really calls are recorded as needed; linker-optimised hash tables.
set(velmora_lean_link_options -Wl,--as-needed -Wl,-O1 -Wl,--hash-style=gnu)

function(velmora_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX lib LIBRARY_OUTPUT_DIRECTORY ${velmora_module_dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The static libraries inside a module stay private to it.
  target_link_options(${name} PRIVATE ${velmora_lean_link_options} -Wl,--exclude-libs,ALL)
  install(TARGETS ${name} LIBRARY DESTINATION lib/velmora)
endfunction()

velmora_module(velmora-accessibility platform/linux/accessibility_module.cpp
  $<TARGET_OBJECTS:platform_linux_accessibility>)
target_link_libraries(velmora-accessibility PRIVATE PkgConfig::XCB PkgConfig::ATSPI PkgConfig::GIO PkgConfig::SDBUS)
target_include_directories(velmora-accessibility PRIVATE ${CMAKE_SOURCE_DIR})

velmora_module(velmora-wayland platform/wayland/wayland_module.cpp $<TARGET_OBJECTS:platform_wayland>
  $<TARGET_OBJECTS:platform_wayland_protocols>)
target_link_libraries(velmora-wayland PRIVATE PkgConfig::WAYLAND PkgConfig::SDBUS)
target_include_directories(velmora-wayland PRIVATE ${CMAKE_SOURCE_DIR})

velmora_module(velmora-unicode platform/linux/unicode_module.cpp)
target_link_libraries(velmora-unicode PRIVATE common_icu)

velmora_module(velmora-drawing deskhand/capture/module/drawing_module.cpp $<TARGET_OBJECTS:deskhand_drawing>
  $<TARGET_OBJECTS:platform_canvas>)
target_link_libraries(velmora-drawing PRIVATE PkgConfig::CAIRO PkgConfig::PANGO PNG::PNG)
target_include_directories(velmora-drawing PRIVATE ${CMAKE_SOURCE_DIR})

# A shipped program: the forwarders, the lean link and the exports its modules call back.
function(velmora_linux_program program)
  target_link_libraries(${program} PRIVATE platform_linux_forwarders)
  # The C++ runtime linked in: its shared library costs each start about 1,700 symbol relocations and
  # its initialisation (0.6 ms of 2.2 ms measured). The modules keep the shared one (ICU needs it), so a
  # command that opens a module has both; nothing is thrown across the forwarders, and memory passed
  # across is malloc's on both sides.
  target_link_options(${program} PRIVATE ${velmora_lean_link_options} -static-libstdc++ -static-libgcc
    -Wl,--dynamic-list=${CMAKE_SOURCE_DIR}/cmake/module-imports.list)
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/module-imports.list)
  add_dependencies(${program} velmora-accessibility velmora-unicode velmora-drawing velmora-wayland velmora-input-hub)
endfunction()
