/*
 * Rebuilds the list of serial ports from the enumerator's entries and picks out those that are
 * printer links. A reload fills FPorts and ends in LookForLumet, which collects plain pointers
 * into FPorts, so results of the lookups stay usable until the next reload. FLumetVID and
 * FLumetPID start at zero and must be set before a reload for the id match to mean anything.
 */
#include "app/com_ports.h"

#include <cstdio>

#include "platform/serial_number.h"
#include "platform/text.h"

namespace lumet {

void TComInfo::SetSerNo(std::string_view text) {
  FSerNo = std::string(text.substr(0, FTDI_SERIAL_LEN));
}

bool TComInfo::IsFTDILumet() const {
  // The length is tested first because compare at position 10 throws on a string shorter than
  // that.
  return FSerNo.size() == FTDI_SERIAL_LEN && FSerNo.compare(0, 2, "VK") == 0 &&
         FSerNo.compare(FTDI_SERIAL_LEN - 2, 2, "L2") == 0 && IsValidPrinterSerial(FSerNo);
}

namespace {

// The number of the hexadecimal digits starting at `at`; `end` is set past them.
uint32_t HexAt(std::string_view s, size_t at, size_t& end) {
  uint32_t value = 0;
  end = at;
  // Eight digits fill the number; more would only wrap it.
  while (end < s.size() && end - at < 8 && HexDigitValue(s[end]) >= 0) {
    // "0403" runs 0, 4, 64, 1027. With no digit at all the result is 0 and `end` stays at `at`.
    value = value * 16 + static_cast<uint32_t>(HexDigitValue(s[end]));
    ++end;
  }
  return value;
}

}  // namespace

TKeyNameIds CheckKeyName(std::string_view keyPath) {
  TKeyNameIds ids;
  std::string upper(keyPath);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const size_t vid = upper.find("VID_");
  const size_t pid = upper.find("PID_");
  if (vid == std::string::npos || pid == std::string::npos) return ids;
  size_t end = 0;
  ids.VID = HexAt(upper, vid + 4, end);
  // This second call overwrites `end`, so the "+" is looked for behind the product id.
  ids.PID = HexAt(upper, pid + 4, end);
  if (end < upper.size() && upper[end] == '+') {
    const size_t stop = upper.find('\\', end + 1);
    // The serial comes out upper-cased and uncut: "+VK12345678L2A\0000" gives "VK12345678L2A",
    // whose last letter SetSerNo would drop.
    ids.SerNo = upper.substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
  }
  return ids;
}

std::string ComInfoLine(const TComInfo& info) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "%05X %05X", static_cast<unsigned>(info.FVID),
                static_cast<unsigned>(info.FPID));
  return info.FComName + " " + info.FFriendlyName + " " + ids + "  " + info.FSerNo;
}

TComPorts::TComPorts(TPortEnumerator& enumerator, TLogFunc log)
    : FEnumerator(enumerator), FLog(std::move(log)) {}

void TComPorts::ReloadFromRegistry() {
  // Cleared before FPorts, whose records it points to.
  FLumetList.clear();
  FPorts.clear();
  for (const TSerialPortEntry& e : FEnumerator.Ports()) {
    auto info = std::make_unique<TComInfo>();
    info->FComName = e.FPortName;
    Log("Check Name:" + info->FComName);
    info->FFriendlyName = e.FFriendlyName;
    info->FVID = e.FVID;
    info->FPID = e.FPID;
    info->SetSerNo(e.FSerialNumber);
    Log("FriendlyName=" + info->FFriendlyName);
    FPorts.push_back(std::move(info));
  }
  LookForLumet();
}

void TComPorts::LookForLumet() {
  FLumetList.clear();
  for (const auto& p : FPorts) {
    Log("Look for lumet Vid:" + std::to_string(p->FVID) + "  PID:" + std::to_string(p->FPID));
    if (p->FVID != FLumetVID || p->FPID != FLumetPID) continue;
    Log("Is Lumet Vid:" + std::to_string(p->FVID) + "  PID:" + std::to_string(p->FPID) +
        " SerNo:" + p->FSerNo);
    if (p->IsFTDILumet()) {
      FLumetList.push_back(p.get());
    } else {
      Log("Port " + p->FComName + " is not a printer: its serial number \"" + p->FSerNo +
          "\" is not 12 letters and digits beginning with VK and ending with L2.");
    }
  }
}

bool TComPorts::IsLumet(std::string_view comName) const {
  for (const TComInfo* p : FLumetList) {
    if (p->FComName == comName) return true;
  }
  return false;
}

// The name must match exactly, including case; an unknown port gives nullptr.
TComInfo* TComPorts::GetComInfos(std::string_view comName) const {
  for (const auto& p : FPorts) {
    if (p->FComName == comName) return p.get();
  }
  return nullptr;
}

}  // namespace lumet
