// The print preview window's behaviour, without widgets: what each control event does, the
// buttons, the texts and the bring-to-front sequence after showing. The window (user interface)
// implements TPreviewView and forwards its events here; the queue hands pages in through
// TSpoolPreviewWindow and gets the user's decision back through TPreviewQueue.
//
// The controls' values live in FControls. The processor's FParams and output change together,
// only when a rebuild is adopted, so the queue always writes a job whose image is the output of
// the parameters in its settings file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/lang_ids.h"
#include "config/lang_strings.h"
#include "config/languages.h"
#include "config/prn_conf.h"
#include "jobs/preview_params.h"
#include "jobs/preview_processor.h"
#include "jobs/preview_rebuild.h"
#include "jobs/spool_mng.h"
#include "platform/result.h"
#include "platform/timer.h"

namespace lumet {

// The interval of TimerTopMost.
constexpr uint32_t PREVIEW_TOP_MOST_MS = 2000;

// The queue, as the preview hands a decision back to it.
class TPreviewQueue {
 public:
  virtual ~TPreviewQueue() = default;
  virtual TResult PrintFromPreview(const std::string& file, int32_t copies, bool remove) = 0;
  virtual void AbortFromPreview(const std::string& file, int32_t copies, bool remove) = 0;
};

// The printer tab that owns the preview.
class TPreviewOwnerTab {
 public:
  virtual ~TPreviewOwnerTab() = default;
  virtual TPrnConf& PrnConf() = 0;
  // Shows the configuration's values on the tab's controls again.
  virtual void RelinkControls() = 0;
  // The configuration changed and is to be saved.
  virtual void SetModified() = 0;
  virtual bool TabVisible() const = 0;
  // Brings the tab's window to the top: shown, not moved, not resized.
  virtual void BringTabToTop() = 0;
};

// The controls that take a language string.
enum class TPreviewText : int32_t {
  LViewOutput, LViewOriginal, BtnPrint, BtnAbort, LPrintQuality, RBDraft, RBNormal,
  RBQuality, RBHighRes, LSetAsDefaults, BtnSetDefaults, LMaxInk, LNumCopies, LOverwirte,
  LPrintMode, RBLineArt, RBDithering, LThreshold, LBrightness, LContrast, LSaturation,
  BntBCS_Reset, RBNormalInt, LPixCount, LPrintsNumber,
};
struct TPreviewTextId {
  TPreviewText Control;
  TLangId<> Id;
};
// Every plain text of SetStrings; LPixCount and LPrintsNumber are built from 1510 and 1511.
inline constexpr std::array<TPreviewTextId, 23> PREVIEW_TEXTS{{
    {TPreviewText::LViewOutput, LS_PREVIEW_OUTPUT},
    {TPreviewText::LViewOriginal, LS_PREVIEW_ORIGINAL},
    {TPreviewText::BtnPrint, LS_PREVIEW_PRINT},
    {TPreviewText::BtnAbort, LS_PREVIEW_ABORT},
    {TPreviewText::LPrintQuality, LS_PREVIEW_QUALITY},
    {TPreviewText::RBDraft, LS_PREVIEW_DRAFT},
    {TPreviewText::RBNormal, LS_PREVIEW_NORMAL},
    {TPreviewText::RBQuality, LS_PREVIEW_HIGH_QUALITY},
    {TPreviewText::RBHighRes, LS_PREVIEW_HIGH_RES},
    {TPreviewText::LSetAsDefaults, LS_PREVIEW_SET_AS_DEFAULT},
    {TPreviewText::BtnSetDefaults, LS_PREVIEW_DEFAULT},
    {TPreviewText::LMaxInk, LS_PREVIEW_MAX_INK},
    {TPreviewText::LNumCopies, LS_PREVIEW_COPIES},
    {TPreviewText::LOverwirte, LS_PREVIEW_OVERWRITE},
    {TPreviewText::LPrintMode, LS_PREVIEW_MODE},
    {TPreviewText::RBLineArt, LS_PREVIEW_LINE_ART},
    {TPreviewText::RBDithering, LS_PREVIEW_DITHERING},
    {TPreviewText::LThreshold, LS_PREVIEW_THRESHOLD},
    {TPreviewText::LBrightness, LS_PREVIEW_BRIGHTNESS},
    {TPreviewText::LContrast, LS_PREVIEW_CONTRAST},
    {TPreviewText::LSaturation, LS_PREVIEW_SATURATION},
    {TPreviewText::BntBCS_Reset, LS_PREVIEW_RESET},
    {TPreviewText::RBNormalInt, LS_NORMAL_INTERLACED},
}};

// The spin edits whose change rebuilds (EMaxInkChange and EThresholdChange).
enum class TPreviewEdit : int32_t { MaxInk, Threshold, Brightness, Contrast, Saturation,
                                    NumCopies, Overwrite };

// The window as the presenter drives it.
class TPreviewView {
 public:
  virtual ~TPreviewView() = default;
  // Puts every value on its control (the presenter ignores the change events this raises).
  virtual void ShowParams(const TPreviewParams& params) = 0;
  // EnableThreshod: LThreshold, EThreshold and LPercThreshold together.
  virtual void EnableThreshold(bool enabled) = 0;
  // The processor holds a new output: show it and the adjusted original.
  virtual void ShowImages(const TPreviewProcessor& processor) = 0;
  virtual void SetText(TPreviewText control, const std::string& text) = 0;
  virtual void ShowWindow() = 0;  // not modal
  virtual void HideWindow() = 0;
  virtual bool WindowVisible() const = 0;
  virtual void BringWindowToTop() = 0;
  virtual void RecalcImgWidth() = 0;
};

// The two texts of the pixel count: the count, a blank and 1510; 1511 with the prints.
std::string PixelsCountText(const TLangStrings& strings, int64_t count);
std::string PrintsNumberText(const TLangStrings& strings, int64_t prints);

struct TPreviewPorts {
  TPreviewProcessor* FProcessor = nullptr;  // shared with the queue
  TTimerFactory* FTimers = nullptr;
  // Runs a call later on the user-interface thread; callable from any thread.
  std::function<void(std::function<void()>)> FPostQueuedCall;
  // The current language's strings; may change between calls (a language change).
  const TLangStrings* FStrings = nullptr;
  // Optional: the presenter listens to its language changes and takes their strings.
  TLanguages* FLanguages = nullptr;
  // Optional: where a print the queue refused is told.
  std::function<void(const std::string&)> FLog;
};

class TPreviewPresenter final : public TSpoolPreviewWindow {
 public:
  TPreviewPresenter(TPreviewView& view, TPreviewPorts ports);
  ~TPreviewPresenter() override;
  TPreviewPresenter(const TPreviewPresenter&) = delete;
  TPreviewPresenter& operator=(const TPreviewPresenter&) = delete;

  // --- TSpoolPreviewWindow ---
  // Visible while the window is, and while an approved print has not yet reached the queue.
  bool IsVisible() const override;
  void ShowPreview(TSpoolMng& queue) override;

  // Shows the processor's page for `queue` (not owned; nil for none) and brings it to the top.
  void ShowPreviewFor(TPreviewQueue* queue);
  // The printer tab that owns this preview (nil for none).
  void SetFormConfig(TPreviewOwnerTab* tab) { FFormConfig = tab; }

  // --- the Part's operations ---
  void UpdateParamsFrom(const TPrnConf& conf);
  void CopyParamsToConfiguration(TPrnConf& conf) const;
  void SetStrings();
  void RebuildDestImage();

  // --- events of the window ---
  void FormShow();
  void FormResize();
  // The window was closed some other way than Print or Abort: the page stays where it is.
  void FormClose();
  void RBLineArtClick(TPrnRenderMode mode);
  void RBDraftClick(TPreviewQuality quality);
  void EditChange(TPreviewEdit edit, int32_t value);
  void BntBCS_ResetClick();
  void BtnPrintClick();
  void BtnAbortClick();
  void BtnSetAsDefaultClick();
  void TimerTopMostTimer();

  // Waits for the rebuild of the controls' parameters and puts it in the processor.
  void WaitForRebuild();

  const TPreviewParams& Controls() const { return FControls; }
  bool Updating() const { return FUpdating; }
  int32_t State() const { return FState; }
  const TTimer& TimerTopMost() const { return *FTimerTopMost; }

  // What the Part calls the form's fields.
  std::string FFileToPrint;
  int32_t FNumCopies = 1;
  bool FRemoveAfterPrint = false;
  TPreviewQueue* FSpoolMng = nullptr;
  TPreviewOwnerTab* FFormConfig = nullptr;
  int64_t FPixelsCount = 0;

 private:
  // Sets FUpdating for a block and clears it on every path.
  template <class TFill>
  void Updating(TFill&& fill);
  void Changed();  // a control's value changed: rebuild unless filling
  void ShowCount();
  void AfterAdopted();
  void Hide();

  TPreviewView& FView;
  TPreviewPorts FPorts;
  TPreviewProcessor& FProcessor;
  TPreviewParams FControls;
  bool FUpdating = false;
  int32_t FState = 0;
  bool FPrintPending = false;
  std::unique_ptr<TTimer> FTimerTopMost;
  std::unique_ptr<TPreviewQueue> FQueueOfSpool;  // the queue handed in through ShowPreview
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  int FLanguageListener = 0;
  TPreviewRebuilder FRebuilder;  // last: joined first
};

}  // namespace lumet
