/*
 * Registers each declared parameter with its command in two lists, declaration order and record
 * order, and frees it with the slot.
 */
#include "engine/declared_param.h"

#include <algorithm>

#include "engine/object_stream.h"

namespace lumet {

TParamSlot::TParamSlot(TBaseCommand* owner, const char* key, const TClassInfo& paramClass,
                       TBaseModPar* made, const TParamSlot* storedBefore)
    : FParam(made), FOwner(owner), FKey(key), FClass(&paramClass) {
  owner->FDeclaredParams.push_back(this);
  auto& stored = owner->FStoredParams;
  const auto at = std::find(stored.begin(), stored.end(), storedBefore);
  // With A and B registered, C stored before A gives the record order C, A, B, while the declared
  // order stays A, B, C.
  stored.insert(storedBefore != nullptr ? at : stored.end(), this);
}

TParamSlot::~TParamSlot() {
  // A parameter whose FCommand is another command is left alone.
  if (FParam != nullptr && FParam->FCommand == FOwner) delete FParam;
}

void TParamSlot::Store(TObjectStream& stream) const { StoreCommandParam(stream, FOwner, FParam); }

void TParamSlot::Load(TObjectStream& stream) { LoadCommandParam(stream, FOwner, FParam, *FClass); }

}  // namespace lumet
