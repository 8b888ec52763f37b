// The application shell: the objects that live as long as the program, built in start-up order,
// the post-initialisation, the timers that drive everything, and shut-down. It has no window of
// its own: the main form (user interface) implements TShellForm, and every outside service comes
// in through TShellPorts, so tests run the whole start-up on a manual clock.
//
// Start-up: FormCreate runs steps 1-8 and enables the post-initialisation timer; one second later
// PostInitTimerTimer runs once. TimerProcess (200 ms) runs IdleProc; TimerCheckComChanged (3 s)
// and TimerCheckForNewUPDServers (10 s) act once their objects exist. Every timer handler runs
// guarded: an exception is logged and goes no further.
//
// Objects of later parts of the program are named slots (TShellSlots): each is made by a factory
// its own part supplies, and every call to one is skipped while it is absent. The tick likewise
// skips what was never made, so a start-up stopped by a failed lock runs on idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/korvel_options.h"
#include "app/korvel_prn.h"
#include "app/printer_tabs.h"
#include "app/reconnect_backoff.h"
#include "app/shell_form.h"
#include "config/cart_override.h"
#include "config/interface_config.h"
#include "config/languages.h"
#include "config/prn_conf.h"
#include "config/profiles.h"
#include "config/sd_values.h"
#include "config/style_mng.h"
#include "engine/mod_param.h"
#include "hostcmd/host_lang_strings.h"
#include "hostcmd/status_links.h"
#include "jobs/stored_prints.h"
#include "platform/clock.h"
#include "platform/named_lock.h"
#include "platform/program_folders.h"
#include "platform/timer.h"
#include "platform/user_language.h"
#include "app/printer_side.h"
#include "printerside/wlan_info.h"
#include "protocol/discovery.h"

namespace lumet {

constexpr const char* CPATHSCRIPTS = "scripts";
constexpr const char* CPATHINTF = "intf";
constexpr const char* CPATHLOCALE = "locale";
constexpr const char* CPATHPROFILES = "Korvel";
constexpr const char* APTITLE = "Status Monitor";
constexpr const char* APVER = "3.0.0.7";
constexpr const char* MAIN_CAPTION = "Lumet";
// The named locks that tell other programs this one runs.
constexpr const char* LUMET_LOCK_NAME = "Ondrix_Lumet_01";
constexpr const char* LUMET_GLOBAL_LOCK_PREFIX = "Global\\";
// The COM port enumerator's printer identifiers (FTDI's vendor and the chip's product).
constexpr uint32_t LUMETVID = 1027;
constexpr uint32_t LUMETPID = 24597;

// Timer intervals of the main form.
constexpr uint32_t TIMER_PROCESS_MS = 200;
constexpr uint32_t TIMER_CHECK_COM_MS = 3000;
constexpr uint32_t TIMER_CHECK_UPD_SERVERS_MS = 10000;
constexpr uint32_t TIMER_POST_INIT_MS = 1000;

// --- slots of later parts ---
class TShellComPorts {  // COM port enumerator and the search for USB printers
 public:
  virtual ~TShellComPorts() = default;
  virtual void LookForComPorts() = 0;
  virtual void LookForPrinters() = 0;
  virtual void CheckIfComPortsAreChanged() = 0;
  // The evaluation of the network answers received so far (after every answer).
  virtual void CheckUPDServerAddrReceived(TLocalAddrIPMng* manager) {}
  // A printer's TCP link ended by itself; its removal is queued.
  virtual void OnPrinterLinkEnded(TKorvelPrn& printer) {}
  // The queued removal of a printer whose link ended has removed it.
  virtual void OnPrinterRemovedForLostLink() {}
};
class TShellTempFiles {  // the list of page files handed over by the driver
 public:
  virtual ~TShellTempFiles() = default;
  virtual void AddInFilesToPrint(const std::string& fileName) = 0;
  virtual void ProcessParam(const std::string& param) = 0;
};
class TShellDriverRegistry {  // the driver's registry values
 public:
  virtual ~TShellDriverRegistry() = default;
  virtual void SetDriverRegistry() = 0;
};
class TShellSlot {  // a lifetime object the shell only owns (stored prints, WLAN list, ...)
 public:
  virtual ~TShellSlot() = default;
};
// The stored prints of the printer side (the main form's FStoredPrnMng); the printer-side
// dispatcher reports them.
class TStoredPrintsSlot final : public TShellSlot {
 public:
  TStoredPrintMng FStoredPrnMng;
};

class AppShell;
struct TShellSlots {
  std::function<std::unique_ptr<TShellComPorts>(AppShell&)> ComPorts;
  std::function<std::unique_ptr<TShellTempFiles>(AppShell&)> TempFiles;
  std::function<std::unique_ptr<TShellSlot>(AppShell&)> StoredPrints;
  // The printer's wireless interfaces; the printer side answers the host's two Wi-Fi questions
  // from it (both false while it is absent).
  std::function<std::unique_ptr<TWLanInfoMng>(AppShell&)> WlanList;
  std::function<std::unique_ptr<TShellSlot>(AppShell&)> UpdateHistory;
  std::function<std::unique_ptr<TShellSlot>(AppShell&)> MachineModule;
  std::function<std::unique_ptr<TShellDriverRegistry>(AppShell&)> DriverRegistry;
};

// Everything the shell takes from outside. Pointers are not owned and must outlive the shell;
// those marked optional may be nil.
struct TShellPorts {
  Clock* FClock = nullptr;
  TTimerFactory* FTimers = nullptr;
  const TProgramFolders* FFolders = nullptr;
  TNamedLocks* FLocks = nullptr;
  const UserLanguage* FUserLanguage = nullptr;  // optional: no language identifier
  TShellTray* FTray = nullptr;                  // optional: no tray
  const TTypeRegistry* FRegistry = nullptr;     // the classes the printers' scripts hold
  TTCPLinkFactory FLinkFactory;                 // optional: printers get no TCP link
  // Discovery (optional: all three or none).
  TLocalAddressSource* FAddressSource = nullptr;
  TDiscoverySender* FDiscoverySender = nullptr;
  TNetworkDiscovery::TListenerFactory FListenerFactory;
  // Makes and frees the printers' tabs (optional: the main form's script tabs alone).
  TPrinterTabFactory* FTabFactory = nullptr;
  // Runs a call after the current event has finished (the message loop's queued call).
  std::function<void(std::function<void()>)> FPostQueuedCall;
  // Every log line also goes to standard error.
  bool FEchoToStdErr = true;
  TShellSlots FSlots;
};

class AppShell final : public THostNotifier {
 public:
  AppShell(TShellPorts ports, TKorvelOptions options);
  ~AppShell() override;
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // --- life of the main form ---
  // Steps 1-8. The form must outlive the shell's FormDestroy.
  void FormCreate(TShellForm* form);
  void PostInitTimerTimer();
  void FormClose();    // saves the program-wide registry values
  void FormDestroy();  // frees what the shell owns, printers and their tabs first

  // --- timers ---
  void IdleProc(bool& Done);
  void TimerCheckComChangedTimer();
  void TimerCheckForNewUPDServersTimer();

  // --- single instance ---
  // This process is the first instance: post-initialisation processes its own parameters.
  void UniqueInstance1FirstInstance() { FProcessFirstInstance = true; }
  // The arguments of a later start: the shell's options are taken out, the first parameter left
  // goes to the driver hand-off (logged while there is none); the rest is not used.
  void UniqueInstance1OtherInstance(const std::vector<std::string>& params);

  // --- tray ---
  // Whether the tray icon is in use: "UseSysTray" is set, the desktop has a tray, and start-up
  // got past the locks.
  bool TrayInUse() const { return FTray != nullptr; }
  void TrayMenuClick(TTrayMenuItem item);

  // --- log and balloons (THostNotifier) ---
  void OnLog(const std::string& text);
  void LogMain(const std::string& line) override { OnLog(line); }
  std::string GetBalloonMess(const std::string& text) override;
  void DoBalloonHint(const std::string& text) override;
  // Stores the unit of measure and saves the registry values.
  void SetMeasure(TMeasure measure) { FRegValues.SetMeasure(measure); }
  // Lets pending events run once; the message loop is not pumped from here (see the .cpp).
  void OnWait() {}

  // --- parameter hooks ---
  void ParamUseExternalValue(TBaseModPar* parameter, TParamType type) {}
  void ParamSendToExternal(TBaseModPar* parameter, TParamType type);
  TFormTabPrinter* FormTabPrinterOf(const TBaseModPar* parameter) const;

  // --- printers ---
  // A printer reached at address:port: made by the printer manager, with its script tab
  // captioned and its first-connection handshake started.
  TKorvelPrn* AddPrinterByAddress(const std::string& address, uint16_t port);
  // A printer by its FTDI serial number on a serial port (a device path) or, without one, at
  // the IPv4 address `comPort`: the printer, its two tabs, its settings and its queue. A
  // printer of that serial that already exists is returned as it is.
  TKorvelPrn* AddPrinter(const std::string& serNo, const std::string& comPort,
                         std::unique_ptr<TByteLink> serialPort);
  // The printer's tabs are freed (its button handed to a neighbour first) and the printer
  // removed; a printer the manager no longer holds is left alone.
  void RemovePrinterTabs(TKorvelPrn* printer);
  // Logs the loss and queues the printer's removal; the queued call carries a weak handle, so a
  // printer removed meanwhile is left alone.
  void OnTCPClientConnectionLost(TKorvelPrn* printer);
  // The printers given by address, in the order given; removed ones are empty handles until
  // the 10 s cycle makes them anew (at once after a link that carried packets, after the
  // back-off after one that did not).
  const std::vector<std::weak_ptr<TKorvelPrn>>& AddressPrinters() const {
    return FAddressPrinters;
  }

  // --- state ---
  bool Created() const { return FCreated; }
  bool PostInitialised() const { return FPostInitialised; }
  bool FUpdating = false;

  // --- folders ---
  std::filesystem::path FProgPath;
  std::filesystem::path FPathIntf;
  std::filesystem::path FLangPath;
  std::filesystem::path FPathScripts;
  std::filesystem::path FAppDataLocalPath;
  std::filesystem::path FPathProfiles;
  std::filesystem::path FPathMedia;
  std::filesystem::path FPathSpool;

  // --- lifetime objects, in start-up order (nil until made) ---
  std::unique_ptr<TBalloonMess> FBalloonMess;
  std::vector<std::string> FPrnSerNoList;
  std::unique_ptr<TKorvel_Prn_Mng> FPrnMng;
  std::unique_ptr<TParamHooksInstaller> FHooks;
  TProgramRegValues FRegValues;
  std::unique_ptr<TShellComPorts> FComPorts;
  std::unique_ptr<TShellTempFiles> FTmpFiles;
  std::unique_ptr<TPrnConfMng> FPrnConfMng;
  std::unique_ptr<TSDValuesMng> FSDValuesMng;
  std::unique_ptr<TShellSlot> FStoredPrintMng;
  std::unique_ptr<TStyleMng> FStyleMng;
  std::unique_ptr<TStyleMng> FStyleMngBlack;
  std::unique_ptr<TLanguages> FLanguages;
  std::unique_ptr<TLangStringsLink> FLangLink;
  std::unique_ptr<TInterfaceConfig> FIntfConfig;
  std::unique_ptr<TWLanInfoMng> FWlanInfoMng;
  std::unique_ptr<TCarOvrMng> FCarOvrMng;
  std::unique_ptr<TProfilesMng> FProfilesMng;
  std::unique_ptr<TShellSlot> FUpdHistoryMng;
  std::unique_ptr<TModParamHFirePulse> FCartImpulse;
  std::unique_ptr<TPrinterSideService> FPrinterSide;
  std::unique_ptr<TShellSlot> FPrnModule;
  std::unique_ptr<TNetworkDiscovery> FNetworkDiscovery;
  std::unique_ptr<TShellDriverRegistry> FDriverRegistry;

  // --- timers of the main form ---
  std::unique_ptr<TTimer> TimerProcess;
  std::unique_ptr<TTimer> TimerCheckComChanged;
  std::unique_ptr<TTimer> TimerCheckForNewUPDServers;
  std::unique_ptr<TTimer> PostInitTimer;

  // --- flags ---
  bool FScanningComPorts = false;
  bool FDoFirstProcess = false;
  bool FProcessFirstInstance = false;
  bool FRescanSpoolOnce = false;
  TMeasure FMeasure = tm_MM;

 private:
  void CreateLifetimeObjects();
  void ProcessFirstStart();
  // A printer given by address, with its tabs.
  TKorvelPrn* MakeAddressPrinter(const std::string& address, uint16_t port);
  // The printers given by address that are gone and whose back-off ran out are made anew.
  void RetryAddressPrinters();
  // Steps 2-7 of adding a printer: its module's links, tabs, texts, settings and queue.
  void CreatePrinterConfiguration(TKorvelPrn& printer);
  // Runs a timer handler: an exception is logged, never passed on.
  void Guarded(const char* where, const std::function<void()>& f);
  void Post(std::function<void()> call);

  TShellPorts FPorts;
  TKorvelOptions FOptions;
  TShellForm* FForm = nullptr;
  TShellTray* FTray = nullptr;
  TPrinterTabFactory* FTabs = nullptr;
  std::unique_ptr<TPrinterTabFactory> FOwnTabs;  // when the ports give none
  std::mt19937 FRandom;
  std::vector<std::weak_ptr<TKorvelPrn>> FAddressPrinters;
  struct TAddressRetry {
    std::string Address;
    uint16_t Port = 0;
    TReconnectBackoff Backoff;
  };
  std::vector<TAddressRetry> FAddressRetries;  // beside FAddressPrinters, index for index
  bool FCreated = false;
  bool FPostInitialised = false;
  bool FDestroyed = false;
};

}  // namespace lumet
