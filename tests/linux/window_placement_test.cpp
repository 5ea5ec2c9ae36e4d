// Pairing accessible top-levels with the display server's windows, and the shift that makes
// window-relative extents global. The cases are the geometry measured on real desktops: X11 windows with
// and without announced client-side decoration, and Wayland toplevels whose toolkit counts a shadow into
// its frame (GTK 3 floating, Chromium cut by its tile) or reports the window geometry itself (GTK 4, Qt),
// and GNOME's windows, whose frame and whole surface the compositor tells; and which of GNOME's popups
// shows an open menu's items.
#include "platform/linux/window_placement.h"

#include <gtest/gtest.h>

#include <optional>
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

ClientWindow withSurface(ClientWindow c, double x, double y, double w, double h) {
  c.surface = platform::rectMake(x, y, w, h);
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
      // GNOME tells each window's frame and its client's whole surface. GTK 3's top-level is as large as
      // the surface, whose corner its extents count from; GTK 4's as large as the frame (measured with
      // crops of gtk3-demo and gnome-calculator).
      {"GTK 3 on GNOME", frame("Application Class", 852, 699),
       withSurface(window(3, "Application Class", 538, 167, 800, 647, true), 512, 144, 852, 699), false, 512, 144},
      {"GTK 4 on GNOME", frame("Calculator", 360, 489),
       withSurface(window(4, "Calculator", 178, 167, 360, 489, true), 117, 112, 482, 611), false, 178, 167},
      // The surface's size decides, not the title: an untitled GTK 3 window is placed the same.
      {"GTK 3 on GNOME, untitled", frame("", 852, 699), withSurface(window(3, "", 538, 167, 800, 647, true), 512, 144, 852, 699),
       false, 512, 144},
      // Qt on GNOME draws its own title bar (30) and borders (3) inside the window; its top-level is what
      // they leave.
      {"Qt on GNOME", frame("Untitled", 700, 500), withSurface(window(6, "Untitled", 100, 132, 706, 533, true), 100, 132, 706, 533),
       false, 103, 162},
      // A dialog of LibreOffice's GTK 3 plug-in on GNOME: as large as its surface.
      {"LibreOffice dialog on GNOME", frame("Tip of the Day: 1/225", 636, 301),
       withSurface(window(8, "Tip of the Day: 1/225", 150, 182, 584, 249, true), 124, 159, 636, 301), false, 124, 159},
      // KWin tells the frame geometry only: around a window it decorates, its 37 point title bar on top.
      {"GTK 3 under KWin's title bar", frame("pattern", 400, 300), window(11, "pattern", 520, 281, 400, 337, true),
       false, 520, 281 + 37},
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
    EXPECT_DOUBLE_EQ(placements[0].scale, 1) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetX, c.offsetX) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetY, c.offsetY) << c.what;
  }
}

ClientWindow framed(ClientWindow c, double left, double right, double top, double bottom) {
  c.frameLeft = left;
  c.frameRight = right;
  c.frameTop = top;
  c.frameBottom = bottom;
  return c;
}

ClientWindow announcing(ClientWindow c, double each) {
  c.left = c.right = c.top = c.bottom = each;
  return c;
}

struct ScaleCase {
  const char* what;
  TopLevelFacts top;
  ClientWindow win;
  bool windowRelative;
  double scale;
  bool sure;
  double offsetX, offsetY;
};

TEST(WindowPlacement, JudgesEachX11WindowsScaleFromItsSize) {
  // Geometry measured under Xvfb and openbox (its frame: 1, 1, 20, 5) with the toolkit's own scale setting.
  const ScaleCase cases[] = {
      // Qt reports the X window's own rectangle in its units, global ones: scaled, never shifted.
      {"Qt at 1x", frame("Untitled", 700, 500, 370, 207), window(1, "Untitled", 370, 207, 700, 500, false), false, 1,
       true, 0, 0},
      {"Qt at 1.5x", frame("Untitled", 700, 500, 130, 55), window(1, "Untitled", 195, 82, 1050, 750, false), false, 1.5,
       true, 0, 0},
      {"Qt at 2x", frame("Untitled", 700, 500, 1, 10), window(1, "Untitled", 1, 20, 1400, 1000, false), false, 2, true,
       0, 0},
      // Chromium announces a frame (scaled with it) but reports the whole window.
      {"Chromium at 2x", frame("Observe page - Chromium", 600, 400, 100, 50),
       announcing(window(2, "Observe page - Chromium", 200, 100, 1200, 800, false), 8), false, 2, true, 0, 0},
      // GTK 3 counts the window manager's frame into its top-level; the size alone tells, titles aside.
      {"GTK 3 decorated at 1x", frame("", 642, 462, 300, 150),
       framed(window(3, "Untitled 1 - Mousepad", 301, 170, 640, 437, false), 1, 1, 20, 5), false, 1, true, 0, 0},
      {"GTK 3 decorated at 2x", frame("", 641, 450, 150, 75),
       framed(window(3, "Untitled 1 - Mousepad", 301, 170, 1280, 874, false), 1, 1, 20, 5), false, 2, true, 0, 0},
      // GTK 4 under openbox draws a 5 unit border it does not announce; its extents are window-relative.
      {"GTK 4 with an even border at 1x", frame("", 355, 498), window(4, "", 537, 214, 365, 508, false), true, 1, false,
       542, 219},
      {"GTK 4 with an even border at 2x", frame("", 355, 486), window(4, "", 100, 0, 730, 992, false), true, 2, false,
       110, 10},
      // Small enough for the 2x window's margin to pass for an uneven border at 1x.
      {"small GTK 4 dialog at 2x", frame("", 100, 60), window(4, "", 300, 200, 210, 130, false), true, 2, false, 305,
       205},
      {"GTK 4 announcing its decoration at 2x", frame("Calculator", 360, 501),
       announcing(window(4, "Calculator", 100, 50, 720 + 92, 1002 + 92, false), 46), true, 2, true, 146, 96},
      // Same title, but a size no factor explains on both axes: left as reported.
      {"a size that fits no factor", frame("Untitled", 700, 500, 10, 20),
       window(1, "Untitled", 10, 20, 1000, 900, false), false, 1, true, 0, 0},
      // A Wayland toplevel twice its frame's size is not scaled: both count logical points.
      {"Wayland", frame("Untitled", 700, 500), window(1, "Untitled", 0, 0, 1400, 1000, true), false, 1, true, 0, 0},
  };
  for (const ScaleCase& c : cases) {
    const auto placements = placeTopLevels({c.top}, {c.win}, c.windowRelative);
    ASSERT_EQ(placements.size(), 1u) << c.what;
    EXPECT_EQ(placements[0].window, c.win.window) << c.what;
    EXPECT_EQ(placements[0].sureMatch, c.sure) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].scale, c.scale) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetX, c.offsetX) << c.what;
    EXPECT_DOUBLE_EQ(placements[0].offsetY, c.offsetY) << c.what;
  }
}

TEST(WindowPlacement, TopLevelsWithoutAScaleOfTheirOwnTakeTheOneTheirProcessShows) {
  // A 2x GTK 3 window with its menu open (a popup: no client window) and a window caught mid-resize.
  const std::vector<TopLevelFacts> tops = {frame("Document", 641, 450, 150, 75), frame("", 120, 200, 160, 100),
                                           frame("Resizing", 300, 300, 0, 0)};
  const std::vector<ClientWindow> windows = {framed(window(1, "Document", 301, 170, 1280, 874, false), 1, 1, 20, 5),
                                             window(2, "Resizing", 600, 400, 500, 420, false)};
  auto placements = placeTopLevels(tops, windows, false);
  ASSERT_EQ(placements.size(), 3u);
  EXPECT_DOUBLE_EQ(placements[0].scale, 2);
  EXPECT_EQ(placements[1].window, platform::desktop::kNoWindow);
  EXPECT_DOUBLE_EQ(placements[1].scale, 2);
  EXPECT_EQ(placements[2].window, 2u);
  EXPECT_DOUBLE_EQ(placements[2].scale, 2);
  // Windows that disagree (a process spread over screens of different scales) leave the rest unscaled.
  const std::vector<ClientWindow> mixed = {windows[0], window(2, "Resizing", 600, 400, 300, 300, false)};
  placements = placeTopLevels(tops, mixed, false);
  EXPECT_DOUBLE_EQ(placements[0].scale, 2);
  EXPECT_DOUBLE_EQ(placements[1].scale, 1);
  EXPECT_DOUBLE_EQ(placements[2].scale, 1);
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

// mousepad on GNOME (measured): the File menu's popup, and with Document > Line Ending open, the Document
// menu's popup and the submenu's beside it. Each item's extents are within its popup's surface.
TEST(PopupOrigin, PicksThePopupThatHoldsTheItemNearestTheElementItDropsFrom) {
  using platform::rectMake;
  const platform::Rect file = rectMake(73, 209, 323, 423), document = rectMake(266, 209, 320, 306),
                       lineEndings = rectMake(572, 326, 227, 99);
  const platform::Rect fileItem = rectMake(79, 185, 40, 29), documentItem = rectMake(272, 185, 88, 29),
                       lineEndingItem = rectMake(272, 331, 308, 29);
  struct Case {
    const char* what;
    std::vector<platform::Rect> popups;
    std::optional<platform::Rect> anchor;
    platform::Rect item;
    std::optional<platform::Point> origin;
  };
  const std::vector<Case> cases = {
      {"the one open menu", {file}, fileItem, rectMake(6, 5, 311, 29), file.origin},
      {"a menu under its open submenu",
       {document, lineEndings},
       documentItem,
       rectMake(6, 5, 308, 29),
       document.origin},
      // The submenu's popup touches its parent item, which lies on the parent's popup: a tie the topmost wins.
      {"the submenu", {document, lineEndings}, lineEndingItem, rectMake(6, 5, 215, 29), lineEndings.origin},
      {"an item only the larger popup holds",
       {document, lineEndings},
       lineEndingItem,
       rectMake(6, 250, 308, 29),
       document.origin},
      {"no element to drop from: the topmost that holds it",
       {document, lineEndings},
       std::nullopt,
       rectMake(6, 5, 215, 29),
       lineEndings.origin},
      {"an item larger than every popup", {file}, fileItem, rectMake(6, 5, 400, 29), std::nullopt},
      {"no popup", {}, fileItem, rectMake(6, 5, 311, 29), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto origin = platform::desktop::popupOrigin(c.popups, c.anchor, c.item);
    ASSERT_EQ(origin.has_value(), c.origin.has_value()) << c.what;
    if (!origin) continue;
    EXPECT_DOUBLE_EQ(origin->x, c.origin->x) << c.what;
    EXPECT_DOUBLE_EQ(origin->y, c.origin->y) << c.what;
  }
}

// gtk3-widget-factory on GNOME with a combo box's list open (measured): the list's own window is a
// top-level as large as its popup, its extents where GTK believes the popup is.
TEST(PopupOrigin, TopLevelsNoWindowShowsArePlacedOnThePopupOfTheirSize) {
  const std::vector<TopLevelFacts> tops = {frame("gtk3-widget-factory", 1440, 868), frame("", 158, 152, 389, 185),
                                           frame("", 200, 100, 10, 10)};
  const std::vector<ClientWindow> windows = {
      withSurface(window(7, "gtk3-widget-factory", 0, 32, 1440, 868, true), 0, 32, 1440, 868)};
  auto placements = placeTopLevels(tops, windows, false);
  ASSERT_EQ(placements[1].window, platform::desktop::kNoWindow);
  const double mainX = placements[0].offsetX, mainY = placements[0].offsetY;
  // A popup of another size (a tooltip) below the list's: each top-level takes the topmost of its size.
  platform::desktop::placeOnPopups(
      tops,
      {platform::rectMake(0, 0, 158, 152), platform::rectMake(700, 40, 90, 30), platform::rectMake(383, 259, 158, 152)},
      placements);
  EXPECT_DOUBLE_EQ(placements[0].offsetX, mainX) << "a top-level its window shows stays";
  EXPECT_DOUBLE_EQ(placements[0].offsetY, mainY);
  EXPECT_TRUE(placements[1].sureMatch);
  EXPECT_DOUBLE_EQ(placements[1].offsetX, 383 - 389);
  EXPECT_DOUBLE_EQ(placements[1].offsetY, 259 - 185);
  EXPECT_FALSE(placements[2].sureMatch) << "no popup of its size";
  EXPECT_DOUBLE_EQ(placements[2].offsetX, 0);
}

}  // namespace
