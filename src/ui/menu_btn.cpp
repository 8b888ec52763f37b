/*
 * Keeps the menu's entries as plain state and mirrors that state to a view when there is one. Each
 * setter stores its value first and then updates the view, so an entry works without a view and
 * can receive one later. The manager creates entries, keeps the pressed one exclusive and spreads
 * the style's two font colours over them.
 */
#include "ui/menu_btn.h"

#include "config/style_mng.h"

namespace lumet {

namespace {

// The value of the last item of that type; black when there is none. The file's later line
// wins here, unlike GetStyleValue, which takes the first: the menu has always read it this way.
TColor LastItemValue(const TStyleInfo& style, TStyleItemType type) {
  TColor value = clBlack;
  for (const TStyleItem& item : style.FStyleItems) {
    if (item.FStyleType == type) value = item.FValue;
  }
  return value;
}

}  // namespace

// A new view knows nothing yet, so caption, pressed state with its colour, and visibility are sent
// to it again. Nil detaches the view and keeps the values.
void TMenuBtn::SetView(std::unique_ptr<TMenuBtnView> view) {
  FView = std::move(view);
  if (FView == nullptr) return;
  FView->ShowCaption(FCaption);
  ShowState();
  FView->ShowEntry(FVisible);
}

void TMenuBtn::SetCaption(const std::string& text) {
  FCaption = text;
  if (FView) FView->ShowCaption(text);
}

void TMenuBtn::SetImgNormalFile(const std::filesystem::path& path) {
  FImgNormalFile = path;
  if (FView) FView->LoadNormalPicture(path);
}

void TMenuBtn::SetImgPressedFile(const std::filesystem::path& path) {
  FImgPressedFile = path;
  if (FView) FView->LoadPressedPicture(path);
}

void TMenuBtn::SetPressed(bool flag) {
  FPressed = flag;
  ShowState();
}

void TMenuBtn::SetNormalColor(TColor c) {
  FNormalColor = c;
  ShowState();
}

void TMenuBtn::SetPressedColor(TColor c) {
  FPressedColor = c;
  ShowState();
}

void TMenuBtn::SetVisible(bool flag) {
  FVisible = flag;
  if (FView) FView->ShowEntry(flag);
}

void TMenuBtn::Click() {
  if (FOnClick) FOnClick(*this);
}

void TMenuBtn::ShowState() {
  // The view gets the flag and the matching colour together, so changing the colour of the state
  // not showing sends the same colour again.
  if (FView) FView->ShowState(FPressed, FPressed ? FPressedColor : FNormalColor);
}

TMenuBtn& TMenuBtnMng::AddButton() {
  auto entry = std::make_unique<TMenuBtn>();
  if (FFactory) entry->SetView(FFactory(*entry));
  FBtnList.push_back(std::move(entry));
  // Entries are allocated one by one, so the returned reference stays valid when the list grows.
  return *FBtnList.back();
}

// The others are released before this one is pressed, so two entries are not shown pressed at
// once. An entry from outside the list leaves all released.
void TMenuBtnMng::Press(const TMenuBtn& entry) {
  for (const auto& b : FBtnList) {
    if (b.get() != &entry) b->SetPressed(false);
  }
  for (const auto& b : FBtnList) {
    if (b.get() == &entry) b->SetPressed(true);
  }
}

void TMenuBtnMng::ApplyStyle(const TStyleInfo* style) {
  // Nil keeps the present colours, whereas a style lacking one of the items turns that colour
  // black.
  if (style == nullptr) return;
  const TColor normal = LastItemValue(*style, SI_BTNNORMALSTATEFONTCOLOR);
  const TColor pressed = LastItemValue(*style, SI_BTNCLICKEDSTATEFONTCOLOR);
  for (const auto& b : FBtnList) {
    b->SetNormalColor(normal);
    b->SetPressedColor(pressed);
  }
}

}  // namespace lumet
