/*
 * Keeps a list of saved print settings in memory, mirrors it to one file and copies a chosen entry
 * into a printer's configuration. TProfilesMng owns the list and remembers the path given to
 * LoadFromFile, which has to be called before a save, because SaveToFile refuses to work without a
 * path. Adding or deleting changes the list first and then rewrites the whole file. A failed read
 * sets FUnreadableOnDisk, which makes the next save rename that file before it writes.
 * TProfilesService passes changes on to the manager and then calls its listeners.
 */
#include "config/profiles.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include "config/config_classes.h"
#include "engine/object_stream.h"

namespace lumet {

namespace {

// How many numbered names are tried for the set-aside copy before giving up.
constexpr int MAX_SET_ASIDE_NUMBER = 999;

// The first of "name.bad", "name.bad.1", "name.bad.2", ... that does not exist; empty when
// every one is taken.
std::filesystem::path SetAsideName(const std::filesystem::path& file) {
  std::error_code ec;
  // With the limit at 999 there are 1000 candidates, for example "profiles.cfg.bad" first and
  // "profiles.cfg.bad.999" last.
  for (int n = 0; n <= MAX_SET_ASIDE_NUMBER; ++n) {
    std::filesystem::path candidate = file;
    candidate += n == 0 ? ".bad" : ".bad." + std::to_string(n);
    // A name whose existence cannot be determined counts as taken, because renaming onto an
    // existing file would replace a copy kept earlier.
    if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
  }
  return {};
}

}  // namespace

TProfilesMng::TProfilesMng() : FProfiles(std::make_unique<TCollection>()) {}

TProfilesMng::~TProfilesMng() = default;

void TProfilesMng::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

bool TProfilesMng::LoadFromFile(const std::filesystem::path& fileName) {
  // The path is stored before anything can fail, so a later save has a target even when the file
  // is missing or unreadable.
  FFileName = fileName;
  FUnreadableOnDisk = false;
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return true;
  try {
    TObjectStream stream(fileName, fmOpenRead, ConfigTypeRegistry());
    std::unique_ptr<TCollection> loaded = stream.Get<TCollection>();
    // Get dereferences the result of GetAs without a check, so each entry must prove to be a
    // TPrnConf before the list is accepted. A null entry fails the cast too and is reported as
    // "nil".
    for (int i = 0; i < loaded->Count(); ++i) {
      const TExtendedObject* item = loaded->Get(i);
      if (dynamic_cast<const TPrnConf*>(item) == nullptr) {
        throw EObjectStream(std::string("Attempt to read class ") +
                                (item ? item->ClassName() : "nil") +
                                " from stream where TPrnConf is expected",
                            OSE_READ_WRONG_TYPE);
      }
    }
    FProfiles = std::move(loaded);
    return true;
  } catch (const std::exception& e) {
    FProfiles = std::make_unique<TCollection>();
    FUnreadableOnDisk = true;
    Log("Profiles: " + fileName.string() + " cannot be read (" + e.what() +
        "); the list starts empty and the file is kept aside at the next save");
    return false;
  }
}

TFileResult TProfilesMng::SetAsideUnreadable() {
  if (!FUnreadableOnDisk) return {};
  std::error_code ec;
  if (!std::filesystem::exists(FFileName, ec)) {  // gone meanwhile: nothing left to keep
    FUnreadableOnDisk = false;
    return {};
  }
  const std::filesystem::path aside = SetAsideName(FFileName);
  if (aside.empty()) {
    return TFileResult::Failure(TAtomicFileStep::Rename,
                                "Cannot keep the unreadable " + FFileName.string() +
                                    ": every name up to .bad." +
                                    std::to_string(MAX_SET_ASIDE_NUMBER) +
                                    " is taken. Remove old .bad files, then save again.",
                                EEXIST);
  }
  std::filesystem::rename(FFileName, aside, ec);
  if (ec) {
    return TFileResult::Failure(TAtomicFileStep::Rename,
                                "Cannot rename the unreadable " + FFileName.string() + " to " +
                                    aside.string() + ": " + ec.message() +
                                    ". Move it away by hand, then save again.",
                                ec.value());
  }
  // Cleared only once the rename has succeeded, so a failed attempt is repeated at the next save.
  FUnreadableOnDisk = false;
  Log("Profiles: the unreadable " + FFileName.string() + " is kept as " + aside.string());
  return {};
}

TFileResult TProfilesMng::SaveToFile() {
  if (FFileName.empty()) {
    return TFileResult::Failure(TAtomicFileStep::Create,
                                "The profiles have no file to be saved to: load them first.",
                                EINVAL);
  }
  if (TFileResult r = SetAsideUnreadable(); !r) return r;
  std::error_code ec;
  // The error is not examined here: if the folder cannot be made, the write below fails and its
  // result is returned.
  if (FFileName.has_parent_path()) std::filesystem::create_directories(FFileName.parent_path(), ec);
  // The list is turned into bytes in memory first, so an exception from Put comes before anything
  // is written under FFileName.
  TObjectStream stream(ConfigTypeRegistry());
  stream.Put(*FProfiles);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  TFileResult r = WriteFileAtomic(FFileName, bytes.data(), bytes.size());
  if (!r) Log("Profiles: " + r.Message());
  return r;
}

TFileResult TProfilesMng::AddProfile(const TPrnConf& conf, const std::string& name) {
  std::unique_ptr<TPrnConf> copy = CloneObjectAs(conf, ConfigTypeRegistry());
  copy->FProfileName = name;
  // If Insert throws, copy still frees the object. Once it returns, the collection is the owner,
  // and release prevents a second deletion.
  FProfiles->Insert(copy.get());
  copy.release();
  // When the save fails, the new entry stays in the list and is written by the next save that
  // succeeds.
  return SaveToFile();
}

TFileResult TProfilesMng::DeleteProfileIdx(int index) {
  // The empty result counts as success. With three profiles the accepted indexes are 0 to 2.
  if (index < 0 || index >= Count()) return {};
  FProfiles->AtFree(index);
  return SaveToFile();
}

bool TProfilesMng::ApplyProfileIdxTo(int index, TPrnConf& conf) const {
  if (index < 0 || index >= Count()) return false;
  ApplyProfileTo(Get(index), conf);
  return true;
}

// Changes only the object in memory; saving it is up to the caller. A setting added to TPrnConf is
// carried by profiles only when it gets its own line here.
void ApplyProfileTo(const TPrnConf& p, TPrnConf& c) {
  c.FUseCamera = p.FUseCamera;
  c.FUseCamCentXY = p.FUseCamCentXY;
  c.FUseCamRot = p.FUseCamRot;
  c.FUseCamIdent = p.FUseCamIdent;
  c.FCamAddCentering = p.FCamAddCentering;
  c.FCamAutoHeight = p.FCamAutoHeight;
  c.FCamHeightOffs = p.FCamHeightOffs;
  c.FOffsX = p.FOffsX;
  c.FOffsY = p.FOffsY;
  c.FRot = p.FRot;
  c.FItemHeight = p.FItemHeight;
  c.FUVLamp_Override = p.FUVLamp_Override;
  c.FUV_LampCurrent = p.FUV_LampCurrent;
  c.FUV_LampLeds = p.FUV_LampLeds;
  c.FUV_Tag_Offs = p.FUV_Tag_Offs;
  c.FBidirectional = p.FBidirectional;
  c.FPrnType = p.FPrnType;
  c.FCartOverride = p.FCartOverride;
  c.FCartVolts = p.FCartVolts;
  c.FCartImpulse = p.FCartImpulse;
  c.FTagHeight = p.FTagHeight;
  c.FWarmCartridge = p.FWarmCartridge;
  c.FCartridgeTemnp = p.FCartridgeTemnp;
  c.FUseUVLamp = p.FUseUVLamp;
  c.FMaxInk = p.FMaxInk;
  c.FInterlaced = p.FInterlaced;
  c.FThreshold = p.FThreshold;
  c.FBrightness = p.FBrightness;
  c.FContrast = p.FContrast;
  c.FSaturation = p.FSaturation;
  c.FPrnQuality = p.FPrnQuality;
  c.FPrnRenderMode = p.FPrnRenderMode;
  c.FOverwrite = p.FOverwrite;
  c.FTemplateHeight = p.FTemplateHeight;
  c.FTowersHeight = p.FTowersHeight;
}

void TProfilesService::AddListener(TProfilesListener* listener) {
  // A listener registered twice would otherwise be called twice for one change.
  if (std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end()) {
    FListeners.push_back(listener);
  }
}

void TProfilesService::RemoveListener(TProfilesListener* listener) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

TFileResult TProfilesService::SaveProfile(const TPrnConf& conf, const std::string& name) {
  TFileResult r = FProfiles.AddProfile(conf, name);
  Notify();
  return r;
}

TFileResult TProfilesService::ProfileDelete(int index) {
  TFileResult r = FProfiles.DeleteProfileIdx(index);
  // Listeners are called even when the index was out of range and the list is unchanged.
  Notify();
  return r;
}

// Calls go out in order of registration. The pointers are not owned, so a listener must be removed
// before it is destroyed, and it must not add or remove listeners from inside ProfilesChanged,
// since that would alter the vector during the loop.
void TProfilesService::Notify() const {
  for (TProfilesListener* l : FListeners) l->ProfilesChanged(FProfiles);
}

}  // namespace lumet
