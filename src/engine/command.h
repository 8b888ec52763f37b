// The command: one request to a remote party (or one local step of a script) with its wait,
// retry and delay states. A module (engine/module.h) owns the prototypes and runs the scripts;
// every command family derives from TBaseCommand.
//
// States (FComStatus):
//   CS_NONE     idle
//   CS_WAITACK  request sent, waiting for the answer (time-out FTimeOutValue + 50 ms)
//   CS_WAITMESS acknowledged, waiting for a later message (time-out FTimeOutWaitMess)
//   CS_DELAY    waiting FDelayToResendCom before acting again, within FDelayTimeOut overall
//   CS_LOOP     polling a local condition through ProcessLoop on every tick
// Time-outs and checksum errors re-send up to COMMAXRETRY times, then end in a fatal error.
//
// Hooks and error handlers are outside code: they may end, abort, re-send or free the command.
// After each such call the command goes on only when it is still alive, active, busy and in the
// very wait it was in before the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/record_layout.h"
#include "engine/streamable.h"
#include "protocol/pack_driver.h"

namespace lumet {

class TModule;
class TBaseCommand;
class TBaseModPar;
class TParamSlot;

enum TComStatus : uint8_t {
  CS_NONE = 0,
  CS_WAITACK = 1,
  CS_WAITMESS = 2,
  CS_DELAY = 3,
  CS_LOOP = 4,
};

enum TErrType : uint8_t {
  ET_NONE = 0,
  ET_TIMEOUT = 1,
  ET_CHKSUM = 2,
  ET_SYNTAX = 3,
};

constexpr uint32_t COMTIMEOUTVALUE = 50;
constexpr uint32_t COMTIMEOUTWAITMESSVALUE = 3000;
constexpr int32_t COMMAXRETRY = 15;

// FErrorCode of the EObjectStream a damaged command record raises.
constexpr int32_t OSE_BAD_COMMAND_RECORD = 40;

using TOnCommandTerminated = std::function<void(TBaseCommand* command)>;
using TOnLogErr = std::function<void(TPackDriver* driver, TErrType type, const std::string& text)>;
using TOnFatalError = TOnLogErr;
using TOnCommandModified = std::function<void(TBaseCommand* command)>;
using TOnLogCom = std::function<void(TBaseCommand* command, const std::string& text)>;

class TBaseCommand : public TStreamableObject {
  LUMET_CLASS(TBaseCommand)
 public:
  // Create(name, module, driver). Without arguments: the empty object a stream loads into.
  explicit TBaseCommand(std::string name = {}, TModule* module = nullptr,
                        TPackDriver* driver = nullptr);
  ~TBaseCommand() override;
  TBaseCommand(const TBaseCommand&) = delete;
  TBaseCommand& operator=(const TBaseCommand&) = delete;

  // Persisted record (after the type code):
  //   version + 100 (int32), FName (long string), FBusy, FCommandID, FSubComID, FDestination
  //   (bytes), FTimeOutValue, FTimeOutWaitMess (uint32), driver tag (int32), FDelayMessFail
  //   (long string), FConcurrent, FEnabled (bytes).
  // Records older than the enabled flag hold the bare version (below 100) and end after
  // FConcurrent. Then one slot per declared parameter (engine/declared_param.h), in stored
  // order. A class that stores more calls these first and adds its own items after them.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;

  // The items the record holds after the base fields, in order: what the script text form
  // reads and writes. Here, the declared parameters in stored order; a class that stores more
  // adds its items after them.
  virtual void DescribeRecord(std::vector<TRecordItem>& items) const;

  // The declared parameters, in declaration order (the order the editor lists them) and in
  // the order the record stores them.
  const std::vector<TParamSlot*>& DeclaredParams() const { return FDeclaredParams; }
  const std::vector<TParamSlot*>& StoredParams() const { return FStoredParams; }

  // --- virtual operations, in the order later families override them ---
  virtual void DoExecute();
  virtual void OnPacketReceived(TPackDriver* driver, const TPacket& packet);
  virtual void OnChecksumError(TPackDriver* driver);
  virtual std::string GetDisplayName();
  virtual void ProcessLoop();
  virtual void Execute();
  virtual void Process();
  virtual void AbortCommand();
  virtual void DoCommandTerminated();
  virtual void ValueModified(TBaseModPar* parameter);

  // --- non-virtual ---
  void StartDelayMode();
  void LogCom(const std::string& message);
  static std::string Float2Dec(double x);
  std::string GetIndentDisplayName();
  // Frees the parameter when it belongs to this command; the pointer is cleared either way.
  // Declared parameters (engine/declared_param.h) need none of this: they free themselves.
  template <class P>
  void RemoveParam(P*& parameter) {
    if (parameter != nullptr && parameter->FCommand == this) delete parameter;
    parameter = nullptr;
  }

  // Sends the driver's working packet. A payload that overflowed is never sent: the command
  // then ends with a fatal error and false comes back; the caller must return at once, as the
  // error handlers may have freed the command.
  bool TransmitPacket();

  // The module's clock (the program clock for a command without a module).
  Clock& GetClock() const;
  uint32_t Now() const { return GetClock().TickCount(); }

  // Whether the module lists this command as executing now.
  bool IsActive() const;

  // --- fields ---
  TModule* FModule = nullptr;
  std::string FName;
  std::string FDisplayName;
  bool FBusy = false;
  uint8_t FDestination = 0;
  uint8_t FRef = 0;
  uint8_t FCommandID = 0;
  uint8_t FSubComID = 0;
  uint32_t FStartTime = 0;
  uint32_t FTimeOutValue = COMTIMEOUTVALUE;
  uint32_t FTimeOutWaitMess = COMTIMEOUTWAITMESSVALUE;
  TComStatus FComStatus = CS_NONE;
  int32_t FRetryCount = 0;
  TOnCommandTerminated FOnCommandTerminated;
  TOnLogErr FOnLogErr;
  TOnFatalError FOnFatalError;
  TOnCommandModified FOnCommandModified;
  TOnLogCom FOnLogCom;
  TPackDriver* FPackDriver = nullptr;
  int32_t FPackDrvTag = 0;
  bool FConcurrent = false;
  bool FExecuted = false;
  int32_t FDelayToResendCom = 100;
  uint32_t FDelayTimeCount = 0;
  uint32_t FDelayStartTime = 0;
  int32_t FDelayTimeOut = 100;
  std::string FDelayMessFail;
  int32_t FVersion = 0;
  bool FSelected = false;
  bool FImmediateCommand = true;
  bool FNestingError = false;
  std::string FIndentation;
  bool FEnabled = true;

  // Identity of this object for the module's processing pass (never reused, unlike addresses).
  const uint64_t FInstanceId;
  // Changes whenever the command starts a new wait (DoExecute, StartDelayMode).
  uint64_t FWaitSerial = 0;

 protected:
  // Reports a fatal error through FOnFatalError, then aborts the command unless the handler
  // freed it or already started it again.
  void FatalError(TErrType type, const std::string& text);
  // Unbinds the driver's events, only when they are bound to this command.
  // Returns whether they were.
  bool UnbindDriver();

 private:
  friend class TModule;
  friend class TCommandGuard;
  friend class TParamSlot;
  std::vector<TParamSlot*> FDeclaredParams;
  std::vector<TParamSlot*> FStoredParams;
  void TimedOut(bool ack, uint32_t elapsed);
  void RemoveFromModule();
};

// Watches a command across a call into outside code. The command's destructor marks every guard
// on it as dead, so the engine never touches a freed command.
class TCommandGuard {
 public:
  explicit TCommandGuard(TBaseCommand* command);
  ~TCommandGuard();
  TCommandGuard(const TCommandGuard&) = delete;
  TCommandGuard& operator=(const TCommandGuard&) = delete;

  bool Alive() const { return alive_; }
  // Alive, not started again, and still listed by its module as active, busy and in the same
  // state as when the guard was taken.
  bool StillWaiting() const;
  // Alive and not started again since the guard was taken.
  bool SameRun() const;

  static void CommandDestroyed(const TBaseCommand* command);

 private:
  TBaseCommand* command_;
  uint64_t serial_;
  TComStatus status_;
  bool alive_ = true;
  TCommandGuard* previous_;
};

}  // namespace lumet
