/*
 * Parses incoming bytes into packets, builds outgoing frames, and writes and reads the values
 * inside a payload. Reception is a state machine: FNextProc points at the step that takes the next
 * byte, ProcessReceivedChars runs the steps and then calls the handlers. To send, the header
 * fields are set, ResetData and the Add methods fill the payload, and TransmitPacket frames it and
 * makes the receiver idle again. Both directions share the header fields, FComData and FDataLen,
 * so a request must be read, or taken from FRecPacket, before its reply is written over it.
 */
#include "protocol/pack_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rounding.h"

namespace lumet {

// Only the address of the clock is kept, so the clock must outlive the driver.
TPackDriver::TPackDriver(Clock& clock) : clock_(&clock) { InitPackMng(); }

// Releases a held packet and drops a partly received frame. Payload, header fields and read index
// stay as they are. Unlike ResetReceiver it also restarts the time measurement.
void TPackDriver::InitPackMng() {
  FRecStatus = RC_IDLE;
  FStatus = PK_IDLE;
  FNextProc = &TPackDriver::PR_WaitSender;
  FTime = clock_->TickCount64();
  FDataCount = 0;
}

// Counts from the last block that was parsed or the last InitPackMng; a block skipped while a
// packet is held does not restart it.
uint64_t TPackDriver::GetTimeElapsed() const { return clock_->TickCount64() - FTime; }

void TPackDriver::ResetReceiver() {
  FRecStatus = RC_IDLE;
  FStatus = PK_IDLE;
  FNextProc = &TPackDriver::PR_WaitSender;
}

// ---------------------------------------------------------------------------------------------
// Receive steps

void TPackDriver::PR_WaitSender(uint8_t b) {
  FSender = b;
  FStatus = PK_RECEIVING;
  FDiscarted = false;
  if (IsAGoodSender(b)) {
    // accepted
  } else if (IsAGoodSenderOrReceiver(b)) {
    // The frame is not for us but is still followed to its end, so that its content is not
    // mistaken for the start of another frame.
    FDiscarted = true;
  } else {
    // FNextProc still points at this step, so the next byte is tried as a Sender: this is how
    // reception finds its place again after noise.
    FRecStatus = RC_IDLE;
    FStatus = PK_IDLE;
    return;
  }
  FRecStatus = RC_SENDER;
  FNextProc = &TPackDriver::PR_WaitDestination;
}

void TPackDriver::PR_WaitDestination(uint8_t b) {
  FDestination = b;
  // Tested first, since our own address could also pass the general test below and the frame would
  // then be discarded. TransmitPacket sets FMasterSender.
  if (b == FMasterSender) {
    // for us
  } else if (IsAGoodSenderOrReceiver(b)) {
    FDiscarted = true;
  } else {
    // The refused byte is not looked at again as a Sender.
    ResetReceiver();
    return;
  }
  FRecStatus = RC_DESTINATION;
  FNextProc = &TPackDriver::PR_WaitRef;
}

void TPackDriver::PR_WaitRef(uint8_t b) {
  FRef = b;
  FRecStatus = RC_REF;
  FNextProc = &TPackDriver::PR_WaitCom;
}

void TPackDriver::PR_WaitCom(uint8_t b) {
  FCommand = b;
  FRecStatus = RC_COM;
  FNextProc = &TPackDriver::PR_WaitSubCom;
}

void TPackDriver::PR_WaitSubCom(uint8_t b) {
  FSubCom = b;
  FRecStatus = RC_SUBCOM;
  FNextProc = &TPackDriver::PR_WaitLenLo;
}

void TPackDriver::PR_WaitLenLo(uint8_t b) {
  FLenLo = b;
  FRecStatus = RC_LENLO;
  FNextProc = &TPackDriver::PR_WaitLenHi;
}

void TPackDriver::PR_WaitLenHi(uint8_t b) {
  FLenHi = b;
  // The length travels low byte first, unlike the words inside the payload: 34 then 12 (hex) is
  // 0x1234, 4660 bytes.
  FDataLen = static_cast<uint16_t>(FLenHi * 256 + FLenLo);
  FDataCount = 0;
  // An empty payload must bypass PR_WaitData, which would take the first checksum byte as data.
  if (FDataLen == 0) {
    FRecStatus = RC_CHK1;
    FNextProc = &TPackDriver::PR_WaitChkLo;
  } else {
    FRecStatus = RC_LENHI;
    FNextProc = &TPackDriver::PR_WaitData;
  }
  // Comes last so that it overrides the step chosen above: a length beyond the limit never reaches
  // PR_WaitData, and the following bytes are searched for a new Sender.
  if (FDataLen > MAXDATAACCCEPT) ResetReceiver();
}

// ProcessReceivedChars does this work in bulk whenever this is the current step, so a change here
// must be made there too.
void TPackDriver::PR_WaitData(uint8_t b) {
  if (!FDiscarted) FComData[FDataCount] = b;
  ++FDataCount;
  if (FDataCount >= FDataLen) {
    FRecStatus = RC_DATA;
    FNextProc = &TPackDriver::PR_WaitChkLo;
  }
}

void TPackDriver::PR_WaitChkLo(uint8_t b) {
  FChkLo = b;
  FRecStatus = RC_CHK1;
  FNextProc = &TPackDriver::PR_WaitChkHi;
}

void TPackDriver::PR_WaitChkHi(uint8_t b) {
  FChkHi = b;
  // A discarded frame ends without a checksum test, a count or a handler call.
  if (FDiscarted) {
    FStatus = PK_IDLE;
  } else {
    FChecksum = static_cast<uint16_t>(FChkHi * 256 + FChkLo);
    FStatus = VerifyChecksum() ? PK_READY : PK_CHKERR;
    if (FStatus == PK_READY) ++FPacketsReceived;
  }
  FRecStatus = RC_IDLE;
  FNextProc = &TPackDriver::PR_WaitSender;
}

TPackDrvStatus TPackDriver::ProcessReceivedChars(std::string_view s) {
  return ProcessReceivedChars(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TPackDrvStatus TPackDriver::ProcessReceivedChars(const uint8_t* data, size_t len) {
  bool stamped = false;
  size_t i = 0;
  while (i < len) {
    // While a packet is held every further byte of the chunk is skipped.
    if (FStatus == PK_READY) break;
    if (!stamped) {
      // All bytes of one chunk arrive at the same moment, so one reading serves them all.
      FTime = clock_->TickCount64();
      stamped = true;
    }
    if (FNextProc == &TPackDriver::PR_WaitData) {
      // Bulk copy of the data bytes: the same effect as one step per byte.
      const size_t n = std::min<size_t>(len - i, static_cast<size_t>(FDataLen - FDataCount));
      if (!FDiscarted) std::memcpy(FComData.data() + FDataCount, data + i, n);
      FDataCount = static_cast<uint16_t>(FDataCount + n);
      i += n;
      if (FDataCount >= FDataLen) {
        FRecStatus = RC_DATA;
        FNextProc = &TPackDriver::PR_WaitChkLo;
      }
      continue;
    }
    (this->*FNextProc)(data[i]);
    ++i;
  }

  // Saved before the handlers run: one that transmits resets FStatus, yet the caller still learns
  // what was received.
  const TPackDrvStatus result = FStatus;
  if (result == PK_CHKERR) {
    // The handler runs before the reset, so it can still examine the fields of the bad frame.
    if (FOnChecksumError) FOnChecksumError(this);
    InitPackMng();
  } else if (result == PK_READY && FOnPacketReceived) {
    // The handler gets a separate copy, which stays intact while it builds a reply in FComData. A
    // packet still held passes here again on every call, even one without bytes.
    FRecPacket.Sender = FSender;
    FRecPacket.Destination = FDestination;
    FRecPacket.Ref = FRef;
    FRecPacket.Command = FCommand;
    FRecPacket.SubCom = FSubCom;
    FRecPacket.DataLen = FDataLen;
    std::memcpy(FRecPacket.ComData.data(), FComData.data(), FDataLen);
    FRecPacket.Checksum = FChecksum;
    FOnPacketReceived(this, FRecPacket);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Checksum and sending

uint16_t TPackDriver::ComputeChecksum(uint8_t sender, uint8_t destination, uint8_t ref,
                                      uint8_t command, uint8_t subcom, uint16_t data_len,
                                      const uint8_t* data) {
  // The length is added as one number, not as its two bytes: 0x0102 adds 258, not 3.
  uint32_t sum = 0u + sender + destination + ref + command + subcom + data_len;
  for (uint16_t i = 0; i < data_len; ++i) sum += data[i];
  // The low 16 bits of the sum, inverted. Header bytes 1, 2, 0, 4 and 63 without data add up to 70
  // (0x0046), which gives 0xFFB9.
  return static_cast<uint16_t>(~sum);
}

bool TPackDriver::VerifyChecksum() const {
  // Must precede the sum, which would otherwise read FDataLen bytes from a buffer that may be
  // shorter.
  if (FDataLen > MAXDATALEN) return false;
  return FChecksum ==
         ComputeChecksum(FSender, FDestination, FRef, FCommand, FSubCom, FDataLen, FComData.data());
}

void TPackDriver::MakeChecksum() {
  FChecksum = FDataLen > MAXDATALEN ? 0
                                    : ComputeChecksum(FSender, FDestination, FRef, FCommand,
                                                      FSubCom, FDataLen, FComData.data());
}

// Works out its own checksum and changes no member. With 3 data bytes they sit at 7 to 9 and the
// checksum at 10 and 11, low byte first as the receive steps expect.
std::string TPackDriver::BuildFrame() const {
  const uint16_t len = std::min<uint16_t>(FDataLen, MAXDATALEN);
  const uint16_t chk =
      ComputeChecksum(FSender, FDestination, FRef, FCommand, FSubCom, len, FComData.data());
  std::string frame;
  frame.resize(PACKET_OVERHEAD + len);
  char* p = frame.data();
  p[0] = static_cast<char>(FSender);
  p[1] = static_cast<char>(FDestination);
  p[2] = static_cast<char>(FRef);
  p[3] = static_cast<char>(FCommand);
  p[4] = static_cast<char>(FSubCom);
  p[5] = static_cast<char>(len & 0xFF);
  p[6] = static_cast<char>(len >> 8);
  std::memcpy(p + 7, FComData.data(), len);
  p[7 + len] = static_cast<char>(chk & 0xFF);
  p[8 + len] = static_cast<char>(chk >> 8);
  return frame;
}

TTransmitResult TPackDriver::TransmitPacket() {
  // Nothing is sent or reset in this case. The overflow mark stays until ResetData, or a
  // SetDataStr that fits, clears it.
  if (FOverflow || FDataLen > MAXDATALEN) return TTransmitResult::PayloadOverflow;
  MakeChecksum();
  const std::string frame = BuildFrame();
  // Replies come back addressed to the sender of this frame; PR_WaitDestination compares with this
  // value. It is set before the callback so that it already holds if an answer arrives at once.
  FMasterSender = FSender;
  if (FOnTransmitPacket) FOnTransmitPacket(this, frame);
  InitPackMng();
  return TTransmitResult::Sent;
}

// ---------------------------------------------------------------------------------------------
// Payload writing

void TPackDriver::ResetData() {
  FDataLen = 0;
  FOverflow = false;
}

bool TPackDriver::Reserve(size_t n) {
  // The overflow mark is sticky: after one refused field, later and smaller ones are refused too,
  // so no payload goes out with a field missing in the middle. FDataLen is tested before the
  // subtraction, whose negative result would turn into a huge size.
  if (FOverflow || FDataLen > MAXDATALEN || n > static_cast<size_t>(MAXDATALEN - FDataLen)) {
    FOverflow = true;
    return false;
  }
  return true;
}

void TPackDriver::AddByteInData(uint8_t b) {
  if (!Reserve(1)) return;
  FComData[FDataLen++] = b;
}

void TPackDriver::AddBoolInData(bool v) { AddByteInData(v ? 1 : 0); }

void TPackDriver::AddWordInData(uint16_t w) {
  // Room for the whole value is claimed first, so it is never half written.
  if (!Reserve(2)) return;
  FComData[FDataLen++] = static_cast<uint8_t>(w >> 8);
  FComData[FDataLen++] = static_cast<uint8_t>(w);
}

void TPackDriver::AddDWordInData(uint32_t d) {
  if (!Reserve(4)) return;
  FComData[FDataLen++] = static_cast<uint8_t>(d >> 24);
  FComData[FDataLen++] = static_cast<uint8_t>(d >> 16);
  FComData[FDataLen++] = static_cast<uint8_t>(d >> 8);
  FComData[FDataLen++] = static_cast<uint8_t>(d);
}

void TPackDriver::AddReal4InData(float x) {
  // Sign byte plus double word, reserved together. For example -1.5 becomes sign 1 and 15000,
  // bytes 01 00 00 3A 98. NaN is sent as zero.
  if (!Reserve(5)) return;
  uint8_t sign = 0;
  uint32_t value = 0;
  if (!std::isnan(x)) {
    sign = x < 0 ? 1 : 0;
    // |x| x 10000 in double, rounded, then held within 32 bits instead of wrapping.
    const double scaled = RoundHalfEven(std::fabs(static_cast<double>(x)) * 10000.0);
    value = scaled >= 4294967295.0 ? std::numeric_limits<uint32_t>::max()
                                   : static_cast<uint32_t>(scaled);
  }
  AddByteInData(sign);
  AddDWordInData(value);
}

size_t Utf8CutLength(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  // s[cut] is the first byte left out, readable because s is longer than max_bytes. If a two-byte
  // character occupies bytes 254 and 255 and the limit is 255, byte 255 is a continuation, so the
  // cut moves back to 254.
  size_t cut = max_bytes;
  // Step back over at most three continuation bytes to the start of the split character.
  for (int back = 0; back < 3 && cut > 0; ++back) {
    if ((static_cast<uint8_t>(s[cut]) & 0xC0) != 0x80) return cut;
    --cut;
  }
  if ((static_cast<uint8_t>(s[cut]) & 0xC0) != 0x80) return cut;
  return max_bytes;  // not UTF-8 there: a plain byte cut
}

void TPackDriver::AddStringInData(std::string_view s) {
  const size_t n = Utf8CutLength(s, 255);
  if (!Reserve(1 + n)) return;
  FComData[FDataLen++] = static_cast<uint8_t>(n);
  std::memcpy(FComData.data() + FDataLen, s.data(), n);
  FDataLen = static_cast<uint16_t>(FDataLen + n);
}

void TPackDriver::AddBytesInData(const uint8_t* data, size_t len) {
  if (!Reserve(len)) return;
  // With no bytes the pointer may be null, which memcpy does not allow even for a length of 0.
  if (len) std::memcpy(FComData.data() + FDataLen, data, len);
  FDataLen = static_cast<uint16_t>(FDataLen + len);
}

void TPackDriver::SetDataStr(std::string_view s) {
  if (s.size() > static_cast<size_t>(MAXDATALEN)) {
    FOverflow = true;
    return;
  }
  // The whole payload is replaced, so an overflow from earlier writes no longer matters.
  FOverflow = false;
  std::memcpy(FComData.data(), s.data(), s.size());
  FDataLen = static_cast<uint16_t>(s.size());
}

// ---------------------------------------------------------------------------------------------
// Payload reading

uint8_t TPackDriver::ReadAt(int32_t idx) const {
  if (idx < 0 || idx >= static_cast<int32_t>(FDataLen) || idx >= MAXDATALEN) return 0;
  return FComData[static_cast<size_t>(idx)];
}

void TPackDriver::Advance(size_t n) {
  // Saturate well inside the 32-bit range so a reader looping past the end cannot overflow.
  const int64_t next = static_cast<int64_t>(FReadIdx) + static_cast<int64_t>(n);
  FReadIdx = static_cast<int32_t>(std::min<int64_t>(next, 1 << 30));
}

uint8_t TPackDriver::GetByteFromData() {
  const uint8_t b = ReadAt(FReadIdx);
  Advance(1);
  return b;
}

// Only 1 counts as true; a 2 reads as false.
bool TPackDriver::GetBoolFromData() { return GetByteFromData() == 1; }

uint16_t TPackDriver::GetWordFromData() {
  // Separate statements fix the order of the two reads; inside one expression the compiler could
  // take the low byte first.
  const uint16_t hi = GetByteFromData();
  const uint16_t lo = GetByteFromData();
  return static_cast<uint16_t>((hi << 8) | lo);
}

uint32_t TPackDriver::GetDWordFromData() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | GetByteFromData();
  return v;
}

float TPackDriver::GetReal4FromData() {
  const uint8_t sign = GetByteFromData();
  const double v = GetDWordFromData() / 10000.0;
  return static_cast<float>(sign != 0 ? -v : v);
}

std::string TPackDriver::GetBytesFromData(size_t len) {
  std::string out;
  const int32_t start = FReadIdx;
  const int32_t avail = static_cast<int32_t>(std::min<int>(FDataLen, MAXDATALEN)) - start;
  if (start >= 0 && avail > 0) {
    // Returns only the bytes present, yet the index below moves by the full len, so after a cut
    // string the following fields read as zero or empty.
    const size_t n = std::min<size_t>(len, static_cast<size_t>(avail));
    out.assign(reinterpret_cast<const char*>(FComData.data()) + start, n);
  }
  Advance(len);
  return out;
}

std::string TPackDriver::GetStringFromData() {
  const uint8_t len = GetByteFromData();
  return GetBytesFromData(len);
}

// Copies the payload from its start, whatever the read index is.
std::string TPackDriver::GetDataStr() const {
  return std::string(reinterpret_cast<const char*>(FComData.data()),
                     std::min<int>(FDataLen, MAXDATALEN));
}

std::vector<uint8_t> TPackDriver::GetData() const {
  return std::vector<uint8_t>(FComData.begin(),
                              FComData.begin() + std::min<int>(FDataLen, MAXDATALEN));
}

}  // namespace lumet
