// Declared parameters: a command class names each of its parameters once, as a member,
//
//   TParam<TModParamInt> FDelay{this, "Delay", "mSec", PT_DELAY};
//
// (the member, the key it has in the script text form and the editor, its units and its
// parameter type), and everything else follows from that one line: the parameter is created
// with the command, owned by it and freed with it; the command record stores it (a presence
// byte and the parameter object) and loads it back; the script text form and the tests read
// the command's parameters from the same list.
//
// Members register in the order they are declared, which is the order the editor lists them
// and, unless a declaration says otherwise, the order the record stores them. A record that
// keeps an older order names the parameter it goes before:
//
//   TParam<TModParamString> FFTDISerNo{this, "FTDISerNo", "FTDI Serial", PR_GET_FTDISERNO};
//   TParam<TModParamBool> FHasWiFi{this, "HasWiFi", "Has WI-FI", PT_GET_HASWIFI,
//                                  StoredBefore(FFTDISerNo)};
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/command.h"
#include "engine/mod_param.h"

namespace lumet {

class TObjectStream;

// One declared parameter of a command: what every declaration has in common.
class TParamSlot {
 public:
  TParamSlot(const TParamSlot&) = delete;
  TParamSlot& operator=(const TParamSlot&) = delete;

  // The key in the script text form.
  const char* Key() const { return FKey; }
  // The parameter the command uses now; never nil.
  TBaseModPar* Param() const { return FParam; }
  // The class a stored parameter must be (or descend from).
  const TClassInfo& ParamClass() const { return *FClass; }

  // One slot of the command record: 1 and the parameter when the command owns it, else 0.
  void Store(TObjectStream& stream) const;
  // Present: the stored parameter (of the declared class or a descendant, else EObjectStream)
  // replaces the one the command has and belongs to the command; the replaced one is freed
  // when the command owned it. Absent: the command keeps its own. A failed read changes
  // nothing.
  void Load(TObjectStream& stream);

 protected:
  // Takes `made`, a parameter the command owns, and registers the slot with `owner`.
  TParamSlot(TBaseCommand* owner, const char* key, const TClassInfo& paramClass, TBaseModPar* made,
             const TParamSlot* storedBefore);
  ~TParamSlot();

  TBaseModPar* FParam;

 private:
  TBaseCommand* const FOwner;
  const char* const FKey;
  const TClassInfo* const FClass;
};

// The record stores this parameter just before `slot` (declared earlier in the same class).
struct TStoredBefore {
  const TParamSlot* Slot;
};
inline TStoredBefore StoredBefore(const TParamSlot& slot) { return {&slot}; }

template <class P>
class TParam final : public TParamSlot {
  static_assert(std::is_base_of_v<TBaseModPar, P>, "a declared parameter is a TBaseModPar");

 public:
  TParam(TBaseCommand* owner, const char* key, const char* units, TParamType type)
      : TParamSlot(owner, key, P::StaticClass(), new P(units, owner, type), nullptr) {}
  TParam(TBaseCommand* owner, const char* key, const char* units, TParamType type,
         TStoredBefore before)
      : TParamSlot(owner, key, P::StaticClass(), new P(units, owner, type), before.Slot) {}

  P* get() const { return static_cast<P*>(FParam); }
  P* operator->() const { return get(); }
  P& operator*() const { return *get(); }
  operator P*() const { return get(); }
};

// ---------------------------------------------------------------------------------------------
// Reply values

namespace detail {

template <class P, class V, class... Rest>
bool ApplyValuesFrom(const TCommandGuard& guard, const TParam<P>& slot, V&& value, Rest&&... rest) {
  slot->SetValue(static_cast<typename P::TValue>(std::forward<V>(value)));
  // The hooks SetValue calls may end, restart or free the command; then nothing of it, its
  // later slots included, may be touched.
  if (!guard.SameRun()) return false;
  if constexpr (sizeof...(Rest) == 0) {
    return true;
  } else {
    return ApplyValuesFrom(guard, std::forward<Rest>(rest)...);
  }
}

}  // namespace detail

// Sets a series of parameters from a reply, in the order given, each through SetValue (so the
// hooks and the command hear of every value): ApplyValues(*this, FPrinterID, id.PrinterID,
// FPrinterVersion, id.PrinterVersion, ...). Stops at once when a hook ended, restarted or freed
// the command; true when every value was set and the command still runs the same request.
template <class... Pairs>
bool ApplyValues(TBaseCommand& command, Pairs&&... pairs) {
  static_assert(sizeof...(Pairs) % 2 == 0, "parameters and values come in pairs");
  TCommandGuard guard(&command);
  if constexpr (sizeof...(Pairs) == 0) {
    return guard.SameRun();
  } else {
    return detail::ApplyValuesFrom(guard, std::forward<Pairs>(pairs)...);
  }
}

}  // namespace lumet
