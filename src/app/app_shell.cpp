/*
 * Builds and tears down the program around its main form. FormCreate sets the timers, paths, locks
 * and printer manager, CreateLifetimeObjects makes the objects that live as long as the shell, and
 * PostInitTimerTimer later starts the searches for printers. From then on, timer ticks drive the
 * protocol modules, port checks and reconnects. Printers enter through AddPrinter or
 * AddPrinterByAddress, both ending in CreatePrinterConfiguration, and leave through
 * RemovePrinterTabs. Ports, slots and the form may be absent, so much of the code tests for null,
 * and FormDestroy releases the objects in the reverse of their creation order.
 */
#include "app/app_shell.h"

#include <exception>
#include <iostream>
#include <system_error>
#include <type_traits>
#include <variant>

#include "config/lang_ids.h"
#include "hostcmd/host_module.h"

namespace lumet {
namespace {

// Appending an empty component adds a trailing separator if there is none: "/a/b" becomes "/a/b/",
// while "/a/b/" stays as it is.
std::string FolderText(const std::filesystem::path& p) { return (p / "").string(); }

// Makes the folder when missing; the reason it could not be made, else empty.
std::string EnsureFolder(const std::filesystem::path& p) {
  std::error_code ec;
  // The bool result is ignored because it is also false for a folder that already exists; only the
  // error code tells a failure.
  std::filesystem::create_directories(p, ec);
  return ec ? ec.message() : std::string();
}

}  // namespace

// Nothing starts here: the ports and options are just stored, and FormCreate does the work.
AppShell::AppShell(TShellPorts ports, TKorvelOptions options)
    : FPorts(std::move(ports)), FOptions(std::move(options)) {}

// Covers an owner that did not call FormDestroy itself; after an earlier call this one returns at
// once.
AppShell::~AppShell() { FormDestroy(); }

// Runs f and turns whatever it throws into a log line starting with `where`. The timer handlers go
// through it, so an exception ends that one tick and does not reach the timer that called it.
void AppShell::Guarded(const char* where, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    OnLog(std::string(where) + ": " + e.what());
  } catch (...) {
    OnLog(std::string(where) + ": unknown exception");
  }
}

// Without a queue the call runs before Post returns. Callers must therefore expect its effects,
// such as a removed printer, as soon as they are back.
void AppShell::Post(std::function<void()> call) {
  if (FPorts.FPostQueuedCall) {
    FPorts.FPostQueuedCall(std::move(call));
  } else {
    call();
  }
}

void AppShell::OnLog(const std::string& text) {
  // FForm is null before FormCreate and after FormDestroy; a line logged then can still go to
  // stderr.
  if (FForm != nullptr) FForm->AppendLog(text);
  if (FPorts.FEchoToStdErr) std::cerr << text << '\n' << std::flush;
}

// ---------------------------------------------------------------------------------------------
// FormCreate

void AppShell::FormCreate(TShellForm* form) {
  // Set first, so that every later step can already log to the form.
  FForm = form;
  FTray = FPorts.FTray;
  FTabs = FPorts.FTabFactory;
  // With no tab factory given, the shell makes one over the form and owns it. FTabs is a plain
  // pointer in both cases, and it stays null when there is no form either.
  if (FTabs == nullptr && FForm != nullptr) {
    FOwnTabs = std::make_unique<TFormPrinterTabs>(*FForm);
    FTabs = FOwnTabs.get();
  }
  Clock& clock = *FPorts.FClock;

  // The main form's timers run from creation; they find nothing to do until their objects exist.
  TimerProcess = FPorts.FTimers->CreateTimer(TIMER_PROCESS_MS);
  TimerProcess->FOnTimer = [this] {
    Guarded("IdleProc", [this] {
      bool done = true;
      IdleProc(done);
    });
  };
  TimerCheckComChanged = FPorts.FTimers->CreateTimer(TIMER_CHECK_COM_MS);
  TimerCheckComChanged->FOnTimer = [this] {
    Guarded("TimerCheckComChanged", [this] { TimerCheckComChangedTimer(); });
  };
  TimerCheckForNewUPDServers = FPorts.FTimers->CreateTimer(TIMER_CHECK_UPD_SERVERS_MS);
  TimerCheckForNewUPDServers->FOnTimer = [this] {
    Guarded("TimerCheckForNewUPDServers", [this] { TimerCheckForNewUPDServersTimer(); });
  };
  PostInitTimer = FPorts.FTimers->CreateTimer(TIMER_POST_INIT_MS);
  PostInitTimer->FOnTimer = [this] {
    Guarded("PostInitTimer", [this] { PostInitTimerTimer(); });
  };
  // These three keep ticking even when FormCreate returns early below, so their handlers must cope
  // with objects that were not made. PostInitTimer is left off until the end.
  TimerProcess->SetEnabled(true);
  TimerCheckComChanged->SetEnabled(true);
  TimerCheckForNewUPDServers->SetEnabled(true);

  // 1.
  FProgPath = FPorts.FFolders->ProgramFolder();
  // Returning here leaves FCreated false, so FormClose will not save settings.
  if (FProgPath.empty()) {
    OnLog("The program's folder cannot be determined; the program ends.");
    if (FForm != nullptr) FForm->CloseMainForm();
    return;
  }
  FPathIntf = FProgPath / CPATHINTF / "";
  FBalloonMess = std::make_unique<TBalloonMess>();
  // Emptied only for now: CreateLifetimeObjects puts the default table back before the languages
  // get a pointer to it.
  FBalloonMess->FBalloonMess.clear();

  // 2.
  const std::string locks[] = {LUMET_LOCK_NAME,
                               std::string(LUMET_GLOBAL_LOCK_PREFIX) + LUMET_LOCK_NAME};
  for (const std::string& name : locks) {
    const TResult r = FPorts.FLocks->CreateNamedLock(name);
    // Both names must succeed; one failure ends start-up. The printer manager is then still null,
    // so AddPrinter and AddPrinterByAddress return null, and PostInitTimer is not enabled.
    if (!r) {
      OnLog("Could not create the lock " + name + ": " + r.Message() +
            ". Start-up stops here: no printers are searched.");
      if (FTray != nullptr) FTray->Hide();
      FTray = nullptr;
      return;
    }
  }

  // 3.
  if (FForm != nullptr) FForm->SetCaption(MAIN_CAPTION);
  FRescanSpoolOnce = true;
  FRandom.seed(static_cast<uint32_t>(clock.TickCount64()));
  FMeasure = tm_MM;

  // 4.
  const TProgramFolders& folders = *FPorts.FFolders;
  OnLog("true true " + GetAppConfigFile(folders, true, true));
  OnLog("false true " + GetAppConfigFile(folders, false, true));
  OnLog("true false " + GetAppConfigFile(folders, true, false));
  OnLog("false false " + GetAppConfigFile(folders, false, false));
  OnLog("");
  OnLog("true " + GetAppConfigDir(folders, true));
  OnLog("false " + GetAppConfigDir(folders, false));
  OnLog("");
  // Asks at most three times and stops at the first non-empty answer.
  for (int i = 0; i < 3 && FAppDataLocalPath.empty(); ++i) {
    FAppDataLocalPath = folders.LocalAppDataFolder();
  }
  OnLog("Local app data:" + FAppDataLocalPath.string());

  // 5. (Numbers are formatted locale-free throughout: "." and ",".)
  FLangPath = FProgPath / CPATHLOCALE;
  FPathScripts = FProgPath / CPATHSCRIPTS;
  // A failure is logged and start-up goes on.
  if (const std::string why = EnsureFolder(FPathScripts); !why.empty()) {
    OnLog("Could not create the scripts folder " + FPathScripts.string() + ": " + why);
  }
  FPathProfiles = FAppDataLocalPath / CPATHPROFILES;
  FPathMedia.clear();
  FPathSpool.clear();
  FScanningComPorts = true;
  FDoFirstProcess = true;
  FUpdating = false;

  // 6.
  FPrnSerNoList.clear();
  const TTypeRegistry* registry = FPorts.FRegistry;
  // The manager gets callbacks that hold `this`, so it must be gone before the shell is;
  // FormDestroy sees to that.
  FPrnMng = std::make_unique<TKorvel_Prn_Mng>(*registry, clock, FPorts.FLinkFactory,
                                              [this](const std::string& l) { OnLog(l); });
  FPrnMng->FOnWait = [this] { OnWait(); };
  FPrnMng->FOnConnectionLost = [this](TKorvelPrn* p) { OnTCPClientConnectionLost(p); };
  if (FForm != nullptr) FForm->ShowLogPage();
  FHooks = std::make_unique<TParamHooksInstaller>(
      [this](TBaseModPar* p, TParamType t) { ParamUseExternalValue(p, t); },
      [this](TBaseModPar* p, TParamType t) { ParamSendToExternal(p, t); });
  // The early returns above come before this load, which is why FormClose saves only once FCreated
  // is set.
  FRegValues.LoadRegIni();

  // 7.
  CreateLifetimeObjects();

  // 8.
  PostInitTimer->SetEnabled(true);
  FCreated = true;
}

// The order matters: later objects take pointers to earlier ones. A slot without a factory leaves
// its pointer null, and its users test for that. A new object here needs its reset at the mirrored
// place in FormDestroy.
void AppShell::CreateLifetimeObjects() {
  Clock& clock = *FPorts.FClock;
  auto log = [this](const std::string& l) { OnLog(l); };
  const TShellSlots& slots = FPorts.FSlots;

  if (slots.ComPorts) FComPorts = slots.ComPorts(*this);
  if (slots.TempFiles) FTmpFiles = slots.TempFiles(*this);
  FPrnConfMng = std::make_unique<TPrnConfMng>();
  FPrnConfMng->FOnLog = log;
  FPrnConfMng->LoadAllConfigurations();
  FSDValuesMng = std::make_unique<TSDValuesMng>(clock);
  FSDValuesMng->FOnLog = log;
  FSDValuesMng->FCexFolder = FPathProfiles;
  OnLog("Enable PostInitTimer");
  if (slots.StoredPrints) FStoredPrintMng = slots.StoredPrints(*this);
  FBalloonMess->FBalloonMess = TBalloonMess().FBalloonMess;
  FStyleMng = std::make_unique<TStyleMng>();
  FStyleMngBlack = std::make_unique<TStyleMng>();
  auto styleError = [this](const std::string& caption, const std::string& text) {
    OnLog(caption + ": " + text);
  };
  // Set before the files are loaded, so that errors met while reading them reach the log.
  FStyleMng->FOnError = styleError;
  FStyleMngBlack->FOnError = styleError;
  FStyleMng->LoadFromFile(FPathIntf / "style.cfg");
  FStyleMngBlack->LoadFromFile(FPathIntf / "style_black.cfg");
  FLanguages = std::make_unique<TLanguages>();
  FLanguages->FOnLog = log;
  FLanguages->SetBalloonTable(&FBalloonMess->FBalloonMess);
  FLanguages->InitLanguages(FLangPath);
  FLangLink = std::make_unique<TLangStringsLink>(FLanguages->Strings());
  FIntfConfig = std::make_unique<TInterfaceConfig>(
      LoadInterfaceConfig(FPathIntf / INTERFACE_CONFIG_FILE));
  FPrnConfMng->FDefMaxInk = FIntfConfig->FDefMaxInk;
  if (slots.WlanList) FWlanInfoMng = slots.WlanList(*this);
  // Needs the interface configuration loaded just above. When the tray is not wanted or the
  // desktop has none, FTray becomes null, and DoBalloonHint then does nothing.
  if (FTray != nullptr) {
    if (FIntfConfig->FUseSysTray && FTray->DesktopHasTray()) {
      FTray->SetHint(FIntfConfig->FAppTitle);
      FTray->SetBalloonTitle(FIntfConfig->FPrinterName);
      FTray->Show(TrayMenuTable(), [this](TTrayMenuItem item) { TrayMenuClick(item); });
    } else {
      FTray->Hide();
      FTray = nullptr;
    }
  }
  FCarOvrMng = std::make_unique<TCarOvrMng>();
  FCarOvrMng->FOnLog = log;
  FCarOvrMng->LoadFromFile(FPathIntf / "cinfo.cfg");
  // Made before the profiles file inside it is loaded.
  if (const std::string why = EnsureFolder(FPathProfiles); !why.empty()) {
    OnLog("Could not create the profiles folder " + FPathProfiles.string() + ": " + why);
  }
  FProfilesMng = std::make_unique<TProfilesMng>();
  FProfilesMng->FOnLog = log;
  FProfilesMng->LoadFromFile(FPathProfiles / PROFILES_FILE);
  OnLog("Path Profiles:" + FolderText(FPathProfiles));
  if (slots.UpdateHistory) FUpdHistoryMng = slots.UpdateHistory(*this);
  // "Impulse" is what the settings call it; a free parameter carries no name of its own.
  FCartImpulse = std::make_unique<TModParamHFirePulse>("", nullptr, PT_HPULSE);
  FCartImpulse->FTag = 1;
  FCartImpulse->FDispatchValues = false;

  // The cast gives null both for an empty slot and for an object of another type, and the service
  // is then told there are no stored prints. The service is given pointers to three earlier
  // objects, so FormDestroy resets it before them.
  auto* stored = dynamic_cast<TStoredPrintsSlot*>(FStoredPrintMng.get());
  FPrinterSide = std::make_unique<TPrinterSideService>(
      clock, FSDValuesMng.get(), FCarOvrMng.get(), log,
      stored != nullptr ? &stored->FStoredPrnMng : nullptr);
  // Without a WLAN slot the state keeps the values it was constructed with.
  if (FWlanInfoMng != nullptr) {
    FPrinterSide->FState.FHasWifi = FWlanInfoMng->GetWifiDonglePresent();
    FPrinterSide->FState.FWifiCanBeAP = FWlanInfoMng->GetSupportAP();
  }
  if (slots.MachineModule) FPrnModule = slots.MachineModule(*this);

  // Both the address source and the sender are required. Otherwise FNetworkDiscovery stays null,
  // and the steps that use it are skipped.
  if (FPorts.FAddressSource != nullptr && FPorts.FDiscoverySender != nullptr) {
    FNetworkDiscovery = std::make_unique<TNetworkDiscovery>(
        *FPorts.FAddressSource, *FPorts.FDiscoverySender, FPorts.FListenerFactory, log);
    // FComPorts is tested when the callback runs, not when it is installed, as the slot may be
    // empty.
    FNetworkDiscovery->FOnUDP_ServerList_Done = [this](TLocalAddrIPMng* manager) {
      if (FComPorts != nullptr) FComPorts->CheckUPDServerAddrReceived(manager);
    };
  }
  if (slots.DriverRegistry) FDriverRegistry = slots.DriverRegistry(*this);
}

// ---------------------------------------------------------------------------------------------
// Post-initialisation

void AppShell::PostInitTimerTimer() {
  // Makes this a one-shot. Being switched off first, it does not run again even if a later step
  // throws and Guarded logs it.
  PostInitTimer->SetEnabled(false);
  OnLog("PostInitTimer");
  // 1.
  if (FProcessFirstInstance) {
    FProcessFirstInstance = false;
    ProcessFirstStart();
  }
  // 2.
  const uint16_t langId =
      FPorts.FUserLanguage != nullptr ? FPorts.FUserLanguage->UserDefaultLangID() : 0;
  // A language ID of 0 stands for no source of the user's language.
  FLanguages->ChooseStartLanguage(FRegValues, langId);
  // 3.
  if (FDriverRegistry != nullptr) FDriverRegistry->SetDriverRegistry();
  OnLog("After Set driver registry");
  // 4.
  if (FComPorts != nullptr) {
    FComPorts->LookForComPorts();
    FComPorts->LookForPrinters();
  }
  // 5.
  if (!FOptions.NoDiscovery && FNetworkDiscovery != nullptr) {
    FNetworkDiscovery->SetupNetworkSystem(true);
  }
  // The result is not needed: an address that is accepted is also recorded for
  // RetryAddressPrinters.
  for (const TPrinterAddress& a : FOptions.AddPrinters) AddPrinterByAddress(a.Address, a.Port);
  // 6. The configuration window does not exist yet: the main form stands in for it.
  if (FForm != nullptr) FForm->ShowMainForm();
  FPostInitialised = true;
}

void AppShell::ProcessFirstStart() {
  // Only the first parameter is handed on; further ones are ignored.
  if (!FDoFirstProcess || FOptions.Params.empty()) return;
  if (FTmpFiles != nullptr) FTmpFiles->ProcessParam(FOptions.Params.front());
}

// ---------------------------------------------------------------------------------------------
// Single instance and tray

void AppShell::UniqueInstance1OtherInstance(const std::vector<std::string>& params) {
  // Parsed into a separate object, so a later start cannot change the running shell's FOptions. Of
  // the result only the first entry of Params is used; printers or switches given to the later
  // start have no effect here.
  TKorvelOptions received;
  std::string error;
  if (!ParseKorvelOptions(params, received, error)) {
    OnLog("The arguments of a later start were not taken: " + error);
    return;
  }
  if (received.Params.empty()) return;
  const std::string& first = received.Params.front();
  if (FTmpFiles != nullptr) {
    FTmpFiles->ProcessParam(first);
  } else {
    OnLog("Parameter of a later start: " + first);
  }
}

void AppShell::TrayMenuClick(TTrayMenuItem item) {
  if (FForm == nullptr) return;
  switch (item) {
    // The configuration window does not exist yet: the main form stands in for it.
    case TTrayMenuItem::Configuration:
    case TTrayMenuItem::ShowMainForm:
      FForm->ShowMainForm();
      break;
    case TTrayMenuItem::Exit:
      FForm->CloseMainForm();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Timers

void AppShell::IdleProc(bool& Done) {
  // Done starts as true and goes by reference to each module and to the printer side, so any of
  // them can change it. The timer handler discards the final value.
  Done = true;
  if (FForm != nullptr) {
    for (TFormTabPrinter* tab : FForm->PrinterTabs()) {
      THostModule* module = FForm->ModuleOf(tab);
      if (module == nullptr) continue;
      // One printer's fault must not stop the others' time-outs.
      Guarded("IdleProc", [module, &Done] { module->Process(Done); });
    }
  }
  if (FPrinterSide != nullptr) {
    Guarded("IdleProc", [this, &Done] { FPrinterSide->FClientsMng->Process(Done); });
  }
}

void AppShell::TimerCheckComChangedTimer() {
  if (FComPorts != nullptr) FComPorts->CheckIfComPortsAreChanged();
  if (FTmpFiles != nullptr) FTmpFiles->AddInFilesToPrint("");
}

void AppShell::TimerCheckForNewUPDServersTimer() {
  // Comes before the discovery test, so printers given by address are reconnected even with
  // NoDiscovery set.
  RetryAddressPrinters();
  if (FOptions.NoDiscovery || FNetworkDiscovery == nullptr) return;
  // Without this manager there is nothing to query yet, so the tick ends here.
  if (FNetworkDiscovery->FLocIPAdrMng == nullptr) return;
  FNetworkDiscovery->GetUPDServerIP();
}

// ---------------------------------------------------------------------------------------------
// Balloons

std::string AppShell::GetBalloonMess(const std::string& text) {
  // Before FormCreate and after FormDestroy there is no table, and the text comes back unchanged.
  if (FBalloonMess == nullptr) return text;
  return FBalloonMess->GetBalloonMess(text);
}

void AppShell::DoBalloonHint(const std::string& text) {
  // Silent unless there is a tray, a loaded configuration and notifications switched on in it.
  if (FTray == nullptr || FIntfConfig == nullptr || !FIntfConfig->FShowNotifications) return;
  FTray->ShowBalloon(BalloonHintText(text));
}

// ---------------------------------------------------------------------------------------------
// Parameter hooks

TFormTabPrinter* AppShell::FormTabPrinterOf(const TBaseModPar* parameter) const {
  // Null means there is no tab to show the value on: the parameter is free of any command, the
  // command has no host module, or the module's tab was already removed.
  if (parameter == nullptr || parameter->FCommand == nullptr) return nullptr;
  THostModule* module = HostModuleOf(*parameter->FCommand);
  return module != nullptr ? module->FFormTabPrinter : nullptr;
}

void AppShell::ParamSendToExternal(TBaseModPar* parameter, TParamType type) {
  // The row names the form control for this parameter type; types without a row are not shown.
  const TIdentityRow* row = IdentityRowOf(type);
  if (row == nullptr || FForm == nullptr) return;
  TFormTabPrinter* tab = FormTabPrinterOf(parameter);
  if (tab == nullptr) return;
  TIdentityValue value;
  // The value is read with its own type, so the variant holds a string, a number or a bool. A
  // parameter of another class is dropped.
  if (auto* s = dynamic_cast<TModParamString*>(parameter)) {
    value = s->GetParamValue();
  } else if (auto* i = dynamic_cast<TModParamInt*>(parameter)) {
    value = i->GetParamValue();
  } else if (auto* b = dynamic_cast<TModParamBool*>(parameter)) {
    value = b->GetParamValue();
  } else {
    return;
  }
  // The form's change handlers must not take the value for a user's edit.
  struct TUpdating {
    bool& f;
    explicit TUpdating(bool& flag) : f(flag) { f = true; }
    // Clears the flag even if the form throws. It sets false instead of restoring the earlier
    // value, so these guards must not be nested.
    ~TUpdating() { f = false; }
  } updating(FUpdating);
  FForm->SetIdentityControl(tab, row->Control, value);
}

// ---------------------------------------------------------------------------------------------
// Printers

TKorvelPrn* AppShell::AddPrinterByAddress(const std::string& address, uint16_t port) {
  TKorvelPrn* printer = MakeAddressPrinter(address, port);
  if (printer == nullptr) return nullptr;
  // FAddressPrinters and FAddressRetries are parallel lists: entry i of both means the same
  // address, so they must grow together. The handle is weak and expires when the printer is
  // removed, which is how RetryAddressPrinters notices.
  FAddressPrinters.push_back(FPrnMng->HandleOf(printer));
  FAddressRetries.push_back({address, port, {}});
  return printer;
}

// Shared by the first attempt and the retries. It leaves the two lists alone, so a retry does not
// add a second entry for the same address.
TKorvelPrn* AppShell::MakeAddressPrinter(const std::string& address, uint16_t port) {
  if (FPrnMng == nullptr) return nullptr;
  TKorvelPrn* printer = FPrnMng->AddPrinterByAddress(address, port);
  CreatePrinterConfiguration(*printer);
  return printer;
}

void AppShell::RetryAddressPrinters() {
  const uint64_t now = FPorts.FClock->TickCount64();
  for (size_t i = 0; i < FAddressPrinters.size(); ++i) {
    TAddressRetry& retry = FAddressRetries[i];
    // An entry is skipped while its printer lives or its waiting time runs. If printer 0 is alive
    // and printer 1 is gone with its wait over, only entry 1 gets a new printer, and its handle is
    // replaced in place.
    if (!FAddressPrinters[i].expired() || retry.Backoff.Holding(now)) continue;
    retry.Backoff.Release();
    TKorvelPrn* printer = MakeAddressPrinter(retry.Address, retry.Port);
    if (printer != nullptr) FAddressPrinters[i] = FPrnMng->HandleOf(printer);
  }
}

TKorvelPrn* AppShell::AddPrinter(const std::string& serNo, const std::string& comPort,
                                 std::unique_ptr<TByteLink> serialPort) {
  if (FPrnMng == nullptr) return nullptr;
  // 1.
  if (TKorvelPrn* existing = FPrnMng->GetPrinterWithSerNo(serNo)) return existing;
  TKorvelPrn* printer = FPrnMng->LinkToSerialNo(serNo, comPort, std::move(serialPort));
  CreatePrinterConfiguration(*printer);
  return printer;
}

// Takes a printer the manager already holds, connects its module to the shell, then builds and
// fills its tabs. The module's links are set before the tabs are made because the tab factory
// receives the module.
void AppShell::CreatePrinterConfiguration(TKorvelPrn& printer) {
  THostModule& module = *printer.FModule;
  module.FFTDI_SerialNo = printer.FSerNo;
  module.FStatusLinks.FLangStrings = FLangLink.get();
  module.FStatusLinks.FNotifier = this;
  module.FStatusLinks.FIntfFolder = FPathIntf;
  // Without tabs the printer still works as a module; only the display steps are left out.
  if (FTabs == nullptr) return;
  // 2. and 3.
  TFormTabPrinter* tab = FTabs->MakeNewPrinterTab(module);
  printer.FFormTabPrinterConf = FTabs->MakeNewPrinterTabConf(module);
  FTabs->SetTabCaptions(tab, printer.FFormTabPrinterConf,
                        printer.FSerNo + " (" + printer.FComPort + ")");
  // 4.
  const std::string name = FIntfConfig != nullptr ? FIntfConfig->FPrinterName : std::string();
  auto text = [this](int32_t id) {
    // Before the language link exists, the number of the string is shown in place of its text.
    return FLangLink != nullptr ? FLangLink->GetString(id) : std::to_string(id);
  };
  if (printer.IsNetworkPrinter()) {
    FTabs->SetPrinterTabTexts(printer.FFormTabPrinterConf, name + "(" + printer.FComPort + ")",
                              text(LS_TITLE_NETWORK.Id) + printer.FComPort);
  } else {
    FTabs->SetPrinterTabTexts(printer.FFormTabPrinterConf, name, text(LS_TITLE_USB.Id));
  }
  // 5.
  FTabs->SelectPrinterButton(printer.FFormTabPrinterConf);
  // 6. A printer given by its address alone has no serial to keep settings under.
  TPrnConf* conf = nullptr;
  if (FPrnConfMng != nullptr && !printer.FSerNo.empty()) {
    conf = FPrnConfMng->GetPrnConf_SerNo(printer.FSerNo);
  }
  // conf may be null here, when the serial is empty or there is no configuration manager.
  FTabs->SetPrinterConf(tab, printer.FFormTabPrinterConf, conf);
  FTabs->SetFirstConnection(tab, true);
  // 7.
  FTabs->SetUpPrinterQueue(printer, FAppDataLocalPath, FPrnMng->Count() == 1);
}

void AppShell::RemovePrinterTabs(TKorvelPrn* printer) {
  if (printer == nullptr || FPrnMng == nullptr) return;
  // Only a printer the manager still holds: a second removal of the same one finds nothing.
  const std::shared_ptr<TKorvelPrn> held = FPrnMng->HandleOf(printer).lock();
  // From here `held` keeps the printer alive to the end of the function, so `printer` stays valid
  // even after the manager lets go of it.
  if (held == nullptr) return;
  TFormTabPrinter* tab = nullptr;
  if (THostModule* module = printer->FModule.get()) {
    // The script is stopped while the module and its tab still exist.
    module->AbortScript();
    tab = module->FFormTabPrinter;
  }
  if (FTabs != nullptr) {
    TFormTabPrinterConf* conf = printer->FFormTabPrinterConf;
    // The selection moves only if the printer being removed is the selected one.
    if (conf != nullptr && FTabs->SelectedPrinterButton() == conf) {
      // The next printer's button, else the previous one's.
      TFormTabPrinterConf* neighbour = nullptr;
      // Must run while the printer is still in the list, since its index is needed. With A, B and
      // C, removing B tries C and then A; removing C tries B and then A. Printers without a
      // configuration tab are passed over, and if none is left the selection is not changed.
      for (int i = 0; i < FPrnMng->Count(); ++i) {
        if (FPrnMng->Get(i) != printer) continue;
        for (int j = i + 1; j < FPrnMng->Count() && neighbour == nullptr; ++j) {
          neighbour = FPrnMng->Get(j)->FFormTabPrinterConf;
        }
        for (int j = i - 1; j >= 0 && neighbour == nullptr; --j) {
          neighbour = FPrnMng->Get(j)->FFormTabPrinterConf;
        }
      }
      if (neighbour != nullptr) FTabs->SelectPrinterButton(neighbour);
    }
    FTabs->RemovePrinterTabs(tab, conf);
  }
  // Cleared once the tabs are gone, so FormTabPrinterOf cannot hand out a removed tab.
  if (printer->FModule != nullptr) printer->FModule->FFormTabPrinter = nullptr;
  printer->FFormTabPrinterConf = nullptr;
  FPrnMng->RemovePrinter(printer);
  if (FPrnMng->Count() == 0 && FTabs != nullptr) FTabs->ShowNoPrinters();
}

void AppShell::OnTCPClientConnectionLost(TKorvelPrn* printer) {
  OnLog("Connection Lost:" + printer->FComPort);
  // Told while the printer is still complete; its removal is only posted below.
  if (FComPorts != nullptr) FComPorts->OnPrinterLinkEnded(*printer);
  for (size_t i = 0; i < FAddressPrinters.size(); ++i) {
    // Only printers added by address have an entry; for others the loop changes nothing.
    if (FAddressPrinters[i].lock().get() != printer) continue;
    TReconnectBackoff& backoff = FAddressRetries[i].Backoff;
    // A link that carried packets resets the wait, so the address can be tried again soon. One
    // that closed before that lengthens or starts the wait from the current tick.
    if (printer->LinkCarriedPackets()) {
      backoff.Succeeded();
    } else {
      backoff.Failed(FPorts.FClock->TickCount64());
      // The delay is in milliseconds and the division drops the remainder: 2500 is logged as 2 s.
      OnLog(printer->FComPort + " closed its link before it answered; it is tried again in " +
            std::to_string(backoff.Delay() / 1000) + " s.");
    }
  }
  std::weak_ptr<TKorvelPrn> handle = FPrnMng->HandleOf(printer);
  Post([this, handle] {
    // The printer owns the handle's only strong reference: once it is removed, the shell that
    // removed it may be gone too, so `this` is used only while the printer lives.
    std::shared_ptr<TKorvelPrn> p = handle.lock();
    // The printer was removed some other way before the queued call ran, so nothing is left to do.
    if (p == nullptr) return;
    RemovePrinterTabs(p.get());
    if (FComPorts != nullptr) FComPorts->OnPrinterRemovedForLostLink();
  });
}

// ---------------------------------------------------------------------------------------------
// Shut-down

void AppShell::FormClose() {
  if (FCreated) FRegValues.SaveRegIni();
}

void AppShell::FormDestroy() {
  if (FDestroyed) return;
  // Set before the work, so a call that comes in during the tear-down returns at once.
  FDestroyed = true;
  // Stopped before anything is released, so no tick runs against half-destroyed objects. The
  // pointers are null if FormCreate was not called.
  for (auto* t : {&TimerProcess, &TimerCheckComChanged, &TimerCheckForNewUPDServers,
                  &PostInitTimer}) {
    if (*t != nullptr) (*t)->SetEnabled(false);
  }
  // Done while the tabs, form and modules still exist. Going from the last printer to the first
  // avoids shifting indexes, and the last removal shows the view without printers.
  if (FPrnMng != nullptr) {
    while (FPrnMng->Count() > 0) RemovePrinterTabs(FPrnMng->Get(FPrnMng->Count() - 1));
  }
  // From here to FComPorts the resets are the exact reverse of CreateLifetimeObjects, so an object
  // goes before those it was given pointers to.
  FDriverRegistry.reset();
  FNetworkDiscovery.reset();
  FPrnModule.reset();
  FPrinterSide.reset();
  FCartImpulse.reset();
  FUpdHistoryMng.reset();
  FProfilesMng.reset();
  FCarOvrMng.reset();
  FWlanInfoMng.reset();
  FIntfConfig.reset();
  FLangLink.reset();
  FLanguages.reset();
  FStyleMngBlack.reset();
  FStyleMng.reset();
  FStoredPrintMng.reset();
  FSDValuesMng.reset();
  FPrnConfMng.reset();
  FTmpFiles.reset();
  FComPorts.reset();
  // The hooks were installed after the manager was made and are taken away before it.
  FHooks.reset();
  FPrnMng.reset();
  FPrnSerNoList.clear();
  FBalloonMess.reset();
  TimerProcess.reset();
  TimerCheckComChanged.reset();
  TimerCheckForNewUPDServers.reset();
  PostInitTimer.reset();
  if (FTray != nullptr) FTray->Hide();
  // Cleared first because it may point to the object FOwnTabs is about to destroy, which in turn
  // was built on the form.
  FTabs = nullptr;
  FOwnTabs.reset();
  // Kept until now so that lines logged during the resets still reach the form.
  FForm = nullptr;
  FTray = nullptr;
}

}  // namespace lumet
