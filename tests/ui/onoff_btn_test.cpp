// The switch and radio rules without a widget: what a click, Toggle and StateChanged do to the
// states of a manager's buttons and which click events they raise.
#include "ui/onoff_btn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumet::test {
namespace {

// Drives a TOnOffBtnMng through fake surfaces that count repaint requests. The first test walks a
// table: each case gets a fresh manager, sets the initial states, plays its steps and then
// compares the final states, the event ids and the repaint counts. The other two tests check the
// links AddButton makes between manager, entry and surface, and how those links are cut when one
// side is destroyed.
class FakeScreen final : public TOnOffScreen {
 public:
  void Invalidate() override { ++FRepaints; }
  int ScreenWidth() const override { return 41; }
  int ScreenHeight() const override { return 21; }
  int FRepaints = 0;
};

enum class Act { Click, Toggle, StateChanged, ClickUnknown, ToggleUnknown, StateUnknown };
// index is read only by the acts on known buttons, and down only by StateChanged and StateUnknown.
struct Step {
  Act act;
  int index = 0;
  bool down = false;
};

// groups, initial and expected run in parallel, one entry per button. The runner loops over groups
// and uses the same index for the other two, so all three need the same length. Group 0 makes a
// switch, any other number here a radio group.
struct Case {
  const char* name;
  std::vector<int> groups;
  std::vector<bool> initial;
  std::vector<Step> steps;
  std::vector<bool> expected;
  std::vector<int> events;  // the ids the click events carried, in order
};

const Case kCases[] = {
    {"a selected radio button clicked changes nothing and raises nothing",
     {1, 1},
     {true, false},
     {{Act::Click, 0}},
     {true, false},
     {}},
    {"a selected radio button toggled changes nothing and raises nothing",
     {1, 1},
     {true, false},
     {{Act::Toggle, 0}},
     {true, false},
     {}},
    {"a radio button clicked becomes the only selected one of its group",
     {1, 1, 1},
     {true, false, false},
     {{Act::Click, 2}},
     {false, false, true},
     {2}},
    {"a switch clicked twice is back where it began, with two events",
     {0},
     {false},
     {{Act::Click, 0}, {Act::Click, 0}},
     {false},
     {0, 0}},
    {"switches do not form a group", {0, 0}, {true, true}, {{Act::Toggle, 0}}, {false, true}, {0}},
    {"two radio groups in one manager do not affect each other",
     {1, 1, 2, 2},
     {true, false, true, false},
     {{Act::Click, 1}, {Act::Click, 3}},
     {false, true, false, true},
     {1, 3}},
    {"a radio group and switches beside it stay apart",
     {0, 1, 1},
     {true, false, true},
     {{Act::Click, 1}},
     {true, true, false},
     {1}},
    {"StateChanged sets states and raises nothing, and clears no other radio button",
     {0, 1, 1},
     {false, true, false},
     {{Act::StateChanged, 0, true}, {Act::StateChanged, 2, true}},
     {true, true, true},
     {}},
    {"StateChanged can leave a radio group with nothing selected",
     {1, 1},
     {true, false},
     {{Act::StateChanged, 0, false}},
     {false, false},
     {}},
    {"an unknown button changes nothing",
     {0, 1, 1},
     {false, true, false},
     {{Act::ClickUnknown}, {Act::ToggleUnknown}, {Act::StateUnknown, 0, true}},
     {false, true, false},
     {}},
};

TEST(OnOffBtnMng, ToggleAndRadioRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TOnOffBtnMng mng;
    std::vector<std::unique_ptr<FakeScreen>> screens;
    for (size_t i = 0; i < c.groups.size(); ++i) {
      screens.push_back(std::make_unique<FakeScreen>());
      // The id is the button's position, so the events {1, 3} mean the second and then the fourth
      // button.
      mng.AddButton(screens.back().get(), c.groups[i], static_cast<int32_t>(i));
      // Initial states are set through StateChanged because it clears no other button of the
      // group.
      mng.StateChanged(screens.back().get(), c.initial[i]);
    }
    FakeScreen stranger;
    std::vector<int> events;
    // Hooked up after the initial states are set, so the list can hold only what the steps raise.
    mng.FOnClick = [&events](TOnOffBtnInfo& info) { events.push_back(info.FId); };
    // Setting up may already have asked for repaints, so only the growth from here on counts.
    std::vector<int> repaintsBefore;
    for (const auto& s : screens) repaintsBefore.push_back(s->FRepaints);

    for (const Step& step : c.steps) {
      switch (step.act) {
        case Act::Click:
          // Goes through the handler that AddButton put on the surface, so the binding is tested
          // along with the rule.
          screens[step.index]->FOnClick(screens[step.index].get());
          break;
        case Act::Toggle:
          mng.Toggle(screens[step.index].get());
          break;
        case Act::StateChanged:
          mng.StateChanged(screens[step.index].get(), step.down);
          break;
        case Act::ClickUnknown:
          // The stranger was never added to the manager, so its click is handed over directly.
          mng.BtnClick(&stranger);
          break;
        case Act::ToggleUnknown:
          mng.Toggle(&stranger);
          break;
        case Act::StateUnknown:
          mng.StateChanged(&stranger, step.down);
          break;
      }
    }

    for (size_t i = 0; i < screens.size(); ++i) {
      const TOnOffBtnInfo* info = mng.GetInfoOf(screens[i].get());
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->FDown, c.expected[i]) << "button " << i;
      // A button whose state moved asked for a repaint, so it shows what it holds.
      if (c.expected[i] != c.initial[i]) {
        // Only a net change is checked: a switch clicked twice goes false, true, false and is left
        // out.
        EXPECT_GT(screens[i]->FRepaints, repaintsBefore[i]) << "button " << i;
      }
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(stranger.FInfo, nullptr);
    EXPECT_EQ(mng.GetInfoOf(&stranger), nullptr);
  }
}

TEST(OnOffBtnMng, AddButtonBindsTheSurfaceAndKeepsTheOwnersData) {
  TOnOffBtnMng mng;
  FakeScreen a, b;
  int owner = 0;
  TOnOffBtnInfo& first = mng.AddButton(&a, 0, 17, &owner);
  TOnOffBtnInfo& second = mng.AddButton(&b, 3, 18);
  // first is used again after the second AddButton, so adding a button must not move the entries
  // made before it.
  EXPECT_EQ(a.FInfo, &first);
  EXPECT_EQ(b.FInfo, &second);
  EXPECT_EQ(first.FParent, &mng);
  EXPECT_EQ(first.FObj, &owner);
  EXPECT_EQ(second.FGroup, 3);
  EXPECT_FALSE(first.FDown);
  ASSERT_EQ(mng.Buttons().size(), 2u);
  EXPECT_EQ(mng.Buttons()[1].get(), &second);
  // The size noted is 0 until someone notes one, so every surface reports a change.
  EXPECT_TRUE(first.SizeChanged());
  // These match the 41 by 21 that FakeScreen reports, so the difference is gone.
  first.FLastWidth = 41;
  first.FLastHeight = 21;
  EXPECT_FALSE(first.SizeChanged());
}

// Either side may go first: a manager gone leaves its surfaces painting nothing, a surface gone
// leaves its entry without one.
TEST(OnOffBtnMng, EitherTheManagerOrASurfaceMayGoFirst) {
  // Declared outside the block so that it outlives the manager.
  FakeScreen screen;
  {
    TOnOffBtnMng mng;
    mng.AddButton(&screen, 0, 1);
    ASSERT_TRUE(screen.FOnClick);
  }
  EXPECT_EQ(screen.FInfo, nullptr);
  // An emptied handler means that a later click cannot call into the destroyed manager.
  EXPECT_FALSE(screen.FOnClick);

  TOnOffBtnMng mng;
  auto gone = std::make_unique<FakeScreen>();
  // The entry belongs to the manager, so this reference stays good after the surface is gone.
  TOnOffBtnInfo& info = mng.AddButton(gone.get(), 1, 2);
  gone.reset();
  EXPECT_EQ(info.FButton, nullptr);
  mng.SetStyleMng(nullptr);  // redraws every entry: the one without a surface is skipped
  mng.Resize();
  // A new entry with a surface reports a change, as the test above shows; one without a surface
  // has nothing to measure and reports none.
  EXPECT_FALSE(info.SizeChanged());
}

}  // namespace
}  // namespace lumet::test
