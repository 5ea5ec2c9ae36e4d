# Runs at install time, when the final prefix is known (cpack installs under its own): writes one desktop
# entry per program from packaging/kde's template with the installed path of the program, since KWin
# grants its restricted interfaces by the executable's absolute path. Set by the caller:
# velmora_kde_template, velmora_kde_bindir (relative to the prefix).
#
# What each program uses: deskhand the window list and the screenshot service, the input hub fake input;
# relaypost only asks for the window list to know that the entries are installed.
set(velmora_kde_entries
  "deskhand|${velmora_kde_bindir}/deskhand|org_kde_plasma_window_management|org.kde.KWin.ScreenShot2"
  "relaypost|${velmora_kde_bindir}/relaypost|org_kde_plasma_window_management|"
  "input-hub|lib/velmora/velmora-input-hub|org_kde_kwin_fake_input|")
foreach(entry IN LISTS velmora_kde_entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 wayland)
  list(LENGTH fields count)
  set(dbus "")
  if(count GREATER 3)
    list(GET fields 3 dbus)
  endif()
  file(READ ${velmora_kde_template} text)
  string(REPLACE "@VELMORA_PROGRAM@" "${name}" text "${text}")
  string(REPLACE "@VELMORA_EXEC@" "${CMAKE_INSTALL_PREFIX}/${path}" text "${text}")
  string(REPLACE "@VELMORA_WAYLAND_INTERFACES@" "${wayland}" text "${text}")
  string(REPLACE "@VELMORA_DBUS_INTERFACES@" "${dbus}" text "${text}")
  set(target $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/velmora-${name}.desktop)
  message(STATUS "Installing: ${target}")
  file(WRITE ${target} "${text}")
endforeach()
