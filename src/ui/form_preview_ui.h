// The print preview window: the page's output beside the original, and the parameters on the
// left. What the controls do is the presenter's (jobs/preview_presenter.h); this class lays the
// controls out, forwards their events and draws the images.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/interface_config.h"
#include "config/languages.h"
#include "config/style_mng.h"
#include "jobs/preview_presenter.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace lumet {

// The form's least size.
constexpr int PREVIEW_MIN_WIDTH = 300;
constexpr int PREVIEW_MIN_HEIGHT = 200;
// The top spacing RBNormal takes when RBDraft is hidden.
constexpr int PREVIEW_NORMAL_TOP_SPACING = 4;

// One image pane: the picture centred and scaled to fit with its aspect kept, smooth or
// nearest-neighbour. The scaled picture is kept per size, so repainting a 15-megapixel page
// costs one scaling per resize.
class TPreviewImage final : public QWidget {
  Q_OBJECT

 public:
  TPreviewImage(bool smooth, QWidget* parent);
  void SetImage(QImage image);
  const QImage& Image() const { return FImage; }
  // The picture as drawn at the current size; empty when there is nothing to draw.
  const QImage& Scaled();
  // Where the scaled picture sits in the widget.
  QRect PictureRect() const;
  int Scalings() const { return FScalings; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FSmooth;
  QImage FImage;
  QImage FScaled;
  int FScalings = 0;
};

struct TFormPreviewPorts {
  TTimerFactory* FTimers = nullptr;
  TPreviewProcessor* FProcessor = nullptr;  // shared with the queue
  const TInterfaceConfig* FIntfConfig = nullptr;  // optional: every quality offered
  const TStyleMng* FStyles = nullptr;             // optional: no styles
  const TLangStrings* FStrings = nullptr;         // optional until a language is set
  TLanguages* FLanguages = nullptr;               // optional: no language changes
  std::function<void(const std::string&)> FLog;   // optional
};

class TFormPreview final : public QWidget, public TPreviewView {
  Q_OBJECT

 public:
  explicit TFormPreview(TFormPreviewPorts ports, QWidget* parent = nullptr);
  ~TFormPreview() override;

  TPreviewPresenter& Presenter() { return *FPresenter; }

  // --- TPreviewView ---
  void ShowParams(const TPreviewParams& params) override;
  void EnableThreshold(bool enabled) override;
  void ShowImages(const TPreviewProcessor& processor) override;
  void SetText(TPreviewText control, const std::string& text) override;
  void ShowWindow() override;
  void HideWindow() override;
  bool WindowVisible() const override;
  void BringWindowToTop() override;
  void RecalcImgWidth() override;

  // The controls, by the names the form gives them (also their object names).
  QWidget* PanBtn;
  QWidget* PanQuality;
  QWidget* PanMaxInk;
  QWidget* PanCopies;
  QWidget* PanPMode;
  QWidget* PanBCS;
  QWidget* PanColProfi;
  QWidget* PanMain;
  QWidget* PanPreview;
  QWidget* PanOriginal;
  QFrame* SplitMain;
  QPushButton* BtnPrint;
  QPushButton* BtnAbort;
  QLabel* LSetAsDefaults;
  QPushButton* BtnSetDefaults;
  QLabel* LPrintQuality;
  QRadioButton* RBDraft;
  QRadioButton* RBNormal;
  QRadioButton* RBNormalInt;
  QRadioButton* RBQuality;
  QRadioButton* RBHighRes;
  QLabel* LMaxInk;
  QSpinBox* EMaxInk;
  QCheckBox* CKInterlaced;
  QLabel* LNumCopies;
  QSpinBox* ENumCopies;
  QLabel* LOverwirte;
  QSpinBox* EOverwrite;
  QLabel* LPrintMode;
  QRadioButton* RBDithering;
  QRadioButton* RBLineArt;
  QLabel* LThreshold;
  QSpinBox* EThreshold;
  QLabel* LPercThreshold;
  QLabel* LBrightness;
  QSpinBox* EBrightness;
  QLabel* LContrast;
  QSpinBox* EContrast;
  QLabel* LSaturation;
  QSpinBox* ESaturation;
  QPushButton* BntBCS_Reset;
  QComboBox* CBProCol;
  QLabel* LColProfi;
  QLabel* LViewOutput;
  QLabel* LPixCount;
  QLabel* LPrintsNumber;
  QLabel* LViewOriginal;
  TPreviewImage* ImgPrint;
  TPreviewImage* ImgOrig;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void Wire();
  void ApplyIntfConfig(const TInterfaceConfig& intf);

  TFormPreviewPorts FPorts;
  QButtonGroup* FQualityGroup = nullptr;
  QButtonGroup* FModeGroup = nullptr;
  std::map<TPreviewText, QWidget*> FTexts;
  std::unique_ptr<TPreviewPresenter> FPresenter;  // made last, destroyed first
};

}  // namespace lumet
