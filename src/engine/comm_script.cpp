#include "engine/comm_script.h"

#include <algorithm>

namespace lumet {

TCommScript::TCommScript(int limit) { FList.reserve(static_cast<size_t>(std::max(limit, 0))); }

TCommScript::~TCommScript() { FreeAll(); }

int TCommScript::Insert(TBaseCommand* command) {
  FList.push_back(command);
  return static_cast<int>(FList.size()) - 1;
}

void TCommScript::AtInsert(int index, TBaseCommand* command) {
  FList.insert(FList.begin() + std::clamp<int>(index, 0, Count()), command);
}

int TCommScript::IndexOf(const TBaseCommand* command) const {
  const auto it = std::find(FList.begin(), FList.end(), command);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TCommScript::Remove(TBaseCommand* command) {
  const auto it = std::find(FList.begin(), FList.end(), command);
  if (it == FList.end()) return;
  FList.erase(it);
  delete command;
}

void TCommScript::FreeAll() {
  std::vector<TBaseCommand*> items;
  items.swap(FList);
  for (TBaseCommand* c : items) delete c;
}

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
  FWorkScript = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                name.compare(dot, std::string::npos, ".sccw") == 0;
}

void TCommScript::ClearSelected() {
  for (TBaseCommand* c : FList) c->FSelected = false;
}

}  // namespace lumet
