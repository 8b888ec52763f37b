// A module on a manual clock for script and flow-control tests, the command log and fatal lines
// without their time stamps, and small test-only members of the loop and condition families.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/comm_script.h"
#include "engine/flow_control.h"
#include "engine/module.h"
#include "engine/sub_script.h"
#include "platform/clock.h"
#include "engine_registry.h"
#include "test_support.h"

namespace lumet::test {

// A machine loop closer that decides at once from a list of answers (true: the condition is
// met). Counting search by default; `nearest` uses the search without count.
class TTestDoUntil : public TCom_Do_Until {
 public:
  explicit TTestDoUntil(std::string name = "F_Do until test", std::deque<bool> answers = {},
                        bool nearest = false)
      : TCom_Do_Until(std::move(name)), answers_(std::move(answers)), nearest_(nearest) {}
  void DoExecute() override {
    TCom_Do_Until::DoExecute();
    const int start = nearest_ ? FindNearestLoopStart() : FindLoopStart();
    if (start < 0) {
      SyntaxError();
      return;
    }
    const bool met = answers_.empty() || answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    LogCom(FName + (met ? " met" : " again"));
    LoopDecision(start, met);
  }

 private:
  std::deque<bool> answers_;
  bool nearest_;
};

// The same for the host family.
class TTestPrnDoUntil : public TCom_Prn_Do_Until {
 public:
  explicit TTestPrnDoUntil(std::string name = "F_Do until host test",
                           std::deque<bool> answers = {}, bool nearest = false)
      : TCom_Prn_Do_Until(std::move(name)), answers_(std::move(answers)), nearest_(nearest) {}
  void DoExecute() override {
    TCom_Prn_Do_Until::DoExecute();
    const int start = nearest_ ? FindNearestLoopStart() : FindLoopStart();
    if (start < 0) {
      SyntaxError();
      return;
    }
    const bool met = answers_.empty() || answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    LogCom(FName + (met ? " met" : " again"));
    LoopDecision(start, met);
  }

 private:
  std::deque<bool> answers_;
  bool nearest_;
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

class ScriptFixture {
 public:
  ScriptFixture() : module(test::EngineRegistry(), clock) {
    module.SetModuleID('H');
    driver = module.NewPackDriver(1);
    module.FOnModuleLogCom = [this](TModule*, TBaseCommand*, const std::string& text) {
      log.push_back(StripTime(text));
    };
    module.FFatalErrOccurred = [this](TPackDriver*, TErrType type, const std::string& text) {
      fatals.push_back(text);
      fatal_types.push_back(type);
    };
    module.FOnScriptEnd = [this](TModule*) { ++script_ends; };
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

  void Tick(uint32_t ms = 200) {
    clock.Advance(ms);
    bool idle = true;
    module.Process(idle);
  }

  // The module's error lines without their time stamps.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const auto& l : module.FLogErrors) out.push_back(StripTime(l));
    return out;
  }

  ManualClock clock;
  TModule module;
  TPackDriver* driver = nullptr;
  std::vector<std::string> log;
  std::vector<std::string> fatals;
  std::vector<TErrType> fatal_types;
  int script_ends = 0;
};

}  // namespace lumet::test
