// Packet framing, parsing and payload primitives shared by every link of the system.
//
// Receiver states (FStatus), changed only by the receive steps and InitPackMng:
//   PK_IDLE      waiting for a Sender byte
//   PK_RECEIVING somewhere between the Destination and the last checksum byte
//   PK_READY     holding one verified packet; input is ignored until InitPackMng
//   PK_CHKERR    transient inside one ProcessReceivedChars call, always ends in InitPackMng
// An accepted Sender moves idle -> receiving; the verified last checksum byte -> ready; a bad
// one -> checksum error -> idle; a refused address, an oversized length or the end of a
// discarded packet -> idle; InitPackMng -> idle from anywhere.
//
// The driver is half-duplex: one working header and buffer serve the packet being received and
// the packet being sent, so a reply is built in place from its request.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace lumet {

constexpr uint8_t ADDR_HOST = 'H';     // 72: the host program
constexpr uint8_t ADDR_PRINTER = 'M';  // 77: the printer controller
constexpr uint8_t ADDR_BOARDS = 'T';   // 84: the machine boards

constexpr int MAXDATALEN = 4160;
constexpr int MAXDATAACCCEPT = 4160;
constexpr int PACKET_OVERHEAD = 9;  // header (7) and checksum (2)
constexpr int MAXFRAMELEN = MAXDATALEN + PACKET_OVERHEAD;

using TComDataBuff = std::array<uint8_t, MAXDATALEN>;

struct TPacket {
  uint8_t Sender = 0;
  uint8_t Destination = 0;
  uint8_t Ref = 0;
  uint8_t Command = 0;
  uint8_t SubCom = 0;
  uint16_t DataLen = 0;
  TComDataBuff ComData{};
  uint16_t Checksum = 0;
};

enum TPackDrvStatus : uint8_t { PK_IDLE = 0, PK_RECEIVING = 1, PK_READY = 2, PK_CHKERR = 3 };

enum TRecStatus : uint8_t {
  RC_IDLE = 0,
  RC_SENDER = 1,
  RC_DESTINATION = 2,
  RC_REF = 3,
  RC_COM = 4,
  RC_SUBCOM = 5,
  RC_LENLO = 6,
  RC_LENHI = 7,
  RC_DATA = 8,
  RC_CHK1 = 9,
  RC_CHK2 = 10,
};

// What TransmitPacket did. An overflowed payload is never sent: the caller ends its command
// with a fatal error rather than waiting for a reply that cannot come.
enum class TTransmitResult : uint8_t { Sent, PayloadOverflow };

// A set of addresses: one bit for each byte value.
using TSendersReceivers = std::bitset<256>;

class TPackDriver;
using TOnPacketReceived = std::function<void(TPackDriver* driver, const TPacket& packet)>;
using TOnTransmitPacket = std::function<void(TPackDriver* driver, const std::string& frame)>;
using TOnChecksumError = std::function<void(TPackDriver* driver)>;

class TPackDriver {
 public:
  explicit TPackDriver(Clock& clock = ProgramClock());
  TPackDriver(const TPackDriver&) = delete;
  TPackDriver& operator=(const TPackDriver&) = delete;

  // --- life ---
  void InitPackMng();
  uint64_t GetTimeElapsed() const;

  // --- receiving ---
  TPackDrvStatus ProcessReceivedChars(std::string_view s);
  TPackDrvStatus ProcessReceivedChars(const uint8_t* data, size_t len);
  bool IsAGoodSender(uint8_t b) const { return FGoodSenders.test(b); }
  bool IsAGoodSenderOrReceiver(uint8_t b) const { return FSendersReceivers.test(b); }
  bool VerifyChecksum() const;

  // --- sending ---
  void MakeChecksum();
  TTransmitResult TransmitPacket();
  // The frame TransmitPacket would send for the working header and data (checksum included).
  std::string BuildFrame() const;

  // --- payload writing: each appends at FDataLen. A write that does not fit sets FOverflow
  // and leaves FDataLen as it was; ResetData clears the flag. ---
  void ResetData();
  void AddByteInData(uint8_t b);
  void AddBoolInData(bool v);
  void AddWordInData(uint16_t w);
  void AddDWordInData(uint32_t d);
  void AddReal4InData(float x);
  // At most 255 bytes are written, cut at a UTF-8 character boundary, behind a matching length.
  void AddStringInData(std::string_view s);
  void AddBytesInData(const uint8_t* data, size_t len);
  void SetDataStr(std::string_view s);
  bool Overflowed() const { return FOverflow; }
  int DataSpaceLeft() const { return MAXDATALEN - FDataLen; }

  // --- payload reading: from FReadIdx, advancing it; bytes beyond FDataLen read as zero ---
  void ResetReadIdx() { FReadIdx = 0; }
  bool EndOfReadData() const { return FReadIdx >= static_cast<int32_t>(FDataLen); }
  uint8_t GetByteFromData();
  bool GetBoolFromData();
  uint16_t GetWordFromData();
  uint32_t GetDWordFromData();
  float GetReal4FromData();
  std::string GetStringFromData();
  // Up to len bytes that are present; the cursor advances by len.
  std::string GetBytesFromData(size_t len);
  std::string GetDataStr() const;
  std::vector<uint8_t> GetData() const;

  // Checksum of a header and payload, as the frame carries it.
  static uint16_t ComputeChecksum(uint8_t sender, uint8_t destination, uint8_t ref,
                                  uint8_t command, uint8_t subcom, uint16_t data_len,
                                  const uint8_t* data);

  // --- fields ---
  TOnPacketReceived FOnPacketReceived;
  // Well-formed packets for us so far: tells a link that carried the protocol from one that
  // only connected.
  uint32_t FPacketsReceived = 0;
  uint8_t FMasterSender = 0;
  TRecStatus FRecStatus = RC_IDLE;

  using TNextProc = void (TPackDriver::*)(uint8_t b);
  TNextProc FNextProc = nullptr;
  TPackDrvStatus FStatus = PK_IDLE;
  TSendersReceivers FGoodSenders;
  TSendersReceivers FSendersReceivers;
  uint8_t FSender = 0;
  uint8_t FDestination = 0;
  uint8_t FRef = 0;
  uint8_t FCommand = 0;
  uint8_t FSubCom = 0;
  uint16_t FDataLen = 0;
  TComDataBuff FComData{};
  uint16_t FChecksum = 0;
  uint8_t FLenLo = 0, FLenHi = 0, FChkLo = 0, FChkHi = 0;
  uint16_t FDataCount = 0;
  uint64_t FTime = 0;
  bool FDiscarted = false;
  TPacket FRecPacket{};
  TOnTransmitPacket FOnTransmitPacket;
  TOnChecksumError FOnChecksumError;
  // Whoever FOnPacketReceived and FOnChecksumError currently call into. Several commands share a
  // driver, so one that ends or dies unbinds the events only when they are still its own.
  const void* FEventsOwner = nullptr;
  void* FTagObj = nullptr;
  int32_t FTag = 0;
  int32_t FReadIdx = 0;
  bool FOverflow = false;

  // The ten receive steps.
  void PR_WaitSender(uint8_t b);
  void PR_WaitDestination(uint8_t b);
  void PR_WaitRef(uint8_t b);
  void PR_WaitCom(uint8_t b);
  void PR_WaitSubCom(uint8_t b);
  void PR_WaitLenLo(uint8_t b);
  void PR_WaitLenHi(uint8_t b);
  void PR_WaitData(uint8_t b);
  void PR_WaitChkLo(uint8_t b);
  void PR_WaitChkHi(uint8_t b);

 private:
  void ResetReceiver();
  bool Reserve(size_t n);
  uint8_t ReadAt(int32_t idx) const;
  void Advance(size_t n);

  Clock* clock_;
};

// Number of bytes of s that can be sent as one payload string (at most 255), cut so that no
// UTF-8 character is split.
size_t Utf8CutLength(std::string_view s, size_t max_bytes);

}  // namespace lumet
