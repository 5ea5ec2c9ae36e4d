// A subtree of another toolkit hosted inside a GTK 3 window that counts its screen coordinates from
// somewhere else than where GTK draws it. The one seen: LibreOffice's VCL over its GTK 3 plugin. A VCL
// frame is drawn in a GTK widget below GTK's native menu bar, but VCL places its own accessibles (the
// root pane and everything in it: toolbars, document, sidebar, status bar) from the top of the X window,
// so they read one menu bar's height (25 points measured under openbox, 26 under sway) above where they
// are drawn. GTK widgets embedded back into VCL (the toolbars' combo boxes, Calc's Name Box, the sidebar's
// tab bar) are real GTK widgets and report the truth. The host and the hosted root fill the same
// rectangle, so the difference of their origins is the correction. Pure: no bus, no display; the reads
// are in atspi_hosted_frames.cpp.
#pragma once

#include <cmath>
#include <optional>

namespace platform::hosted {

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Shift {
  double x = 0, y = 0;
};

// Farthest a hosted root is seen displaced from its host: a menu bar, a tool bar or two. Anything farther
// is not the same rectangle counted from elsewhere.
inline constexpr double kMaxShift = 256;

// What to add to the extents of a hosted subtree whose root reports `hosted` inside a widget that reports
// `host`: the root fills its host exactly (the same size) but is placed elsewhere. Nothing when the
// rectangles are not one rectangle counted twice (different sizes, no size, the same origin, or too far
// apart).
inline std::optional<Shift> hostedShift(const Box& host, const Box& hosted) {
  constexpr double kSlack = 1;
  if (host.width <= 0 || host.height <= 0 || hosted.width <= 0 || hosted.height <= 0) return std::nullopt;
  if (std::fabs(host.width - hosted.width) > kSlack || std::fabs(host.height - hosted.height) > kSlack)
    return std::nullopt;
  const Shift shift{host.x - hosted.x, host.y - hosted.y};
  if (std::fabs(shift.x) <= kSlack && std::fabs(shift.y) <= kSlack) return std::nullopt;
  if (std::fabs(shift.x) > kMaxShift || std::fabs(shift.y) > kMaxShift) return std::nullopt;
  return shift;
}

// A menu bar without height or width shows none of its menus, whatever states they carry. LibreOffice
// keeps its own (VCL) menu bar in the tree, 0 points high and marked SHOWING, beside GTK's native one
// that it actually shows; its menus report sizes of their own, so they would be listed twice.
inline bool menuBarShowsNothing(const Box& menuBar) { return menuBar.width <= 0 || menuBar.height <= 0; }

}  // namespace platform::hosted
