/*
 * Carries one command through as a chain of scripts. RunScript starts a script, the module's
 * callbacks record in FOutcome how it ended, and Advance consumes that outcome and lets
 * OnScriptEnded choose the next state and script. Tick and OnData both drive this, so a step may
 * follow either a timer or a reply. For printing, the chain from waiting for readiness to
 * following the job repeats for each file. Fail and Finish set the final state and notify the
 * owner through FOnFinished.
 */
#include "cli/cli_session.h"

#include <algorithm>

#include "app/program_classes.h"
#include "cli/job_id.h"
#include "cli/print_settings.h"
#include "engine/comm_script.h"
#include "hostcmd/status_commands.h"
#include "platform/registry_store.h"
#include "platform/serial_number.h"
#include "platform/text.h"
#include "printdata/image_converter.h"

namespace lumet {
namespace {

constexpr uint64_t PROGRESS_EVERY_MS = 200;

// Gives the first command of type C in script order, or null when there is none or no script, so
// callers need a single check.
template <class C>
C* FindCommand(const TCommScript* script) {
  if (script == nullptr) return nullptr;
  for (int i = 0; i < script->Count(); ++i) {
    if (auto* c = dynamic_cast<C*>(script->Command(i))) return c;
  }
  return nullptr;
}

}  // namespace

const char* CliStateName(TCliState state) {
  switch (state) {
    case CLS_IDLE: return "idle";
    case CLS_IDENTIFY: return "identify";
    case CLS_STATUS: return "status";
    case CLS_RUN: return "run";
    case CLS_WAIT_READY: return "wait ready";
    case CLS_CARTRIDGE: return "cartridge";
    case CLS_TRANSFER: return "transfer";
    case CLS_FOLLOW: return "follow";
    case CLS_DONE: return "done";
    case CLS_FAILED: return "failed";
  }
  return "?";
}

// The module, the tab and the callbacks hold pointers into this object, so it must stay at one
// address while they are in use. The creation defaults are the job's settings until ChooseSettings
// finds stored ones.
TCliSession::TCliSession(TCliOptions options, std::filesystem::path scriptsDir, TCliOutput& out,
                         Clock& clock, PictureLoader* loader, std::function<uint32_t()> random)
    : FOptions(std::move(options)),
      FScriptsDir(std::move(scriptsDir)),
      FOut(out),
      FClock(clock),
      FRandom(std::move(random)),
      FTab(clock),
      FNotifier(out, FOptions.Verbose),
      FModule(ProgramTypeRegistry(), clock) {
  FModule.SetModuleID('H');
  FModule.ImageConverter().FPictureLoader = loader;
  FModule.FPrinterView = &FView;
  FModule.FJobQueue = &FJob;
  FModule.FStatusLinks.FPrinterTab = &FTab;
  FModule.FStatusLinks.FLangStrings = &FLang;
  FModule.FStatusLinks.FNotifier = &FNotifier;
  FDefaultConf = std::make_unique<TPrnConf>();
  FJobConf = FDefaultConf.get();
  FTab.FConf = FJobConf;
  FScripts.ParseScripts(FScriptsDir);
  FScripts.AttachTo(FModule);
  FModule.FOnScriptEnd = [this](TModule*) {
    // Only a running script can end. An end reported after a fatal error therefore cannot turn
    // that error into a success.
    if (FOutcome == TScriptOutcome::Running) FOutcome = TScriptOutcome::Ended;
  };
  FModule.FFatalErrOccurred = [this](TPackDriver*, TErrType type, const std::string& text) {
    // The first fatal error is kept; later ones often just follow from it and would hide the
    // cause.
    if (FOutcome != TScriptOutcome::Running) return;
    FOutcome = TScriptOutcome::Fatal;
    FFatalType = type;
    FFatalText = text;
  };
  if (FOptions.Verbose) {
    FModule.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      FOut.Log(text);
    };
    FModule.FErrOccurred = [this](TPackDriver*, TErrType, const std::string& text) {
      FOut.Log(text);
    };
  }
  FJob.FOnImageSent = [this] {
    const TImageConverter& conv = FModule.ImageConverter();
    const uint64_t ms = Now() - FTransferStart;
    FOut.Progress({});
    // The rate is bytes * 1000 / ms: 500,000 bytes in 2,000 ms are 250,000 a second. A transfer
    // within the same millisecond shows "-" instead of dividing by zero.
    FOut.Line("job " + std::to_string(FJob.FJobId) + ": sent " +
              std::to_string(conv.FTotChunks) + " chunks, " +
              std::to_string(conv.FCompressedLen) + " bytes in " + FormatSeconds(ms) + " (" +
              (ms == 0 ? std::string("-")
                       : FormatRate(static_cast<double>(conv.FCompressedLen) * 1000.0 / ms)) +
              ")");
  };
}

// The script is stopped first, while the module still has its link, and then the link is detached.
TCliSession::~TCliSession() {
  FModule.AbortScript();
  FModule.SetTCPLink(nullptr);
}

void TCliSession::Attach(TByteLink* link) {
  FModule.SetTCPLink(link);
  // The module binds the link's bytes to itself; they pass through here first so the follower
  // moves on as soon as a reply has been handled, not a tick later.
  if (link != nullptr) link->FOnData = [this](TByteLink*, std::string_view data) { OnData(data); };
}

std::string TCliSession::FormatSeconds(uint64_t ms) {
  return FormatFixed(static_cast<double>(ms) / 1000.0, 3) + " s";
}

void TCliSession::Start() {
  if (FState != CLS_IDLE) return;
  // A wrong setting is found before the printer is touched.
  {
    // The probe is thrown away; the real settings are not known until the printer's serial number
    // has been read.
    TPrnConf probe;
    if (!ApplySettings(probe)) return;
  }
  FDeadline = Now() + static_cast<uint64_t>(FOptions.TimeoutSeconds) * 1000;
  switch (FOptions.Command) {
    case TCliCommand::Info:
    case TCliCommand::Print:
      FState = CLS_IDENTIFY;
      RunScript("GetPrinterInfo");
      break;
    case TCliCommand::Status:
      FState = CLS_STATUS;
      RunScript("CheckStatus");
      break;
    case TCliCommand::Run:
      FState = CLS_RUN;
      RunScript(FOptions.ScriptName);
      break;
  }
  // A script may end or fail inside RunScript, before any tick or reply; its outcome is taken up
  // here.
  Advance();
}

// Advance runs before the deadline test, so a result the module has just produced counts even when
// this tick comes late.
void TCliSession::Tick() {
  if (FState == CLS_IDLE || Finished()) return;
  bool idle = true;
  FModule.Process(idle);
  Advance();
  if (Finished()) return;
  if (Now() >= FDeadline) {
    Fail("timed out after " + std::to_string(FOptions.TimeoutSeconds) + " s " + Waiting());
    return;
  }
  // CheckReady and CheckJob only ask for a poll. Starting it here limits polling to one
  // CheckStatus per tick, where starting it from Advance could spin if the script ended at once.
  if (FPollDue && FOutcome != TScriptOutcome::Running) {
    FPollDue = false;
    RunScript("CheckStatus");
    Advance();
  }
  ShowProgress();
}

// The module handles the bytes first, as that may end the script whose outcome Advance then takes
// up.
void TCliSession::OnData(std::string_view data) {
  if (Finished()) return;
  FReceived = true;
  FModule.OnTCPDataReceived(data);
  Advance();
}

void TCliSession::OnLinkLost(const std::string& reason, bool connected) {
  if (Finished()) return;
  // A link that carried bytes stood, whatever the transport still knows of it.
  if (!connected && !FReceived) {
    const std::string why = reason.empty() ? std::string() : " (" + reason + ")";
    Fail("cannot reach the printer at " + FOptions.PrinterText() + why);
    return;
  }
  std::string text = "lost the link to the printer (" +
                     (reason.empty() ? std::string("the printer closed it") : reason) + ")";
  // FHasJob is set once the picture is loaded and cleared when the job is printed, so the number
  // is named only while the job's fate is open.
  if (FJob.FHasJob && (FState == CLS_TRANSFER || FState == CLS_FOLLOW)) {
    // The printer may or may not have the job: sending it again could print it twice.
    text += "; job " + std::to_string(FJob.FJobId) + " is not sent again";
  }
  Fail(text);
}

std::string TCliSession::Waiting() const {
  switch (FState) {
    case CLS_WAIT_READY:
      return "waiting for the printer to be ready" +
             (FView.FStatus ? " (" + PrinterStatusText(*FView.FStatus) + ")" : std::string());
    // The transfer script can still be running after the last chunk has gone; the wait is then for
    // printing, as in CLS_FOLLOW.
    case CLS_TRANSFER:
      if (!FJob.FImageSent) return "sending job " + std::to_string(FJob.FJobId);
      [[fallthrough]];
    case CLS_FOLLOW: return "waiting for job " + std::to_string(FJob.FJobId) + " to print";
    default: return "running script \"" + FScriptName + "\"";
  }
}

// Starts a script by name, or fails the session. The error fields are cleared first so that a
// message cannot quote an earlier script's failure.
bool TCliSession::RunScript(const std::string& name) {
  FScriptName = name;
  FFatalText.clear();
  FFatalType = ET_NONE;
  if (FScripts.Find(name) == nullptr) {
    Fail("script \"" + name + "\" is missing from " + FScriptsDir.string());
    return false;
  }
  // Must be set before the call: the callbacks ignore everything unless the outcome is Running, so
  // an end or error raised during loading would be lost.
  FOutcome = TScriptOutcome::Running;
  if (!FModule.LoadAndRunScript(name)) {
    FOutcome = TScriptOutcome::None;
    Fail("script \"" + name + "\" could not be loaded: " + FFatalText);
    return false;
  }
  return true;
}

// Loops because OnScriptEnded may start a script that ends immediately. A nested call, such as one
// from data arriving while a step is being handled, returns at once and leaves its outcome to the
// outer loop.
void TCliSession::Advance() {
  if (FInAdvance) return;
  FInAdvance = true;
  while (!Finished() && FOutcome != TScriptOutcome::Running &&
         FOutcome != TScriptOutcome::None) {
    if (FOutcome == TScriptOutcome::Fatal) {
      FOutcome = TScriptOutcome::None;
      if (FFatalType == ET_TIMEOUT) {
        Fail("the printer does not answer (" + FFatalText + ")" +
             (FState == CLS_TRANSFER || FState == CLS_FOLLOW
                  ? "; job " + std::to_string(FJob.FJobId) + " is not sent again"
                  : std::string()));
      } else {
        Fail("script \"" + FScriptName + "\" stopped: " + FFatalText);
      }
      break;
    }
    // Cleared before the step, not after it: the step may start the next script, and its Running
    // would be overwritten.
    FOutcome = TScriptOutcome::None;
    OnScriptEnded();
  }
  FInAdvance = false;
}

void TCliSession::OnScriptEnded() {
  switch (FState) {
    case CLS_IDENTIFY:
      if (FOptions.Command == TCliCommand::Info) {
        ShowIdentity();
        Finish();
      } else if (ChooseSettings()) {
        BeginJob();
      }
      break;
    case CLS_STATUS:
      ShowStatus();
      Finish();
      break;
    case CLS_RUN:
      FOut.Line("script \"" + FScriptName + "\" done");
      Finish();
      break;
    case CLS_WAIT_READY: CheckReady(); break;
    case CLS_CARTRIDGE: CheckCartridge(); break;
    case CLS_TRANSFER:
      FOut.Progress({});
      // The end of the script does not prove that the whole picture went out; only FImageSent
      // does.
      if (!FJob.FImageSent) {
        Fail("script \"transfer\" ended before job " + std::to_string(FJob.FJobId) +
             " was sent");
        return;
      }
      FState = CLS_FOLLOW;
      RunScript("CheckStatus");
      break;
    case CLS_FOLLOW: CheckJob(); break;
    default: break;
  }
}

// Settings apply in command-line order, so a repeated key is applied again with its later value.
// On an error the earlier ones remain in `conf`.
bool TCliSession::ApplySettings(TPrnConf& conf) {
  for (const auto& [name, value] : FOptions.Settings) {
    std::string error;
    if (!ApplyPrintSetting(conf, name, value, error)) {
      Fail("--set " + name + ": " + error);
      return false;
    }
  }
  // Comes last, so --copies wins over a copy count from the stored configuration or from --set; 0
  // leaves the count alone.
  if (FOptions.Copies > 0) conf.FNumCopies = FOptions.Copies;
  return true;
}

// Looks for the printer's stored configuration and lays the command-line settings over it. An
// invalid serial number or a missing configuration falls back to the defaults, but one that cannot
// be read stops the command rather than printing with other settings.
bool TCliSession::ChooseSettings() {
  auto* id = FindCommand<TCom_Prn_GetID>(FModule.FScript);
  const std::string serial = id != nullptr ? id->FFTDISerNo->GetParamValue() : std::string();
  bool stored = false;
  if (IsValidPrinterSerial(serial)) {
    try {
      if (TPrnConf* conf = FConfMng.LoadConfigurationFromRegistry(serial)) {
        FJobConf = conf;
        stored = true;
      }
    } catch (const ERegistryException& e) {
      Fail("the stored settings of printer " + serial + " cannot be read: " + e.what());
      return false;
    }
  }
  // The tab holds its own pointer, which must follow FJobConf to the chosen configuration.
  FTab.FConf = FJobConf;
  FOut.Line(std::string("settings: ") +
            (stored ? "stored configuration of printer " + serial : "creation defaults"));
  return ApplySettings(*FJobConf);
}

void TCliSession::BeginJob() {
  // Each file gets the full timeout for waiting, sending and printing together: with 60 s, three
  // files may take up to 180 s after identification.
  FDeadline = Now() + static_cast<uint64_t>(FOptions.TimeoutSeconds) * 1000;
  FJob.FHasJob = false;
  FJob.FImageSent = false;
  FJob.FStarted = false;
  FJob.FJobId = MakeJobId(FRandom, FView.FJobs);
  // Forgets the last status shown, so that a wait is reported anew for this job.
  FShownStatus.reset();
  FOut.Line("job " + std::to_string(FJob.FJobId) + ": " + FOptions.Files[FFile]);
  FState = CLS_WAIT_READY;
  RunScript("CheckStatus");
}

void TCliSession::CheckReady() {
  // With no status received, 0xFF stands in for it.
  const uint8_t status = FView.FStatus.value_or(0xFF);
  if (status != PS_READY) {
    // An empty optional differs from every value, so the first status is reported; after that only
    // a change is, not each poll.
    if (FShownStatus != status) {
      FShownStatus = status;
      FOut.Line("waiting: printer " + PrinterStatusText(status));
    }
    FPollDue = true;
    return;
  }
  // The printer still lists a job with our number: take another before anything is sent.
  if (FView.FJobs.GetUniqueID(FJob.FJobId) != nullptr) {
    FJob.FJobId = MakeJobId(FRandom, FView.FJobs);
    FOut.Line("job renumbered " + std::to_string(FJob.FJobId));
  }
  if (FOptions.CartridgeCheck) {
    FState = CLS_CARTRIDGE;
    // Reset before the script runs, so the count covers this request alone and an earlier job's
    // cartridge data cannot pass for a fresh reply.
    FTab.FCartReplies = 0;
    RunScript("ReloadCartridge");
  } else {
    StartTransfer();
  }
}

// The tests run from the most basic down and the first that fails gives the reason. The reply
// count leads because without a reply the other fields say nothing about the present cartridge.
void TCliSession::CheckCartridge() {
  const TSDValuesMng& c = FTab.FCart;
  std::string refused;
  if (FTab.FCartReplies == 0) {
    refused = "the printer sent no cartridge data";
  } else if (!c.SmartCardPresent) {
    refused = "no smart card";
  } else if (!c.Valid) {
    refused = "the smart card is not valid";
  } else if (!c.Enabled) {
    refused = "the cartridge is not enabled";
  } else if (c.InkPerc <= 0) {
    refused = "the cartridge is empty";
  }
  if (!refused.empty()) {
    Fail("cartridge refused: " + refused + " (--no-cartridge-check prints anyway)");
    return;
  }
  StartTransfer();
}

void TCliSession::StartTransfer() {
  const std::string& file = FOptions.Files[FFile];
  std::string error;
  // Loading comes before FHasJob is set, so a file that cannot be read leaves no job marked as
  // under way.
  if (!FModule.ImageConverter().LoadFromFile(file, {}, &error)) {
    Fail("cannot load " + file + ": " + error);
    return;
  }
  FJob.FHasJob = true;
  FModule.FPngPrnConf = FJobConf;
  FState = CLS_TRANSFER;
  // Job, settings, state and start time are all in place before the script starts, since it may
  // send within RunScript and FOnImageSent measures from FTransferStart.
  FTransferStart = FLastProgress = Now();
  RunScript("transfer");
}

void TCliSession::CheckJob() {
  const TJobIdItem* item = FView.FJobs.GetUniqueID(FJob.FJobId);
  const std::string job = "job " + std::to_string(FJob.FJobId);
  // A job missing from the list is not taken as printed; only an explicit JS_PRINTED counts.
  if (item == nullptr) {
    Fail(job + " is no longer in the printer's job list");
    return;
  }
  switch (item->FStatus) {
    case JS_PRINTED:
      FOut.Line(job + ": printed");
      FModule.FPngPrnConf = nullptr;
      FJob.FHasJob = false;
      // FFile moves on before the test: with two files, index 0 becomes 1 and starts a job, then 1
      // becomes 2 and finishes.
      if (++FFile < FOptions.Files.size()) {
        BeginJob();
      } else {
        Finish();
      }
      return;
    case JS_FAIL: Fail(job + " failed on the printer"); return;
    case JS_ABORTED: Fail(job + " was aborted on the printer"); return;
    // Any other state means the job is still under way, so the list is asked for again until the
    // deadline.
    default: FPollDue = true; return;
  }
}

void TCliSession::ShowIdentity() {
  auto* id = FindCommand<TCom_Prn_GetID>(FModule.FScript);
  auto* vers = FindCommand<TCom_Prn_GetVers>(FModule.FScript);
  // Both the command's own values and the identity handed to the tab are needed below; the version
  // command is optional and merely leaves out its line.
  if (id == nullptr || !FTab.FIdentity) {
    FOut.Line("no identity received");
    return;
  }
  const TPrinterTabIdentity& t = *FTab.FIdentity;
  FOut.Line("printer: " + id->FPrinterID->GetParamValue());
  FOut.Line("serial: " + id->FFTDISerNo->GetParamValue());
  FOut.Line("machine: " + id->FMachineID->GetParamValue() + " (code " +
            std::to_string(id->FMachineCode->GetParamValue()) + ", version " +
            std::to_string(id->FMachineVersion->GetParamValue()) + ")");
  FOut.Line("firmware: " + t.FirmwareLabel);
  if (vers != nullptr) FOut.Line("version: " + std::to_string(vers->FVersion->GetParamValue()));
  FOut.Line("last update: " + std::to_string(id->FLastUpdate->GetParamValue()));
  FOut.Line("display: " + id->FDisplayModel->GetParamValue() + " " +
            id->FDisplaySerNo->GetParamValue());
  FOut.Line(std::string("wifi: ") + (id->FHasWiFi->GetParamValue() ? "yes" : "no"));
  FOut.Line("prints: " + std::to_string(t.PrintsCounter));
}

void TCliSession::ShowStatus() {
  const uint8_t status = FView.FStatus.value_or(0xFF);
  // to_string widens the byte to an int, so the status prints as a number; with none received it
  // is 255.
  FOut.Line("status: " + PrinterStatusText(status) + " (" + std::to_string(status) + ")");
  for (int i = 0; i < FView.FJobs.Count(); ++i) {
    const TJobIdItem& item = FView.FJobs.Item(i);
    FOut.Line("job " + std::to_string(item.FUniqueID) + ": " + JobStateText(item.FStatus));
  }
}

void TCliSession::ShowProgress() {
  if (FState != CLS_TRANSFER || FJob.FImageSent) return;
  const uint64_t now = Now();
  if (now - FLastProgress < PROGRESS_EVERY_MS) return;
  FLastProgress = now;
  const TImageConverter& conv = FModule.ImageConverter();
  // The last chunk may be shorter than a slice, so chunks times slice size can overshoot: for 2.5
  // slices of data, three chunks would count as 3 and are capped at 2.5. The widening keeps the
  // product from overflowing.
  const uint64_t bytes = std::min<uint64_t>(
      static_cast<uint64_t>(conv.FChunkToSend) * CHUNK_SLICE_BYTES,
      static_cast<uint64_t>(conv.FCompressedLen));
  FOut.Progress(TransferProgressText(conv.FChunkToSend, conv.FTotChunks, bytes,
                                     now - FTransferStart));
}

// The state is set before the script is aborted, so anything the abort triggers finds the session
// finished and cannot report a second failure. FOnFinished comes last, when the exit status and
// the error text are settled.
void TCliSession::Fail(const std::string& text) {
  if (Finished()) return;
  FState = CLS_FAILED;
  FExitStatus = CLI_EXIT_FAILED;
  FPollDue = false;
  FModule.AbortScript();
  FOut.Progress({});
  FOut.Error("lumetctl: " + text);
  if (FOnFinished) FOnFinished();
}

void TCliSession::Finish() {
  // A session that has already failed stays failed, and the owner is notified only once.
  if (Finished()) return;
  FState = CLS_DONE;
  FExitStatus = CLI_EXIT_OK;
  if (FOnFinished) FOnFinished();
}

}  // namespace lumet
