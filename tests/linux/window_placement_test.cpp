// Pairing accessible top-levels with the display server's windows, and the shift that makes
// window-relative extents global. The cases are the geometry measured on real desktops: X11 windows with
// and without announced client-side decoration, and Wayland toplevels whose toolkit counts a shadow into
// its frame (GTK 3 floating, Chromium cut by its tile) or reports the window geometry itself (GTK 4, Qt).
#include "platform/linux/window_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::desktop::ClientWindow;
using platform::desktop::placeTopLevels;
using platform::desktop::TopLevelFacts;

TopLevelFacts frame(std::string name, double w, double h, double x = 0, double y = 0) {
  TopLevelFacts f;
  f.name = std::move(name);
  f.x = x;
  f.y = y;
  f.width = w;
  f.height = h;
  return f;
}

TopLevelFacts withContent(TopLevelFacts f, double left, double top) {
  f.contentLeft = left;
  f.contentTop = top;
  return f;
}

ClientWindow window(std::uint64_t id, std::string title, double x, double y, double w, double h, bool surfaceRelative) {
  ClientWindow c;
  c.window = id;
  c.title = std::move(title);
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.surfaceRelative = surfaceRelative;
  return c;
}

struct ShiftCase {
  const char* what;
  TopLevelFacts top;
  ClientWindow win;
  bool windowRelative;  // the toolkit's own rule (GTK 4)
  double offsetX, offsetY;
};

TEST(WindowPlacement, ShiftsWindowRelativeExtentsOntoTheScreen) {
  const ShiftCase cases[] = {
      // sway: content rect of a floating GTK 3 window (12,84,1415,732); its frame is the surface with a
      // 26 point shadow on every side.
      // GTK 3's header bar starts at (26, 23) in the frame: the shadow is offset downwards.
      {"GTK 3 floating on Wayland", withContent(frame("", 1467, 784), 26, 23), window(5, "", 12, 84, 1415, 732, true),
       false, 12 - 26, 84 - 23},
      // Without its children's word, the margin is taken as even.
      {"GTK 3 floating, children unread", frame("", 1467, 784), window(5, "", 12, 84, 1415, 732, true), false, 12 - 26,
       84 - 26},
      // Chromium's surface (its shadow 10 on every side) is wider than its 476 point tile, which cuts it.
      // Its children span the whole frame, which tells nothing of the shadow.
      {"Chromium cut by its tile", withContent(frame("Observe page", 520, 893), 0, 0),
       window(10, "Observe page", 962, 25, 476, 873, true), false, 962 - 10, 25 - 10},
      // GTK 3 tiled draws no shadow; its minimum width is more than the tile.
      {"GTK 3 tiled, wider than its tile", frame("", 1415, 873), window(5, "", 2, 25, 716, 873, true), false, 2, 25},
      {"GTK 4 on Wayland", frame("Calculator", 360, 501), window(7, "Calculator", 540, 219, 360, 501, true), false, 540,
       219},
      {"Qt on Wayland", frame("Untitled", 716, 873), window(9, "Untitled", 482, 25, 716, 873, true), false, 482, 25},
      // X11: GTK 4 announces its decoration with _GTK_FRAME_EXTENTS; the content starts inside it.
      {"GTK 4 on X11 with announced decoration", frame("Calculator", 360, 501),
       [] {
         ClientWindow c = window(0x400001, "Calculator", 100, 50, 360 + 46, 501 + 46, false);
         c.left = c.right = c.top = c.bottom = 23;
         return c;
       }(),
       true, 123, 73},
      // X11 toolkits other than GTK 4 report global extents: nothing to shift.
      {"GTK 3 on X11", frame("", 800, 600, 100, 50), window(0x400002, "", 100, 50, 800, 600, false), false, 0, 0},
  };
  for (const ShiftCase& c : cases) {
    const auto placements = placeTopLevels({c.top}, {c.win}, c.windowRelative);
    ASSERT_EQ(placements.size(), 1u) << c.what;
    EXPECT_EQ(placements[0].window, c.win.window) << c.what;
    EXPECT_TRUE(placements[0].sureMatch) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetX, c.offsetX) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetY, c.offsetY) << c.what;
  }
}

TEST(WindowPlacement, EachWindowShowsOneTopLevelBestEvidenceFirst) {
  // A dialog and its main window, both GTK 3 floating on Wayland, listed in the other order by the
  // compositor; a third top-level (a closed popup) has no window.
  const std::vector<TopLevelFacts> tops = {frame("Document", 1052, 752), frame("Save As", 652, 552),
                                           frame("", 200, 100)};
  const std::vector<ClientWindow> windows = {window(21, "Save As", 300, 200, 600, 500, true),
                                             window(20, "Document", 10, 30, 1000, 700, true)};
  const auto placements = placeTopLevels(tops, windows, false);
  ASSERT_EQ(placements.size(), 3u);
  EXPECT_EQ(placements[0].window, 20u);
  EXPECT_DOUBLE_EQ(placements[0].offsetX, 10 - 26);
  EXPECT_EQ(placements[1].window, 21u);
  EXPECT_DOUBLE_EQ(placements[1].offsetY, 200 - 26);
  EXPECT_EQ(placements[2].window, platform::desktop::kNoWindow);
}

}  // namespace
