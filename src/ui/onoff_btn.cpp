/*
 * Keeps the state of each button and carries changes between the entries and their surfaces. A
 * surface's click runs through BtnClick into Toggle, which changes the state, has the affected
 * surfaces repainted and raises the manager's event; StateChanged takes the same way to the
 * repaint. Entry and surface point at each other, and whichever is destroyed first clears the
 * other's pointer.
 */
#include "ui/onoff_btn.h"

namespace lumet {

TOnOffScreen::~TOnOffScreen() {
  if (FInfo != nullptr && FInfo->FButton == this) FInfo->FButton = nullptr;
}

void TOnOffBtnInfo::SetDown(bool flag) {
  FDown = flag;
  Redraw();
}

void TOnOffBtnInfo::Redraw() {
  if (FButton != nullptr) FButton->Invalidate();
}

bool TOnOffBtnInfo::SizeChanged() const {
  if (FButton == nullptr) return false;
  return FButton->ScreenWidth() != FLastWidth || FButton->ScreenHeight() != FLastHeight;
}

TOnOffBtnMng::~TOnOffBtnMng() {
  for (const auto& info : FButtons) {
    if (info->FButton != nullptr && info->FButton->FInfo == info.get()) {
      info->FButton->FInfo = nullptr;
      // The handler captures this manager, so it must not stay behind in a surface that lives on.
      info->FButton->FOnClick = nullptr;
    }
  }
}

TOnOffBtnInfo& TOnOffBtnMng::AddButton(TOnOffScreen* button, int32_t group, int32_t id, void* obj) {
  auto info = std::make_unique<TOnOffBtnInfo>();
  info->FParent = this;
  info->FButton = button;
  info->FGroup = group;
  info->FId = id;
  info->FObj = obj;
  if (button != nullptr) {
    button->FInfo = info.get();
    button->FOnClick = [this](TOnOffScreen* sender) { BtnClick(sender); };
  }
  FButtons.push_back(std::move(info));
  return *FButtons.back();
}

TOnOffBtnInfo* TOnOffBtnMng::GetInfoOf(const TOnOffScreen* button) const {
  // Entries whose surface is gone hold a null FButton, so a null argument would match one of them.
  if (button == nullptr) return nullptr;
  for (const auto& info : FButtons) {
    if (info->FButton == button) return info.get();
  }
  return nullptr;
}

void TOnOffBtnMng::StateChanged(const TOnOffScreen* button, bool down) {
  if (TOnOffBtnInfo* info = GetInfoOf(button)) info->SetDown(down);
}

void TOnOffBtnMng::Toggle(const TOnOffScreen* button) {
  TOnOffBtnInfo* info = GetInfoOf(button);
  if (info == nullptr) return;
  if (!info->IsRadio()) {
    info->SetDown(!info->FDown);
  } else {
    if (info->FDown) return;
    // Toggling B while A of the same group is down gives B down, A up and one event, for B; it
    // comes last, so that its handler sees the group settled.
    info->SetDown(true);
    for (const auto& other : FButtons) {
      if (other.get() != info && other->FGroup == info->FGroup && other->FDown) {
        other->SetDown(false);
      }
    }
  }
  if (FOnClick) FOnClick(*info);
}

void TOnOffBtnMng::BtnClick(TOnOffScreen* sender) {
  if (GetInfoOf(sender) != nullptr) Toggle(sender);
}

void TOnOffBtnMng::SetStyleMng(const TStyleMng* mng) {
  FStyleMng = mng;
  for (const auto& info : FButtons) info->Redraw();
}

void TOnOffBtnMng::Resize() {
  for (const auto& info : FButtons) static_cast<void>(info->SizeChanged());
}

}  // namespace lumet
