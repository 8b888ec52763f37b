// Style managers from the text of a style file, for the tests of what styles do to controls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/style_mng.h"

namespace lumet::test {

// The styles of `text`, read as the file "style.cfg"; a fault of the text fails the test.
inline TStyleMng StylesFromText(const std::string& text) {
  TIniFile ini;
  ini.LoadFromString(text);
  TStyleMng mng;
  std::vector<std::string> boxes;
  mng.FOnError = [&boxes](const std::string&, const std::string& t) { boxes.push_back(t); };
  mng.LoadFromIni(ini, "style.cfg");
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
  mng.FOnError = nullptr;  // it points at this frame's list
  return mng;
}

}  // namespace lumet::test
