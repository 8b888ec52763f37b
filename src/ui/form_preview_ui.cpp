/*
 * Builds the preview window, passes the user's input to a TPreviewPresenter and shows what the
 * presenter hands back. Build creates the controls, Wire connects them to the presenter, and
 * ShowParams, SetText and ShowImages write parameters, texts and pictures into them. Writing a
 * changed value into a wired control signals the presenter just as a user's change does. The
 * pictures are scaled when painted, and the scaled copy is kept until the picture or its size on
 * screen changes. The presenter is created after the controls and destroyed before them.
 */
#include "ui/form_preview_ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstring>
#include <utility>

#include "ui/style_apply_ui.h"

namespace lumet {

namespace {

// Copies the pixels, so the result does not depend on the source staying alive or unchanged. Both
// sides hold four bytes a pixel, and rows are fetched one at a time so that neither side's row
// spacing matters.
QImage ToQImage(const TArgbImage& in) {
  QImage out(in.Width(), in.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < in.Height(); ++y) {
    std::memcpy(out.scanLine(y), in.Row(y), static_cast<size_t>(in.Width()) * 4);
  }
  return out;
}

// The row-by-row copy is needed here because QImage pads its rows to a multiple of four bytes: a
// grey picture 5 pixels wide has rows 8 bytes apart, and one block copy would shift each row
// against the one before.
QImage ToQImage(const TGreyImage& in) {
  QImage out(in.Width(), in.Height(), QImage::Format_Grayscale8);
  for (int y = 0; y < in.Height(); ++y) {
    std::memcpy(out.scanLine(y), in.Row(y), static_cast<size_t>(in.Width()));
  }
  return out;
}

// Hands the same pointer back with its own type, so that a control can be created, named and
// assigned in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QWidget* Panel(const char* name, QWidget* parent) {
  auto* p = new QFrame(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setFrameShape(QFrame::NoFrame);  // the panels' bevels are removed
  return p;
}

QSpinBox* Spin(const char* name, TParamRange range, int value, QWidget* parent) {
  auto* s = Named(new QSpinBox(parent), name);
  // The range has to come first. A new QSpinBox runs from 0 to 99 and clamps what it is given, so
  // a start value of 100 set before the range would end as 99.
  s->setRange(range.Min, range.Max);
  s->setValue(value);
  return s;
}

QLabel* Label(const char* name, const char* text, QWidget* parent) {
  return Named(new QLabel(QString::fromUtf8(text), parent), name);
}

void SetChecked(QButtonGroup* group, QAbstractButton* button) {
  // An exclusive group cannot uncheck its last button; "none checked" is a valid state here.
  group->setExclusive(false);
  // With a null button the comparison fails for each member and the whole group ends up unchecked.
  // Buttons that change state emit toggled here, so handlers connected in Wire run before this
  // function returns.
  for (QAbstractButton* b : group->buttons()) b->setChecked(b == button);
  group->setExclusive(true);
}

}  // namespace

// --- TPreviewImage -------------------------------------------------------------------------

TPreviewImage::TPreviewImage(bool smooth, QWidget* parent) : QWidget(parent), FSmooth(smooth) {
  setMinimumSize(1, 1);
}

void TPreviewImage::SetImage(QImage image) {
  FImage = std::move(image);
  // Scaled compares sizes only, so the old copy must be dropped here; otherwise a new picture of
  // the same shape would leave the previous one on screen.
  FScaled = QImage();
  update();
}

// Gives the largest centred rectangle with the picture's proportions, enlarging small pictures
// too. A 400 by 200 picture in a 300 by 300 widget fits as 300 by 150 and is placed at (0, 75).
QRect TPreviewImage::PictureRect() const {
  if (FImage.isNull()) return {};
  const QSize fit = FImage.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
}

const QImage& TPreviewImage::Scaled() {
  const QRect r = PictureRect();
  // Empty without a picture, and also when a very flat one rounds away: 1000 by 1 in a 300 by 300
  // widget fits as 300 by 0. The cached copy is cleared and paintEvent draws nothing.
  if (r.isEmpty()) {
    FScaled = QImage();
  } else if (FScaled.size() != r.size()) {
    // The rectangle already has the right proportions, so the scaling fills it exactly. Keeping
    // the ratio a second time could round to another size, and the size check above would then
    // fail at each paint and scale again.
    FScaled = FImage.scaled(r.size(), Qt::IgnoreAspectRatio,
                            FSmooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    ++FScalings;
  }
  return FScaled;
}

void TPreviewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& scaled = Scaled();
  if (!scaled.isNull()) painter.drawImage(PictureRect().topLeft(), scaled);
}

// --- TFormPreview --------------------------------------------------------------------------

TFormPreview::TFormPreview(TFormPreviewPorts ports, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      FPorts(std::move(ports)) {
  setObjectName(QStringLiteral("FormPreview"));
  setMinimumSize(PREVIEW_MIN_WIDTH, PREVIEW_MIN_HEIGHT);
  // The order matters: the interface settings and the style act on controls that Build creates,
  // and nothing is connected yet, so start values set up to here do not reach a presenter.
  Build();
  if (FPorts.FIntfConfig != nullptr) ApplyIntfConfig(*FPorts.FIntfConfig);
  if (FPorts.FStyles != nullptr) ApplyStyleTo(*FPorts.FStyles, this);

  TPreviewPorts p;
  p.FProcessor = FPorts.FProcessor;
  p.FTimers = FPorts.FTimers;
  p.FStrings = FPorts.FStrings;
  p.FLanguages = FPorts.FLanguages;
  p.FLog = FPorts.FLog;
  // Called from the worker too: a queued call to this form, dropped if the form is gone.
  p.FPostQueuedCall = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  };
  // FPresenter stays null until the presenter's constructor has returned, which is why eventFilter
  // and closeEvent test it. Wire comes last because it takes a reference to the finished
  // presenter.
  FPresenter = std::make_unique<TPreviewPresenter>(*this, std::move(p));
  Wire();
}

TFormPreview::~TFormPreview() {
  // The presenter joins its worker before any control it may show a result on goes.
  FPresenter.reset();
}

// Lays out a column of setting panels on the left and PanMain with the two picture panes on the
// right. The widgets belong to their Qt parents, so the member pointers do not own them. FTexts is
// filled at the end, once the controls it points to exist.
void TFormPreview::Build() {
  const TPreviewParams initial;  // the controls start at the model's values
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* left = new QWidget(this);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(4, 4, 4, 4);
  root->addWidget(left);

  PanBtn = Panel("PanBtn", left);
  {
    auto* l = new QVBoxLayout(PanBtn);
    auto* row = new QHBoxLayout();
    BtnPrint = Named(new QPushButton(QStringLiteral("Print"), PanBtn), "BtnPrint");
    BtnAbort = Named(new QPushButton(QStringLiteral("Abort"), PanBtn), "BtnAbort");
    row->addWidget(BtnPrint);
    row->addWidget(BtnAbort);
    l->addLayout(row);
    LSetAsDefaults = Label("LSetAsDefaults", "", PanBtn);
    LSetAsDefaults->setWordWrap(true);
    l->addWidget(LSetAsDefaults);
    BtnSetDefaults = Named(new QPushButton(QStringLiteral("Default"), PanBtn), "BtnSetDefaults");
    l->addWidget(BtnSetDefaults);
  }
  PanQuality = Panel("PanQuality", left);
  {
    auto* l = new QVBoxLayout(PanQuality);
    LPrintQuality = Label("LPrintQuality", "", PanQuality);
    l->addWidget(LPrintQuality);
    // The quality buttons get neither a text nor a check mark here: texts arrive through SetText
    // and the choice through ShowParams. The group also gives SetChecked the list of buttons it
    // has to switch.
    FQualityGroup = new QButtonGroup(this);
    RBDraft = Named(new QRadioButton(PanQuality), "RBDraft");
    RBNormal = Named(new QRadioButton(PanQuality), "RBNormal");
    RBNormalInt = Named(new QRadioButton(PanQuality), "RBNormalint");
    RBQuality = Named(new QRadioButton(PanQuality), "RBQuality");
    RBHighRes = Named(new QRadioButton(PanQuality), "RBHighRes");
    for (QRadioButton* b : {RBDraft, RBNormal, RBNormalInt, RBQuality, RBHighRes}) {
      FQualityGroup->addButton(b);
      l->addWidget(b);
    }
  }
  PanMaxInk = Panel("PanMaxInk", left);
  {
    auto* l = new QHBoxLayout(PanMaxInk);
    LMaxInk = Label("LMaxInk", "Max Ink", PanMaxInk);
    EMaxInk = Spin("EMaxInk", MAX_INK_RANGE, initial.MaxInk, PanMaxInk);
    l->addWidget(LMaxInk);
    l->addWidget(EMaxInk);
    l->addWidget(new QLabel(QStringLiteral("%"), PanMaxInk));
    CKInterlaced = Named(new QCheckBox(QStringLiteral("Interlaced (double pass)"), PanMaxInk),
                         "CKInterlaced");
    CKInterlaced->setVisible(false);  // set by the quality, never shown
  }
  PanCopies = Panel("PanCopies", left);
  {
    auto* l = new QGridLayout(PanCopies);
    LNumCopies = Label("LNumCopies", "Num copies", PanCopies);
    ENumCopies = Spin("ENumCopies", COPIES_RANGE, initial.NumCopies, PanCopies);
    LOverwirte = Label("LOverwirte", "Overwrite", PanCopies);
    EOverwrite = Spin("EOverwrite", OVERWRITE_RANGE, initial.Overwrite, PanCopies);
    l->addWidget(LNumCopies, 0, 0);
    l->addWidget(ENumCopies, 0, 1);
    l->addWidget(LOverwirte, 1, 0);
    l->addWidget(EOverwrite, 1, 1);
  }
  PanPMode = Panel("PanPMode", left);
  {
    auto* l = new QGridLayout(PanPMode);
    LPrintMode = Label("LPrintMode", "Print Mode", PanPMode);
    RBDithering = Named(new QRadioButton(QStringLiteral("Dithering"), PanPMode), "RBDithering");
    RBLineArt = Named(new QRadioButton(QStringLiteral("Line Art"), PanPMode), "RBLineArt");
    // A group of its own keeps the print mode independent of the quality choice. The start mode is
    // checked before Wire, so it is not reported as a click.
    FModeGroup = new QButtonGroup(this);
    FModeGroup->addButton(RBDithering);
    FModeGroup->addButton(RBLineArt);
    (initial.Mode == rm_LineArt ? RBLineArt : RBDithering)->setChecked(true);
    LThreshold = Label("LThreshold", "Threshold", PanPMode);
    EThreshold = Spin("EThreshold", THRESHOLD_RANGE, initial.Threshold, PanPMode);
    LPercThreshold = Label("LPercThreshold", "%", PanPMode);
    l->addWidget(LPrintMode, 0, 0, 1, 3);
    l->addWidget(RBDithering, 1, 0, 1, 3);
    l->addWidget(RBLineArt, 2, 0, 1, 3);
    l->addWidget(LThreshold, 3, 0);
    l->addWidget(EThreshold, 3, 1);
    l->addWidget(LPercThreshold, 3, 2);
  }
  PanBCS = Panel("PanBCS", left);
  {
    auto* l = new QGridLayout(PanBCS);
    LBrightness = Label("LBrightness", "Brightness", PanBCS);
    EBrightness = Spin("EBrightness", BCS_RANGE, initial.Brightness, PanBCS);
    LContrast = Label("LContrast", "Contrast", PanBCS);
    EContrast = Spin("EContrast", BCS_RANGE, initial.Contrast, PanBCS);
    LSaturation = Label("LSaturation", "Saturation", PanBCS);
    ESaturation = Spin("ESaturation", BCS_RANGE, initial.Saturation, PanBCS);
    // Counts the grid rows and is used again after the loop: three pairs fill rows 0 to 2, which
    // leaves row 3 for the Reset button across all three columns.
    int row = 0;
    for (auto [label, edit] : {std::pair{LBrightness, EBrightness}, std::pair{LContrast, EContrast},
                               std::pair{LSaturation, ESaturation}}) {
      l->addWidget(label, row, 0);
      l->addWidget(edit, row, 1);
      l->addWidget(new QLabel(QStringLiteral("%"), PanBCS), row, 2);
      ++row;
    }
    BntBCS_Reset = Named(new QPushButton(QStringLiteral("Reset"), PanBCS), "BntBCS_Reset");
    l->addWidget(BntBCS_Reset, row, 0, 1, 3);
  }
  // The panel is hidden but its controls are live: ShowParams still writes to the spin boxes and
  // Wire still connects them, so they must be created all the same.
  PanBCS->setVisible(false);
  PanColProfi = Panel("PanColProfi", left);
  {
    auto* l = new QVBoxLayout(PanColProfi);
    LColProfi = Label("LColProfi", "Color profile", PanColProfi);
    CBProCol = Named(new QComboBox(PanColProfi), "CBProCol");
    l->addWidget(LColProfi);
    l->addWidget(CBProCol);
  }
  PanColProfi->setVisible(false);
  for (QWidget* p : {PanBtn, PanQuality, PanMaxInk, PanCopies, PanPMode, PanBCS, PanColProfi}) {
    column->addWidget(p);
  }
  column->addStretch(1);

  PanMain = Panel("PanMain", this);
  root->addWidget(PanMain, 1);
  auto* main = new QHBoxLayout(PanMain);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  // Builds one picture pane: a header with a title above an image that takes the remaining height.
  // Title and image are returned through the reference parameters, the panel and its header layout
  // through the pair, so the caller can add more to the header. PanMain must exist before this is
  // called.
  auto pane = [this](const char* name, const char* header, QLabel*& title, bool smooth,
                     TPreviewImage*& image, const char* imageName) {
    QWidget* p = Panel(name, PanMain);
    auto* l = new QVBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    QWidget* top = Panel(header, p);
    auto* tl = new QHBoxLayout(top);
    title = new QLabel(top);
    tl->addWidget(title);
    l->addWidget(top);
    image = Named(new TPreviewImage(smooth, p), imageName);
    l->addWidget(image, 1);
    return std::pair{p, tl};
  };
  auto [preview, previewTop] =
      pane("PanPreview", "PanTopImgPrint", LViewOutput, true, ImgPrint, "ImgPrint");
  PanPreview = preview;
  LViewOutput->setObjectName(QStringLiteral("LViewOutput"));
  LViewOutput->setText(QStringLiteral("Output of printer"));
  // The parent given to these two labels is only a first one: adding them to the header's layout
  // below moves them into the header panel.
  LPixCount = Label("LPixCount", "", PanPreview);
  LPrintsNumber = Label("LPrintsNumber", "", PanPreview);
  previewTop->addWidget(LPixCount);
  previewTop->addWidget(LPrintsNumber);
  previewTop->addStretch(1);
  // A plain frame of fixed width, not a QSplitter, so the user cannot drag it. RecalcImgWidth
  // subtracts its width before halving the space.
  SplitMain = Named(new QFrame(PanMain), "SplitMain");
  SplitMain->setFrameShape(QFrame::VLine);
  SplitMain->setFixedWidth(5);
  auto [original, originalTop] =
      pane("PanOriginal", "PanTopImgOrig", LViewOriginal, false, ImgOrig, "ImgOrig");
  PanOriginal = original;
  LViewOriginal->setObjectName(QStringLiteral("LViewOriginal"));
  LViewOriginal->setText(QStringLiteral("Original image"));
  originalTop->addStretch(1);
  // Only the print pane stretches. The original keeps the width RecalcImgWidth fixes for it, and
  // the print pane takes what is left.
  main->addWidget(PanPreview, 1);
  main->addWidget(SplitMain);
  main->addWidget(PanOriginal);
  PanOriginal->setVisible(true);
  PanMain->installEventFilter(this);

  // SetText finds its control through this table and ignores an identifier that is not in it, so a
  // new TPreviewText value needs an entry here before its text can appear. The entries may be
  // labels or buttons.
  FTexts = {
      {TPreviewText::LViewOutput, LViewOutput},   {TPreviewText::LViewOriginal, LViewOriginal},
      {TPreviewText::BtnPrint, BtnPrint},         {TPreviewText::BtnAbort, BtnAbort},
      {TPreviewText::LPrintQuality, LPrintQuality}, {TPreviewText::RBDraft, RBDraft},
      {TPreviewText::RBNormal, RBNormal},         {TPreviewText::RBQuality, RBQuality},
      {TPreviewText::RBHighRes, RBHighRes},       {TPreviewText::LSetAsDefaults, LSetAsDefaults},
      {TPreviewText::BtnSetDefaults, BtnSetDefaults}, {TPreviewText::LMaxInk, LMaxInk},
      {TPreviewText::LNumCopies, LNumCopies},     {TPreviewText::LOverwirte, LOverwirte},
      {TPreviewText::LPrintMode, LPrintMode},     {TPreviewText::RBLineArt, RBLineArt},
      {TPreviewText::RBDithering, RBDithering},   {TPreviewText::LThreshold, LThreshold},
      {TPreviewText::LBrightness, LBrightness},   {TPreviewText::LContrast, LContrast},
      {TPreviewText::LSaturation, LSaturation},   {TPreviewText::BntBCS_Reset, BntBCS_Reset},
      {TPreviewText::RBNormalInt, RBNormalInt},   {TPreviewText::LPixCount, LPixCount},
      {TPreviewText::LPrintsNumber, LPrintsNumber},
  };
}

// Changes only which quality buttons are visible. A hidden one stays in its group and connected,
// so ShowParams can still check it, and the user then sees no quality selected.
void TFormPreview::ApplyIntfConfig(const TInterfaceConfig& intf) {
  RBDraft->setVisible(intf.FShowDraft);
  RBNormal->setVisible(intf.FShowNormal);
  RBNormalInt->setVisible(intf.FShowNormalInt);
  RBQuality->setVisible(intf.FShowQuality);
  RBHighRes->setVisible(intf.FShowQualityInt);
  if (!intf.FShowDraft) RBNormal->setContentsMargins(0, PREVIEW_NORMAL_TOP_SPACING, 0, 0);
}

// The handlers keep a reference to the current presenter, so replacing FPresenter later would mean
// connecting everything again.
void TFormPreview::Wire() {
  TPreviewPresenter& p = *FPresenter;
  const std::pair<QRadioButton*, TPreviewQuality> qualities[] = {
      {RBDraft, TPreviewQuality::Draft},     {RBNormal, TPreviewQuality::Normal},
      {RBNormalInt, TPreviewQuality::NormalInt}, {RBQuality, TPreviewQuality::Quality},
      {RBHighRes, TPreviewQuality::HighRes}};
  for (auto [button, quality] : qualities) {
    // Moving from Draft to Normal emits toggled twice, off for one button and on for the other;
    // acting only on the second gives one call per change. Unlike clicked, toggled also fires when
    // ShowParams checks a button. The quality is copied into the lambda because the loop variable
    // is gone by the time it runs.
    connect(button, &QRadioButton::toggled, this, [&p, q = quality](bool on) {
      if (on) p.RBDraftClick(q);
    });
  }
  connect(RBLineArt, &QRadioButton::toggled, this, [&p](bool on) {
    if (on) p.RBLineArtClick(rm_LineArt);
  });
  connect(RBDithering, &QRadioButton::toggled, this, [&p](bool on) {
    if (on) p.RBLineArtClick(rm_Dithering);
  });
  const std::pair<QSpinBox*, TPreviewEdit> edits[] = {
      {EMaxInk, TPreviewEdit::MaxInk},         {EThreshold, TPreviewEdit::Threshold},
      {EBrightness, TPreviewEdit::Brightness}, {EContrast, TPreviewEdit::Contrast},
      {ESaturation, TPreviewEdit::Saturation}, {ENumCopies, TPreviewEdit::NumCopies},
      {EOverwrite, TPreviewEdit::Overwrite}};
  for (auto [edit, which] : edits) {
    // valueChanged fires for typed and stepped values and for setValue from ShowParams alike, but
    // not when the value stays the same.
    connect(edit, &QSpinBox::valueChanged, this, [&p, w = which](int v) { p.EditChange(w, v); });
  }
  connect(BntBCS_Reset, &QPushButton::clicked, this, [&p] { p.BntBCS_ResetClick(); });
  connect(BtnPrint, &QPushButton::clicked, this, [&p] { p.BtnPrintClick(); });
  connect(BtnAbort, &QPushButton::clicked, this, [&p] { p.BtnAbortClick(); });
  connect(BtnSetDefaults, &QPushButton::clicked, this, [&p] { p.BtnSetAsDefaultClick(); });
}

// Each control that changes here calls the presenter back at once, before the next line runs. The
// presenter must therefore expect RBDraftClick, RBLineArtClick and EditChange while it is still
// inside its own call to ShowParams.
void TFormPreview::ShowParams(const TPreviewParams& params) {
  QRadioButton* quality = nullptr;
  switch (params.Quality) {
    case TPreviewQuality::Draft: quality = RBDraft; break;
    case TPreviewQuality::Normal: quality = RBNormal; break;
    case TPreviewQuality::NormalInt: quality = RBNormalInt; break;
    case TPreviewQuality::Quality: quality = RBQuality; break;
    case TPreviewQuality::HighRes: quality = RBHighRes; break;
    // None leaves the pointer null, and SetChecked then clears the whole group.
    case TPreviewQuality::None: break;
  }
  SetChecked(FQualityGroup, quality);
  CKInterlaced->setChecked(params.Interlaced);
  // A number outside the spin box's range is clamped, and if that changes the box, EditChange
  // receives the clamped number instead of the one in params.
  EMaxInk->setValue(params.MaxInk);
  // Any mode other than rm_LineArt is shown as dithering, so one of the two buttons ends up
  // checked.
  SetChecked(FModeGroup, params.Mode == rm_LineArt ? RBLineArt : RBDithering);
  EThreshold->setValue(params.Threshold);
  EBrightness->setValue(params.Brightness);
  EContrast->setValue(params.Contrast);
  ESaturation->setValue(params.Saturation);
  EOverwrite->setValue(params.Overwrite);
  ENumCopies->setValue(params.NumCopies);
}

void TFormPreview::EnableThreshold(bool enabled) {
  LThreshold->setEnabled(enabled);
  EThreshold->setEnabled(enabled);
  LPercThreshold->setEnabled(enabled);
}

// The type of each picture picks the colour or the grey ToQImage. Both are copied before this
// returns, so later work by the processor does not alter what is on screen. As it touches widgets,
// it must run on the GUI thread.
void TFormPreview::ShowImages(const TPreviewProcessor& processor) {
  ImgPrint->SetImage(ToQImage(processor.Output()));
  ImgOrig->SetImage(ToQImage(processor.AdjustedOriginal()));
}

void TFormPreview::SetText(TPreviewText control, const std::string& text) {
  const auto it = FTexts.find(control);
  if (it == FTexts.end()) return;
  const QString t = QString::fromStdString(text);
  // QLabel and QAbstractButton share no text setter, so the type is found at run time; the second
  // cast covers push buttons and radio buttons.
  if (auto* label = qobject_cast<QLabel*>(it->second)) {
    label->setText(t);
  } else if (auto* button = qobject_cast<QAbstractButton*>(it->second)) {
    button->setText(t);
  }
}

void TFormPreview::ShowWindow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    // Centres on the area left free by task bars, measured without the window's frame. A 1000 by
    // 600 form on a free area of 1920 by 1040 at the origin goes to (460, 220). With no primary
    // screen the form opens where it is.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
}

void TFormPreview::HideWindow() { hide(); }

bool TFormPreview::WindowVisible() const { return isVisible(); }

void TFormPreview::BringWindowToTop() {
  raise();
  activateWindow();
}

void TFormPreview::RecalcImgWidth() {
  // Fixes the original's pane at half the space beside the separator, rounded down: a PanMain 806
  // wide gives (806 - 5) / 2 = 400, and the print pane gets the other 401.
  PanOriginal->setFixedWidth((PanMain->width() - SplitMain->width()) / 2);
}

bool TFormPreview::eventFilter(QObject* watched, QEvent* event) {
  // The form's own resize comes before its layout has placed PanMain: the width is taken once
  // PanMain has its new size.
  if (watched == PanMain && event->type() == QEvent::Resize && FPresenter != nullptr) {
    FPresenter->FormResize();
  }
  // The event is only observed: the base filter returns false, so PanMain still handles its own
  // resize.
  return QWidget::eventFilter(watched, event);
}

void TFormPreview::closeEvent(QCloseEvent* event) {
  // Print and Abort hide the form; a close reaching here came from the window manager.
  QWidget::closeEvent(event);
  // The presenter hears of the close only if it was accepted.
  if (event->isAccepted() && FPresenter != nullptr) FPresenter->FormClose();
}

}  // namespace lumet
