/*
 * Exercises the packet driver on its own: payload writers and readers, frame building, and the
 * receiver that takes bytes in chunks. Most link tests use a Side, which wires a driver's
 * callbacks to vectors, so a frame captured from one end can be compared or fed to another. After
 * a delivery the driver stays at PK_READY until InitPackMng runs, and tests that expect another
 * packet have to call it. Python scripts supply frames and payloads computed outside the driver to
 * compare with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/pack_driver.h"
#include "test_support.h"
#include "wire.h"

namespace lumet::test {
namespace {

// A driver set up as one side of the link, recording what it delivers.
struct Side {
  // The callbacks capture this, so a Side has to stay where it was built; a copied or moved one
  // would keep recording into the old object.
  explicit Side(uint8_t own, uint8_t peer) : drv(clock) {
    SetUpEnd(drv, own, peer);
    // Stores a copy of each packet but does not reset the receiver, so the test decides when the
    // next frame may be read.
    drv.FOnPacketReceived = [this](TPackDriver* d, const TPacket& p) {
      EXPECT_EQ(d, &drv);
      got.push_back(p);
    };
    drv.FOnChecksumError = [this](TPackDriver*) { ++checksum_errors; };
    drv.FOnTransmitPacket = [this](TPackDriver*, const std::string& f) { sent.push_back(f); };
  }
  // Declared before drv because members are built in declaration order and drv is constructed from
  // the clock.
  ManualClock clock;
  TPackDriver drv;
  std::vector<TPacket> got;
  std::vector<std::string> sent;
  int checksum_errors = 0;
};

std::string Payload(const TPacket& p) {
  // DataLen bounds the copy: the bytes of ComData beyond it do not belong to the packet.
  return std::string(reinterpret_cast<const char*>(p.ComData.data()), p.DataLen);
}

TEST(PackDriver, SystemVectorsAreSentAndReceived) {
  const struct {
    uint8_t ref, cmd, sub;
    std::string data;
    std::string frame;
  } cases[] = {
      {1, 2, 32, "", "48 4D 01 02 20 00 00 47 FF"},
      {5, 10, 1, "abc", "48 4D 05 0A 01 03 00 61 62 63 31 FE"},
  };
  for (const auto& c : cases) {
    Side host('H', 'M');
    host.drv.FSender = 'H';
    host.drv.FDestination = 'M';
    host.drv.FRef = c.ref;
    host.drv.FCommand = c.cmd;
    host.drv.FSubCom = c.sub;
    host.drv.ResetData();
    for (char ch : c.data) host.drv.AddByteInData(static_cast<uint8_t>(ch));
    ASSERT_EQ(host.drv.TransmitPacket(), TTransmitResult::Sent);
    ASSERT_EQ(host.sent.size(), 1u);
    // The checksum is the complement of the sum of header and data, low byte first. For the first
    // vector 48+4D+01+02+20 = B8 in hex, the complement is FF47, and it is sent as 47 FF. The
    // "abc" vector sums to 1CE, giving FE31 and 31 FE.
    EXPECT_EQ(ToHex(host.sent[0]), c.frame);

    Side printer('M', 'H');
    EXPECT_EQ(printer.drv.ProcessReceivedChars(HexBytes(c.frame)), PK_READY);
    ASSERT_EQ(printer.got.size(), 1u);
    const TPacket& p = printer.got[0];
    EXPECT_EQ(p.Sender, 'H');
    EXPECT_EQ(p.Destination, 'M');
    EXPECT_EQ(p.Ref, c.ref);
    EXPECT_EQ(p.Command, c.cmd);
    EXPECT_EQ(p.SubCom, c.sub);
    EXPECT_EQ(Payload(p), c.data);
    // The payload also remains in the receiving driver's own buffer, where the reader methods find
    // it.
    EXPECT_EQ(printer.drv.GetDataStr(), c.data);
  }
}

TEST(PackDriver, PayloadPrimitiveVectors) {
  ManualClock clock;
  TPackDriver drv(clock);
  drv.ResetData();
  drv.AddReal4InData(-12.5f);
  // A real is a sign byte and then the absolute value times 10000 in four bytes: 12.5 gives
  // 125000, which is 0x0001E848.
  EXPECT_EQ(ToHex(drv.GetData()), "01 00 01 E8 48");
  drv.ResetReadIdx();
  EXPECT_EQ(drv.GetReal4FromData(), -12.5f);

  // Words in the payload are big-endian while the frame's length field is little-endian.
  drv.ResetData();
  drv.AddWordInData(0x1234);
  while (drv.FDataLen < 0x1012) drv.AddByteInData(0);
  const std::string frame = drv.BuildFrame();
  // Bytes 5 and 6 are the length field, low byte first; 7 and 8 are the first payload word, high
  // byte first.
  EXPECT_EQ(ToHex(frame.substr(5, 4)), "12 10 12 34");

  drv.SetDataStr(std::string("\x02\x01\x00", 3));
  drv.ResetReadIdx();
  // The byte 2 reads as false: 1 is the value taken as true, not just anything other than zero.
  EXPECT_FALSE(drv.GetBoolFromData());
  EXPECT_TRUE(drv.GetBoolFromData());
  EXPECT_FALSE(drv.GetBoolFromData());
}

TEST(PackDriver, WritersAndReadersRoundTrip) {
  ManualClock clock;
  TPackDriver drv(clock);
  drv.ResetData();
  drv.AddByteInData(0xAB);
  drv.AddBoolInData(true);
  drv.AddWordInData(0xBEEF);
  drv.AddDWordInData(0xDEADBEEF);
  drv.AddStringInData("Lumet");
  drv.AddStringInData("");
  drv.AddReal4InData(3.25f);
  // The empty string is the single 00 after "Lumet". The real follows as sign 00 and 32500, which
  // is 0x00007EF4.
  EXPECT_EQ(ToHex(drv.GetData()),
            "AB 01 BE EF DE AD BE EF 05 4C 75 6D 65 74 00 00 00 00 7E F4");
  drv.ResetReadIdx();
  EXPECT_EQ(drv.GetByteFromData(), 0xAB);
  EXPECT_TRUE(drv.GetBoolFromData());
  EXPECT_EQ(drv.GetWordFromData(), 0xBEEF);
  EXPECT_EQ(drv.GetDWordFromData(), 0xDEADBEEFu);
  EXPECT_EQ(drv.GetStringFromData(), "Lumet");
  EXPECT_EQ(drv.GetStringFromData(), "");
  // Five bytes, the real, are still unread here; the same check turns true once they are taken.
  EXPECT_FALSE(drv.EndOfReadData());
  EXPECT_EQ(drv.GetReal4FromData(), 3.25f);
  EXPECT_TRUE(drv.EndOfReadData());
}

TEST(PackDriver, RealIsRoundedAndHeldWithinThirtyTwoBits) {
  const float inf = std::numeric_limits<float>::infinity();
  // Expected bytes are the sign, then the rounded magnitude. 1.5 gives 15000, or 0x3A98.
  // 429496.6875 gives 4294966875, which still fits; 1.0e6 gives 10000000000, so the largest 32-bit
  // value is sent instead. Negative zero gets the sign of plain zero, and a NaN is sent as zero.
  const struct {
    float x;
    const char* hex;
  } cases[] = {
      {0.0f, "00 00 00 00 00"},
      {-0.0f, "00 00 00 00 00"},
      {1.5f, "00 00 00 3A 98"},
      {-0.00004f, "01 00 00 00 00"},  // 0.4 rounds to 0 but keeps its sign byte
      {0.00006f, "00 00 00 00 01"},
      {429496.6875f, "00 FF FF FE 5B"},
      {1.0e6f, "00 FF FF FF FF"},  // would wrap to 0x540BE400 if only the low bits were sent
      {-1.0e9f, "01 FF FF FF FF"},
      {inf, "00 FF FF FF FF"},
      {-inf, "01 FF FF FF FF"},
      {std::nanf(""), "00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    TPackDriver drv(clock);
    drv.ResetData();
    drv.AddReal4InData(c.x);
    EXPECT_EQ(ToHex(drv.GetData()), c.hex) << c.x;
  }
}

TEST(PackDriver, WritersStopAtTheBufferAndTransmitRefuses) {
  Side host('H', 'M');
  TPackDriver& d = host.drv;
  d.ResetData();
  for (int i = 0; i < MAXDATALEN - 3; ++i) d.AddByteInData(1);
  d.AddDWordInData(0x01020304);  // needs 4, 3 are left
  EXPECT_TRUE(d.Overflowed());
  // The write is all or nothing: no part of the four bytes went into the three that were left.
  EXPECT_EQ(d.FDataLen, MAXDATALEN - 3);
  d.AddByteInData(9);  // an overflowed payload stays refused even where a byte would fit
  EXPECT_EQ(d.FDataLen, MAXDATALEN - 3);
  EXPECT_EQ(d.TransmitPacket(), TTransmitResult::PayloadOverflow);
  // The overflow is found before the transmit callback runs, so no shortened frame leaves the
  // driver.
  EXPECT_TRUE(host.sent.empty());

  // Each writer on a full buffer.
  const std::vector<std::function<void(TPackDriver&)>> writers = {
      [](TPackDriver& x) { x.AddByteInData(1); },
      [](TPackDriver& x) { x.AddBoolInData(true); },
      [](TPackDriver& x) { x.AddWordInData(1); },
      [](TPackDriver& x) { x.AddDWordInData(1); },
      [](TPackDriver& x) { x.AddReal4InData(1); },
      [](TPackDriver& x) { x.AddStringInData("a"); },
      [](TPackDriver& x) { x.SetDataStr(std::string(MAXDATALEN + 1, 'x')); },
  };
  for (const auto& w : writers) {
    // Clears the overflow left by the previous writer; otherwise the next one would be refused for
    // that and its own limit would go untested.
    d.ResetData();
    EXPECT_FALSE(d.Overflowed());
    // Exactly MAXDATALEN bytes still fit, so any overflow seen below comes from the writer under
    // test.
    d.SetDataStr(std::string(MAXDATALEN, 'z'));
    ASSERT_FALSE(d.Overflowed());
    w(d);
    EXPECT_TRUE(d.Overflowed());
    EXPECT_EQ(d.FDataLen, MAXDATALEN);
  }
  d.ResetData();
  d.SetDataStr(std::string(MAXDATALEN, 'z'));
  EXPECT_EQ(d.TransmitPacket(), TTransmitResult::Sent);
  // A full payload plus 7 header bytes and 2 checksum bytes is the longest frame.
  EXPECT_EQ(host.sent.back().size(), static_cast<size_t>(MAXFRAMELEN));
}

TEST(PackDriver, LongStringsAreCutAtACharacterBoundaryWithTheirLength) {
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  // The limit is 255 bytes, and a character that would cross it is dropped whole. With 253 letters
  // the 2-byte character ends at exactly 255 and stays, while the 3-byte one would end at 256 and
  // goes. The run of 0x80 bytes has no character start to step back to.
  const struct {
    std::string s;
    size_t sent;
  } cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + e_acute, 254},  // the 2-byte character would end at 256
      {std::string(253, 'a') + e_acute, 255},
      {std::string(253, 'a') + euro, 253},
      {std::string(254, 'a') + euro, 254},
      {std::string(255, '\x80') + "tail", 255},  // not UTF-8: a plain cut
  };
  for (const auto& c : cases) {
    ManualClock clock;
    TPackDriver drv(clock);
    drv.ResetData();
    drv.AddStringInData(c.s);
    // A marker behind the string: it reads back correctly only if the length byte matches the
    // bytes really written.
    drv.AddByteInData(0x7E);
    ASSERT_EQ(drv.FDataLen, 1 + c.sent + 1);
    EXPECT_EQ(drv.FComData[0], c.sent);
    drv.ResetReadIdx();
    EXPECT_EQ(drv.GetStringFromData(), c.s.substr(0, c.sent));
    EXPECT_EQ(drv.GetByteFromData(), 0x7E);
  }
}

TEST(PackDriver, ReadsPastTheDataGiveZeroAndWhatIsPresent) {
  ManualClock clock;
  TPackDriver drv(clock);
  drv.FComData.fill(0xEE);  // stale bytes beyond the data must not be read
  // The length byte claims 5 characters but 2 follow. The literal is split because a hex escape
  // takes in all hex digits after it, and a and b are hex digits.
  drv.SetDataStr(std::string("\x05" "ab", 3));
  drv.ResetReadIdx();
  EXPECT_EQ(drv.GetStringFromData(), "ab");
  EXPECT_TRUE(drv.EndOfReadData());
  EXPECT_EQ(drv.GetByteFromData(), 0);
  EXPECT_EQ(drv.GetWordFromData(), 0);
  EXPECT_EQ(drv.GetDWordFromData(), 0u);
  EXPECT_EQ(drv.GetReal4FromData(), 0.0f);
  EXPECT_EQ(drv.GetStringFromData(), "");

  drv.SetDataStr(std::string("\x12", 1));
  drv.ResetReadIdx();
  // The byte that is present stays the high half and the missing low half counts as zero.
  EXPECT_EQ(drv.GetWordFromData(), 0x1200);
  // FReadIdx is a public field, so the readers have to cope with an index before the data as well
  // as one beyond the buffer.
  drv.FReadIdx = -3;
  EXPECT_EQ(drv.GetByteFromData(), 0);
  drv.FReadIdx = MAXDATALEN + 10;
  EXPECT_EQ(drv.GetDWordFromData(), 0u);
}

TEST(PackDriver, ZeroAndMaximumLengthsAndOneTooMany) {
  Side printer('M', 'H');
  const std::string empty = Frame('H', 'M', 7, 1, 'A', "");
  // Seven header bytes and two checksum bytes, with nothing between them.
  ASSERT_EQ(empty.size(), 9u);
  EXPECT_EQ(printer.drv.ProcessReceivedChars(empty), PK_READY);
  ASSERT_EQ(printer.got.size(), 1u);
  EXPECT_EQ(printer.got[0].DataLen, 0);
  // The Side's handler leaves the driver at PK_READY, where new input is ignored, so it is reset
  // before the next frame.
  printer.drv.InitPackMng();

  const std::string full = Frame('H', 'M', 8, 3, 'C', std::string(MAXDATALEN, '\x5A'));
  EXPECT_EQ(printer.drv.ProcessReceivedChars(full), PK_READY);
  ASSERT_EQ(printer.got.size(), 2u);
  EXPECT_EQ(printer.got[1].DataLen, MAXDATALEN);
  printer.drv.InitPackMng();

  // 4161 is refused at the length byte: the receiver is idle again right there.
  std::string header = HexBytes("48 4D 09 03 43");
  header += static_cast<char>(4161 & 0xFF);
  header += static_cast<char>(4161 >> 8);
  EXPECT_EQ(printer.drv.ProcessReceivedChars(header), PK_IDLE);
  EXPECT_EQ(printer.drv.FRecStatus, RC_IDLE);
  EXPECT_EQ(printer.got.size(), 2u);
  // ... and the next frame is read.
  EXPECT_EQ(printer.drv.ProcessReceivedChars(empty), PK_READY);
  EXPECT_EQ(printer.got.size(), 3u);
}

TEST(PackDriver, ForeignPacketsAreParsedThroughAndDropped) {
  // The machine module's view: it hears the boards ('T') and also traffic between others.
  Side side('M', 'T');
  // Makes 'H' an address the receiver recognises without making it a good sender. Both foreign
  // frames are then followed to their end instead of being refused at an address byte.
  side.drv.FSendersReceivers.set('H');
  const std::string from_other = Frame('H', 'T', 1, 2, 3, "xyzw");  // sender H not good
  const std::string to_other = Frame('T', 'H', 1, 2, 3, "abc");     // destination not ours
  const std::string mine = Frame('T', 'M', 4, 5, 6, "ok");
  EXPECT_EQ(side.drv.ProcessReceivedChars(from_other), PK_IDLE);
  EXPECT_EQ(side.drv.ProcessReceivedChars(to_other), PK_IDLE);
  EXPECT_TRUE(side.got.empty());
  // Dropping a foreign frame counts as neither a delivery nor a checksum error.
  EXPECT_EQ(side.checksum_errors, 0);
  EXPECT_EQ(side.drv.ProcessReceivedChars(mine), PK_READY);
  ASSERT_EQ(side.got.size(), 1u);
  EXPECT_EQ(Payload(side.got[0]), "ok");
  // A discarded packet never wrote into the buffer.
  EXPECT_EQ(side.drv.GetDataStr(), "ok");
}

TEST(PackDriver, RefusedDestinationIsNotReadAgainAsSender) {
  // Sender 'H' is good but 'H' is no destination this side accepts.
  ManualClock clock;
  TPackDriver drv(clock);
  // FSendersReceivers is left empty, so 'H' is accepted as a sender but not as a destination.
  drv.FMasterSender = 'M';
  drv.FGoodSenders.set('H');
  int delivered = 0;
  drv.FOnPacketReceived = [&](TPackDriver*, const TPacket&) { ++delivered; };
  const std::string frame = Frame('H', 'M', 1, 2, 3, "q");
  // "H" + frame: the frame's own 'H' is refused as a destination and dropped, so its 'M' is
  // looked at as a Sender (refused) and nothing is delivered.
  EXPECT_EQ(drv.ProcessReceivedChars("H" + frame), PK_IDLE);
  EXPECT_EQ(delivered, 0);
  // No InitPackMng is needed here: the refused bytes already left the receiver waiting for a
  // sender.
  EXPECT_EQ(drv.ProcessReceivedChars(frame), PK_READY);
  EXPECT_EQ(delivered, 1);
}

TEST(PackDriver, ChecksumErrorIsReportedOnlyWhenLastInTheChunk) {
  const std::string good = Frame('H', 'M', 1, 2, 3, "data");
  std::string bad = good;
  // Data starts at index 7, so this changes the second data byte. Flipping its lowest bit shifts
  // the sum by one, which the checksum catches.
  bad[8] ^= 0x01;  // a data byte
  {
    Side printer('M', 'H');
    EXPECT_EQ(printer.drv.ProcessReceivedChars(bad), PK_CHKERR);
    EXPECT_EQ(printer.checksum_errors, 1);
    // The error shows in the return value and the callback; the stored status is already idle,
    // ready for another frame.
    EXPECT_EQ(printer.drv.FStatus, PK_IDLE);
    EXPECT_TRUE(printer.got.empty());
  }
  {
    // Followed by a good frame in the same chunk: the error is overwritten and unreported.
    Side printer('M', 'H');
    EXPECT_EQ(printer.drv.ProcessReceivedChars(bad + good), PK_READY);
    EXPECT_EQ(printer.checksum_errors, 0);
    ASSERT_EQ(printer.got.size(), 1u);
    EXPECT_EQ(Payload(printer.got[0]), "data");
  }
}

TEST(PackDriver, OnePacketPerCallAndRedeliveryWhileReady) {
  // Kept on purpose: the owner resets the receiver after each delivery, and the channels cut
  // their input at frame ends so nothing is lost.
  Side printer('M', 'H');
  const std::string a = Frame('H', 'M', 1, 2, 3, "first");
  const std::string b = Frame('H', 'M', 2, 2, 3, "second");
  // Reading stops at the end of the first frame, and the bytes of the second in the same chunk are
  // lost.
  EXPECT_EQ(printer.drv.ProcessReceivedChars(a + b), PK_READY);
  ASSERT_EQ(printer.got.size(), 1u);
  EXPECT_EQ(Payload(printer.got[0]), "first");
  // Even empty input delivers the held packet again while the driver is at PK_READY.
  EXPECT_EQ(printer.drv.ProcessReceivedChars(""), PK_READY);
  EXPECT_EQ(printer.drv.ProcessReceivedChars(b), PK_READY);
  // One real delivery and two repeats; the bytes of b passed in between were not read.
  ASSERT_EQ(printer.got.size(), 3u);
  EXPECT_EQ(Payload(printer.got[1]), "first");
  EXPECT_EQ(Payload(printer.got[2]), "first");
  // Releases the held packet. From here b is parsed, so it has to be passed in once more.
  printer.drv.InitPackMng();
  EXPECT_EQ(printer.drv.ProcessReceivedChars(b), PK_READY);
  EXPECT_EQ(Payload(printer.got.back()), "second");
}

TEST(PackDriver, TransmitTakesTheSenderAndResetsTheReceiver) {
  Side printer('X', 'H');
  printer.drv.FMasterSender = 'X';
  const std::string frame = Frame('H', 'M', 1, 2, 3, "abcdef");
  // Half a frame for 'M' would be refused by an 'X' driver at the destination; first become 'M'.
  printer.drv.FSender = 'M';
  printer.drv.FDestination = 'H';
  printer.drv.ResetData();
  ASSERT_EQ(printer.drv.TransmitPacket(), TTransmitResult::Sent);
  // Transmitting made FSender the driver's own address, which is what lets the following frame for
  // 'M' through.
  EXPECT_EQ(printer.drv.FMasterSender, 'M');
  // Eight bytes are the whole header and one of six data bytes, so the receiver stops in the
  // middle of the payload.
  EXPECT_EQ(printer.drv.ProcessReceivedChars(frame.substr(0, 8)), PK_RECEIVING);
  // The receiver shares the header with the sender: a reply sets its own addresses again.
  printer.drv.FSender = 'M';
  printer.drv.FDestination = 'H';
  printer.drv.ResetData();
  printer.drv.TransmitPacket();
  // Sending drops a reception in progress, so a caller must not transmit while it still needs a
  // partly received frame.
  EXPECT_EQ(printer.drv.FStatus, PK_IDLE);
  EXPECT_EQ(printer.drv.FRecStatus, RC_IDLE);
  // The half frame is forgotten: a whole frame is read from its first byte.
  EXPECT_EQ(printer.drv.ProcessReceivedChars(frame), PK_READY);
  EXPECT_EQ(printer.got.size(), 1u);
}

TEST(PackDriver, InterCharacterTimeIsMeasuredFromTheLastByte) {
  Side printer('M', 'H');
  const std::string frame = Frame('H', 'M', 1, 2, 3, "abc");
  printer.clock.Advance(1000);
  printer.drv.ProcessReceivedChars(frame.substr(0, 4));
  printer.clock.Advance(200);
  EXPECT_EQ(printer.drv.GetTimeElapsed(), 200u);
  printer.drv.ProcessReceivedChars(frame.substr(4, 2));
  printer.clock.Advance(300);
  // 300 and not 500: the second piece restarted the measurement.
  EXPECT_EQ(printer.drv.GetTimeElapsed(), 300u);
  // Elapsed time alone does not end a reception; the driver reports it and keeps the partial
  // frame.
  EXPECT_EQ(printer.drv.FStatus, PK_RECEIVING);
}

TEST(PackDriver, RandomFramesSplitAnywhereReassembleExactly) {
  // A fixed seed makes the generator repeat the same sequence, so a failure can be reproduced.
  std::mt19937 rng(1234);
  Side printer('M', 'H');
  // Replaces the Side's handler with one that resets the receiver inside the callback, so 300
  // frames can follow one another without a reset in the loop.
  printer.drv.FOnPacketReceived = [&](TPackDriver* d, const TPacket& p) {
    printer.got.push_back(p);
    d->InitPackMng();  // as the owner does after handling a packet
  };
  std::vector<std::string> payloads;
  for (int i = 0; i < 300; ++i) {
    // Every tenth frame has the maximum payload; the others have 0 to 599 bytes.
    const int len = (i % 10 == 0) ? MAXDATALEN : static_cast<int>(rng() % 600);
    std::string data(len, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng());
    payloads.push_back(data);
    // The reference runs from 1 to 253 and then starts over. The two rng() arguments may be
    // evaluated in either order, which the checks do not depend on.
    const std::string frame = Frame('H', 'M', static_cast<uint8_t>(1 + i % 253),
                                        static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                        data);
    size_t pos = 0;
    while (pos < frame.size()) {
      // Pieces are 1 to 97 bytes long. substr shortens the last one at the frame's end, so pos may
      // finish beyond the size and the loop tests for less than.
      const size_t n = 1 + rng() % 97;
      printer.drv.ProcessReceivedChars(std::string_view(frame).substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(printer.got.size(), payloads.size()) << "frame " << i;
    EXPECT_EQ(Payload(printer.got.back()), data);
    EXPECT_EQ(printer.got.back().Ref, 1 + i % 253);
  }
  EXPECT_EQ(printer.checksum_errors, 0);
}

// An independent writer: Python's struct builds frames from random fields; our receiver must
// read them and our writer must produce the very same bytes.
TEST(PackDriver, AgreesWithAnIndependentPythonFramer) {
  // In the struct format, < means low byte first and no padding. The chosen lengths sit around the
  // one-byte limit and the payload maximum. An empty payload is printed as "-", because the stream
  // extraction below skips blanks and would otherwise take the frame as the data.
  const std::string oracle = R"PY(
import random, struct, sys
rng = random.Random(int(sys.argv[1]))
for i in range(200):
    s, d = 0x48, 0x4D
    ref, cmd, sub = rng.randrange(1, 254), rng.randrange(256), rng.randrange(256)
    n = rng.choice([0, 1, 2, 255, 256, 300, 4159, 4160, rng.randrange(4161)])
    data = bytes(rng.randrange(256) for _ in range(n))
    total = s + d + ref + cmd + sub + n + sum(data)
    chk = (~total) & 0xFFFF
    frame = struct.pack('<5BH', s, d, ref, cmd, sub, n) + data + struct.pack('<H', chk)
    print(ref, cmd, sub, data.hex() or '-', frame.hex())
)PY";
  // The argument seeds Python's generator, so each run builds the same frames.
  const std::string out = RunPython(oracle, {"99"});
  std::istringstream lines(out);
  int count = 0;
  int ref, cmd, sub;
  std::string data_hex, frame_hex;
  while (lines >> ref >> cmd >> sub >> data_hex >> frame_hex) {
    const auto data_v = data_hex == "-" ? std::vector<uint8_t>{} : FromHex(data_hex);
    const std::string data(data_v.begin(), data_v.end());
    const auto frame_v = FromHex(frame_hex);
    const std::string frame(frame_v.begin(), frame_v.end());

    Side printer('M', 'H');
    ASSERT_EQ(printer.drv.ProcessReceivedChars(frame), PK_READY) << count;
    ASSERT_EQ(printer.got.size(), 1u);
    EXPECT_EQ(printer.got[0].Ref, ref);
    EXPECT_EQ(printer.got[0].Command, cmd);
    EXPECT_EQ(printer.got[0].SubCom, sub);
    EXPECT_EQ(Payload(printer.got[0]), data);

    // The opposite direction: the driver is given the same fields and has to produce the same
    // frame.
    Side host('H', 'M');
    host.drv.FSender = 'H';
    host.drv.FDestination = 'M';
    host.drv.FRef = static_cast<uint8_t>(ref);
    host.drv.FCommand = static_cast<uint8_t>(cmd);
    host.drv.FSubCom = static_cast<uint8_t>(sub);
    host.drv.ResetData();
    host.drv.AddBytesInData(data_v.data(), data_v.size());
    ASSERT_EQ(host.drv.TransmitPacket(), TTransmitResult::Sent);
    EXPECT_EQ(host.sent.at(0), frame) << count;
    ++count;
  }
  // If the script printed nothing the loop body would never run; this count keeps such a run from
  // passing.
  EXPECT_EQ(count, 200);
}

TEST(PackDriver, PayloadPrimitivesAgreeWithPythonStruct) {
  // Here > means high byte first, as in the payload. The string's length counts encoded bytes:
  // four for "Tag " and two for the accented letter, so 6.
  const std::string oracle = R"PY(
import struct
out = struct.pack('>BBHI', 0x7F, 1, 0xA55A, 0x01020304)
s = 'Tag \u00e9'.encode()
out += struct.pack('B', len(s)) + s
for x in (-12.5, 0.0001, 2.7, 100000.0):
    v = round(abs(x) * 10000)
    out += struct.pack('>BI', 1 if x < 0 else 0, v)
print(out.hex())
)PY";
  const std::string expected = RunPython(oracle);
  ManualClock clock;
  TPackDriver drv(clock);
  drv.ResetData();
  drv.AddByteInData(0x7F);
  drv.AddBoolInData(true);
  drv.AddWordInData(0xA55A);
  drv.AddDWordInData(0x01020304);
  drv.AddStringInData("Tag \xC3\xA9");
  // 2.7f is not exactly 2.7, but rounding after the multiplication gives 27000 from the float and
  // from Python's double alike.
  for (float x : {-12.5f, 0.0001f, 2.7f, 100000.0f}) drv.AddReal4InData(x);
  std::string mine;
  for (uint8_t b : drv.GetData()) {
    // Lowercase without spaces, to match Python's hex(); the newline added in the comparison is
    // the one print writes.
    static const char* digits = "0123456789abcdef";
    mine += digits[b >> 4];
    mine += digits[b & 15];
  }
  EXPECT_EQ(mine + "\n", expected);
}

}  // namespace
}  // namespace lumet::test
