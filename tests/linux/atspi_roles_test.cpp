// How AT-SPI roles and action names read as role and action names: a table of roles, with the parent
// role and the states that decide menus, combo boxes and text. Needs neither a display nor a bus.
#include "platform/linux/atspi_roles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::atspi::RoleFacts;

struct RoleCase {
  RoleFacts facts;
  std::string expected;
};

std::vector<RoleCase> roleCases() {
  return {
      {{ATSPI_ROLE_PUSH_BUTTON}, "AXButton"},
      {{ATSPI_ROLE_TOGGLE_BUTTON}, "AXCheckBox"},
      {{ATSPI_ROLE_CHECK_BOX}, "AXCheckBox"},
      {{ATSPI_ROLE_RADIO_BUTTON}, "AXRadioButton"},
      {{ATSPI_ROLE_LINK}, "AXLink"},
      {{ATSPI_ROLE_MENU_ITEM}, "AXMenuItem"},
      {{ATSPI_ROLE_CHECK_MENU_ITEM}, "AXMenuItem"},
      {{ATSPI_ROLE_RADIO_MENU_ITEM}, "AXMenuItem"},
      {{ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_BAR}, "AXMenuBarItem"},
      {{ATSPI_ROLE_MENU, ATSPI_ROLE_MENU}, "AXMenuItem"},
      {{ATSPI_ROLE_MENU, ATSPI_ROLE_POPUP_MENU}, "AXMenuItem"},
      {{ATSPI_ROLE_MENU}, "AXMenuItem"},  // parent unknown
      {{ATSPI_ROLE_MENU_BAR}, "AXMenuBar"},
      {{ATSPI_ROLE_ENTRY}, "AXTextField"},
      {{ATSPI_ROLE_PASSWORD_TEXT}, "AXTextField"},
      {{ATSPI_ROLE_TEXT}, "AXTextField"},
      {{ATSPI_ROLE_TEXT, ATSPI_ROLE_INVALID, false, true}, "AXTextArea"},
      {{ATSPI_ROLE_TEXT, ATSPI_ROLE_INVALID, true, true}, "AXTextArea"},
      {{ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_INVALID, true, true}, "AXTextArea"},
      {{ATSPI_ROLE_PARAGRAPH}, "AXParagraph"},
      {{ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_INVALID, false, true}, "AXParagraph"},
      {{ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_INVALID, true}, "AXComboBox"},
      {{ATSPI_ROLE_COMBO_BOX}, "AXPopUpButton"},
      {{ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_INVALID, false, true}, "AXPopUpButton"},
      {{ATSPI_ROLE_SLIDER}, "AXSlider"},
      {{ATSPI_ROLE_SPIN_BUTTON}, "AXIncrementor"},
      {{ATSPI_ROLE_PAGE_TAB}, "AXTab"},
      {{ATSPI_ROLE_FRAME}, "AXWindow"},
      {{ATSPI_ROLE_WINDOW}, "AXWindow"},
      {{ATSPI_ROLE_DIALOG}, "AXWindow"},
      {{ATSPI_ROLE_SCROLL_PANE}, "AXScrollArea"},
      {{ATSPI_ROLE_TOOL_BAR}, "AXToolbar"},
      {{ATSPI_ROLE_TABLE}, "AXTable"},
      {{ATSPI_ROLE_TREE_TABLE}, "AXOutline"},
      {{ATSPI_ROLE_LIST}, "AXList"},
      {{ATSPI_ROLE_LIST_BOX}, "AXList"},
      {{ATSPI_ROLE_DOCUMENT_WEB}, "AXWebArea"},
      {{ATSPI_ROLE_SPLIT_PANE}, "AXSplitGroup"},
      {{ATSPI_ROLE_PANEL}, "AXGroup"},
      {{ATSPI_ROLE_FILLER}, "AXGroup"},
      {{ATSPI_ROLE_SECTION}, "AXGroup"},
      {{ATSPI_ROLE_APPLICATION}, "AXApplication"},
      {{ATSPI_ROLE_LABEL}, "AXStaticText"},
      {{ATSPI_ROLE_IMAGE}, "AXImage"},
      // Roles without an entry: "AX" and the AT-SPI name in UpperCamelCase.
      {{ATSPI_ROLE_TREE_ITEM}, "AXTreeItem"},
      {{ATSPI_ROLE_TABLE_CELL}, "AXTableCell"},
      {{ATSPI_ROLE_TABLE_COLUMN_HEADER}, "AXTableColumnHeader"},
      {{ATSPI_ROLE_STATUS_BAR}, "AXStatusBar"},
      {{ATSPI_ROLE_HEADING}, "AXHeading"},
      {{ATSPI_ROLE_PUSH_BUTTON_MENU}, "AXPushButtonMenu"},
      // States and parents only matter for the roles they decide.
      {{ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_MENU_BAR, true, true}, "AXButton"},
      {{ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR}, "AXMenuItem"},
      {{ATSPI_ROLE_ENTRY, ATSPI_ROLE_INVALID, false, true}, "AXTextField"},
  };
}

class AtspiRoleName : public ::testing::TestWithParam<RoleCase> {};

TEST_P(AtspiRoleName, ReadsAsTheServiceRole) {
  const RoleCase& c = GetParam();
  EXPECT_EQ(platform::atspi::roleName(c.facts), c.expected)
      << "role " << c.facts.role << ", parent " << c.facts.parentRole << ", editable " << c.facts.editable
      << ", multi-line " << c.facts.multiLine;
}

INSTANTIATE_TEST_SUITE_P(Table, AtspiRoleName, ::testing::ValuesIn(roleCases()));

TEST(AtspiRoles, OnlyMenusAskForTheirParent) {
  EXPECT_TRUE(platform::atspi::roleNeedsParent(ATSPI_ROLE_MENU));
  for (AtspiRole role : {ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR, ATSPI_ROLE_POPUP_MENU, ATSPI_ROLE_PUSH_BUTTON})
    EXPECT_FALSE(platform::atspi::roleNeedsParent(role)) << role;
}

TEST(AtspiRoles, PressLikeActionsReadAsPress) {
  struct ActionCase {
    const char* atspi;
    const char* expected;
  };
  for (const ActionCase& c : std::vector<ActionCase>{{"click", "AXPress"},
                                                     {"press", "AXPress"},
                                                     {"activate", "AXPress"},
                                                     {"toggle", "AXPress"},
                                                     {"jump", "AXPress"},
                                                     {"open", "AXPress"},
                                                     {"Click", "Click"},
                                                     {"expand or contract", "expand or contract"},
                                                     {"", ""}})
    EXPECT_EQ(platform::atspi::actionName(c.atspi), c.expected) << c.atspi;
}

}  // namespace
