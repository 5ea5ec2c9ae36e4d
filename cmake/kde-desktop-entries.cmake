# Runs at install time, when the final prefix is known (cpack installs under its own): writes one desktop
# entry per program from packaging/kde's template with the installed path of the program, since KWin
# grants its restricted interfaces by the executable's absolute path. Set by the caller:
# velmora_kde_template, velmora_kde_bindir (relative to the prefix).
foreach(program deskhand relaypost velmora-input-hub)
  if(program STREQUAL "velmora-input-hub")
    set(exec ${CMAKE_INSTALL_PREFIX}/lib/velmora/${program})
  else()
    set(exec ${CMAKE_INSTALL_PREFIX}/${velmora_kde_bindir}/${program})
  endif()
  string(REGEX REPLACE "^velmora-" "" short ${program})
  file(READ ${velmora_kde_template} text)
  string(REPLACE "@VELMORA_PROGRAM@" ${short} text "${text}")
  string(REPLACE "@VELMORA_EXEC@" ${exec} text "${text}")
  set(target $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/velmora-${short}.desktop)
  message(STATUS "Installing: ${target}")
  file(WRITE ${target} "${text}")
endforeach()
