// The side menu of the printer tab: entries of two pictures and a caption, stacked from the
// top, exactly one of them pressed when the tab has chosen a page. The rules live here, apart
// from any widget; each entry shows itself through a view (in the program a panel made by
// menu_btn_ui.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/color.h"

namespace lumet {

class TMenuBtn;
class TStyleInfo;

// What an entry shows. The view hands every click on the entry (its panels, caption or
// pictures) to TMenuBtn::Click.
class TMenuBtnView {
 public:
  virtual ~TMenuBtnView() = default;
  virtual void ShowCaption(const std::string& caption) = 0;
  // Loads a picture; a file that is missing or unreadable leaves that picture empty.
  virtual void LoadNormalPicture(const std::filesystem::path& file) = 0;
  virtual void LoadPressedPicture(const std::filesystem::path& file) = 0;
  // Shows the pressed picture or the normal one (never both) and the caption in that colour.
  virtual void ShowState(bool pressed, TColor captionColor) = 0;
  virtual void ShowEntry(bool visible) = 0;
};

class TMenuBtn {
 public:
  TMenuBtn() = default;
  TMenuBtn(const TMenuBtn&) = delete;
  TMenuBtn& operator=(const TMenuBtn&) = delete;

  void SetView(std::unique_ptr<TMenuBtnView> view);
  TMenuBtnView* View() const { return FView.get(); }

  void SetCaption(const std::string& text);
  void SetImgNormalFile(const std::filesystem::path& path);
  void SetImgPressedFile(const std::filesystem::path& path);
  void SetPressed(bool flag);
  void SetNormalColor(TColor c);
  void SetPressedColor(TColor c);
  void SetVisible(bool flag);
  // Raises FOnClick with this entry.
  void Click();

  const std::string& Caption() const { return FCaption; }
  const std::filesystem::path& ImgNormalFile() const { return FImgNormalFile; }
  const std::filesystem::path& ImgPressedFile() const { return FImgPressedFile; }
  bool Pressed() const { return FPressed; }
  TColor NormalColor() const { return FNormalColor; }
  TColor PressedColor() const { return FPressedColor; }
  bool Visible() const { return FVisible; }

  std::function<void(TMenuBtn& sender)> FOnClick;

 private:
  void ShowState();

  std::unique_ptr<TMenuBtnView> FView;
  std::string FCaption;
  std::filesystem::path FImgNormalFile;
  std::filesystem::path FImgPressedFile;
  bool FPressed = false;
  TColor FPressedColor = clBlack;
  TColor FNormalColor = clBlack;
  bool FVisible = true;
};

class TMenuBtnMng {
 public:
  // Makes the view of a new entry (in the program: its panel in the menu's container).
  using TViewFactory = std::function<std::unique_ptr<TMenuBtnView>(TMenuBtn& entry)>;

  explicit TMenuBtnMng(TViewFactory factory) : FFactory(std::move(factory)) {}

  // A new entry, appended below the others.
  TMenuBtn& AddButton();
  // That entry pressed, every other not.
  void Press(const TMenuBtn& entry);
  // The caption colours of the style (the printer tab passes "MainMenuButtons"): the last item
  // of each font-colour type, black when there is none. Nothing when the style is missing.
  void ApplyStyle(const TStyleInfo* style);

  const std::vector<std::unique_ptr<TMenuBtn>>& Buttons() const { return FBtnList; }

 private:
  TViewFactory FFactory;
  std::vector<std::unique_ptr<TMenuBtn>> FBtnList;  // creation order
};

}  // namespace lumet
