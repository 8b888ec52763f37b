/*
 * Turns window events into changes of FControls and hands the user's decision on a page to the
 * queue. A change goes from FControls to FRebuilder, whose worker makes the image; once the
 * processor has adopted it, AfterAdopted puts the images and counts on the view. While FUpdating
 * is set, the change handlers ignore the events that filling the controls raises. Print waits for
 * the latest rebuild and takes it; abort and close wait and drop it.
 */
#include "jobs/preview_presenter.h"

#include <utility>

namespace lumet {

namespace {

// The print queue behind the preview window port.
class TSpoolQueue final : public TPreviewQueue {
 public:
  explicit TSpoolQueue(TSpoolMng& queue) : FQueue(queue) {}
  TResult PrintFromPreview(const std::string& file, int32_t copies, bool remove) override {
    return FQueue.PrintFromPreview(file, copies, remove);
  }
  void AbortFromPreview(const std::string& file, int32_t copies, bool remove) override {
    FQueue.AbortFromPreview(file, copies, remove);
  }
  // Reachable from outside so that ShowPreview can tell by address whether this adapter already
  // wraps the queue it is given.
  TSpoolMng& FQueue;
};

int32_t* EditField(TPreviewParams& p, TPreviewEdit edit) {
  switch (edit) {
    case TPreviewEdit::MaxInk: return &p.MaxInk;
    case TPreviewEdit::Threshold: return &p.Threshold;
    case TPreviewEdit::Brightness: return &p.Brightness;
    case TPreviewEdit::Contrast: return &p.Contrast;
    case TPreviewEdit::Saturation: return &p.Saturation;
    case TPreviewEdit::NumCopies: return &p.NumCopies;
    case TPreviewEdit::Overwrite: return &p.Overwrite;
  }
  return nullptr;
}

}  // namespace

std::string PixelsCountText(const TLangStrings& strings, int64_t count) {
  return std::to_string(count) + " " + LangText(strings, LS_PREVIEW_DOTS);
}

std::string PrintsNumberText(const TLangStrings& strings, int64_t prints) {
  return LangText(strings, LS_PREVIEW_PRINTS, prints);
}

TPreviewPresenter::TPreviewPresenter(TPreviewView& view, TPreviewPorts ports)
    : FView(view),
      FPorts(std::move(ports)),
      FProcessor(*FPorts.FProcessor),
      FControls(FProcessor.FParams),
      FTimerTopMost(FPorts.FTimers->CreateTimer(PREVIEW_TOP_MOST_MS)),
      FRebuilder(FProcessor, FPorts.FPostQueuedCall, [this] { AfterAdopted(); }) {
  FTimerTopMost->FOnTimer = [this] { TimerTopMostTimer(); };
  if (FPorts.FLanguages != nullptr) {
    FLanguageListener = FPorts.FLanguages->AddListener([this](const TLangStrings& strings) {
      FPorts.FStrings = &strings;
      SetStrings();
    });
  }
}

TPreviewPresenter::~TPreviewPresenter() {
  *FAlive = false;
  // The listener and the timer handler capture this, so both are detached before the members go.
  // FRebuilder is then destroyed first and joins its worker while FPorts still exists.
  if (FPorts.FLanguages != nullptr) FPorts.FLanguages->RemoveListener(FLanguageListener);
  FTimerTopMost->FOnTimer = nullptr;
}

// The flag is cleared by the destructor of a local, so it also falls when fill throws. It is no
// counter: a nested call would clear it for the outer block too.
template <class TFill>
void TPreviewPresenter::Updating(TFill&& fill) {
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FUpdating};
  FUpdating = true;
  fill();
}

bool TPreviewPresenter::IsVisible() const { return FView.WindowVisible() || FPrintPending; }

void TPreviewPresenter::ShowPreview(TSpoolMng& queue) {
  // The cast holds because FQueueOfSpool is filled only here, with a TSpoolQueue.
  if (FQueueOfSpool == nullptr || &static_cast<TSpoolQueue&>(*FQueueOfSpool).FQueue != &queue) {
    FQueueOfSpool = std::make_unique<TSpoolQueue>(queue);
  }
  ShowPreviewFor(FQueueOfSpool.get());
}

void TPreviewPresenter::ShowPreviewFor(TPreviewQueue* queue) {
  // The queue has just processed the page with the printer's parameters: the controls take
  // them, and what is shown is that result.
  FRebuilder.WaitIdle(false);
  FSpoolMng = queue;
  FFileToPrint = FProcessor.FileToPrint();
  FNumCopies = FProcessor.NumCopies();
  FRemoveAfterPrint = FProcessor.RemoveAfterPrint();
  Updating([this] {
    FControls = FProcessor.FParams;
    FView.ShowParams(FControls);
    FView.EnableThreshold(FControls.Mode == rm_LineArt);
  });
  // No rebuild was requested for this page, so the count and images that the processor already
  // holds are fetched by a direct call.
  AfterAdopted();
  FView.ShowWindow();
  FormShow();
  FView.BringWindowToTop();
}

// Fills the controls only: no rebuild is requested, and the processor's FParams stay as they are.
void TPreviewPresenter::UpdateParamsFrom(const TPrnConf& conf) {
  Updating([&] {
    FControls.UpdateParamsFrom(conf);
    FView.ShowParams(FControls);
    FView.EnableThreshold(FControls.Mode == rm_LineArt);
  });
}

void TPreviewPresenter::CopyParamsToConfiguration(TPrnConf& conf) const {
  FControls.CopyParamsToConfiguration(conf);
}

void TPreviewPresenter::SetStrings() {
  if (FPorts.FStrings == nullptr) return;
  for (const TPreviewTextId& t : PREVIEW_TEXTS) {
    FView.SetText(t.Control, LangText(*FPorts.FStrings, t.Id));
  }
  ShowCount();
}

void TPreviewPresenter::ShowCount() {
  if (FPorts.FStrings == nullptr) return;
  FView.SetText(TPreviewText::LPixCount, PixelsCountText(*FPorts.FStrings, FPixelsCount));
  // For 2,000,000 dots this is 1,200,000,000 / 2,000,000 = 600 prints; a page without dots gives
  // 0.
  FView.SetText(TPreviewText::LPrintsNumber,
                PrintsNumberText(*FPorts.FStrings, PrintsFromPixelsCount(FPixelsCount)));
}

void TPreviewPresenter::RebuildDestImage() {
  if (FProcessor.ResultsFile().empty()) return;  // no page to rebuild
  FRebuilder.Request(FControls);
}

void TPreviewPresenter::WaitForRebuild() { FRebuilder.WaitIdle(true); }

void TPreviewPresenter::AfterAdopted() {
  FPixelsCount = FProcessor.PixelsCount();
  FView.ShowImages(FProcessor);
  ShowCount();
}

void TPreviewPresenter::Changed() {
  if (!FUpdating) RebuildDestImage();
}

void TPreviewPresenter::FormShow() {
  FView.RecalcImgWidth();
  FTimerTopMost->SetEnabled(true);
  FState = 1;
  SetStrings();
}

void TPreviewPresenter::FormResize() { FView.RecalcImgWidth(); }

void TPreviewPresenter::Hide() {
  FTimerTopMost->SetEnabled(false);
  if (FView.WindowVisible()) FView.HideWindow();
}

void TPreviewPresenter::FormClose() {
  // Nothing goes to the queue: the page stays in the spool folder and the next refresh offers
  // it again. The worker must be done before the queue may load another page.
  FRebuilder.WaitIdle(false);
  Hide();
}

void TPreviewPresenter::RBLineArtClick(TPrnRenderMode mode) {
  if (FUpdating) return;
  // Comes before the test for an unchanged mode, so the threshold control follows the click even
  // when no rebuild is needed.
  FView.EnableThreshold(mode == rm_LineArt);
  if (mode == FControls.Mode) return;
  FControls.Mode = mode;
  Changed();
}

void TPreviewPresenter::RBDraftClick(TPreviewQuality quality) {
  if (FUpdating || quality == FControls.Quality) return;
  FControls.Quality = quality;
  FControls.Interlaced = IsInterlacedQuality(quality);
  Changed();
}

void TPreviewPresenter::EditChange(TPreviewEdit edit, int32_t value) {
  if (FUpdating) return;
  int32_t* field = EditField(FControls, edit);
  if (field == nullptr || *field == value) return;
  *field = value;
  // Copies and overwrite take this path too, because the controls' values reach the processor's
  // FParams only with an adopted rebuild.
  FControls = FControls.Clamped();
  Changed();
}

void TPreviewPresenter::BntBCS_ResetClick() {
  Updating([this] {
    FControls.Brightness = 0;
    FControls.Contrast = 0;
    FControls.Saturation = 0;
    FView.ShowParams(FControls);
  });
  RebuildDestImage();
}

void TPreviewPresenter::BtnPrintClick() {
  // What the user approved is taken now: the queued call must print this page with these
  // values whatever happens before it runs.
  const std::string file = FFileToPrint;
  const int32_t copies = FNumCopies;
  const bool remove = FRemoveAfterPrint;
  TPreviewQueue* queue = FSpoolMng;
  Hide();
  FRebuilder.WaitIdle(true);  // the job's image is the output of the parameters it carries
  if (queue == nullptr) return;
  // Keeps IsVisible true from the hiding of the window until the queued call runs.
  FPrintPending = true;
  std::weak_ptr<bool> alive = FAlive;
  FPorts.FPostQueuedCall([this, alive, queue, file, copies, remove] {
    const std::shared_ptr<bool> a = alive.lock();
    if (!a || !*a) return;
    // Cleared before the queue is called, so that IsVisible, if asked during the print, tells the
    // window's own state.
    FPrintPending = false;
    const TResult r = queue->PrintFromPreview(file, copies, remove);
    if (!r && FPorts.FLog) FPorts.FLog("Print preview: " + r.Message());
  });
}

// Without a queue the window stays open, unlike Print, which hides it first.
void TPreviewPresenter::BtnAbortClick() {
  if (FSpoolMng == nullptr) return;
  FRebuilder.WaitIdle(false);
  Hide();
  FSpoolMng->AbortFromPreview(FFileToPrint, FNumCopies, FRemoveAfterPrint);
}

void TPreviewPresenter::BtnSetAsDefaultClick() {
  if (FFormConfig == nullptr) return;
  CopyParamsToConfiguration(FFormConfig->PrnConf());
  FFormConfig->RelinkControls();
  FFormConfig->SetModified();
}

// With the tab visible, the first tick raises the tab and passes from state 1 through 2 to 3 in
// one call, leaving the timer on; the next tick, 2000 ms later, stops it and raises the preview
// above the tab. Without a visible tab the first tick already does the latter.
void TPreviewPresenter::TimerTopMostTimer() {
  if (FState == 1 && FFormConfig != nullptr && FFormConfig->TabVisible()) {
    FFormConfig->BringTabToTop();
    FState = 2;
  }
  if (FState == 2) {
    FState = 3;
    return;
  }
  FTimerTopMost->SetEnabled(false);
  if (FView.WindowVisible()) FView.BringWindowToTop();
}

}  // namespace lumet
