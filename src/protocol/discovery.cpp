/*
 * Builds discovery requests, checks the answers and files the printer addresses under the local
 * address they came through. Switching on in TNetworkDiscovery refreshes the local addresses,
 * hooks up the listener and sends a first round of requests. An answer runs from the listener
 * through OnUDPSentAddress to ReceivedFromUDP, which checks it, and on to AddAddrFromServer of the
 * matching local address, which stores the new entries. The received entries are owned by their
 * local address, so a refresh discards them.
 */
#include "protocol/discovery.h"

#include <algorithm>
#include <cstring>

#include "platform/serial_number.h"

namespace lumet {

TDiscoveryRequest BuildDiscoveryRequest(std::string_view local_addr) {
  TDiscoveryRequest r{};
  const uint32_t code = static_cast<uint32_t>(UDPREQUEST_SENDIP);
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(code >> (8 * i));
  const size_t len = std::min(local_addr.size(), DISCOVERY_ADDR_MAX);
  r[4] = static_cast<uint8_t>(len);
  std::memcpy(r.data() + 5, local_addr.data(), len);
  return r;
}

std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text) {
  std::array<uint8_t, 4> out{};
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    size_t digits = 0;
    // Up to four digits are read so that a fourth is seen and refused below, as in "1234.0.0.1";
    // the cap also keeps value at 9999 or less, far from overflow.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    out[part] = static_cast<uint8_t>(value);
  }
  // Anything after the fourth number, even a blank, makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  return out;
}

namespace {

// The cast keeps bytes from 0x80 up from counting as blanks where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// "a;;b" gives "a", "" and "b"; "a;" gives "a" and ""; an empty or all-blank text gives no fields.
// A blank alone also separates, so "a b" is two fields unless quoted.
std::vector<std::string> SplitAnswerFields(std::string_view text, char delim) {
  std::vector<std::string> fields;
  const size_t n = text.size();
  size_t i = 0;
  bool not_first = false;
  while (i < n) {
    // Each pass after the first steps over the delimiter that ended the previous field. The first
    // pass does not, so a leading delimiter yields an empty first field.
    if (not_first && text[i] == delim) ++i;
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n) {
      if (text[i] == '"') {
        std::string field;
        size_t j = i + 1;
        while (j < n) {
          if (text[j] == '"') {
            if (j + 1 < n && text[j + 1] == '"') {
              field += '"';
              j += 2;
              continue;
            }
            break;
          }
          field += text[j++];
        }
        fields.push_back(std::move(field));
        // A quote that is never closed takes the rest of the text as its field.
        i = j < n ? j + 1 : n;  // past the closing quote
      } else {
        size_t j = i;
        while (j < n && !IsBlank(text[j]) && text[j] != delim) ++j;
        fields.emplace_back(text.substr(i, j - i));
        i = j;
      }
    } else if (not_first) {
      fields.emplace_back();  // a delimiter at the very end
    }
    while (i < n && IsBlank(text[i])) ++i;
    not_first = true;
  }
  return fields;
}

// An unfinished text stays in FPending for the next call, so an answer may arrive in pieces of any
// size. On false, the texts completed earlier in the same bytes are already in texts, and the
// remaining bytes are not read.
bool TDiscoveryAnswerReader::Feed(std::string_view bytes, std::vector<std::string>& texts) {
  for (char c : bytes) {
    if (c == '!') {
      if (!FPending.empty()) texts.push_back(std::move(FPending));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      FPending.clear();
      continue;
    }
    if (FPending.size() >= MAX_ANSWER_TEXT) return false;
    FPending += c;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TIPAddr

bool TIPAddr::SetAddr(std::string_view text) {
  FAddr = std::string(text);
  const auto numbers = ParseIPv4(text);
  FIsValid = numbers.has_value();
  if (numbers) FIPSmash = *numbers;
  return FIsValid;
}

int TIPAddr::TestEqual(const TIPAddr& other) const {
  int same = 0;
  while (same < 4 && FIPSmash[same] == other.FIPSmash[same]) ++same;
  return same;
}

TIPAddr* TIPAddr::GetRecIPAddress(std::string_view text) const {
  for (const auto& e : FReceivedIPs) {
    if (e->FAddr == text) return e.get();
  }
  return nullptr;
}

void TIPAddr::GetPrinterInfo(std::string_view description, std::string& name, std::string& ser_no,
                             std::string& ftdi_ser_no) {
  // The description has already lost one level of quotes in the split at ';'. A blank inside a
  // name therefore needs quotes of its own here: Model X,1,F unquoted splits into four fields and
  // gives three empty texts.
  const auto parts = SplitAnswerFields(description, ',');
  if (parts.size() == 3) {
    name = parts[0];
    ser_no = parts[1];
    ftdi_ser_no = parts[2];
  } else {
    name.clear();
    ser_no.clear();
    ftdi_ser_no.clear();
  }
}

int TIPAddr::AddAddrFromServer(std::string_view answer) {
  const auto fields = SplitAnswerFields(answer, ';');
  std::string name, ser_no, ftdi;
  if (fields.size() > 1) GetPrinterInfo(fields[1], name, ser_no, ftdi);
  // The FTDI serial later names the printer's settings key: without a valid one the answer
  // cannot name a printer at all.
  if (!IsValidPrinterSerial(ftdi)) return 0;
  int added = 0;
  for (size_t i = 2; i < fields.size(); ++i) {
    if (GetRecIPAddress(fields[i]) != nullptr) continue;
    auto entry = std::make_unique<TIPAddr>();
    if (!entry->SetAddr(fields[i])) continue;
    if (entry->TestEqual(*this) < 3) continue;  // not on this address's /24 network
    entry->FPrinterName = name;
    entry->FPrnSerNo = ser_no;
    entry->FFTDI_SerNo = ftdi;
    FReceivedIPs.push_back(std::move(entry));
    ++added;
  }
  return added;
}

// ---------------------------------------------------------------------------------------------
// TLocalAddrIPMng

TLocalAddrIPMng::TLocalAddrIPMng(TLocalAddressSource& source, TDiscoverySender& sender,
                                 TLogFunc log)
    : FSource(&source), FSender(&sender), FLog(std::move(log)) {}

// Destroys every TIPAddr held so far together with its received printers, so pointers from
// GetIPAddress or GetRecIPAddress must not be kept across this call.
void TLocalAddrIPMng::RefreshAddress() {
  FIPAddrs.clear();
  FListIsEmpty = false;
  FilterIPs(FSource->LocalIPv4Addresses());
  StoreIPList();
  Log("Local IP");
  for (const auto& a : FIPAddrs) Log(a->FAddr);
  Log("-------------");
}

int TLocalAddrIPMng::GetUPDServerIP() {
  // Counts the addresses tried, not the requests that were sent.
  FTotUPD_Get_IP_Process = static_cast<int32_t>(FIPAddrs.size());
  int sent = 0;
  for (const auto& a : FIPAddrs) {
    // An address whose interface cannot send is skipped for this cycle.
    if (FSender->SendRequest(a->FAddr, BuildDiscoveryRequest(a->FAddr))) ++sent;
  }
  return sent;
}

bool TLocalAddrIPMng::ReceivedFromUDP(std::string_view text, std::string_view peer) {
  const auto fields = SplitAnswerFields(text, ';');
  if (fields.empty()) return false;
  // Every answer dropped here says why, so a person can see why a printer never appears.
  const std::string from = "Discovery answer from " + std::string(peer) + " dropped: ";
  TIPAddr* local = GetIPAddress(fields[0]);
  if (local == nullptr) {
    Log(from + "it is meant for " + fields[0] + ", which is no local address of this computer");
    return false;
  }
  // Anyone can connect to the answer port: only a printer speaking for itself is believed.
  const auto peer_numbers = ParseIPv4(peer);
  bool announced = false;
  // The peer_numbers test matters: two empty optionals compare equal, so without it an unreadable
  // peer would match an unreadable address field.
  for (size_t i = 2; peer_numbers && i < fields.size() && !announced; ++i) {
    announced = ParseIPv4(fields[i]) == peer_numbers;
  }
  if (!announced) {
    Log(from + "the printer addresses it lists do not include the peer that sent it");
    return false;
  }
  // The count is tested before GetPrinterInfo, which would turn a wrong count into empty texts, so
  // that the log can show the description as received.
  if (fields.size() < 2 || SplitAnswerFields(fields[1], ',').size() != 3) {
    Log(from + "its description \"" + (fields.size() < 2 ? std::string() : fields[1]) +
        "\" is not model,serial,FTDI serial");
    return false;
  }
  std::string name, ser_no, ftdi;
  TIPAddr::GetPrinterInfo(fields[1], name, ser_no, ftdi);
  if (!IsValidPrinterSerial(ftdi)) {
    Log(from + "its FTDI serial \"" + ftdi +
        "\" cannot name a printer's settings (1 to 32 letters and digits)");
    return false;
  }
  // The number added is not looked at: a repeated answer that brings nothing new still counts as
  // taken.
  local->AddAddrFromServer(text);
  return true;
}

// Compares the text exactly. Requests carry FAddr as it is spelled here, so an answer has to
// repeat that spelling.
TIPAddr* TLocalAddrIPMng::GetIPAddress(std::string_view text) const {
  for (const auto& a : FIPAddrs) {
    if (a->FAddr == text) return a.get();
  }
  return nullptr;
}

bool TLocalAddrIPMng::IsIPAddr(std::string_view text) { return ParseIPv4(text).has_value(); }

// Appends without clearing; RefreshAddress empties the list first.
void TLocalAddrIPMng::FilterIPs(const std::vector<std::string>& list) {
  for (const auto& text : list) {
    if (!IsIPAddr(text)) continue;
    auto entry = std::make_unique<TIPAddr>();
    entry->SetAddr(text);
    FIPAddrs.push_back(std::move(entry));
  }
}

void TLocalAddrIPMng::StoreIPList() {
  FIPListStored.clear();
  for (const auto& a : FIPAddrs) FIPListStored.push_back(a->FAddr);
}

void TLocalAddrIPMng::ClearEvaluated() {
  for (const auto& a : FIPAddrs) {
    for (const auto& r : a->FReceivedIPs) r->FEvaluated = false;
  }
}

int TLocalAddrIPMng::ClearEvaluatedOf(std::string_view ftdi_ser_no) {
  int cleared = 0;
  for (const auto& a : FIPAddrs) {
    for (const auto& r : a->FReceivedIPs) {
      // Entries already clear are not counted, so a second call in a row returns 0.
      if (r->FFTDI_SerNo != ftdi_ser_no || !r->FEvaluated) continue;
      r->FEvaluated = false;
      ++cleared;
    }
  }
  return cleared;
}

// ---------------------------------------------------------------------------------------------
// TNetworkDiscovery

TNetworkDiscovery::TNetworkDiscovery(TLocalAddressSource& source, TDiscoverySender& sender,
                                     TListenerFactory listener_factory, TLogFunc log)
    : FSource(&source),
      FSender(&sender),
      FListenerFactory(std::move(listener_factory)),
      FLog(std::move(log)) {}

TNetworkDiscovery::~TNetworkDiscovery() {
  // The listener goes first so that no answer reaches a manager that is gone.
  FTCPListenerServerGetUPDThread.reset();
  FLocIPAdrMng.reset();
}

// Enabling while already on keeps the manager and the listener but rebuilds the address list and
// sends the requests again.
void TNetworkDiscovery::SetupNetworkSystem(bool enable) {
  if (!enable) {
    Log("Disable Network");
    FTCPListenerServerGetUPDThread.reset();
    FLocIPAdrMng.reset();
    return;
  }
  if (!FLocIPAdrMng) FLocIPAdrMng = std::make_unique<TLocalAddrIPMng>(*FSource, *FSender, FLog);
  Log("Enable Network");
  // The member is read when the call comes, so a callback assigned after switching on is still
  // used.
  FLocIPAdrMng->FOnUDP_ServerList_Done = [this](TLocalAddrIPMng* m) {
    if (FOnUDP_ServerList_Done) FOnUDP_ServerList_Done(m);
  };
  FLocIPAdrMng->RefreshAddress();
  Log("-----ResolveNameToIP-----");
  for (const auto& a : FLocIPAdrMng->FIPAddrs) Log(a->FAddr);
  Log("-------------------------");
  // The listener is set up before the requests go out, so that a quick answer finds it. Without a
  // factory, or if it returns none, the requests are still sent.
  if (!FTCPListenerServerGetUPDThread && FListenerFactory) {
    FTCPListenerServerGetUPDThread = FListenerFactory();
    if (FTCPListenerServerGetUPDThread) {
      FTCPListenerServerGetUPDThread->FOnAnswer = [this](const std::string& text,
                                                         const std::string& peer) {
        OnUDPSentAddress(text, peer);
      };
    }
  }
  FLocIPAdrMng->GetUPDServerIP();
}

int TNetworkDiscovery::GetUPDServerIP() {
  return FLocIPAdrMng ? FLocIPAdrMng->GetUPDServerIP() : 0;
}

// With the network side off, an answer is dropped without a callback. Otherwise the callback runs
// even after a refused answer, so it has to cope with an unchanged list.
void TNetworkDiscovery::OnUDPSentAddress(const std::string& text, const std::string& peer) {
  if (!FLocIPAdrMng) return;
  FLocIPAdrMng->ReceivedFromUDP(text, peer);
  if (FLocIPAdrMng->FOnUDP_ServerList_Done)
    FLocIPAdrMng->FOnUDP_ServerList_Done(FLocIPAdrMng.get());
}

}  // namespace lumet
