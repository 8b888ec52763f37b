/*
 * Keeps a script's list to commands alone and derives its name and work flag from the file name.
 * SetFileName is what updates FWorkScript; assigning FFileName directly leaves the flag as it was.
 */
#include "engine/comm_script.h"

#include "engine/object_stream.h"
#include "engine/stream_errors.h"

namespace lumet {

LUMET_DEFINE_CLASS(TCommScript, TCollection, 14704)

TCommScript::TCommScript(int limit) : TCollection(limit) {}

// The commands go while this object is still a script, so that they can reach their module.
TCommScript::~TCommScript() { FreeAll(); }

TExtendedObject* TCommScript::InsertItem(TExtendedObject* item) {
  // A null item fails the cast too, so it is refused with "nil" in the message.
  if (dynamic_cast<TBaseCommand*>(item) == nullptr) {
    throw ECollectionError(std::string("Attempt to insert a non-command ") +
                               (item != nullptr ? item->ClassName() : "nil") + " in a script",
                           0);
  }
  return item;
}

void TCommScript::Load(TObjectStream& stream) {
  TCollection::Load(stream);
  FName.clear();
  // With the file name emptied, GetName returns an empty string until SetFileName is called.
  FFileName.clear();
  FParentScript = nullptr;
  FCommand = nullptr;
  FModified = false;
  FWorkScript = false;
}

// Cuts from the right, so "jobs/Clean.3.scc" becomes "Clean.3.scc", then "Clean.3", then "Clean".
// "Clean.scc" has no second dot and gives an empty string.
std::string TCommScript::GetName() const {
  std::string name = FFileName;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  name.erase(dot);  // the extension
  dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  name.erase(dot);  // the revision
  return name;
}

void TCommScript::SetFileName(const std::string& name) {
  FFileName = name;
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.rfind('.');
  // The comparison runs to the end of the name and is case-sensitive, so ".SCCW" does not count as
  // a work script.
  FWorkScript = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                name.compare(dot, std::string::npos, ".sccw") == 0;
}

void TCommScript::ClearSelected() {
  for (int i = 0; i < Count(); ++i) Command(i)->FSelected = false;
}

}  // namespace lumet
