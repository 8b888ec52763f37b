// The program's languages: the list made from the language folder at start-up, the strings of
// the current language, and the choice of that language. The shell owns one TLanguages; the
// windows register listeners that re-apply their texts when the language changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/cart_override.h"
#include "config/lang_strings.h"

namespace lumet {

class TProgramRegValues;

// One language of the list, from the header of its file.
struct TLangInfo {
  std::vector<uint16_t> FLangIds;
  std::filesystem::path FFileName;  // full path
  std::string FLangName;
  std::string FLangGuide;
  std::string FLangGuideQuick;
  std::string FLangGuideDrv;
  std::string FLangID2;
};

class TLanguages {
 public:
  using TListener = std::function<void(const TLangStrings& strings)>;

  // Empties the list, then appends one entry per file of the folder (not of its subfolders)
  // whose name ends in ".utf8" in any case, sorted by file name: a folder listing has no order
  // of its own. A missing folder or an unreadable file is logged; the rest still load.
  void InitLanguages(const std::filesystem::path& langFolder);

  // The first language whose LANGID2 equals id2 exactly; nil otherwise.
  const TLangInfo* GetLangInfo(std::string_view id2) const;

  // Picks a language without remembering it: the first whose LANGID list holds the user's
  // identifier, otherwise the first whose file name (not its folder) contains "ENG" in any
  // case. The chosen one is loaded and applied; nil, and nothing changed, when none fits or
  // its file cannot be read.
  const TLangInfo* ChooseFileLang(uint16_t userLangId);

  // Loads the language's strings and applies them: the balloon table first, then the
  // listeners in the order they registered. The language becomes the selected one, its LANGID2
  // the remembered "LastLangUsed", and the program values are saved. A file that cannot be read
  // changes nothing and says so.
  TLangLoadResult SetLanguage(const TLangInfo& info, TProgramRegValues& regValues);

  // The start-up choice: the remembered "LastLangUsed" when a language has it, otherwise
  // ChooseFileLang.
  void ChooseStartLanguage(TProgramRegValues& regValues, uint16_t userLangId);

  // The balloon message table the language fills with its strings 1300-1305; nil for none.
  void SetBalloonTable(std::vector<std::string>* table) { FBalloonTable = table; }
  // Listeners run on every change of language; the id removes one again.
  int AddListener(TListener listener);
  void RemoveListener(int id);

  const std::vector<TLangInfo>& Languages() const { return FLanguages; }
  const TLangStrings& Strings() const { return FLangStrings; }
  // The language applied last; nil before the first.
  const TLangInfo* Selected() const { return FLInfoSelected ? &*FLInfoSelected : nullptr; }
  const std::filesystem::path& LangFileName() const { return FLangFileName; }
  const std::filesystem::path& LangFolder() const { return FLangPath; }

  TConfigLog FOnLog;

 private:
  // Loads and applies the language; false (logged, nothing changed) when its file fails.
  TLangLoadResult Apply(const TLangInfo& info);
  void Log(const std::string& line) const;

  std::filesystem::path FLangPath;
  std::vector<TLangInfo> FLanguages;
  TLangStrings FLangStrings;
  std::optional<TLangInfo> FLInfoSelected;
  std::filesystem::path FLangFileName;
  std::vector<std::string>* FBalloonTable = nullptr;
  struct TListenerEntry {
    int Id;
    TListener Listener;
  };
  std::vector<TListenerEntry> FListeners;
  int FNextListenerId = 1;
};

}  // namespace lumet
