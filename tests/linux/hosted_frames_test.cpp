// The hosted-subtree rule (platform/linux/hosted_frames.h) on the rectangles measured on LibreOffice 7.4's
// Writer over its GTK 3 plugin under openbox: the GTK widget hosting the VCL frame and VCL's root pane.
#include "platform/linux/hosted_frames.h"

#include <gtest/gtest.h>

namespace {

using platform::hosted::Box;
using platform::hosted::hostedShift;
using platform::hosted::menuBarShowsNothing;

TEST(HostedFrames, RootPaneBelowTheNativeMenuBarIsShiftedByItsHeight) {
  // X11: the host starts below the 25-point menu bar; VCL counts from the X window's top (19, below the
  // window manager's title).
  auto shift = hostedShift(Box{0, 44, 1440, 856}, Box{0, 19, 1440, 856});
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->x, 0);
  EXPECT_EQ(shift->y, 25);
  // Wayland: surface-relative, a 26-point menu bar.
  shift = hostedShift(Box{0, 26, 1436, 847}, Box{0, 0, 1436, 847});
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->y, 26);
}

TEST(HostedFrames, AgreeingOrDifferentRectanglesAreNotHosted) {
  EXPECT_FALSE(hostedShift(Box{0, 44, 1440, 856}, Box{0, 44, 1440, 856}));         // a dialog: the same origin
  EXPECT_FALSE(hostedShift(Box{0, 44, 1440, 856}, Box{0, 44.5, 1440, 856}));       // rounding
  EXPECT_FALSE(hostedShift(Box{0, 44, 1440, 856}, Box{0, 19, 1440, 500}));         // another size
  EXPECT_FALSE(hostedShift(Box{0, 44, 0, 0}, Box{0, 19, 0, 0}));                   // no size
  EXPECT_FALSE(hostedShift(Box{0, 44, 100, 20}, Box{0, -2147483648.0, 100, 20}));  // not placed
}

TEST(HostedFrames, AMenuBarWithoutHeightShowsNothing) {
  EXPECT_TRUE(menuBarShowsNothing(Box{0, 19, 1440, 0}));
  EXPECT_FALSE(menuBarShowsNothing(Box{0, 19, 1416, 25}));
}

}  // namespace
