// Finding printers on the local networks. Every local IPv4 address sends a multicast request that
// names it; a printer on that network answers with a TCP connection to the host carrying
//   <local address>;<model>,<serial>,<FTDI serial>;<printer address>[;<printer address>...]!
// and the answers are collected per local address for the printer manager.
//
// Everything here is plain logic: the local addresses, the datagram sender and the answer
// listener are interfaces that the Qt layer implements and tests replace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/byte_link.h"

namespace lumet {

constexpr uint16_t TCPPORT = 29011;              // the printer link
constexpr uint16_t TCPPORTUDP_RESPONSE = 29012;  // answers to discovery requests
constexpr const char* UDPMULTICASTIP = "234.97.184.195";
constexpr uint16_t UDPSENDPORT = 22401;  // discovery requests
constexpr int32_t UDPREQUEST_SENDIP = 1;
// Defined with the protocol, not used by the host.
constexpr uint16_t UDPRECIVEPORT = 22402;
constexpr int32_t UDPREQUEST_GIVEIP = 2;

constexpr size_t DISCOVERY_REQUEST_LEN = 24;
constexpr size_t DISCOVERY_ADDR_MAX = 16;
// An answer text longer than this without its "!" ends the connection that carries it.
constexpr size_t MAX_ANSWER_TEXT = 4096;
// Answer connections served at once; more are refused until one ends.
constexpr size_t MAX_ANSWER_CONNECTIONS = 8;
// An answer connection that stays silent this long is closed.
constexpr uint64_t ANSWER_IDLE_TIMEOUT_MS = 1000;
// A printer answers at once; a connection that trickles bytes is closed after this long, so that
// a few of them cannot hold every answer slot.
constexpr uint64_t ANSWER_MAX_LIFETIME_MS = 10000;

using TDiscoveryRequest = std::array<uint8_t, DISCOVERY_REQUEST_LEN>;

// The request datagram for one local address: code 1 (32-bit little-endian), the length of the
// address text (at most 16), the text, zeros to 24 bytes.
TDiscoveryRequest BuildDiscoveryRequest(std::string_view local_addr);

// The four numbers of a dotted IPv4 address when it has exactly four parts of 1 to 3 decimal
// digits, each 0..255.
std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text);

// Splits an answer the way its receiver always has: at `delim` and at blanks (any character up
// to ' '), with double quotes around a field that holds either ("" inside is one quote).
// Empty fields between two delimiters are kept.
std::vector<std::string> SplitAnswerFields(std::string_view text, char delim);

// Cuts an answer connection's byte stream into its texts (each ended by "!").
class TDiscoveryAnswerReader {
 public:
  // Appends the bytes and moves every completed, non-empty text to `texts`. False when the text
  // being read exceeds MAX_ANSWER_TEXT: the connection is to be closed.
  bool Feed(std::string_view bytes, std::vector<std::string>& texts);

 private:
  std::string FPending;
};

// One IPv4 address: a local address of this computer, or a printer address received through
// one.
class TIPAddr {
 public:
  TIPAddr() = default;
  TIPAddr(const TIPAddr&) = delete;
  TIPAddr& operator=(const TIPAddr&) = delete;

  // FAddr := text. The four numbers are taken only from a well-formed address (see ParseIPv4),
  // which also sets FIsValid; otherwise they stay as they were.
  bool SetAddr(std::string_view text);
  // 0 when the first numbers differ, 1 the second, 2 the third, 3 only the fourth, 4 none.
  int TestEqual(const TIPAddr& other) const;
  // The received entry with exactly this address text, or nullptr.
  TIPAddr* GetRecIPAddress(std::string_view text) const;
  // "<model>,<serial>,<FTDI serial>"; any other number of fields gives three empty texts.
  static void GetPrinterInfo(std::string_view description, std::string& name, std::string& ser_no,
                             std::string& ftdi_ser_no);
  // Takes the printer addresses of an answer meant for this local address: each new one in this
  // address's /24 network is added with the printer's description. The answer is ignored
  // entirely when its FTDI serial is not a valid printer serial. Returns the entries added.
  int AddAddrFromServer(std::string_view answer);

  std::string FAddr;
  std::string FLastErrDesc;
  bool FIsValid = false;
  std::vector<std::unique_ptr<TIPAddr>> FReceivedIPs;
  std::array<uint8_t, 4> FIPSmash{};
  std::string FPrinterName;
  std::string FPrnSerNo;
  std::string FFTDI_SerNo;
  bool FEvaluated = false;
};

// The local IPv4 addresses of this computer (interfaces that are up, loopback excluded).
class TLocalAddressSource {
 public:
  virtual ~TLocalAddressSource() = default;
  virtual std::vector<std::string> LocalIPv4Addresses() = 0;
};

// Sends one request datagram out of the interface that owns `local_addr`. False when nothing
// could be sent for that address.
class TDiscoverySender {
 public:
  virtual ~TDiscoverySender() = default;
  virtual bool SendRequest(const std::string& local_addr, const TDiscoveryRequest& request) = 0;
};

// Receives discovery answers and hands each text over with the address of the peer that sent
// it, on the main thread.
class TAnswerListener {
 public:
  using TOnAnswer = std::function<void(const std::string& text, const std::string& peer)>;
  virtual ~TAnswerListener() = default;
  TOnAnswer FOnAnswer;
};

class TLocalAddrIPMng {
 public:
  TLocalAddrIPMng(TLocalAddressSource& source, TDiscoverySender& sender, TLogFunc log = {});
  TLocalAddrIPMng(const TLocalAddrIPMng&) = delete;
  TLocalAddrIPMng& operator=(const TLocalAddrIPMng&) = delete;

  // Rebuilds the local address list from the address source and logs it.
  void RefreshAddress();
  // One request per local address, each out of its own interface. Returns the number sent.
  int GetUPDServerIP();
  // Takes one answer text that `peer` sent. It is used only when field 0 names a local address
  // and the peer is one of the printer addresses the answer announces. True when taken.
  bool ReceivedFromUDP(std::string_view text, std::string_view peer);
  TIPAddr* GetIPAddress(std::string_view text) const;
  static bool IsIPAddr(std::string_view text);
  void FilterIPs(const std::vector<std::string>& list);
  void StoreIPList();
  // Clears FEvaluated on every received address.
  void ClearEvaluated();
  // Clears FEvaluated on the received addresses of one printer (by its FTDI serial), so that the
  // printer manager looks at them again; returns how many were cleared.
  int ClearEvaluatedOf(std::string_view ftdi_ser_no);

  std::vector<std::unique_ptr<TIPAddr>> FIPAddrs;
  int32_t FTotUPD_Get_IP_Process = 0;
  std::function<void(TLocalAddrIPMng* manager)> FOnUDP_ServerList_Done;
  std::vector<std::string> FIPListStored;
  bool FIPListChanged = false;
  bool FListIsEmpty = true;

 private:
  void Log(const std::string& line) const {
    if (FLog) FLog(line);
  }

  TLocalAddressSource* FSource;
  TDiscoverySender* FSender;
  TLogFunc FLog;
};

// The main form's share of discovery: it switches the network side on and off, repeats the
// request and passes each answer on to the printer manager's evaluation.
class TNetworkDiscovery {
 public:
  using TListenerFactory = std::function<std::unique_ptr<TAnswerListener>()>;

  TNetworkDiscovery(TLocalAddressSource& source, TDiscoverySender& sender,
                    TListenerFactory listener_factory, TLogFunc log = {});
  TNetworkDiscovery(const TNetworkDiscovery&) = delete;
  TNetworkDiscovery& operator=(const TNetworkDiscovery&) = delete;
  ~TNetworkDiscovery();

  void SetupNetworkSystem(bool enable);
  // The repeated request (the 10 s discovery timer); nothing while the network side is off.
  int GetUPDServerIP();
  // One answer text from `peer`: taken by the address manager, then FOnUDP_ServerList_Done.
  void OnUDPSentAddress(const std::string& text, const std::string& peer);

  std::unique_ptr<TLocalAddrIPMng> FLocIPAdrMng;
  std::unique_ptr<TAnswerListener> FTCPListenerServerGetUPDThread;
  // The printer manager's evaluation of received addresses.
  std::function<void(TLocalAddrIPMng* manager)> FOnUDP_ServerList_Done;

 private:
  void Log(const std::string& line) const {
    if (FLog) FLog(line);
  }

  TLocalAddressSource* FSource;
  TDiscoverySender* FSender;
  TListenerFactory FListenerFactory;
  TLogFunc FLog;
};

}  // namespace lumet
