// A module on a manual clock with one packet driver whose frames are captured, a printer side
// that answers by hand, the command log and fatal lines, and small test-only commands: local
// ones, a request, a wait, and members of the loop and condition families.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/flow_control.h"
#include "engine/module.h"
#include "engine/sub_script.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"
#include "engine_registry.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {

// Appends its name to a trace when it runs and ends at once.
class TLocalCommand : public TBaseCommand {
 public:
  TLocalCommand(std::string name, TModule* module, std::vector<std::string>* trace)
      : TBaseCommand(std::move(name), module, nullptr), trace_(trace) {}
  void DoExecute() override {
    TBaseCommand::DoExecute();
    if (trace_ != nullptr) trace_->push_back(FName);
    DoCommandTerminated();
  }

 private:
  std::vector<std::string>* trace_;
};

// A request to the printer. What an answer does is up to the test (by default: the answer
// carrying our Ref ends the command).
class TRequestCommand : public TBaseCommand {
 public:
  TRequestCommand(std::string name, TModule* module, TPackDriver* driver)
      : TBaseCommand(std::move(name), module, driver) {
    FDestination = ADDR_PRINTER;
    FCommandID = 3;
    FSubComID = 'A';
  }
  void DoExecute() override {
    TBaseCommand::DoExecute();
    LogCom(FName + " Start");
    FPackDriver->ResetData();
    FPackDriver->AddBytesInData(payload.data(), payload.size());
    TransmitPacket();
  }
  void OnPacketReceived(TPackDriver* driver, const TPacket& packet) override {
    ++answers;
    if (packet.Ref != FRef) return;
    if (on_answer) {
      on_answer(*this, packet);
    } else {
      DoCommandTerminated();
    }
  }

  std::vector<uint8_t> payload{1};
  std::function<void(TRequestCommand&, const TPacket&)> on_answer;
  int answers = 0;
};

// Waits FDelayToResendCom, the whole command (a plain delay).
class TWaitCommand : public TBaseCommand {
 public:
  TWaitCommand(std::string name, TModule* module, int32_t ms)
      : TBaseCommand(std::move(name), module, nullptr), ms_(ms) {}
  void Execute() override {
    FDelayToResendCom = ms_;
    FDelayTimeOut = 0;
    TBaseCommand::Execute();
  }
  void DoExecute() override {
    TBaseCommand::DoExecute();
    StartDelayMode();
  }

 private:
  int32_t ms_;
};

// A loop closer of the family `TBase` that decides at once from a list of answers (true: the
// condition is met). Counting search by default; `nearest` uses the search without count.
template <class TBase>
class TTestUntil : public TBase {
 public:
  TTestUntil(std::string name, std::deque<bool> answers, bool nearest)
      : TBase(std::move(name)), answers_(std::move(answers)), nearest_(nearest) {}
  void DoExecute() override {
    TBase::DoExecute();
    const int start = nearest_ ? this->FindNearestLoopStart() : this->FindLoopStart();
    if (start < 0) {
      this->SyntaxError();
      return;
    }
    const bool met = answers_.empty() || answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    this->LogCom(this->FName + (met ? " met" : " again"));
    this->LoopDecision(start, met);
  }

 private:
  std::deque<bool> answers_;
  bool nearest_;
};

// Of the machine family.
class TTestDoUntil : public TTestUntil<TCom_Do_Until> {
 public:
  explicit TTestDoUntil(std::string name = "F_Do until test", std::deque<bool> answers = {},
                        bool nearest = false)
      : TTestUntil(std::move(name), std::move(answers), nearest) {}
};

// Of the host family.
class TTestPrnDoUntil : public TTestUntil<TCom_Prn_Do_Until> {
 public:
  explicit TTestPrnDoUntil(std::string name = "F_Do until host test",
                           std::deque<bool> answers = {}, bool nearest = false)
      : TTestUntil(std::move(name), std::move(answers), nearest) {}
};

// A conditional opener with a fixed answer.
class TTestIf : public TCom_IF_Value_Direct {
 public:
  explicit TTestIf(bool holds, std::string name = "F_IF_Test")
      : TCom_IF_Value_Direct(std::move(name)), holds_(holds) {}
  void DoExecute() override {
    TCom_IF_Value_Direct::DoExecute();
    ConditionResult(holds_);
  }

 private:
  bool holds_;
};

// The module with a hook for the answer time-out.
class TTestModule : public TModule {
 public:
  using TModule::TModule;
  void OnTimeOutError(TBaseCommand* command) override {
    ++timeout_hooks;
    if (on_timeout) on_timeout(command);
  }
  std::function<void(TBaseCommand*)> on_timeout;
  int timeout_hooks = 0;
};

class EngineFixture {
 public:
  explicit EngineFixture(uint64_t start_tick = 0) : EngineFixture(EngineRegistry(), start_tick) {}
  explicit EngineFixture(const TTypeRegistry& registry, uint64_t start_tick = 0)
      : clock(start_tick), module(registry, clock) {
    module.SetModuleID('H');
    driver = module.NewPackDriver(1);
    SetUpHostDriver(*driver);
    driver->FOnTransmitPacket = [this](TPackDriver*, const std::string& frame) {
      frames.push_back(frame);
    };
    module.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      com_log.push_back(text);
      log.push_back(StripTime(text));
    };
    module.FFatalErrOccurred = [this](TPackDriver*, TErrType type, const std::string& text) {
      fatals.push_back(text);
      fatal_types.push_back(type);
    };
    module.FOnScriptEnd = [this](TModule*) { ++script_ends; };
  }

  // Makes a command and adds it to the module's script (after CommInit, as the editor does).
  template <class C, class... A>
  C* Add(A&&... args) {
    return AddTo<C>(module.FScript, std::forward<A>(args)...);
  }
  template <class C, class... A>
  C* AddTo(TCommScript* script, A&&... args) {
    auto* c = new C(std::forward<A>(args)...);
    module.CommInit(c);
    script->Insert(c);
    return c;
  }
  // Adds a command, bound to the module as the editor binds clones, to a script (the module's
  // own by default).
  template <class C>
  C* Add(C* command, TCommScript* script = nullptr) {
    command->FModule = &module;
    module.CommInit(command);
    (script != nullptr ? script : module.FScript)->Insert(command);
    return command;
  }
  TCom_Remark* Remark(const std::string& text, TCommScript* script = nullptr) {
    auto* r = Add(new TCom_Remark(), script);
    r->FRemark->SetParamValue(text);
    return r;
  }
  TCom_Prn_Remark* PrnRemark(const std::string& text, TCommScript* script = nullptr) {
    auto* r = Add(new TCom_Prn_Remark(), script);
    r->FRemark->SetParamValue(text);
    return r;
  }

  // One processing tick.
  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    module.Process(idle);
  }

  // The printer's answer to a request with the given Ref, as bytes on the link.
  std::string Answer(uint8_t ref, std::vector<uint8_t> data = {}) const {
    return PrinterFrame(ref, 3, 'A', std::string(data.begin(), data.end()));
  }
  void Deliver(const std::string& bytes) { driver->ProcessReceivedChars(bytes); }
  uint8_t LastRef() const { return frames.empty() ? 0 : static_cast<uint8_t>(frames.back()[2]); }

  // The module's error lines without their time stamps.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const auto& l : module.FLogErrors) out.push_back(StripTime(l));
    return out;
  }

  ManualClock clock;
  TTestModule module;
  TPackDriver* driver = nullptr;
  std::vector<std::string> frames;
  std::vector<std::string> com_log;  // as logged, with time stamps
  std::vector<std::string> log;      // without them
  std::vector<std::string> fatals;
  std::vector<TErrType> fatal_types;
  int script_ends = 0;
};

}  // namespace lumet::test
