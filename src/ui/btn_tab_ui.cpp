/*
 * Keeps one TBtnTab entry per button and finds an entry by its button or its neighbour. AddButton
 * builds the widget and its entry together, RemoveBtn takes both away, and the lookups go by
 * pointer identity. Qt owns the widgets through the strip, while the manager owns the entries, so
 * an entry pointer is good until RemoveBtn or the manager's end.
 */
#include "ui/btn_tab_ui.h"

#include <QHBoxLayout>

#include "ui/rounded_button_ui.h"
#include "ui/style_apply_ui.h"

namespace lumet {

TBtnTabMng::TBtnTabMng(QWidget* strip, const RoundedButton* templateButton)
    : FParent(strip), FTemplate(templateButton) {
  if (FParent->layout() == nullptr) {
    auto* row = new QHBoxLayout(FParent);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);  // keeps the buttons at the left
  }
}

TBtnTabMng::~TBtnTabMng() = default;

TBtnTab& TBtnTabMng::AddButton(QWidget* tab) {
  auto* button = new RoundedButton(FParent);
  if (FTemplate != nullptr) {
    button->SetLook(FTemplate->Look());
    button->setFont(FTemplate->font());
    button->setIconSize(FTemplate->iconSize());
    button->setProperty("tag", FTemplate->property("tag"));
  }
  button->setCheckable(true);
  button->setText(BTN_TAB_NEW_CAPTION);
  TRoundedLook look = button->Look();
  look.NormalBk = StyleColorToQColor(BTN_TAB_NEW_BACKGROUND);
  button->SetLook(look);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (auto* row = qobject_cast<QBoxLayout*>(FParent->layout())) {
    // The newest button goes leftmost, while its entry goes to the end of FButtons. After adding
    // A, B and C the strip shows C, B, A, and GetNext of A is B, the button to its left.
    row->insertWidget(0, button);
  }
  button->show();

  auto entry = std::make_unique<TBtnTab>();
  entry->FParent = this;
  entry->FBtn = button;
  entry->FFormTab = tab;
  FButtons.push_back(std::move(entry));
  return *FButtons.back();
}

TBtnTab* TBtnTabMng::GetBtnTab(const QAbstractButton* button) const {
  if (button == nullptr) return nullptr;
  for (const auto& b : FButtons) {
    if (b->FBtn == button) return b.get();
  }
  return nullptr;
}

void TBtnTabMng::SetBtnDown(const TBtnTab* btnTab) {
  for (const auto& b : FButtons) {
    if (b->FBtn != nullptr) b->FBtn->setChecked(b.get() == btnTab);
  }
}

void TBtnTabMng::RemoveBtn(const TBtnTab* btnTab) {
  const long at = IndexOf(btnTab);
  if (at < 0) return;
  // The button may be the sender of the click that removes it: it goes once that event is over.
  if (RoundedButton* button = FButtons[at]->FBtn) {
    button->hide();
    button->deleteLater();
  }
  // Destroys the entry, so btnTab itself dangles from here on.
  FButtons.erase(FButtons.begin() + at);
}

TBtnTab* TBtnTabMng::GetNext(const TBtnTab* btnTab) const {
  const long at = IndexOf(btnTab);
  if (at < 0 || at + 1 >= static_cast<long>(FButtons.size())) return nullptr;
  return FButtons[at + 1].get();
}

TBtnTab* TBtnTabMng::GetPrev(const TBtnTab* btnTab) const {
  const long at = IndexOf(btnTab);
  if (at <= 0) return nullptr;
  return FButtons[at - 1].get();
}

// Compares addresses without following btnTab, so null or an entry of another manager gives -1.
long TBtnTabMng::IndexOf(const TBtnTab* btnTab) const {
  for (size_t i = 0; i < FButtons.size(); ++i) {
    if (FButtons[i].get() == btnTab) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace lumet
