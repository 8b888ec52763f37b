/*
 * Turns what the printer and the files give into what the interface shows. The identity reply
 * becomes the printer tab's fields, with its firmware label built here. Balloon texts are looked
 * up by number in a table, and a text file is split into lines.
 */
#include "hostcmd/status_links.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/text.h"

namespace lumet {

std::string FirmwareLabel(uint16_t printerVersion, uint16_t machineCode,
                          uint16_t machineVersion) {
  // Whole-number arithmetic: the label must not follow the user's decimal separator.
  const unsigned cents = printerVersion % 100u;
  std::string label = std::to_string(printerVersion / 100u) + ".";
  if (cents < 10) label += '0';
  label += std::to_string(cents);
  return label + "." + std::to_string(machineCode) + "." + std::to_string(machineVersion);
}

TPrinterTabIdentity TabIdentityFromReply(const TPrinterIdentity& r) {
  TPrinterTabIdentity t;
  t.FTDISerNo = r.FTDISerNo;
  t.FirmwareLabel = FirmwareLabel(r.PrinterVersion, r.MachineCode, r.MachineVersion);
  t.HasWiFi = r.HasWiFi;
  t.Alignment = -r.RetAdj;
  t.MinutesToSleep = r.MinutesToSleep;
  t.SleepChoice = r.SleepOnPowerBtn;
  t.MaxStoredFiles = r.MaxStoredFiles;
  t.StoredFiles = r.StoredFiles;
  t.PrintsCounter = r.PrintsCounter;
  t.WiFiAPSupported = r.WiFiAPSupported;
  t.MachineHeight = r.MachineHeight;
  return t;
}

TBalloonMess::TBalloonMess() : FBalloonMess{"Operation in progress", "Operation finished"} {}

namespace {

// A whole number with an optional sign, as the platform's integer conversion reads it.
bool ParseWholeNumber(std::string_view s, long long& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // An empty text or a lone sign is not a number.
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Tests before multiplying, so v stays within 32 bits: 2147483647 passes, 2147483648 is
    // refused.
    if (v > (std::numeric_limits<int32_t>::max() - (s[i] - '0')) / 10) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

std::string TBalloonMess::GetBalloonMess(const std::string& text) const {
  long long n = 0;
  // Numbers count from 1: with the initial table "2" gives "Operation finished", while "0" and "3"
  // come back as text.
  if (ParseWholeNumber(TrimControls(text), n) && n >= 1 &&
      n <= static_cast<long long>(FBalloonMess.size())) {
    return FBalloonMess[static_cast<size_t>(n - 1)];
  }
  return text;
}

std::string BalloonHintText(std::string_view text) { return ExpandLineBreakEscapes(text); }

bool ReadTextLines(const std::filesystem::path& fileName, std::vector<std::string>& lines) {
  lines.clear();
  // Binary mode keeps the line ends as stored, for SplitLines to interpret.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  for (const std::string_view line : SplitLines(all)) lines.emplace_back(line);
  return true;
}

}  // namespace lumet
