// The script editor's questions answered by the test: TScriptedPrompts records every question
// and message and gives the answers the test queued.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "ui/script_editor.h"

namespace lumet::test {

// Answers in the order the test gives them; every question and message is recorded. The save
// dialog takes (name, revision) entries until its close query lets it close, and is cancelled
// when the entries run out.
class TScriptedPrompts : public TEditorPrompts {
 public:
  TPromptAnswer Ask(const std::string& text, TPromptButtons buttons) override {
    FAsked.push_back(text);
    FButtons.push_back(buttons);
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return TPromptAnswer::Cancel;
    }
    const TPromptAnswer a = FAnswers.front();
    FAnswers.pop_front();
    return a;
  }
  void Message(const std::string& text) override { FMessages.push_back(text); }
  bool SaveScriptDialog(std::string& name, std::string& revision,
                        const TSaveCloseQuery& closeQuery) override {
    FDialogShownWith.emplace_back(name, revision);
    while (!FEntries.empty()) {
      auto [n, r] = FEntries.front();
      FEntries.pop_front();
      FFocus.push_back(closeQuery(n, r));
      if (FFocus.back() == TSaveField::None) {
        name = n;
        revision = r;
        return true;
      }
    }
    return false;
  }
  std::string ChooseOpenFile(const std::string&) override { return FOpenFile; }
  std::string ChooseSaveFile(const std::string&, const std::string& suggested) override {
    FSuggested = suggested;
    return FSaveFile;
  }
  int Prompts() const { return static_cast<int>(FAsked.size() + FMessages.size() + FDialogShownWith.size()); }

  std::deque<TPromptAnswer> FAnswers;
  std::deque<std::pair<std::string, std::string>> FEntries;
  std::string FOpenFile;
  std::string FSaveFile;
  std::string FSuggested;
  std::vector<std::string> FAsked;
  std::vector<TPromptButtons> FButtons;
  std::vector<std::string> FMessages;
  std::vector<std::pair<std::string, std::string>> FDialogShownWith;
  std::vector<TSaveField> FFocus;
};

}  // namespace lumet::test
