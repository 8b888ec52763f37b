/*
 * Runs one command from Execute to its end as a state machine driven by the clock and the driver.
 * Execute resets the counters and calls DoExecute, which takes a new Ref, binds the shared driver
 * to this command and starts the wait for an answer. Process checks the current wait for expiry,
 * and a time-out or checksum error leads back to DoExecute until the retries run out.
 * DoCommandTerminated ends a run normally and AbortCommand ends a failed one; both leave the
 * module's active list and release the driver. FWaitSerial and TCommandGuard show whether a hook
 * has ended or restarted the command meanwhile.
 */
#include "engine/command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>

#include "engine/declared_param.h"
#include "engine/module.h"
#include "engine/object_stream.h"
#include "engine/stream_errors.h"

namespace lumet {

namespace {

std::atomic<uint64_t> g_next_instance{1};
// Starts at 1, so the FWaitSerial of 0 in a command that has never run differs from every serial
// handed out here.
std::atomic<uint64_t> g_next_wait{1};

// Guards live on the stack of the one thread that runs the engine, strictly nested.
thread_local TCommandGuard* g_guards = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Guard

TCommandGuard::TCommandGuard(TBaseCommand* command)
    : command_(command), serial_(command->FWaitSerial), status_(command->FComStatus),
      previous_(g_guards) {
  g_guards = this;
}

TCommandGuard::~TCommandGuard() { g_guards = previous_; }

void TCommandGuard::CommandDestroyed(const TBaseCommand* command) {
  // Walks the whole chain instead of stopping at the first match, because nested calls can hold
  // several guards on the same command.
  for (TCommandGuard* g = g_guards; g != nullptr; g = g->previous_) {
    if (g->command_ == command) g->alive_ = false;
  }
}

// alive_ is tested first: once it is false, command_ points to freed memory and must not be read.
bool TCommandGuard::SameRun() const { return alive_ && command_->FWaitSerial == serial_; }

bool TCommandGuard::StillWaiting() const {
  return SameRun() && command_->FBusy && command_->FComStatus == status_ && command_->IsActive();
}

LUMET_DEFINE_CLASS(TBaseCommand, TStreamableObject, 14800)

// ---------------------------------------------------------------------------------------------
// Life

TBaseCommand::TBaseCommand(std::string name, TModule* module, TPackDriver* driver)
    : FModule(module), FName(std::move(name)), FPackDriver(driver),
      FPackDrvTag(driver != nullptr ? driver->FTag : 0),
      FInstanceId(g_next_instance.fetch_add(1, std::memory_order_relaxed)) {}

TBaseCommand::~TBaseCommand() {
  // Comes first, so that guards further up the stack already see the command as dead while the
  // rest of the destructor runs.
  TCommandGuard::CommandDestroyed(this);
  // Prototypes, clones and the commands of other scripts share the driver: only a binding of
  // our own is undone.
  UnbindDriver();
  RemoveFromModule();
}

void TBaseCommand::RemoveFromModule() {
  if (FModule == nullptr) return;
  FModule->RemoveActive(this);
  auto& conc = FModule->FConcurrentCom;
  conc.erase(std::remove(conc.begin(), conc.end(), this), conc.end());
}

bool TBaseCommand::UnbindDriver() {
  if (FPackDriver == nullptr || FPackDriver->FEventsOwner != this) return false;
  FPackDriver->FOnPacketReceived = nullptr;
  FPackDriver->FOnChecksumError = nullptr;
  FPackDriver->FEventsOwner = nullptr;
  return true;
}

Clock& TBaseCommand::GetClock() const {
  return FModule != nullptr ? FModule->GetClock() : ProgramClock();
}

bool TBaseCommand::IsActive() const { return FModule != nullptr && FModule->IsActive(this); }

// ---------------------------------------------------------------------------------------------
// Persisted record

void TBaseCommand::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  // The offset of 100 marks a record that holds the enabled flag: version 3 is written as 103, and
  // Load reads the flag and subtracts 100 again. The sum is unsigned because signed overflow would
  // be undefined.
  stream.WriteLongInt(static_cast<int32_t>(static_cast<uint32_t>(FVersion) + 100u));
  stream.WriteStrLong(FName);
  stream.WriteBool(FBusy);
  stream.WriteByte(FCommandID);
  stream.WriteByte(FSubComID);
  stream.WriteByte(FDestination);
  stream.WriteDWord(FTimeOutValue);
  stream.WriteDWord(FTimeOutWaitMess);
  // A command loaded but not bound to a driver keeps the tag it was loaded with, so saving it
  // again does not cut it off from its driver.
  stream.WriteLongInt(FPackDriver != nullptr ? FPackDriver->FTag : FPackDrvTag);
  stream.WriteStrLong(FDelayMessFail);
  stream.WriteBool(FConcurrent);
  stream.WriteBool(FEnabled);
  for (const TParamSlot* slot : FStoredParams) slot->Store(stream);
}

void TBaseCommand::DescribeRecord(std::vector<TRecordItem>& items) const {
  for (const TParamSlot* slot : FStoredParams) items.push_back({slot->Key(), rkParam});
}

void TBaseCommand::Load(TObjectStream& stream) {
  TStreamableObject::Load(stream);
  int32_t version = stream.ReadLongInt();
  if (version < 0) {
    // No writer produces it: a bare version is never negative, and a flagged one is 100 more.
    throw EObjectStream("Attempt to read a command record of version " + std::to_string(version) +
                            " from stream",
                        OSE_BAD_COMMAND_RECORD);
  }
  FName = stream.ReadStrLong();
  FBusy = stream.ReadBool();
  FCommandID = stream.ReadByte();
  FSubComID = stream.ReadByte();
  FDestination = stream.ReadByte();
  FTimeOutValue = stream.ReadDWord();
  FTimeOutWaitMess = stream.ReadDWord();
  FPackDrvTag = stream.ReadLongInt();
  FDelayMessFail = stream.ReadStrLong();
  FConcurrent = stream.ReadBool();
  FEnabled = true;
  if (version >= 100) {
    FEnabled = stream.ReadBool();
    version -= 100;
  }
  FVersion = version;
  FRef = 0;
  FStartTime = 0;
  FComStatus = CS_NONE;
  FRetryCount = 0;
  // Must run before the pointer is cleared, since it reaches the driver through FPackDriver;
  // otherwise the driver would keep callbacks into this command.
  UnbindDriver();
  FPackDriver = nullptr;
  FExecuted = false;
  FSelected = false;
  FNestingError = false;
  // FImmediateCommand keeps the value the class's constructor gave it: it is a property of the
  // command class, not of the file.
  for (TParamSlot* slot : FStoredParams) slot->Load(stream);
}

// ---------------------------------------------------------------------------------------------
// Running

void TBaseCommand::Execute() {
  // Returns without touching any state or calling a hook, so the caller gets no termination event
  // for this call.
  if (FModule == nullptr || FModule->FLockUpdating) return;
  if (!FEnabled) {
    // Skipped, but it counts as executed so that the script goes on.
    DoCommandTerminated();
    return;
  }
  // The counters are reset here and not in DoExecute, because re-sends go through DoExecute and
  // would otherwise never reach their limit.
  FRetryCount = 0;
  FDelayTimeCount = 0;
  FDelayStartTime = Now();
  DoExecute();
}

// Prepares the request but transmits nothing; TransmitPacket is a separate call that relies on the
// header fields set here.
void TBaseCommand::DoExecute() {
  FStartTime = Now();
  if (FModule != nullptr) FRef = FModule->GetNewRef();
  // A new serial makes SameRun false for every guard taken before this point, which is how callers
  // learn that a hook restarted the command.
  FWaitSerial = g_next_wait.fetch_add(1, std::memory_order_relaxed);
  if (FPackDriver != nullptr) {
    // The callbacks capture a raw this, so they must be unbound before the command is freed.
    // Binding also takes the driver over from whichever command held it before.
    FPackDriver->FOnChecksumError = [this](TPackDriver* d) { OnChecksumError(d); };
    FPackDriver->FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      OnPacketReceived(d, p);
    };
    FPackDriver->FEventsOwner = this;
    if (FModule != nullptr) FPackDriver->FSender = static_cast<uint8_t>(FModule->FModuleID);
    FPackDriver->FDestination = FDestination;
    FPackDriver->FCommand = FCommandID;
    FPackDriver->FSubCom = FSubComID;
    FPackDriver->FRef = FRef;
  }
  FBusy = true;
  FComStatus = CS_WAITACK;
}

// Without a driver it returns false and raises no fatal error, so the command stays in its current
// wait.
bool TBaseCommand::TransmitPacket() {
  if (FPackDriver == nullptr) return false;
  if (FPackDriver->TransmitPacket() == TTransmitResult::Sent) return true;
  FatalError(ET_NONE, FName + " Request too long for one packet, not sent");
  return false;
}

void TBaseCommand::OnPacketReceived(TPackDriver* driver, const TPacket& packet) {}

void TBaseCommand::ProcessLoop() {}

std::string TBaseCommand::GetDisplayName() { return FName; }

std::string TBaseCommand::GetIndentDisplayName() { return FIndentation + GetDisplayName(); }

// Leaves FDelayStartTime alone, so that FDelayTimeOut covers all delay rounds since Execute and
// not just this one.
void TBaseCommand::StartDelayMode() {
  FComStatus = CS_DELAY;
  FStartTime = Now();
  FWaitSerial = g_next_wait.fetch_add(1, std::memory_order_relaxed);
}

void TBaseCommand::Process() {
  const uint32_t now = Now();
  // Unsigned subtraction stays right across the wrap: a start at 4294967290 and a tick of 10 give
  // 16.
  const uint32_t elapsed = now - FStartTime;  // wraps with the tick
  switch (FComStatus) {
    case CS_WAITACK:
      // Widened to 64 bits so that a very large FTimeOutValue cannot wrap when 50 is added. With
      // the default of 50, the time-out comes at 101 ms.
      if (static_cast<uint64_t>(elapsed) > static_cast<uint64_t>(FTimeOutValue) + 50) {
        TimedOut(true, elapsed);
      }
      break;
    case CS_WAITMESS:
      if (elapsed > FTimeOutWaitMess) TimedOut(false, elapsed);
      break;
    case CS_DELAY:
      // A negative wait counts as reached.
      if (FDelayToResendCom < 0 || elapsed >= static_cast<uint32_t>(FDelayToResendCom)) {
        // Measured from Execute, not from this delay. With a resend delay of 100 and a limit of
        // 250, delays that end at 120 and 240 ms send again, and one that ends at 360 is fatal. A
        // limit of 0 ends the command normally after its first delay.
        FDelayTimeCount = now - FDelayStartTime;
        if (FDelayTimeOut == 0) {
          DoCommandTerminated();
        } else if (FDelayTimeOut < 0 ||
                   static_cast<int64_t>(FDelayTimeCount) > static_cast<int64_t>(FDelayTimeOut)) {
          // A negative limit is always exceeded.
          FatalError(ET_TIMEOUT, FName + FDelayMessFail);
        } else {
          // Each delay round gets the full number of retries again; only the overall delay limit
          // carries over.
          FRetryCount = 0;
          DoExecute();
        }
      }
      break;
    case CS_LOOP:
      ProcessLoop();
      break;
    case CS_NONE:
      break;
  }
}

void TBaseCommand::TimedOut(bool ack, uint32_t elapsed) {
  const char* what = ack ? " Ack time out" : " Reply time out";
  TCommandGuard guard(this);
  // Counts 0 to 14 send again, so a request goes out at most 16 times before the fatal error.
  // Checksum errors use up the same count.
  if (FRetryCount < COMMAXRETRY) {
    if (ack && FModule != nullptr) {
      FModule->OnTimeOutError(this);
      // The handler may have restarted or ended the command; going on would send a second request
      // or touch freed memory.
      if (!guard.StillWaiting()) return;
    }
    if (FOnLogErr) {
      std::string text = FName + what;
      if (ack) {
        text += ' ';
        text += std::to_string(FRetryCount);
        text += ' ';
        text += std::to_string(elapsed);
        text += "  ";
        text += std::to_string(FTimeOutValue);
      }
      FOnLogErr(FPackDriver, ET_TIMEOUT, text);
      if (!guard.StillWaiting()) return;
    }
    ++FRetryCount;
    DoExecute();
  } else {
    std::string text = FName + what;
    if (ack) text += " " + std::to_string(FRetryCount);
    FatalError(ET_TIMEOUT, text);
  }
}

void TBaseCommand::OnChecksumError(TPackDriver* driver) {
  // Built before the hook runs, so the log and the fatal error carry the count of the failed
  // attempt.
  const std::string text = FName + " Checksum error " + std::to_string(FRetryCount);
  if (FRetryCount < COMMAXRETRY) {
    if (FOnLogErr) {
      TCommandGuard guard(this);
      FOnLogErr(driver, ET_CHKSUM, text);
      if (!guard.StillWaiting()) return;
    }
    ++FRetryCount;
    DoExecute();
  } else {
    FatalError(ET_CHKSUM, text);
  }
}

void TBaseCommand::FatalError(TErrType type, const std::string& text) {
  TCommandGuard guard(this);
  if (FOnFatalError) FOnFatalError(FPackDriver, type, text);
  if (guard.SameRun()) AbortCommand();
}

// Unlike DoCommandTerminated, it neither sets FExecuted nor calls FOnCommandTerminated, so an
// aborted command does not count as executed.
void TBaseCommand::AbortCommand() {
  FBusy = false;
  if (FModule != nullptr) FModule->RemoveActive(this);
  UnbindDriver();
}

void TBaseCommand::DoCommandTerminated() {
  FBusy = false;
  FExecuted = true;
  if (FModule != nullptr) FModule->RemoveActive(this);
  // The receiver is reset only if the driver was still bound to this command; otherwise another
  // command may be in the middle of a reply on it.
  if (UnbindDriver()) FPackDriver->InitPackMng();
  // Must stay last: the handler may free or restart the command, so no member may be touched after
  // it.
  if (FOnCommandTerminated) FOnCommandTerminated(this);
}

void TBaseCommand::ValueModified(TBaseModPar* parameter) {
  if (FOnCommandModified) FOnCommandModified(this);
}

void TBaseCommand::LogCom(const std::string& message) {
  if (FOnLogCom) FOnLogCom(this, message);
}

// 2.5 gives "2.50". A value too long for the 64 characters, such as 1e80, gives an empty string.
std::string TBaseCommand::Float2Dec(double x) {
  // Two decimals, locale-free.
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                 std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return {};
  return std::string(buf.data(), res.ptr);
}

}  // namespace lumet
