// Declared parameters: made, owned and freed by their command, stored in declared or stated
// order, loaded back into their command; and reply values applied in one call that stops the
// moment a hook ends, restarts or frees the command.
#include "engine/declared_param.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_classes.h"
#include "engine/mod_param.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "engine_registry.h"
#include "test_support.h"

namespace lumet::test {
namespace {

// Counts the parameter objects alive, so ownership shows.
class TCountedString : public TModParamString {
  // TReplyCommand further down is not added to Registry() because it never passes through a
  // stream. This class and TThreeParams do, so both are registered there.
  LUMET_CLASS(TCountedString)
 public:
  explicit TCountedString(std::string units = {}, TBaseCommand* command = nullptr,
                          TParamType type = PT_NONE)
      : TModParamString(std::move(units), command, type) {
    // The count moves only here and in the destructor. It is static and shared by the tests, so
    // each one that reads it sets it to 0 first.
    ++Live;
  }
  ~TCountedString() override { --Live; }
  static inline int Live = 0;
};
LUMET_DEFINE_CLASS(TCountedString, TModParamString, 64101)

// Three parameters declared first, second, third; the record keeps the third before the second.
class TThreeParams : public TBaseCommand {
  LUMET_CLASS(TThreeParams)
 public:
  TParam<TCountedString> FFirst{this, "First", "first", PT_DISPLAY};
  TParam<TModParamInt> FSecond{this, "Second", "second", PT_DELAY};
  // StoredBefore takes a reference to FSecond, so FSecond has to be declared above this member.
  // Members are constructed in declaration order.
  TParam<TModParamBool> FThird{this, "Third", "third", PT_GET_HASWIFI, StoredBefore(FSecond)};

  // Only records the pointer and does not call the base, so a test can check how often and for
  // which parameter it was called.
  void ValueModified(TBaseModPar* parameter) override { modified.push_back(parameter); }
  std::vector<TBaseModPar*> modified;
};
LUMET_DEFINE_CLASS(TThreeParams, TBaseCommand, 64102)

const TTypeRegistry& Registry() {
  // Built once, on first use, and then shared. The test's own classes are added after the
  // engine's.
  static const TTypeRegistry r = [] {
    TTypeRegistry reg;
    RegisterEngineClasses(reg);
    reg.RegisterNewObject<TCountedString>();
    reg.RegisterNewObject<TThreeParams>();
    return reg;
  }();
  return r;
}

std::vector<std::string> Keys(const std::vector<TParamSlot*>& slots) {
  std::vector<std::string> keys;
  for (const TParamSlot* s : slots) keys.push_back(s->Key());
  return keys;
}

TEST(DeclaredParams, MadeInDeclaredOrderStoredInStatedOrderOwnedAndFreedByTheCommand) {
  TCountedString::Live = 0;
  {
    TThreeParams c;
    EXPECT_EQ(Keys(c.DeclaredParams()), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(Keys(c.StoredParams()), (std::vector<std::string>{"First", "Third", "Second"}));
    // Only FFirst is a TCountedString, so one live command accounts for exactly one.
    EXPECT_EQ(TCountedString::Live, 1);
    for (const TParamSlot* s : c.DeclaredParams()) EXPECT_EQ(s->Param()->FCommand, &c);
    EXPECT_EQ(c.FFirst->FUnits, "first");
    EXPECT_EQ(c.FSecond->FParamType, PT_DELAY);
    std::vector<TRecordItem> items;
    c.DescribeRecord(items);
    ASSERT_EQ(items.size(), 3u);
    // Index 1 holds the parameter declared at index 2, so the record follows the stored order.
    EXPECT_STREQ(items[1].Name, "Third");
    EXPECT_EQ(items[1].Kind, rkParam);
  }
  EXPECT_EQ(TCountedString::Live, 0);
}

TEST(DeclaredParams, RecordHoldsTheSlotsInStoredOrderAndLoadsBackIntoTheCommand) {
  TCountedString::Live = 0;
  {
    TThreeParams writer;
    writer.FFirst->SetParamValue("one");
    writer.FSecond->SetParamValue(-2);
    writer.FThird->SetParamValue(true);
    TObjectStream s(Registry());
    s.Put(writer);
    // The slots follow the command record: first, third, second.
    const std::string bytes = s.Data();
    // The searches look for the lower-case units text. The keys start with a capital and find is
    // case-sensitive, so a key cannot match instead.
    const size_t first = bytes.find("first");
    const size_t third = bytes.find("third");
    const size_t second = bytes.find("second");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, third);
    EXPECT_LT(third, second);

    s.SetPosition(0);
    // writer stays alive while the copy is loaded, so the count below is 2, one per command. A
    // constructor-made parameter left behind in the copy would make it 3.
    std::unique_ptr<TThreeParams> back = s.Get<TThreeParams>();
    EXPECT_EQ(back->FFirst->GetParamValue(), "one");
    EXPECT_EQ(back->FSecond->GetParamValue(), -2);
    EXPECT_TRUE(back->FThird->GetParamValue());
    // The loaded parameters replaced the constructor's, which are gone, and belong to the copy.
    EXPECT_EQ(TCountedString::Live, 2);
    for (const TParamSlot* slot : back->DeclaredParams()) {
      EXPECT_EQ(slot->Param()->FCommand, back.get());
    }
    // The list must hold exactly one entry afterwards, which also shows that loading the three
    // values did not call ValueModified on the copy.
    back->FSecond->SetValue(7);
    ASSERT_EQ(back->modified.size(), 1u);
    EXPECT_EQ(back->modified[0], back->FSecond.Param());
  }
  EXPECT_EQ(TCountedString::Live, 0);
}

// ---------------------------------------------------------------------------------------------
// Reply values

class TReplyCommand : public TBaseCommand {
  LUMET_CLASS(TReplyCommand)
 public:
  TParam<TModParamString> FName1{this, "Name1", "name 1", PT_GET_PRINTERID};
  TParam<TModParamInt> FCode{this, "Code", "code", PT_GET_MACHINECODE};
  TParam<TModParamBool> FFlag{this, "Flag", "flag", PT_GET_HASWIFI};
};
LUMET_DEFINE_CLASS(TReplyCommand, TBaseCommand, 0)

struct HookCase {
  const char* name;
  // What the send-to-external hook does when the code arrives.
  enum { nothing, free_command, restart_command } action;
  bool all_applied;
};

TEST(DeclaredParams, ReplyValuesStopAsSoonAsAHookEndsOrFreesTheCommand) {
  const HookCase cases[] = {
      {"every value set", HookCase::nothing, true},
      {"hook frees the command mid-reply", HookCase::free_command, false},
      {"hook starts the command again", HookCase::restart_command, false},
  };
  for (const HookCase& hc : cases) {
    SCOPED_TRACE(hc.name);
    // A raw pointer, because the hook may delete the command in the middle of the call. The hook
    // then sets it to nullptr, which the checks and the final delete below rely on.
    auto* command = new TReplyCommand();
    std::vector<TParamType> seen;
    TParamHooksInstaller hooks(nullptr, [&](TBaseModPar* p, TParamType type) {
      seen.push_back(type);
      // The code is the middle value of three. The name before it must always be reported, and the
      // flag after it shows whether the call went on.
      if (type != PT_GET_MACHINECODE) return;
      if (hc.action == HookCase::free_command) {
        delete command;
        command = nullptr;
      } else if (hc.action == HookCase::restart_command) {
        // The command stays alive in this case, so the changed serial is the only sign that the
        // reply no longer belongs to the current run.
        ++command->FWaitSerial;  // what a fresh DoExecute does
      }
    });
    // Each slot is followed by its value. When the hook frees the command at the second pair, the
    // slot of the third pair is gone too, so ApplyValues must return without touching it.
    const bool applied =
        ApplyValues(*command, command->FName1, "P-1", command->FCode, 42, command->FFlag, true);
    EXPECT_EQ(applied, hc.all_applied);
    if (hc.all_applied) {
      EXPECT_EQ(seen,
                (std::vector<TParamType>{PT_GET_PRINTERID, PT_GET_MACHINECODE, PT_GET_HASWIFI}));
      EXPECT_EQ(command->FCode->GetParamValue(), 42);
      EXPECT_TRUE(command->FFlag->GetParamValue());
    } else {
      // Nothing after the value whose hook ended the reply.
      EXPECT_EQ(seen, (std::vector<TParamType>{PT_GET_PRINTERID, PT_GET_MACHINECODE}));
      // After a restart the command still exists and its flag must have kept the initial false.
      // After a free there is nothing left to read.
      if (command != nullptr) {
        EXPECT_FALSE(command->FFlag->GetParamValue());
      }
    }
    delete command;
  }
}

}  // namespace
}  // namespace lumet::test
