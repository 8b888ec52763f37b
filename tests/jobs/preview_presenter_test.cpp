// The preview window's behaviour on a manual clock, with doubles for the window, the queue and
// the printer tab. Rebuilds run on the presenter's worker; results come back through the posted
// calls, which the test runs when it chooses.
#include "jobs/preview_presenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/timer.h"

namespace lumet::test {
namespace {

// Serves pages from memory under the names that HandIn passes to the processor, so no test here
// depends on a picture file.
class TMapLoader : public PictureLoader {
 public:
  bool Load(const std::string&, int, int, RgbPicture&, std::string& error) override {
    error = "not used";
    return false;
  }
  bool LoadArgb(const std::string& name, TArgbImage& picture, std::string& error) override {
    auto it = Pages.find(name);
    if (it == Pages.end()) {
      error = "no such page";
      return false;
    }
    // The picture is copied out, so the stored page can be loaded again. An unknown name returns
    // before this and leaves the picture untouched.
    picture = it->second;
    return true;
  }
  std::map<std::string, TArgbImage> Pages;
};

// A grey ramp, so each parameter moves the output.
TArgbImage Ramp(int w, int h) {
  TArgbImage page(w, h, ARGB_WHITE);
  // Integer scaling from black to white: with w = 64, x = 0 gives 0, x = 32 gives 129 and x = 63
  // gives 255. The width must be at least 2, as w - 1 is the divisor.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.Set(x, y, OpaqueGrey(static_cast<uint8_t>((x * 255) / (w - 1))));
  return page;
}

// Records what the presenter shows. Shown holds the values last put into the controls, ShownParams
// those the processor held when images were last drawn, so a test can tell filling the controls
// from a finished rebuild.
class TFakeView : public TPreviewView {
 public:
  void ShowParams(const TPreviewParams& p) override {
    Shown = p;
    // A real window raises its change events while its controls are filled.
    if (FOnShowParams) FOnShowParams();
  }
  void EnableThreshold(bool enabled) override { ThresholdEnabled.push_back(enabled); }
  void ShowImages(const TPreviewProcessor& p) override {
    // Each display of images counts, including the one made while a page is handed in. Tests
    // therefore compare against a count taken beforehand.
    ++Rebuilds;
    ShownParams = p.FParams;
  }
  void SetText(TPreviewText control, const std::string& text) override { Texts[control] = text; }
  void ShowWindow() override {
    Visible = true;
    Events->push_back("show");
  }
  void HideWindow() override {
    Visible = false;
    Events->push_back("hide");
  }
  bool WindowVisible() const override { return Visible; }
  void BringWindowToTop() override { Events->push_back("raise preview"); }
  void RecalcImgWidth() override { ++Recalcs; }

  // Shared with the tab and the queue, so the order of calls across the three doubles can be
  // checked as one list. It must be set before the window is shown or hidden.
  std::vector<std::string>* Events = nullptr;
  std::function<void()> FOnShowParams;
  TPreviewParams Shown;
  TPreviewParams ShownParams;
  // Keeps the whole sequence of calls, because the last state alone would not show a switch off
  // followed by a switch on.
  std::vector<bool> ThresholdEnabled;
  std::map<TPreviewText, std::string> Texts;
  int Rebuilds = 0;
  int Recalcs = 0;
  bool Visible = false;
};

// The printer tab's side: it hands out its configuration by reference, so what the presenter
// stores can be read back from Conf.
class TFakeTab : public TPreviewOwnerTab {
 public:
  TPrnConf& PrnConf() override { return Conf; }
  void RelinkControls() override { Events->push_back("relink"); }
  void SetModified() override { Events->push_back("modified"); }
  bool TabVisible() const override { return Visible; }
  void BringTabToTop() override { Events->push_back("raise tab"); }
  std::vector<std::string>* Events = nullptr;
  TPrnConf Conf;
  bool Visible = true;
};

// A snapshot of one call to the queue, taken during the call, because the window and the processor
// may have moved on by the time a test looks.
struct TQueueCall {
  std::string Kind, File;
  int32_t Copies = 0;
  bool Remove = false;
  bool PreviewVisible = false;
  TPreviewParams Params;   // the processor's at the call
  TGreyImage Output;       // and its output
};

class TFakeQueue : public TPreviewQueue {
 public:
  TResult PrintFromPreview(const std::string& f, int32_t c, bool r) override {
    Record("print", f, c, r);
    return {};
  }
  void AbortFromPreview(const std::string& f, int32_t c, bool r) override {
    Record("abort", f, c, r);
  }
  // Reads the presenter and the processor at the moment of the call. Both pointers are set by the
  // fixture's constructor, after the presenter exists.
  void Record(const std::string& kind, const std::string& f, int32_t c, bool r) {
    Events->push_back(kind);
    Calls.push_back({kind, f, c, r, Preview->IsVisible(), Proc->FParams, Proc->Output()});
  }
  std::vector<std::string>* Events = nullptr;
  const TSpoolPreviewWindow* Preview = nullptr;
  const TPreviewProcessor* Proc = nullptr;
  std::vector<TQueueCall> Calls;
};

// Wires a presenter to the doubles and drives it by hand: HandIn brings a page, the test acts on
// the presenter, and Settle or RunPosted delivers the results.
class PreviewPresenter : public ::testing::Test {
 protected:
  PreviewPresenter() {
    view.Events = tab.Events = queue.Events = &events;
    loader.Pages["page1.png"] = Ramp(64, 16);
    loader.Pages["page2.png"] = TArgbImage(8, 8, ARGB_WHITE);
    loader.Pages["white.png"] = TArgbImage(32, 32, ARGB_WHITE);
    // Just three strings are loaded. An id missing here, such as 1517, is shown as its number,
    // which the last test relies on.
    strings.LoadFromString("1200: Output of printer\n1510: dots\n1511: About %d prints\n");
    TPreviewPorts ports;
    ports.FProcessor = &proc;
    ports.FTimers = &timers;
    ports.FStrings = &strings;
    ports.FPostQueuedCall = [this](std::function<void()> call) {
      // The worker may post from its own thread while the test thread empties the list, hence the
      // lock.
      std::lock_guard<std::mutex> lock(postedMutex);
      posted.push_back(std::move(call));
    };
    presenter = std::make_unique<TPreviewPresenter>(view, ports);
    presenter->SetFormConfig(&tab);
    queue.Preview = presenter.get();
    queue.Proc = &proc;
    // The starting values the tests move away from: threshold 50 and full ink in line art mode.
    tab.Conf.FPrnQuality = pq_Normal;
    tab.Conf.FMaxInk = 100;
    tab.Conf.FThreshold = 50;
    tab.Conf.FPrnRenderMode = rm_LineArt;
  }
  // The presenter goes first, while the view, the tab and the list of posted calls it refers to
  // still exist.
  ~PreviewPresenter() override { presenter.reset(); }

  // As the queue hands a page in: the printer's parameters, the processing, the window.
  void HandIn(const std::string& page, int32_t copies = 2, bool remove = true) {
    proc.FParams.UpdateParamsFrom(tab.Conf);
    ASSERT_TRUE(proc.ProcessImage(page, copies, remove));
    presenter->ShowPreviewFor(&queue);
    // Drops the events of the hand-in itself, such as "show", so the tests can compare the exact
    // list of what follows.
    events.clear();
  }
  void RunPosted() {
    // Loops because a call may post further ones; it ends when a pass finds the list empty.
    for (;;) {
      std::vector<std::function<void()>> calls;
      {
        std::lock_guard<std::mutex> lock(postedMutex);
        // The calls are swapped out under the lock and run without it. A call that posts another
        // would otherwise lock the same non-recursive mutex twice.
        calls.swap(posted);
      }
      if (calls.empty()) return;
      for (auto& c : calls) c();
    }
  }
  // Lets the worker finish and its result arrive as it would in the program.
  void Settle() {
    // The wait has to come first: the finished result arrives as a posted call, which RunPosted
    // then delivers.
    presenter->WaitForRebuild();
    RunPosted();
  }
  // Rebuilds directly from the processor's original with the given parameters. It shows whether an
  // output belongs to its parameters, not whether the rendering itself is right.
  TGreyImage Expected(const TPreviewParams& p) {
    TPreviewResult r;
    RebuildDestImage(proc.Original(), p, r);
    return r.Output;
  }

  std::vector<std::string> events;
  ManualClock clock{1000};
  // Members are built in this order and destroyed in reverse, so the clock precedes the timers
  // that use it and the loader precedes the processor.
  ManualTimers timers{clock};
  TMapLoader loader;
  TPreviewProcessor proc{&loader};
  TLangStrings strings;
  TFakeView view;
  TFakeTab tab;
  TFakeQueue queue;
  std::mutex postedMutex;
  std::vector<std::function<void()>> posted;
  std::unique_ptr<TPreviewPresenter> presenter;
};

TEST_F(PreviewPresenter, FillingRebuildsNothingAndEachRealChangeRebuildsOnce) {
  HandIn("page1.png");
  // Every control echoes a change while it is filled, as widgets do.
  view.FOnShowParams = [this] {
    // The echoed values differ from the ones being filled in, so an echo that got through would
    // show as 99, Draft or dithering instead of 30, Normal and line art.
    presenter->EditChange(TPreviewEdit::Threshold, 99);
    presenter->RBDraftClick(TPreviewQuality::Draft);
    presenter->RBLineArtClick(rm_Dithering);
  };
  tab.Conf.FThreshold = 30;
  presenter->UpdateParamsFrom(tab.Conf);
  Settle();
  EXPECT_EQ(view.Rebuilds, 1) << "the hand-in shows the queue's result; filling adds none";
  EXPECT_EQ(presenter->Controls().Threshold, 30);
  EXPECT_EQ(presenter->Controls().Quality, TPreviewQuality::Normal);
  EXPECT_EQ(presenter->Controls().Mode, rm_LineArt);
  // The guard against echoes has to be released after filling, or later edits by the user would be
  // ignored.
  EXPECT_FALSE(presenter->Updating());
  view.FOnShowParams = nullptr;

  struct TChange {
    const char* Name;
    std::function<void(TPreviewPresenter&)> Do;
    std::function<bool(const TPreviewParams&)> Took;
  };
  // The changes add up over the table, and each one differs from the value then in force:
  // threshold, for example, goes from 30 to 70. HighRes must switch interlacing on as well.
  const std::vector<TChange> changes = {
      {"max ink", [](auto& p) { p.EditChange(TPreviewEdit::MaxInk, 40); },
       [](auto& q) { return q.MaxInk == 40; }},
      {"threshold", [](auto& p) { p.EditChange(TPreviewEdit::Threshold, 70); },
       [](auto& q) { return q.Threshold == 70; }},
      {"brightness", [](auto& p) { p.EditChange(TPreviewEdit::Brightness, 20); },
       [](auto& q) { return q.Brightness == 20; }},
      {"contrast", [](auto& p) { p.EditChange(TPreviewEdit::Contrast, -30); },
       [](auto& q) { return q.Contrast == -30; }},
      {"saturation", [](auto& p) { p.EditChange(TPreviewEdit::Saturation, 15); },
       [](auto& q) { return q.Saturation == 15; }},
      {"copies", [](auto& p) { p.EditChange(TPreviewEdit::NumCopies, 4); },
       [](auto& q) { return q.NumCopies == 4; }},
      {"overwrite", [](auto& p) { p.EditChange(TPreviewEdit::Overwrite, 3); },
       [](auto& q) { return q.Overwrite == 3; }},
      {"quality", [](auto& p) { p.RBDraftClick(TPreviewQuality::HighRes); },
       [](auto& q) { return q.Quality == TPreviewQuality::HighRes && q.Interlaced; }},
      {"mode", [](auto& p) { p.RBLineArtClick(rm_Dithering); },
       [](auto& q) { return q.Mode == rm_Dithering; }},
  };
  for (const TChange& c : changes) {
    const int before = view.Rebuilds;
    c.Do(*presenter);
    Settle();
    EXPECT_EQ(view.Rebuilds, before + 1) << c.Name;
    EXPECT_TRUE(c.Took(proc.FParams)) << c.Name << ": the processor holds the new parameters";
    // The expected image uses the full current parameters, so it also covers the changes made by
    // earlier entries.
    EXPECT_EQ(proc.Output(), Expected(proc.FParams)) << c.Name;
    // The same value again is no change.
    c.Do(*presenter);
    Settle();
    EXPECT_EQ(view.Rebuilds, before + 1) << c.Name << " repeated";
  }
}

TEST_F(PreviewPresenter, LineArtClickSwitchesTheThresholdAndResetRebuildsOnce) {
  HandIn("page1.png");
  // Clears what the hand-in recorded, leaving the two clicks: dithering switches the threshold
  // off, line art switches it on again.
  view.ThresholdEnabled.clear();
  presenter->RBLineArtClick(rm_Dithering);
  presenter->RBLineArtClick(rm_LineArt);
  EXPECT_EQ(view.ThresholdEnabled, (std::vector<bool>{false, true}));

  Settle();
  presenter->EditChange(TPreviewEdit::Brightness, 30);
  presenter->EditChange(TPreviewEdit::Contrast, 40);
  presenter->EditChange(TPreviewEdit::Saturation, -50);
  Settle();
  // Counted after the three edits have settled; a late result of theirs would otherwise be charged
  // to the reset.
  const int before = view.Rebuilds;
  // Echoes 7 while the reset fills in zeros. If it were taken as an edit, brightness would end at
  // 7 or a second rebuild would be seen.
  view.FOnShowParams = [this] { presenter->EditChange(TPreviewEdit::Brightness, 7); };
  presenter->BntBCS_ResetClick();
  Settle();
  EXPECT_EQ(view.Rebuilds, before + 1);
  EXPECT_EQ(view.Shown.Brightness, 0);
  EXPECT_EQ(view.Shown.Contrast, 0);
  EXPECT_EQ(view.Shown.Saturation, 0);
  EXPECT_EQ(proc.FParams.Brightness, 0);
  EXPECT_EQ(proc.FParams.Contrast, 0);
  EXPECT_EQ(proc.FParams.Saturation, 0);
}

TEST_F(PreviewPresenter, DefaultStoresTheControlsInTheTabsConfiguration) {
  HandIn("page1.png");
  // NormalInt is one button but two settings in the configuration: pq_Normal with FInterlaced set.
  presenter->RBDraftClick(TPreviewQuality::NormalInt);
  presenter->EditChange(TPreviewEdit::MaxInk, 55);
  // A leftover profile, which storing the defaults must clear.
  tab.Conf.FProfile = "old.icm";
  // Pressed at once, before the rebuild came back.
  presenter->BtnSetAsDefaultClick();
  EXPECT_EQ(events, (std::vector<std::string>{"relink", "modified"}));
  EXPECT_EQ(tab.Conf.FPrnQuality, pq_Normal);
  EXPECT_TRUE(tab.Conf.FInterlaced);
  EXPECT_EQ(tab.Conf.FMaxInk, 55);
  EXPECT_EQ(tab.Conf.FProfile, "");

  // Filled back from it, the same button is checked.
  presenter->RBDraftClick(TPreviewQuality::Draft);
  presenter->UpdateParamsFrom(tab.Conf);
  EXPECT_EQ(presenter->Controls().Quality, TPreviewQuality::NormalInt);
  EXPECT_EQ(view.Shown.Quality, TPreviewQuality::NormalInt);

  // Without a tab there is nowhere to store, and the click must pass without any event.
  presenter->SetFormConfig(nullptr);
  events.clear();
  presenter->BtnSetAsDefaultClick();
  EXPECT_TRUE(events.empty());
}

TEST_F(PreviewPresenter, PrintAndAbortReachNoQueueWithoutOneAndAClosedWindowNeither) {
  // Done by hand because HandIn passes a queue and this case needs none.
  proc.FParams.UpdateParamsFrom(tab.Conf);
  ASSERT_TRUE(proc.ProcessImage("page1.png", 1, true));
  presenter->ShowPreviewFor(nullptr);
  presenter->BtnPrintClick();
  RunPosted();
  EXPECT_FALSE(presenter->IsVisible());
  // The window is already hidden here. The click must be harmless, and the empty call list further
  // down covers it too.
  presenter->BtnAbortClick();
  RunPosted();

  HandIn("page1.png");
  presenter->EditChange(TPreviewEdit::Threshold, 20);  // a rebuild in flight
  presenter->FormClose();
  Settle();
  EXPECT_FALSE(presenter->IsVisible());
  EXPECT_TRUE(queue.Calls.empty());
  // A timer left running would raise a window the user has closed.
  EXPECT_FALSE(presenter->TimerTopMost().Enabled());
}

TEST_F(PreviewPresenter, PrintHidesThenHandsTheClickedPageAndItsImageToTheQueue) {
  HandIn("page1.png", 3, true);
  presenter->EditChange(TPreviewEdit::Threshold, 20);
  presenter->EditChange(TPreviewEdit::MaxInk, 60);
  presenter->BtnPrintClick();  // the rebuild of these values has not come back
  // The window disappears at once, but the print is merely posted, so "print" is not in the list
  // yet.
  EXPECT_EQ(events, (std::vector<std::string>{"hide"}));
  EXPECT_TRUE(presenter->IsVisible()) << "no refresh may load a page before the print runs";

  // A page handed over meanwhile is loaded anyway.
  ASSERT_TRUE(proc.ProcessImage("page2.png", 9, false));
  ASSERT_TRUE(proc.ProcessImage("page1.png", 3, true));  // and back, so the image can be checked
  RunPosted();
  ASSERT_EQ(queue.Calls.size(), 1u);
  const TQueueCall& c = queue.Calls[0];
  EXPECT_EQ(c.Kind, "print");
  EXPECT_EQ(c.File, "page1.png");
  EXPECT_EQ(c.Copies, 3);
  EXPECT_TRUE(c.Remove);
  EXPECT_FALSE(c.PreviewVisible) << "the queue's refresh after the job must take the next page";
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "print"}));
}

TEST_F(PreviewPresenter, TheQueueWritesTheImageOfTheParametersItWrites) {
  HandIn("page1.png", 1, true);
  // Ten edits without settling, so the worker may still be busy with an older threshold when Print
  // is pressed.
  for (int t = 10; t <= 100; t += 10) presenter->EditChange(TPreviewEdit::Threshold, t);
  presenter->BtnPrintClick();
  RunPosted();
  ASSERT_EQ(queue.Calls.size(), 1u);
  EXPECT_EQ(queue.Calls[0].Params.Threshold, 100);
  EXPECT_EQ(queue.Calls[0].Output, Expected(queue.Calls[0].Params));
  // 50 is the threshold the page was handed in with. Were both images equal, the check before this
  // one could pass with an outdated output.
  EXPECT_NE(queue.Calls[0].Output, Expected(TPreviewParams{.Threshold = 50}))
      << "the threshold must move this page's output";
}

TEST_F(PreviewPresenter, QuickChangesEndShowingTheLastParameters) {
  HandIn("page1.png");
  // Runs 9, 18 and so on up to 90, so 90 marks the last edit.
  for (int t = 1; t <= 10; ++t) presenter->EditChange(TPreviewEdit::Threshold, t * 9);
  // As the program sees it: only the posted results, no waiting.
  for (int i = 0; i < 2000 && view.ShownParams.Threshold != 90; ++i) {
    RunPosted();
    std::this_thread::yield();
    if (view.ShownParams.Threshold != 90) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(view.ShownParams.Threshold, 90);
  EXPECT_EQ(proc.FParams.Threshold, 90);
  EXPECT_EQ(proc.Output(), Expected(proc.FParams));
}

TEST_F(PreviewPresenter, AbortHidesAndHandsThePageBack) {
  HandIn("page1.png", 5, false);
  presenter->BtnAbortClick();
  // No posted calls are run here: unlike Print, Abort reaches the queue within the click.
  ASSERT_EQ(queue.Calls.size(), 1u);
  EXPECT_EQ(queue.Calls[0].Kind, "abort");
  EXPECT_EQ(queue.Calls[0].File, "page1.png");
  EXPECT_EQ(queue.Calls[0].Copies, 5);
  EXPECT_FALSE(queue.Calls[0].Remove);
  EXPECT_FALSE(queue.Calls[0].PreviewVisible);
}

TEST_F(PreviewPresenter, TimerTopMostRaisesTheTabThenThePreview) {
  struct TCase {
    bool TabVisible;
    std::vector<std::string> At2s, At4s;
  };
  // With the tab visible, the first tick raises the tab and the second the preview. With it
  // hidden, the first tick raises the preview and the timer is done.
  const TCase cases[] = {
      {true, {"raise tab"}, {"raise tab", "raise preview"}},
      {false, {"raise preview"}, {"raise preview"}},
  };
  for (const TCase& c : cases) {
    tab.Visible = c.TabVisible;
    HandIn("page1.png");
    EXPECT_EQ(presenter->State(), 1);
    EXPECT_TRUE(presenter->TimerTopMost().Enabled());
    EXPECT_EQ(presenter->TimerTopMost().Interval(), 2000u);
    // One millisecond short of the interval nothing may happen; the next millisecond completes the
    // 2000.
    timers.Advance(1999);
    EXPECT_TRUE(events.empty());
    timers.Advance(1);
    EXPECT_EQ(events, c.At2s) << "tab visible " << c.TabVisible;
    timers.Advance(2000);
    EXPECT_EQ(events, c.At4s) << "tab visible " << c.TabVisible;
    // Five more intervals, enough for a timer still running to add events.
    timers.Advance(10000);
    EXPECT_EQ(events, c.At4s) << "the timer stops";
    EXPECT_FALSE(presenter->TimerTopMost().Enabled());
    // The cases share one presenter, so the window is closed before the next hand-in.
    presenter->FormClose();
  }
}

TEST_F(PreviewPresenter, AllWhitePageCountsNoDotsAndNoPrints) {
  HandIn("white.png");
  EXPECT_EQ(presenter->FPixelsCount, 0);
  EXPECT_EQ(view.Texts[TPreviewText::LPixCount], "0 dots");
  EXPECT_EQ(view.Texts[TPreviewText::LPrintsNumber], "About 0 prints");
  EXPECT_EQ(view.Texts[TPreviewText::LViewOutput], "Output of printer");
  // A language without the strings shows their numbers.
  TLangStrings none;
  HandIn("page1.png");
  const int64_t count = presenter->FPixelsCount;
  ASSERT_GT(count, 0);
  EXPECT_EQ(view.Texts[TPreviewText::LPixCount], std::to_string(count) + " dots");
  EXPECT_EQ(view.Texts[TPreviewText::LPrintsNumber],
            "About " + std::to_string(PrintsFromPixelsCount(count)) + " prints");
  // String 1517 was not loaded, so the button's caption falls back to its number.
  EXPECT_EQ(view.Texts[TPreviewText::RBNormalInt], "1517");
}

}  // namespace
}  // namespace lumet::test
