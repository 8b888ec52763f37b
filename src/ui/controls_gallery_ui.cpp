/*
 * Renders the user interface's own controls to PNG files, three pictures for each of two styles.
 * WriteControlsGallery loads a style and passes it to the three Write functions; each builds a
 * short-lived widget tree, applies the style, sets the size and hands the tree to Save. A style
 * that cannot be read or a picture that cannot be written ends the run with std::runtime_error,
 * and pictures saved before it stay on disk. The QApplication must exist first, since widgets are
 * created.
 */
#include "ui/controls_gallery_ui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <stdexcept>
#include <string>

#include "app/app_shell.h"
#include "config/style_mng.h"
#include "platform/program_folders_qt.h"
#include "ui/btn_tab_ui.h"
#include "ui/drawn_switch_ui.h"
#include "ui/menu_btn_ui.h"
#include "ui/rounded_button_ui.h"
#include "ui/style_apply_ui.h"

namespace lumet {

namespace {

// The tags the shipped style files colour: panels, header strip and header buttons.
constexpr int kPanelTag = 1;
constexpr int kHeaderTag = 8;
constexpr int kHeaderButtonTag = 13;

struct TGalleryStyle {
  const char* Name;
  const char* File;
};
constexpr std::array<TGalleryStyle, 2> kStyles{
    {{"normal", "style.cfg"}, {"black", "style_black.cfg"}}};

void Save(QWidget& widget, const std::filesystem::path& file) {
  // grab paints the widget into a pixmap without showing it on screen.
  const QPixmap picture = widget.grab();
  if (!picture.save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("cannot write " + file.string() +
                             ": check that the folder exists and is writable");
  }
}

void PaintBackground(QWidget& widget, const TStyleMng& styles) {
  widget.setAutoFillBackground(true);
  QPalette p = widget.palette();
  p.setColor(QPalette::Window,
             StyleColorToQColor(styles.GetStyleValue(STYLE_BACKGROUND, SI_BKCOLOR)));
  widget.setPalette(p);
}

void WriteSwitches(const TStyleMng& styles, const std::filesystem::path& file) {
  QWidget page;
  PaintBackground(page, styles);
  auto* grid = new QGridLayout(&page);
  TOnOffBtnMng mng;
  mng.SetStyleMng(&styles);
  const char* captions[] = {"Switch off", "Switch on", "Radio 1", "Radio 2", "Radio 3"};
  for (int i = 0; i < 5; ++i) {
    auto* sw = new DrawnSwitch(&page);
    sw->setFixedSize(DRAWN_SWITCH_WIDTH, DRAWN_SWITCH_HEIGHT);
    // Rows 0 and 1 are added with 0, and the three radio rows share 1. Turning on rows 1 and 3
    // puts both states of each set into the picture.
    mng.AddButton(sw, i < 2 ? 0 : 1, i);
    if (i == 1 || i == 3) mng.StateChanged(sw, true);
    auto* label = new QLabel(captions[i], &page);
    label->setProperty("tag", 7);
    grid->addWidget(sw, i, 0);
    grid->addWidget(label, i, 1);
  }
  // Styled before measuring, because a style may change fonts and so the sizes of the labels.
  ApplyStyleTo(styles, &page);
  page.adjustSize();
  Save(page, file);
}

// A small picture for the menu entries: a square outline, or a filled disc when pressed.
std::filesystem::path MakePicture(const QTemporaryDir& dir, bool pressed, QColor color) {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(color, 2));
  if (pressed) {
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 16, 16));
  } else {
    painter.drawRect(QRectF(3, 3, 14, 14));
  }
  // The painter must let go of the pixmap before it is saved.
  painter.end();
  // There are two fixed names, so a second call with the same folder and state overwrites the
  // first picture.
  const std::filesystem::path file =
      std::filesystem::path(dir.path().toStdString()) / (pressed ? "pressed.png" : "normal.png");
  if (!pixmap.save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("cannot write the menu picture " + file.string());
  }
  return file;
}

void WriteMenu(const TStyleMng& styles, const std::filesystem::path& file) {
  // Deleted with its pictures when the function ends, which is after Save, so the entries' files
  // exist for the whole drawing.
  QTemporaryDir pictures;
  if (!pictures.isValid()) throw std::runtime_error("cannot make a temporary folder");
  const TStyleInfo* menuStyle = styles.GetStyleWithSectionName(STYLE_MAIN_MENU_BUTTONS);
  const auto normal = MakePicture(pictures, false,
                                  StyleColorToQColor(styles.GetStyleValue(
                                      STYLE_MAIN_MENU_BUTTONS, SI_BTNNORMALSTATEFONTCOLOR)));
  const auto pressed = MakePicture(pictures, true,
                                   StyleColorToQColor(styles.GetStyleValue(
                                       STYLE_MAIN_MENU_BUTTONS, SI_BTNCLICKEDSTATEFONTCOLOR)));

  QWidget menu;
  menu.setProperty("tag", kPanelTag);
  menu.setFixedWidth(150);
  TMenuBtnMng mng(MenuPanelFactory(&menu));
  for (const char* caption : {"Status", "Queue", "Maintenance", "Settings"}) {
    TMenuBtn& entry = mng.AddButton();
    entry.SetCaption(caption);
    entry.SetImgNormalFile(normal);
    entry.SetImgPressedFile(pressed);
  }
  ApplyStyleTo(styles, &menu);
  mng.ApplyStyle(menuStyle);
  // Presses the second entry, Queue, so the picture holds both states; the index needs at least
  // two entries.
  mng.Press(*mng.Buttons()[1]);
  // The 4 is the number of captions above and has to change with them.
  menu.resize(150, 4 * MENU_BTN_HEIGHT + 20);
  Save(menu, file);
}

void WriteHeader(const TStyleMng& styles, const std::filesystem::path& file) {
  QWidget header;
  header.setProperty("tag", kHeaderTag);
  auto* strip = new QWidget(&header);
  auto* row = new QHBoxLayout(&header);
  row->addWidget(strip);
  // Declared after header, so it is destroyed first and leaves its parent; the other way round,
  // header would delete an object on the stack.
  RoundedButton reference(&header);
  reference.setProperty("tag", kHeaderButtonTag);
  reference.hide();
  // Has to run before AddButton, which copies the reference's look as it is at that moment.
  ApplyStyleTo(styles, &header);

  TBtnTabMng mng(strip, &reference);
  // AddButton puts each new button leftmost, so with the names in this order the strip reads 1, 2,
  // 3.
  const char* names[] = {"Lumet 3 (USB)", "Lumet 2 (192.168.1.20)", "Lumet 1 (USB)"};
  std::array<TBtnTab*, 3> tabs{};
  for (int i = 0; i < 3; ++i) {
    tabs[i] = &mng.AddButton(nullptr);
    tabs[i]->FBtn->setText(names[i]);
  }
  // Their normal background stays the new buttons' red, as the window leaves it.
  mng.SetBtnDown(tabs[1]);
  header.resize(520, 44);
  Save(header, file);
}

}  // namespace

// For the kind "menu" and the style "black" the name is controls_menu_black.png.
std::filesystem::path ControlsGalleryFile(const std::filesystem::path& outDir, const char* kind,
                                          const char* style) {
  return outDir / (std::string("controls_") + kind + "_" + style + ".png");
}

void WriteControlsGallery(const std::filesystem::path& outDir) {
  const std::filesystem::path intf = QtProgramFolders().ProgramFolder() / CPATHINTF;
  for (const TGalleryStyle& style : kStyles) {
    // Each style gets a fresh manager, so no value of the first carries over into the second.
    TStyleMng styles;
    std::string fault;
    styles.FOnError = [&fault](const std::string&, const std::string& text) { fault = text; };
    // A text reported through FOnError counts as failure even when the load returns true; of
    // several texts the last is kept.
    if (!styles.LoadFromFile(intf / style.File) || !fault.empty()) {
      throw std::runtime_error("cannot read the style file " + (intf / style.File).string() +
                               (fault.empty() ? "" : ": " + fault) +
                               "; build the data files or set LUMET_PROGRAM_DIR");
    }
    WriteSwitches(styles, ControlsGalleryFile(outDir, "switches", style.Name));
    WriteMenu(styles, ControlsGalleryFile(outDir, "menu", style.Name));
    WriteHeader(styles, ControlsGalleryFile(outDir, "header", style.Name));
  }
}

}  // namespace lumet
