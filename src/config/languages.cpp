/*
 * Lists the languages found in a folder and keeps one of them loaded as the current one.
 * InitLanguages parses each file but keeps only its path and header values; the strings are read
 * again when a language is chosen. SetLanguage and ChooseFileLang both go through Apply, which
 * replaces the current strings and tells the listeners, but only SetLanguage also saves the
 * choice. Pointers to list entries hold until the next InitLanguages, which empties the list.
 */
#include "config/languages.h"

#include <algorithm>
#include <system_error>

#include "config/lang_ids.h"
#include "config/prn_conf.h"
#include "platform/text.h"

namespace lumet {

namespace {

constexpr std::string_view LANG_FILE_EXT = ".utf8";
// The language chosen when none lists the user's identifier: the English one, by its name.
constexpr std::string_view FALLBACK_NAME_PART = "eng";

TLangInfo InfoFromStrings(const std::filesystem::path& fileName, const TLangStrings& s) {
  TLangInfo info;
  info.FLangIds = s.FLangIds;
  info.FFileName = fileName;
  info.FLangName = s.FName;
  info.FLangGuide = s.FLangGuide;
  info.FLangGuideQuick = s.FLangGuideQuick;
  info.FLangGuideDrv = s.FLangGuideDrv;
  info.FLangID2 = s.FLangID2;
  return info;
}

}  // namespace

void TLanguages::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

void TLanguages::InitLanguages(const std::filesystem::path& langFolder) {
  FLanguages.clear();
  FLangPath = langFolder;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(langFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // A separate error code, so that an entry whose type cannot be read is skipped without ending
    // the whole listing.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    if (EndsWithText(it->path().filename().string(), LANG_FILE_EXT)) files.push_back(it->path());
  }
  // Also reached when the listing breaks off part-way; no file has been parsed by then, so the
  // list stays empty.
  if (ec) {
    Log("No language folder " + langFolder.string() + " (" + ec.message() +
        "): every text shows its number; install the \"locale\" folder beside the program.");
    return;
  }
  // The order matters beyond display: GetLangInfo and ChooseFileLang take the first match. The
  // comparison is by byte, so "Z.utf8" comes before "a.utf8".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  for (const auto& file : files) {
    TLangStrings scratch;
    const TLangLoadResult loaded = scratch.LoadFromFile(file);
    if (!loaded) {
      Log(loaded.Message());
      continue;
    }
    FLanguages.push_back(InfoFromStrings(file, scratch));
  }
  if (FLanguages.empty()) {
    Log("No language file in " + langFolder.string() +
        ": every text shows its number; install the \"locale\" folder beside the program.");
  }
}

const TLangInfo* TLanguages::GetLangInfo(std::string_view id2) const {
  for (const auto& info : FLanguages) {
    if (info.FLangID2 == id2) return &info;
  }
  return nullptr;
}

TLangLoadResult TLanguages::Apply(const TLangInfo& info) {
  // Loaded into a local object, because a failed load empties its target and the current language
  // must survive that.
  TLangStrings strings;
  TLangLoadResult loaded = strings.LoadFromFile(info.FFileName);
  if (!loaded) {
    Log(loaded.Message());
    return loaded;
  }
  // The balloon table and the listeners get their texts from FLangStrings, so it has to be
  // replaced before either is served.
  FLangStrings = std::move(strings);
  FLangFileName = info.FFileName;
  FLInfoSelected = info;
  if (FBalloonTable != nullptr) {
    // Position follows the identifier: with strings 1300 to 1305, entry 3 is string 1303. A
    // missing string still takes its place, as its number.
    FBalloonTable->clear();
    for (int32_t id = BALLOON_FIRST_ID; id <= BALLOON_LAST_ID; ++id) {
      FBalloonTable->push_back(FLangStrings.GetString(id));
    }
  }
  // A listener may register or remove others while it runs; those take effect next time.
  const auto listeners = FListeners;
  for (const auto& entry : listeners) entry.Listener(FLangStrings);
  return loaded;
}

const TLangInfo* TLanguages::ChooseFileLang(uint16_t userLangId) {
  const TLangInfo* chosen = nullptr;
  for (const auto& info : FLanguages) {
    if (std::find(info.FLangIds.begin(), info.FLangIds.end(), userLangId) != info.FLangIds.end()) {
      chosen = &info;
      break;
    }
  }
  // Only after no language in the whole list has claimed the identifier.
  if (chosen == nullptr) {
    for (const auto& info : FLanguages) {
      if (LowerCaseAscii(info.FFileName.filename().string()).find(FALLBACK_NAME_PART) !=
          std::string::npos) {
        chosen = &info;
        break;
      }
    }
  }
  // A file that fails here ends the search; no second candidate is tried.
  if (chosen == nullptr || !Apply(*chosen)) return nullptr;
  return chosen;
}

TLangLoadResult TLanguages::SetLanguage(const TLangInfo& info, TProgramRegValues& regValues) {
  TLangLoadResult loaded = Apply(info);
  if (!loaded) return loaded;
  // Taken from the strings just loaded, not from info, so it is what the file says now.
  regValues.FLastLangUsed = FLangStrings.FLangID2;
  regValues.SaveRegIni();
  return loaded;
}

void TLanguages::ChooseStartLanguage(TProgramRegValues& regValues, uint16_t userLangId) {
  // An empty value would match a language whose file has no LANGID2 header, so it is not looked
  // up.
  if (!regValues.FLastLangUsed.empty()) {
    if (const TLangInfo* info = GetLangInfo(regValues.FLastLangUsed)) {
      // A copy: SetLanguage must not see its argument change under it.
      const TLangInfo chosen = *info;
      if (SetLanguage(chosen, regValues)) return;
    }
  }
  // Also the way on when the remembered language's file cannot be read. Nothing is saved here, so
  // the remembered value stays for the next start.
  ChooseFileLang(userLangId);
}

int TLanguages::AddListener(TListener listener) {
  // Numbers are not handed out again after a removal, so an old id cannot remove a later listener.
  const int id = FNextListenerId++;
  FListeners.push_back({id, std::move(listener)});
  return id;
}

void TLanguages::RemoveListener(int id) {
  std::erase_if(FListeners, [id](const TListenerEntry& e) { return e.Id == id; });
}

}  // namespace lumet
