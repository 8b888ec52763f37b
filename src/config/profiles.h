// The user's profiles ("profiles.cfg" in the user's data folder): named sets of print settings
// saved from one printer and applied to any. The file is an object stream holding one
// collection of printer configurations, in the order they were saved; each one's ProfileName
// names it. A second profile with the same name is simply another entry.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/cart_override.h"
#include "config/prn_conf.h"
#include "engine/collection.h"
#include "platform/atomic_file.h"

namespace lumet {

inline constexpr const char* PROFILES_FILE = "profiles.cfg";

class TProfilesMng {
 public:
  TProfilesMng();
  ~TProfilesMng();
  TProfilesMng(const TProfilesMng&) = delete;
  TProfilesMng& operator=(const TProfilesMng&) = delete;

  // Remembers the path; when the file exists, the profiles read from it replace the list. A file
  // that cannot be read (cut short, or holding anything but printer configurations) leaves the
  // list empty, is logged, and is renamed aside ("profiles.cfg.bad", numbered when taken) before
  // the next save, which would otherwise overwrite every profile it still holds. False for such
  // a file.
  bool LoadFromFile(const std::filesystem::path& fileName);
  // Writes the list to the remembered path (its folder is made when missing), replacing the
  // file in one step.
  TFileResult SaveToFile();

  // Appends an independent copy of `conf` named `name`, then saves.
  TFileResult AddProfile(const TPrnConf& conf, const std::string& name);
  // Removes profile `index` and saves; an index out of range changes and writes nothing.
  TFileResult DeleteProfileIdx(int index);
  // Copies the print settings of profile `index` into `conf` (ApplyProfileTo); false, with
  // nothing copied, for an index out of range.
  bool ApplyProfileIdxTo(int index, TPrnConf& conf) const;

  int Count() const { return FProfiles->Count(); }
  const TPrnConf& Get(int index) const { return *FProfiles->GetAs<TPrnConf>(index); }
  const std::filesystem::path& FileName() const { return FFileName; }

  TConfigLog FOnLog;

 private:
  void Log(const std::string& line) const;
  // Renames the unreadable file aside when one was loaded; a failure stops the save.
  TFileResult SetAsideUnreadable();

  std::unique_ptr<TCollection> FProfiles;  // owns TPrnConf items only
  std::filesystem::path FFileName;
  bool FUnreadableOnDisk = false;
};

// The print settings a profile carries, copied from `profile` into `conf`: camera use and
// offsets, position, item height, the UV lamp, direction, print type, the cartridge override
// and temperature, ink and image processing, quality, render mode, overwrite and the template
// and tower heights. The printer's identity, its queue and store-print behaviour, the wait for
// confirmation and the number of copies stay.
void ApplyProfileTo(const TPrnConf& profile, TPrnConf& conf);

// A printer tab's profiles list, rebuilt after every change.
class TProfilesListener {
 public:
  virtual ~TProfilesListener() = default;
  virtual void ProfilesChanged(const TProfilesMng& profiles) = 0;
};

// The main form's profile operations, which the printer tabs call: the change is saved, then
// every registered tab rebuilds its list (whether or not the save succeeded: the list in memory
// changed either way).
class TProfilesService {
 public:
  explicit TProfilesService(TProfilesMng& profiles) : FProfiles(profiles) {}

  void AddListener(TProfilesListener* listener);
  void RemoveListener(TProfilesListener* listener);

  TFileResult SaveProfile(const TPrnConf& conf, const std::string& name);
  TFileResult ProfileDelete(int index);

 private:
  void Notify() const;

  TProfilesMng& FProfiles;
  std::vector<TProfilesListener*> FListeners;
};

}  // namespace lumet
