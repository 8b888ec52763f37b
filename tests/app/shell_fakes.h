// Fakes of the shell's outside world: a main form with script tabs that are plain records, a
// tray, named locks that can refuse, and a clock that records who read it.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/shell_form.h"
#include "hostcmd/host_module.h"
#include "platform/clock.h"
#include "platform/named_lock.h"
#include "platform/program_folders.h"
#include "platform/timer.h"
#include "app/program_classes.h"

namespace lumet::test {

// A script tab as the fake form keeps it. The shell sees it only as an opaque TFormTabPrinter*,
// which it never dereferences; the fake form converts back.
struct TFakeTab {
  THostModule* FModule = nullptr;
  std::string FCaption = "DynPage";
  bool FFirstConnection = false;
  std::map<TIdentityControl, TIdentityValue> FValues;
  std::vector<bool> FUpdatingSeen;  // the shell's FUpdating at each identity set
};

inline TFormTabPrinter* AsFormTab(TFakeTab* t) { return reinterpret_cast<TFormTabPrinter*>(t); }
inline TFakeTab* AsFakeTab(TFormTabPrinter* t) { return reinterpret_cast<TFakeTab*>(t); }

class TFakeForm final : public TShellForm {
 public:
  void SetCaption(const std::string& caption) override { FCaption = caption; }
  void AppendLog(const std::string& line) override { FLog.push_back(line); }
  void ShowLogPage() override { FLogPageShown = true; }
  void ShowMainForm() override { FShown = true; }
  void CloseMainForm() override { FClosed = true; }
  TFormTabPrinter* MakeNewPrinterTab(THostModule& module) override {
    FTabs.push_back(std::make_unique<TFakeTab>());
    FTabs.back()->FModule = &module;
    module.FFormTabPrinter = AsFormTab(FTabs.back().get());
    return module.FFormTabPrinter;
  }
  void SetPrinterTabCaption(TFormTabPrinter* tab, const std::string& caption) override {
    AsFakeTab(tab)->FCaption = caption;
  }
  void SetFirstConnection(TFormTabPrinter* tab, bool value) override {
    AsFakeTab(tab)->FFirstConnection = value;
  }
  void RemovePrinterTab(TFormTabPrinter* tab) override {
    for (auto it = FTabs.begin(); it != FTabs.end(); ++it) {
      if (it->get() == AsFakeTab(tab)) {
        if ((*it)->FModule != nullptr) (*it)->FModule->FFormTabPrinter = nullptr;
        FTabs.erase(it);
        ++FRemoved;
        return;
      }
    }
  }
  std::vector<TFormTabPrinter*> PrinterTabs() const override {
    std::vector<TFormTabPrinter*> out;
    for (const auto& t : FTabs) out.push_back(AsFormTab(t.get()));
    return out;
  }
  THostModule* ModuleOf(TFormTabPrinter* tab) const override { return AsFakeTab(tab)->FModule; }
  void SetIdentityControl(TFormTabPrinter* tab, TIdentityControl control,
                          const TIdentityValue& value) override {
    AsFakeTab(tab)->FValues[control] = value;
    AsFakeTab(tab)->FUpdatingSeen.push_back(FShell != nullptr && FShell->FUpdating);
  }

  // Moves the tab at `from` to `to`, as dragging a sheet does.
  void MoveTab(size_t from, size_t to) {
    auto t = std::move(FTabs[from]);
    FTabs.erase(FTabs.begin() + static_cast<std::ptrdiff_t>(from));
    FTabs.insert(FTabs.begin() + static_cast<std::ptrdiff_t>(to), std::move(t));
  }

  AppShell* FShell = nullptr;
  std::string FCaption;
  std::vector<std::string> FLog;
  bool FLogPageShown = false;
  bool FShown = false;
  bool FClosed = false;
  int FRemoved = 0;
  std::vector<std::unique_ptr<TFakeTab>> FTabs;
};

class TFakeTray final : public TShellTray {
 public:
  bool DesktopHasTray() const override { return FDesktopHasTray; }
  void Show(const std::array<TTrayMenuRow, 3>& menu,
            std::function<void(TTrayMenuItem)> onChoice) override {
    FShown = true;
    FMenu.assign(menu.begin(), menu.end());
    FOnChoice = std::move(onChoice);
  }
  void Hide() override {
    FShown = false;
    FOnChoice = nullptr;
  }
  void SetHint(const std::string& hint) override { FHint = hint; }
  void SetBalloonTitle(const std::string& title) override { FTitle = title; }
  void ShowBalloon(const std::string& text) override { FBalloons.push_back(text); }
  std::string FHint;
  std::string FTitle;
  std::vector<std::string> FBalloons;
  bool FDesktopHasTray = true;
  bool FShown = false;
  std::vector<TTrayMenuRow> FMenu;
  std::function<void(TTrayMenuItem)> FOnChoice;  // what the icon's menu calls
};

// Refuses the lock named FFailing (none when empty).
class TFakeLocks final : public TNamedLocks {
 public:
  TResult CreateNamedLock(const std::string& name) override {
    FAsked.push_back(name);
    if (name == FFailing) return TResult::Failure("access denied");
    return {};
  }
  std::string FFailing;
  std::vector<std::string> FAsked;
};

// Reads the time of `base` and writes its name into a shared record each time; throws once when
// armed.
class TRecordingClock final : public Clock {
 public:
  TRecordingClock(const Clock& base, std::string name, std::vector<std::string>& record)
      : FBase(base), FName(std::move(name)), FRecord(record) {}
  uint64_t TickCount64() const override {
    if (FThrow) {
      FThrow = false;
      throw std::runtime_error(FName + " clock broke");
    }
    if (FRecord.empty() || FRecord.back() != FName) FRecord.push_back(FName);
    return FBase.TickCount64();
  }
  DateTime Now() const override { return FBase.Now(); }
  mutable bool FThrow = false;

 private:
  const Clock& FBase;
  std::string FName;
  std::vector<std::string>& FRecord;
};

// The program's folders below `dir`, the program's own folder made.
inline void UseFoldersBelow(TFixedProgramFolders& folders, const std::filesystem::path& dir) {
  folders.FProgramFolder = dir / "prog";
  folders.FLocalAppData = dir / "data";
  folders.FGlobalConfig = dir / "etc";
  folders.FUserConfig = dir / "config";
  std::filesystem::create_directories(folders.FProgramFolder);
}

// The ports every shell test gives: its clock, timers, folders and locks, and the program's
// classes.
inline TShellPorts BasicShellPorts(Clock& clock, TTimerFactory& timers,
                                   const TProgramFolders& folders, TNamedLocks& locks) {
  TShellPorts p;
  p.FClock = &clock;
  p.FTimers = &timers;
  p.FFolders = &folders;
  p.FLocks = &locks;
  p.FRegistry = &ProgramTypeRegistry();
  return p;
}

}  // namespace lumet::test
