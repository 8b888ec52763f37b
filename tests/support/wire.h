// Frames and payloads for tests, written and read by the product's own packet driver, which its
// own tests hold to fixed byte vectors. HandFrame writes a frame byte by byte from the layout
// and host_pack_oracle.h packs payloads in Python: neither shares code with the driver.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace lumet::test {

// One frame's header fields and payload.
struct TFrame {
  uint8_t Sender = 0;
  uint8_t Destination = 0;
  uint8_t Ref = 0;
  uint8_t Command = 0;
  uint8_t SubCom = 0;
  std::string Data;
};

// Bytes given one by one, for short payloads.
inline std::string BytesOf(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Big-endian numbers at `at` in a payload, read by hand.
inline uint32_t WordAt(const std::string& data, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(data.at(at)) << 8 |
                               static_cast<uint8_t>(data.at(at + 1)));
}
inline uint32_t DWordAt(const std::string& data, size_t at) {
  return WordAt(data, at) << 16 | WordAt(data, at + 2);
}

// A driver that is one end of the link: it takes frames addressed to `own` from `peer`.
inline void SetUpEnd(TPackDriver& d, uint8_t own, uint8_t peer) {
  d.FMasterSender = own;
  d.FGoodSenders.set(peer);
  d.FSendersReceivers.set(peer);
}
inline void SetUpHostDriver(TPackDriver& d) { SetUpEnd(d, ADDR_HOST, ADDR_PRINTER); }

// A frame as the packet driver writes it.
inline std::string Frame(const TFrame& f) {
  ManualClock clock;
  TPackDriver d(clock);
  d.FSender = f.Sender;
  d.FDestination = f.Destination;
  d.FRef = f.Ref;
  d.FCommand = f.Command;
  d.FSubCom = f.SubCom;
  d.SetDataStr(f.Data);
  return d.BuildFrame();
}
inline std::string Frame(uint8_t sender, uint8_t destination, uint8_t ref, uint8_t command,
                         uint8_t subcom, const std::string& data = {}) {
  return Frame({sender, destination, ref, command, subcom, data});
}
// A request from the host to the printer.
inline std::string HostFrame(uint8_t ref, uint8_t command, uint8_t subcom,
                             const std::string& data = {}) {
  return Frame({ADDR_HOST, ADDR_PRINTER, ref, command, subcom, data});
}
// A frame from the printer to the host.
inline std::string PrinterFrame(uint8_t ref, uint8_t command, uint8_t subcom,
                                const std::string& data = {}) {
  return Frame({ADDR_PRINTER, ADDR_HOST, ref, command, subcom, data});
}
// The printer's reply to a request: its Ref and codes, with `data`; empty data acknowledges.
inline std::string Reply(const TFrame& request, const std::string& data = {}) {
  return PrinterFrame(request.Ref, request.Command, request.SubCom, data);
}

// A frame written byte by byte from the layout: header, little-endian length, data, and the
// one's complement of the byte sum; `corrupt` spoils both checksum bytes.
inline std::string HandFrame(uint8_t sender, uint8_t destination, uint8_t ref, uint8_t command,
                             uint8_t subcom, const std::string& data, bool corrupt = false) {
  const auto len = static_cast<uint16_t>(data.size());
  uint32_t sum = 0u + sender + destination + ref + command + subcom + len;
  for (unsigned char c : data) sum += c;
  uint16_t chk = static_cast<uint16_t>(~sum);
  if (corrupt) chk ^= 0x0101;
  std::string f;
  f += static_cast<char>(sender);
  f += static_cast<char>(destination);
  f += static_cast<char>(ref);
  f += static_cast<char>(command);
  f += static_cast<char>(subcom);
  f += static_cast<char>(len & 0xFF);
  f += static_cast<char>(len >> 8);
  f += data;
  f += static_cast<char>(chk & 0xFF);
  f += static_cast<char>(chk >> 8);
  return f;
}
// A printer's reply written by hand, on codes no test reads.
inline std::string HandReply(uint8_t ref, const std::string& data = {}) {
  return HandFrame(ADDR_PRINTER, ADDR_HOST, ref, 10, 'a', data);
}

// The frames found in a byte stream by a packet driver that is the `own` end, fed a byte at a
// time, so a sender whose frames only parse in one piece fails here.
struct TReadFrames {
  std::vector<TFrame> Frames;
  int ChecksumErrors = 0;
  bool EndsOnFrame = true;  // false when the bytes stop inside a frame
};

class TFrameReader {
 public:
  explicit TFrameReader(uint8_t own = ADDR_HOST, uint8_t peer = ADDR_PRINTER) : FDriver(FClock) {
    SetUpEnd(FDriver, own, peer);
    FDriver.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      FOut.Frames.push_back({p.Sender, p.Destination, p.Ref, p.Command, p.SubCom,
                             std::string(reinterpret_cast<const char*>(p.ComData.data()),
                                         p.DataLen)});
      d->InitPackMng();
    };
    FDriver.FOnChecksumError = [this](TPackDriver*) { ++FOut.ChecksumErrors; };
  }
  TFrameReader(const TFrameReader&) = delete;
  TFrameReader& operator=(const TFrameReader&) = delete;

  void Feed(std::string_view bytes) {
    for (char ch : bytes) FDriver.ProcessReceivedChars(std::string_view(&ch, 1));
    FOut.EndsOnFrame = FDriver.FStatus == PK_IDLE;
  }
  // What was read so far, taken.
  TReadFrames Take() {
    TReadFrames out = std::move(FOut);
    FOut = TReadFrames();
    FOut.EndsOnFrame = FDriver.FStatus == PK_IDLE;
    return out;
  }

 private:
  ManualClock FClock;
  TPackDriver FDriver;
  TReadFrames FOut;
};

inline TReadFrames ReadFrames(std::string_view bytes, uint8_t own = ADDR_HOST,
                              uint8_t peer = ADDR_PRINTER) {
  TFrameReader reader(own, peer);
  reader.Feed(bytes);
  return reader.Take();
}

// A payload written field by field the way a host writes it.
class TPayload {
 public:
  TPayload() : FDrv(FClock) { FDrv.ResetData(); }
  // Whatever a wire writer puts in, e.g. [&](TPackDriver& d) { WriteConfigData(d, c); }.
  explicit TPayload(const std::function<void(TPackDriver&)>& write) : TPayload() { write(FDrv); }
  TPayload& Byte(uint8_t v) { FDrv.AddByteInData(v); return *this; }
  TPayload& Bool(bool v) { FDrv.AddBoolInData(v); return *this; }
  TPayload& Word(uint16_t v) { FDrv.AddWordInData(v); return *this; }
  TPayload& DWord(uint32_t v) { FDrv.AddDWordInData(v); return *this; }
  TPayload& Real(float v) { FDrv.AddReal4InData(v); return *this; }
  TPayload& Str(const std::string& v) { FDrv.AddStringInData(v); return *this; }
  TPayload& Raw(const std::string& v) {
    FDrv.AddBytesInData(reinterpret_cast<const uint8_t*>(v.data()), v.size());
    return *this;
  }
  std::string Data() const { return FDrv.GetDataStr(); }

 private:
  ManualClock FClock;
  TPackDriver FDrv;
};

// What a wire writer puts in a payload, as bytes.
inline std::string Payload(const std::function<void(TPackDriver&)>& write) {
  return TPayload(write).Data();
}

// A driver holding `data` as received data, read index at 0.
inline void SetReceived(TPackDriver& d, const std::string& data) {
  d.SetDataStr(data);
  d.ResetReadIdx();
}

// Reads a payload with the driver's own readers: ReadPayload(data, [](TPackDriver& d) {
// return ReadIdentityReply(d); }) gives what the reader gives.
template <class F>
auto ReadPayload(const std::string& data, F read) {
  ManualClock clock;
  TPackDriver d(clock);
  SetReceived(d, data);
  return read(d);
}

}  // namespace lumet::test
