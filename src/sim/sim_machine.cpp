/*
 * Runs the printer's machine as a set of timers: a hook called by the dispatcher checks the
 * current state, sets flags and a deadline and returns at once, and Process later ends or advances
 * whatever has come due. The dispatcher and this code share FState, the job list and the image
 * processor through the pointers handed out by Env, so a status changed here is what the
 * dispatcher reads. Hooks that refuse work return nothing; the reason is in the log and, for a
 * print, in the job's status. StartPrint takes its own copy of the image, which FinishPrint hands
 * to FOnJobPrinted. An update needs LoadPkg, then InstallPackage, then repeated Process calls.
 */
#include "sim/sim_machine.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app/program_classes.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "update/update_pkg.h"

namespace lumet {

namespace {

// A card that reads like a freshly installed cartridge: firing voltage, pulse width (within
// the 1.5-2.7 us the heads accept) and a warming temperature high enough to warm.
constexpr double SIM_CART_VOLTAGE = 10.8;
constexpr double SIM_CART_PULSE_US = 2.0;
constexpr double SIM_CART_WARM_TEMP = 45.0;
constexpr uint32_t SIM_CART_NUMBER = 1;
constexpr uint32_t SIM_CART_SERIAL = 20240611;
constexpr double SIM_MACHINE_HEIGHT = 71.0;

// Stores the number in the type the card entry already has. An unknown name or an entry of another
// type is passed over silently, and an integer entry loses the fraction: 10.8 would become 10.
void SetCardNumber(TSDValuesMng& sd, const char* name, double value) {
  TSDValue* v = sd.GetValue(name);
  if (v == nullptr) return;
  if (v->ValueType == sdv_Float) {
    v->ValueFloat = static_cast<float>(value);
  } else if (v->ValueType == sdv_Int) {
    v->ValueInt = static_cast<int32_t>(value);
  }
}

const char* InstallStateName(TInstallStatus s) {
  switch (s) {
    case IS_NONE: return "done";
    case IS_START: return "start";
    case IS_SCRIPTS: return "scripts";
    case IS_DISPLAYS: return "displays";
    case IS_FIRMWARE: return "firmware";
    case IS_PROGRAM: return "program";
  }
  return "?";
}

}  // namespace

// The backslash is escaped too, so every backslash in the result starts an escape. A newline
// becomes \x0A, which keeps host text from starting a log line of its own.
std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The bytes are read as unsigned: where char is signed, 0x80 and above would be negative and
  // print as eight hex digits, cut off by the buffer.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // Backslash, x, two digits and the closing null.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Leaves `version` untouched when it returns false.
bool VersionFromPackageName(const std::string& fileName, uint32_t& version) {
  if (!IsAcceptedUpdateFileName(fileName)) return false;
  // The name check has to come first, as a name shorter than four characters would make this
  // length wrap around.
  const std::string_view num(fileName.data(), fileName.size() - 4);  // without ".bin"
  // The host writes a 32-bit word in decimal, signed or not.
  const auto v = ParseDecimal<int64_t>(num, INT32_MIN, UINT32_MAX);
  if (!v) return false;
  // A negative number wraps modulo 2^32, so "-1.bin" and "4294967295.bin" both give 4294967295.
  version = static_cast<uint32_t>(*v);
  return true;
}

// The log function may be called from in here, by LoadHistory or the busy fault, so it must be
// ready before the machine is built. The clock is kept as a pointer and has to outlive the
// machine.
TSimMachine::TSimMachine(const TSimOptions& options, Clock& clock, std::filesystem::path dataRoot,
                         TLogFunc log)
    : FSD(clock),
      FOptions(options),
      FClock(&clock),
      FDataRoot(std::move(dataRoot)),
      FLog(std::move(log)),
      FFailNext(options.FFailNext) {
  FState.LFTDI_SerNo_ = options.FSerial;
  FState.FDisplayModel = options.FDisplayModel;
  FState.FDisplaySerNo = "SIM0001";
  FState.EGlobZHMax = SIM_MACHINE_HEIGHT;
  SetUpCartridge();
  LoadHistory();
  if (options.FBusyAtStartMs > 0) {
    FBusyFault = true;
    FBusyUntil = Now() + options.FBusyAtStartMs;
    FState.CKBusy = true;
    Log("fault busy-at-start: status busy for " + std::to_string(options.FBusyAtStartMs) + " ms");
  }
}

// Without a card the three flags are false and the remaining card values stay as they were
// constructed.
void TSimMachine::SetUpCartridge() {
  FSD.SmartCardPresent = FOptions.FCard;
  FSD.Valid = FOptions.FCard;
  FSD.Enabled = FOptions.FCard;
  if (!FOptions.FCard) return;
  FSD.InkPerc = FOptions.FInk;
  FSD.CartridgeNumber = SIM_CART_NUMBER;
  FSD.CartSerial = SIM_CART_SERIAL;
  // The counter holds the drops already used: ink 70 gives 30 hundredths of MaxDropsForCartridge,
  // ink 0 gives all hundred. Ink above 100 would wrap to a huge count; ParseSimOptions does not
  // let it through.
  FSD.DropsCounter = MaxDropsForCartridge / 100 * static_cast<uint64_t>(100 - FOptions.FInk);
  SetCardNumber(FSD, "HP_SMART_CARD_INK_FIRING_VOLTAGE", SIM_CART_VOLTAGE);
  SetCardNumber(FSD, "HP_SMART_CARD_INK_PULSE_WIDTH", SIM_CART_PULSE_US);
  SetCardNumber(FSD, "HP_SMART_CARD_INK_PULSE_WARMING_TEMP", SIM_CART_WARM_TEMP);
}

// The pointers hold only while this machine lives at the same address, so it must not be moved or
// destroyed before the dispatcher that uses them.
TModClientEnv TSimMachine::Env() {
  TModClientEnv env;
  env.State = &FState;
  env.Hooks = this;
  env.ImgProc = &FProc;
  env.JobsIdMng = &FJobs;
  env.SDValues = &FSD;
  env.CarOvr = &FCarOvr;
  env.StoredPrints = &FStored;
  env.clock = FClock;
  env.InstPkgFolder = DefaultInstPkgFolder(FDataRoot);
  env.OnLog = FLog;
  return env;
}

uint64_t TSimMachine::Now() const { return FClock->TickCount64(); }

void TSimMachine::Log(const std::string& line) const {
  if (FLog) FLog(line);
}

void TSimMachine::GetMachineData(std::string& id, int32_t& code, int32_t& version) {
  id = FOptions.FMachineId;
  code = FOptions.FMachineCode;
  version = FOptions.FMachineVersion;
}

void TSimMachine::LoadAndRunScript(const std::string& name) {
  const auto& list = FOptions.FScripts;
  if (std::find(list.begin(), list.end(), name) == list.end()) {
    Log("Script not found: " + PrintableText(name));
    return;
  }
  // A print and a script share FMachineRunsScript and FMachineScriptName. If both ran, the first
  // to end would clear them for the other.
  if (FPrinting || FScriptRunning || Installing()) {
    // The name equals one of the configured scripts by now, so it is logged without PrintableText.
    Log("Script " + name + " not run: the machine is busy");
    return;
  }
  FScriptRunning = true;
  FScriptEnd = Now() + FOptions.FScriptMs;
  FState.FMachineRunsScript = true;
  FState.FMachineScriptName = name;
  Log("Script " + name + " running for " + std::to_string(FOptions.FScriptMs) + " ms");
}

// The order of the checks matters: repeated starts are sorted out first, so they neither use up
// FFailNext nor turn a finished job into a failed one.
void TSimMachine::StartPrint() {
  TJobIdItem& job = FJobs.Item(0);
  const std::string jobText = "job " + std::to_string(job.FUniqueID);
  // A start repeated because its acknowledge was lost must not print the job twice.
  if (FPrinting) {
    Log("Start repeated while " + jobText + " prints: nothing more printed");
    return;
  }
  // Starting or failing a job clears FImageLoaded, so a job without an image that is no longer
  // receiving has been dealt with already. A job still in JS_RECEIVING goes on and fails below for
  // want of an image.
  if (!FProc.FImageLoaded && job.FStatus != JS_RECEIVING) {
    Log("Start repeated for " + jobText + " (" + JobStateText(job.FStatus) +
        "): nothing more printed");
    return;
  }
  if (FFailNext) {
    FFailNext = false;
    FailJob(job, "failure asked for on the command line");
    return;
  }
  if (!FSD.SmartCardPresent) {
    FailJob(job, "no cartridge");
    return;
  }
  if (FScriptRunning || Installing()) {
    FailJob(job, "the machine is busy");
    return;
  }
  if (!FProc.FImageLoaded) {
    FailJob(job, "no processed image");
    return;
  }
  // The plate is taken now: an image that starts arriving during the print is another job.
  const TImageConverter& conv = FProc.FImgConv;
  const TFastBitmap& plate = conv.FBitmapBytes;
  TSimJobImage& img = FPrintImage;
  img.FJobId = job.FUniqueID;
  // The announced size can be larger than the plate or negative; the clamp keeps the loops below
  // inside the plate's rows.
  img.FWidth = std::clamp(conv.FImgWidth, 0, plate.Width());
  img.FHeight = std::clamp(conv.FImgHeight, 0, plate.Height());
  // Stride is computed from FWidth, so the width must be set before this. A width of 10 gives rows
  // of 2 bytes.
  img.FBits.assign(static_cast<size_t>(img.Stride()) * img.FHeight, 0);
  for (int y = 0; y < img.FHeight; ++y) {
    const uint8_t* row = plate.Row(y);
    uint8_t* out = img.FBits.data() + static_cast<size_t>(y) * img.Stride();
    for (int x = 0; x < img.FWidth; ++x) {
      // Any nonzero plate byte counts as ink. Pixel x = 9 lands in byte 1 with mask 0x80 >> 1 =
      // 0x40.
      if (row[x] != 0) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  // The image is used up here, so a start repeated after the print has ended finds none and prints
  // nothing.
  FProc.FImageLoaded = false;
  // A failure to store is only logged; the print goes on.
  if (FState.FStorePrint) {
    const TResult stored = FStored.AddFile(FState.FStorePrintName);
    Log(stored ? jobText + " stored as \"" + FilterStoreName(FState.FStorePrintName) + "\""
               : jobText + " not stored: " + stored.Message());
  }
  FPrinting = true;
  // The id is kept, not the item, because the job list can change while the print runs.
  FPrintJob = job.FUniqueID;
  FPrintEnd = Now() + FOptions.FPrintMs;
  job.FStatus = JS_PRINTING;
  FState.FMachineRunsScript = true;
  FState.FMachineScriptName = SIM_PRINT_SCRIPT;
  Log("Printing " + jobText + " (" + std::to_string(img.FWidth) + " x " +
      std::to_string(img.FHeight) + ") for " + std::to_string(FOptions.FPrintMs) + " ms");
}

void TSimMachine::FailJob(TJobIdItem& job, const std::string& why) {
  job.FStatus = JS_FAIL;
  FProc.FImageLoaded = false;
  Log("Job " + std::to_string(job.FUniqueID) + " failed: " + why);
}

// Copies raise the counter but the image is handed over once. A job that has left the list
// meanwhile still counts and still delivers its image; only the status update is dropped.
void TSimMachine::FinishPrint() {
  FPrinting = false;
  FState.FMachineRunsScript = false;
  FState.FMachineScriptName.clear();
  // Read at the end of the print, not at its start; zero or a negative number counts as one copy.
  const int copies = std::max<int32_t>(FState.EGlobNumCopies, 1);
  FState.FPrintsCounter += static_cast<uint32_t>(copies);
  TJobIdItem* job = FJobs.GetUniqueID(FPrintJob);
  // The image is kept before the job is reported printed, so a host that sees JS_PRINTED
  // finds the file.
  bool kept = true;
  if (FOnJobPrinted) kept = FOnJobPrinted(FPrintImage);
  if (!kept) Log("Image of job " + std::to_string(FPrintJob) + " could not be written");
  if (job != nullptr) job->FStatus = JS_PRINTED;
  Log("Job " + std::to_string(FPrintJob) + " printed, " + std::to_string(copies) +
      (copies == 1 ? " copy" : " copies") + ", counter " + std::to_string(FState.FPrintsCounter));
  // Clearing alone would keep the buffer's capacity until the next print.
  FPrintImage.FBits.clear();
  FPrintImage.FBits.shrink_to_fit();
}

// Only the path is remembered, so the file must still be there when InstallPackage reads it. An
// unreadable size merely leaves the size out of the log line.
void TSimMachine::LoadPkg(const std::filesystem::path& package) {
  FPackage = package;
  std::error_code ec;
  const auto size = std::filesystem::file_size(package, ec);
  Log("Update package stored: " + package.string() +
      (ec ? std::string() : " (" + std::to_string(size) + " bytes)"));
}

void TSimMachine::InstallPackage() {
  const std::string name = FPackage.filename().string();
  uint32_t version = 0;
  if (!VersionFromPackageName(name, version)) {
    Log("Install refused: no version in the package name " + PrintableText(name));
    return;
  }
  if (Installing()) {
    Log("Install of " + name + " refused: an install is running");
    return;
  }
  // The package is read whole, data included, as the printer would before installing it. The
  // protocol has no status for a refused package: the printer stays ready and says why here.
  std::unique_ptr<TPkgMng> package;
  if (const TResult r =
          LoadPackageFile(FPackage, ProgramTypeRegistry(), TPkgLoad::WithData, package);
      !r) {
    Log("Install refused: " + PrintableText(r.Message()));
    return;
  }
  // Installing walks through the states a host watches; nothing of the package is applied.
  FInstallVersion = static_cast<uint32_t>(package->FMainVersion);
  // A mismatch does not stop the install: the version inside the package is the one recorded, not
  // the one in the name.
  if (FInstallVersion != version) {
    Log("Package " + name + " carries main version " + std::to_string(FInstallVersion));
  }
  // Leaving IS_NONE is what makes Installing() true, which blocks scripts, prints and a second
  // install.
  FState.FInstStat = IS_START;
  FInstallNext = Now() + FOptions.FInstallStepMs;
  Log("Installing " + name + " (version " + std::to_string(FInstallVersion) + ", " +
      std::to_string(package->AllItems().size()) + " items)");
}

// Without a state folder the history starts empty and lives in memory only. A failed load is
// logged and the machine still starts; with no last item the reported version is 0.
void TSimMachine::LoadHistory() {
  if (FOptions.FStateDir.empty()) return;
  const std::filesystem::path file = std::filesystem::path(FOptions.FStateDir) / SIM_HISTORY_FILE;
  if (const TResult r = FHistory.LoadFromFile(file, ProgramTypeRegistry()); !r) {
    Log(r.Message());
  }
  const TUpdateHistoryItem* last = FHistory.GetLastItem();
  FState.FLastUpdateVersion = last ? last->FVersion : 0;
  if (last != nullptr) Log("Update history: last update " + std::to_string(last->FVersion));
}

void TSimMachine::SaveHistory() {
  if (FOptions.FStateDir.empty()) return;
  const std::filesystem::path dir(FOptions.FStateDir);
  std::error_code ec;
  // The error code only keeps this from throwing; if the folder is missing, the save below fails
  // and is logged.
  std::filesystem::create_directories(dir, ec);
  if (const TResult r = FHistory.SaveToFile(dir / SIM_HISTORY_FILE, ProgramTypeRegistry()); !r) {
    Log("Update history not kept: " + r.Message());
  }
}

// Moves one state per call. From IS_START it takes five steps to reach IS_NONE, so 400 ms a step
// makes an install last at least 2000 ms.
void TSimMachine::StepInstall() {
  switch (FState.FInstStat) {
    case IS_NONE: return;
    case IS_START: FState.FInstStat = IS_SCRIPTS; break;
    case IS_SCRIPTS: FState.FInstStat = IS_DISPLAYS; break;
    case IS_DISPLAYS: FState.FInstStat = IS_FIRMWARE; break;
    case IS_FIRMWARE: FState.FInstStat = IS_PROGRAM; break;
    case IS_PROGRAM: FState.FInstStat = IS_NONE; break;
  }
  if (FState.FInstStat == IS_NONE) {
    // The history gets its entry only at the last step, so an install cut short by a restart
    // leaves no trace.
    FHistory.Add(FPackage.filename().string(), FInstallVersion);
    FState.FLastUpdateVersion = FHistory.GetLastItem()->FVersion;
    SaveHistory();
    Log("Install done: last update " + std::to_string(FInstallVersion));
  } else {
    Log(std::string("Install step: ") + InstallStateName(FState.FInstStat));
    // Counted from now, not from the missed deadline: a late tick delays the remaining states but
    // does not shorten them.
    FInstallNext = Now() + FOptions.FInstallStepMs;
  }
}

// Nothing is connected, and the password is left out of the log.
void TSimMachine::ConnectWifi(const std::string& ssid, const std::string& /*password*/,
                              bool accessPoint) {
  Log("Wi-Fi " + std::string(accessPoint ? "access point " : "network ") + PrintableText(ssid));
}

void TSimMachine::SaveCartInfos(const std::vector<std::string>& lines) {
  Log("Cartridge information received: " + std::to_string(lines.size()) + " lines");
}

// One reading of the clock serves all the tests. A duration of 0 ends at the next call, not inside
// the hook that began it.
void TSimMachine::Process() {
  const uint64_t now = Now();
  if (FBusyFault && now >= FBusyUntil) {
    FBusyFault = false;
    FState.CKBusy = false;
    Log("fault busy-at-start over");
  }
  if (FPrinting && now >= FPrintEnd) FinishPrint();
  if (FScriptRunning && now >= FScriptEnd) {
    FScriptRunning = false;
    FState.FMachineRunsScript = false;
    // Logged before the name is cleared, as FState holds the only copy of it.
    Log("Script " + FState.FMachineScriptName + " done");
    FState.FMachineScriptName.clear();
  }
  if (Installing() && now >= FInstallNext) StepInstall();
}

}  // namespace lumet
