// The printer buttons of the configuration window's header: one rounded button per managed
// printer, in a left-aligned row, each bound to the printer tab it selects. At most one is down,
// the one of the tab on show.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QWidget;

namespace lumet {

class RoundedButton;
class TBtnTabMng;

// The caption and normal background (red, as a style value) of a button just made; the window
// then gives it the printer's caption and glyph.
inline constexpr const char* BTN_TAB_NEW_CAPTION = "New";
inline constexpr int BTN_TAB_NEW_BACKGROUND = 255;

class TBtnTab {
 public:
  TBtnTabMng* FParent = nullptr;
  RoundedButton* FBtn = nullptr;
  QWidget* FFormTab = nullptr;   // the printer tab it selects
  QWidget* FTabSheet = nullptr;  // the page that carries that tab
  std::string FTagStr;
  void* FTagObj = nullptr;
};

class TBtnTabMng {
 public:
  // The buttons go into `strip` (given a row layout when it has none) and copy the look of
  // `templateButton`, which may be nil.
  TBtnTabMng(QWidget* strip, const RoundedButton* templateButton);
  ~TBtnTabMng();
  TBtnTabMng(const TBtnTabMng&) = delete;
  TBtnTabMng& operator=(const TBtnTabMng&) = delete;

  // A new button at the left end of the strip, for that tab.
  TBtnTab& AddButton(QWidget* tab);
  // The entry of that button; nullptr when it is none of ours.
  TBtnTab* GetBtnTab(const QAbstractButton* button) const;
  // That button down and every other up; nil puts every button up.
  void SetBtnDown(const TBtnTab* btnTab);
  // Frees the button and forgets the entry; nothing for an unknown entry.
  void RemoveBtn(const TBtnTab* btnTab);
  // The neighbour in creation order; nullptr at either end or for an unknown entry.
  TBtnTab* GetNext(const TBtnTab* btnTab) const;
  TBtnTab* GetPrev(const TBtnTab* btnTab) const;
  // Nothing to do: the row's layout places the buttons.
  void AlignButtons() {}

  const std::vector<std::unique_ptr<TBtnTab>>& Buttons() const { return FButtons; }

 private:
  long IndexOf(const TBtnTab* btnTab) const;

  QWidget* FParent;
  const RoundedButton* FTemplate;
  std::vector<std::unique_ptr<TBtnTab>> FButtons;  // creation order
};

}  // namespace lumet
