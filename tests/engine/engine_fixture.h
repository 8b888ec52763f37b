// A host module on a manual clock with one packet driver whose frames are captured, a printer
// side that answers by hand, and a few small command classes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/command.h"
#include "engine/module.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"
#include "engine_registry.h"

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
  explicit EngineFixture(uint64_t start_tick = 0)
      : EngineFixture(test::EngineRegistry(), start_tick) {}
  explicit EngineFixture(const TTypeRegistry& registry, uint64_t start_tick = 0)
      : clock(start_tick), module(registry, clock) {
    module.SetModuleID('H');
    driver = module.NewPackDriver(1);
    driver->FMasterSender = ADDR_HOST;
    driver->FGoodSenders.set(ADDR_PRINTER);
    driver->FSendersReceivers.set(ADDR_PRINTER);
    driver->FOnTransmitPacket = [this](TPackDriver*, const std::string& frame) {
      frames.push_back(frame);
    };
    module.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      com_log.push_back(text);
    };
    module.FFatalErrOccurred = [this](TPackDriver*, TErrType type, const std::string& text) {
      fatal_types.push_back(type);
    };
    module.FOnScriptEnd = [this](TModule*) { ++script_ends; };
  }

  // Adds a command to the module's script (after CommInit, as the editor does).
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

  // One processing tick.
  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    module.Process(idle);
  }

  // The printer's answer to the last request (or with the given Ref), as bytes on the link.
  std::string Answer(uint8_t ref, std::vector<uint8_t> data = {}) const {
    ManualClock c;
    TPackDriver d(c);
    d.FSender = ADDR_PRINTER;
    d.FDestination = ADDR_HOST;
    d.FRef = ref;
    d.FCommand = 3;
    d.FSubCom = 'A';
    d.ResetData();
    d.AddBytesInData(data.data(), data.size());
    return d.BuildFrame();
  }
  void Deliver(const std::string& bytes) { driver->ProcessReceivedChars(bytes); }
  uint8_t LastRef() const { return frames.empty() ? 0 : static_cast<uint8_t>(frames.back()[2]); }

  // The error lines without their time stamp.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const auto& l : module.FLogErrors) out.push_back(l.substr(l.find(' ') + 1));
    return out;
  }

  ManualClock clock;
  TTestModule module;
  TPackDriver* driver = nullptr;
  std::vector<std::string> frames;
  std::vector<std::string> com_log;
  std::vector<TErrType> fatal_types;
  int script_ends = 0;
};

}  // namespace lumet::test
