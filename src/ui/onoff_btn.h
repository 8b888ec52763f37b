// The rules of the drawn on/off switches and radio buttons, kept apart from any widget: a
// manager holds the buttons of one set of pages, each either a switch (group 0) or a member of
// a radio group, and raises its click event when the user (or Toggle) changed one.
//
// StateChanged sets a state without an event: the pages show what they read from a printer
// that way, and an event would make them send a setting nobody changed. For the same reason a
// click on a radio button that is already selected does nothing at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace lumet {

class TOnOffBtnInfo;
class TOnOffBtnMng;
class TStyleMng;

// The surface a button draws on (in the program the DrawnSwitch widget). AddButton binds it to
// its entry: the surface paints from FInfo and hands its clicks to FOnClick.
class TOnOffScreen {
 public:
  // Leaves its manager's entry without a surface, so either may go first.
  virtual ~TOnOffScreen();
  // Asks for a repaint; the surface paints from its entry when it gets to it.
  virtual void Invalidate() = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  TOnOffBtnInfo* FInfo = nullptr;
  std::function<void(TOnOffScreen* sender)> FOnClick;
};

class TOnOffBtnInfo {
 public:
  TOnOffBtnMng* FParent = nullptr;
  TOnOffScreen* FButton = nullptr;
  int32_t FGroup = 0;  // 0: an on/off switch; any other value: a radio group
  int32_t FLastWidth = 0;
  int32_t FLastHeight = 0;
  int32_t FId = 0;       // the owner's identifier of the button
  void* FObj = nullptr;  // the owner's object, if any
  void* FTagObj = nullptr;
  bool FDown = false;  // on (switch) or selected (radio)

  bool IsRadio() const { return FGroup != 0; }
  void SetDown(bool flag);
  void Redraw();
  // The surface's size differs from the one last noted.
  bool SizeChanged() const;
};

class TOnOffBtnMng {
 public:
  TOnOffBtnMng() = default;
  // Unbinds the surfaces still registered, so a surface that outlives its manager paints nothing.
  ~TOnOffBtnMng();
  TOnOffBtnMng(const TOnOffBtnMng&) = delete;
  TOnOffBtnMng& operator=(const TOnOffBtnMng&) = delete;

  // Registers the surface (not owned; it must outlive its registration) and binds it.
  TOnOffBtnInfo& AddButton(TOnOffScreen* button, int32_t group, int32_t id, void* obj = nullptr);
  // The entry of that surface; nullptr when it is not registered.
  TOnOffBtnInfo* GetInfoOf(const TOnOffScreen* button) const;
  // Sets the state without an event; nothing for an unknown surface. A radio group may be left
  // with nothing selected this way.
  void StateChanged(const TOnOffScreen* button, bool down);
  // A switch turns over; a radio button not yet selected becomes the group's only selected one.
  // Raises FOnClick when something changed; nothing for an unknown surface.
  void Toggle(const TOnOffScreen* button);
  // The surfaces' click handler.
  void BtnClick(TOnOffScreen* sender);
  // The colours the buttons use from their next paint on; nil draws nothing.
  void SetStyleMng(const TStyleMng* mng);
  const TStyleMng* StyleMng() const { return FStyleMng; }
  // Asks every entry whether its size changed; the answer changes nothing, as the surfaces
  // paint their whole area every time.
  void Resize();

  const std::vector<std::unique_ptr<TOnOffBtnInfo>>& Buttons() const { return FButtons; }

  std::function<void(TOnOffBtnInfo& info)> FOnClick;

 private:
  std::vector<std::unique_ptr<TOnOffBtnInfo>> FButtons;  // registration order
  const TStyleMng* FStyleMng = nullptr;
};

}  // namespace lumet
