/*
 * Checks the discovery rules without a network, from single functions up to the whole start and
 * stop sequence. The parsing and formatting functions run against fixed tables and, for the
 * request bytes, against a Python writer. The address manager and the discovery object then run on
 * fakes: local addresses come from a list that must be filled before a refresh or setup reads it,
 * and requests end up in a vector. Answers are injected by calling the manager directly or through
 * the callback of the fake listener.
 */
#include "protocol/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace lumet::test {
namespace {

TEST(Discovery, RequestBytesMatchAnIndependentWriter) {
  // struct: int32 little-endian, one length byte, 16 text bytes zero-padded, three pad bytes.
  const std::string oracle =
      "import struct, sys\n"
      "for arg in sys.argv[1:]:\n"
      "    a = arg.encode()[:16]\n"
      "    print(struct.pack('<iB16s3x', 1, len(a), a).hex())\n";
  // The last text has 18 characters and is cut to the 16 of the field, "123.123.123.123.", and the
  // length byte then says 16, not 18. No zero follows such a text inside its field.
  const std::vector<std::string> addrs = {"192.168.1.10", "10.0.0.2", "255.255.255.255", "1.2.3.4",
                                          "123.123.123.123.99"};
  const std::string out = test::RunPython(oracle, addrs);
  size_t pos = 0;
  for (const std::string& addr : addrs) {
    const size_t eol = out.find('\n', pos);
    ASSERT_NE(eol, std::string::npos) << out;
    // The trip through FromHex and ToHex brings Python's hex into the format used for the actual
    // bytes, so the two strings can be compared.
    const std::string expected = test::ToHex(test::FromHex(out.substr(pos, eol - pos)));
    pos = eol + 1;
    const TDiscoveryRequest r = BuildDiscoveryRequest(addr);
    EXPECT_EQ(test::ToHex(std::vector<uint8_t>(r.begin(), r.end())), expected) << addr;
  }
  // A literal anchor that needs no Python: 4 bytes for the number 1, the length 8, 8 characters
  // with 8 zeros after them, and 3 pad bytes, 24 in all.
  const TDiscoveryRequest known = BuildDiscoveryRequest("10.0.0.2");
  EXPECT_EQ(test::ToHex(std::vector<uint8_t>(known.begin(), known.end())),
            "01 00 00 00 08 31 30 2E 30 2E 30 2E 32 00 00 00 00 00 00 00 00 00 00 00");
}

// Leading zeros do not mean octal, so "010" is 10, but a part may have three digits at most:
// "0004" is refused although its value would fit.
TEST(Discovery, AddressPartsMustBeDecimal0To255) {
  struct Case {
    const char* text;
    bool valid;
    std::array<uint8_t, 4> numbers;
  } cases[] = {
      {"192.168.1.50", true, {192, 168, 1, 50}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"010.001.000.007", true, {10, 1, 0, 7}},
      {"192.168.1.300", false, {}},  // would wrap to .44 as a byte
      {"192.168.1.256", false, {}},
      {"192.168.1", false, {}},
      {"192.168.1.5.6", false, {}},
      {"192.168.1.", false, {}},
      {".168.1.5", false, {}},
      {"192.168.1.x5", false, {}},
      {"192.168.1.5 ", false, {}},
      {"192.168.-1.5", false, {}},
      {"1.2.3.0004", false, {}},
      {"", false, {}},
  };
  // The same table goes through ParseIPv4, IsIPAddr and SetAddr, which must agree on what an
  // address is.
  for (const auto& c : cases) {
    const auto parsed = ParseIPv4(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    // An empty optional must not be dereferenced. A wrong verdict has already been reported by the
    // check above.
    if (parsed && c.valid) {
      EXPECT_EQ(*parsed, c.numbers) << c.text;
    }
    EXPECT_EQ(TLocalAddrIPMng::IsIPAddr(c.text), c.valid) << c.text;

    // A bad address keeps the numbers the entry had.
    TIPAddr a;
    // Starting from numbers other than zero tells "kept" apart from "reset to zero".
    a.SetAddr("9.9.9.9");
    EXPECT_EQ(a.SetAddr(c.text), c.valid);
    EXPECT_EQ(a.FAddr, c.text);
    const std::array<uint8_t, 4> kept{9, 9, 9, 9};
    EXPECT_EQ(a.FIPSmash, c.valid ? c.numbers : kept) << c.text;
  }
}

TEST(Discovery, TestEqualCountsTheLeadingNumbersInCommon) {
  TIPAddr local;
  local.SetAddr("192.168.1.10");
  const std::pair<const char*, int> cases[] = {
      {"10.168.1.10", 0},  {"192.10.1.10", 1},  {"192.168.2.10", 2},
      {"192.168.1.50", 3}, {"192.168.1.10", 4}, {"192.168.2.50", 2},
  };
  for (const auto& [text, expected] : cases) {
    TIPAddr other;
    other.SetAddr(text);
    EXPECT_EQ(other.TestEqual(local), expected) << text;
  }
}

// Blanks outside quotes separate fields too, and blanks around a delimiter merge with it into one
// separator. Two delimiters in a row keep an empty field between them, and "a;" has an empty
// second field, yet an empty text has no fields. Inside quotes a doubled quote stands for one, and
// a quote left open runs to the end.
TEST(Discovery, FieldsSplitAtTheDelimiterAndBlanksAndHonourQuotes) {
  struct Case {
    const char* text;
    char delim;
    std::vector<std::string> fields;
  } cases[] = {
      {"a;b;c", ';', {"a", "b", "c"}},
      {"a;;c", ';', {"a", "", "c"}},
      {"a;", ';', {"a", ""}},
      {"", ';', {}},
      {"a b;c", ';', {"a", "b", "c"}},
      {"  a ;\tb  ", ';', {"a", "b"}},
      {"\"a b\";c", ';', {"a b", "c"}},
      {"\"a;b\";c", ';', {"a;b", "c"}},
      {"\"say \"\"hi\"\"\";x", ';', {"say \"hi\"", "x"}},
      {"\"open", ';', {"open"}},
      {"M,S,F", ',', {"M", "S", "F"}},
      {"M,S", ',', {"M", "S"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAnswerFields(c.text, c.delim), c.fields) << c.text;
}

TEST(Discovery, AnswerReaderCutsTextsAtTheTerminatorAndCapsTheirLength) {
  TDiscoveryAnswerReader reader;
  std::vector<std::string> texts;
  // Nothing between two terminators yields no text. The tail "tw" stays in the reader until the
  // next call completes it, and new texts are added behind those already in the vector.
  EXPECT_TRUE(reader.Feed("one!!tw", texts));
  EXPECT_TRUE(reader.Feed("o!three", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));

  // The reader carries unfinished text from call to call, so each limit is tried on a fresh one.
  TDiscoveryAnswerReader at_limit;
  texts.clear();
  // The terminator does not count towards the limit.
  EXPECT_TRUE(at_limit.Feed(std::string(MAX_ANSWER_TEXT, 'a') + "!", texts));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), MAX_ANSWER_TEXT);

  TDiscoveryAnswerReader over;
  texts.clear();
  EXPECT_TRUE(over.Feed(std::string(MAX_ANSWER_TEXT, 'a'), texts));
  // One character over the limit fails the call even though a terminator follows in the same
  // piece, and the overlong text is not handed out.
  EXPECT_FALSE(over.Feed("a!", texts));
  EXPECT_TRUE(texts.empty());
}

// ---------------------------------------------------------------------------------------------

class FakeAddresses final : public TLocalAddressSource {
 public:
  std::vector<std::string> LocalIPv4Addresses() override { return list; }
  std::vector<std::string> list;
};

// Records what would have been sent. A request from the address in failing is refused and leaves
// no record, like an interface that cannot send.
class FakeSender final : public TDiscoverySender {
 public:
  bool SendRequest(const std::string& local_addr, const TDiscoveryRequest& request) override {
    if (local_addr == failing) return false;
    sent.emplace_back(local_addr, request);
    return true;
  }
  std::vector<std::pair<std::string, TDiscoveryRequest>> sent;
  std::string failing;
};

// Two local addresses on different networks, so that a test can see which of them an answer is
// filed under.
struct DiscoveryManager : ::testing::Test {
  DiscoveryManager() : mng(addresses, sender) {
    addresses.list = {"192.168.1.10", "10.0.0.2"};
    // Turns the list into the manager's entries; changing the list alone adds none.
    mng.RefreshAddress();
  }
  // The lookup is not checked for null, so pass only addresses that are in the list above.
  size_t Received(const char* local) { return mng.GetIPAddress(local)->FReceivedIPs.size(); }

  FakeAddresses addresses;
  FakeSender sender;
  // Has to come after the two fakes: members are constructed in the order of declaration, and this
  // one is built from both.
  TLocalAddrIPMng mng;
};

TEST_F(DiscoveryManager, AcceptsAnAnswerForItsNetworkOnly) {
  // An answer holds, between semicolons, the local address it is meant for, then model, serial and
  // FTDI serial separated by commas, then the printer's own addresses. The second argument is the
  // address the answer came from.
  ASSERT_TRUE(mng.ReceivedFromUDP("192.168.1.10;Lumet01,SN100,FT4Q2X;192.168.1.50;10.0.0.7",
                                  "192.168.1.50"));
  TIPAddr* local = mng.GetIPAddress("192.168.1.10");
  ASSERT_EQ(local->FReceivedIPs.size(), 1u);
  const TIPAddr& p = *local->FReceivedIPs[0];
  EXPECT_EQ(p.FAddr, "192.168.1.50");
  EXPECT_EQ(p.FPrinterName, "Lumet01");
  EXPECT_EQ(p.FPrnSerNo, "SN100");
  EXPECT_EQ(p.FFTDI_SerNo, "FT4Q2X");
  EXPECT_FALSE(p.FEvaluated);
  // 10.0.0.7 lies outside 192.168.1.0/24 and is not moved to the other local address either.
  EXPECT_EQ(Received("10.0.0.2"), 0u);

  // The same answer again adds nothing.
  mng.ReceivedFromUDP("192.168.1.10;Lumet01,SN100,FT4Q2X;192.168.1.50;10.0.0.7", "192.168.1.50");
  EXPECT_EQ(Received("192.168.1.10"), 1u);

  // An answer meant for the other local address lands there.
  ASSERT_TRUE(mng.ReceivedFromUDP("10.0.0.2;Lumet02,SN7,FT77;10.0.0.9", "10.0.0.9"));
  EXPECT_EQ(Received("10.0.0.2"), 1u);
}

TEST_F(DiscoveryManager, IgnoresAnswersThatBreakARuleAndLogsWhichRule) {
  std::vector<std::string> log;
  // The fixture's manager has no log, so this test makes its own on the same fakes and has to
  // refresh it itself.
  TLocalAddrIPMng logged(addresses, sender, [&log](const std::string& l) { log.push_back(l); });
  logged.RefreshAddress();
  const char* kLocal = "it is meant for";
  // Checked before the description: an answer that is nothing but a local address lacks both, and
  // the table expects this rule to be the one named.
  const char* kPeer = "the printer addresses it lists do not include the peer";
  const char* kDescription = "is not model,serial,FTDI serial";
  const char* kSerial = "cannot name a printer's settings";
  // The rule's words in the one line the drop writes; nullptr where an address alone is
  // discarded and the answer itself was taken.
  const struct Case {
    const char* why;
    const char* text;
    const char* peer;
    const char* rule;
  } cases[] = {
      {"unknown local address", "192.168.7.10;M,S,FT1;192.168.7.50", "192.168.7.50", kLocal},
      {"no description", "192.168.1.10", "192.168.1.50", kPeer},
      {"peer not announced", "192.168.1.10;M,S,FT1;192.168.1.50", "192.168.1.51", kPeer},
      {"peer unknown", "192.168.1.10;M,S,FT1;192.168.1.50", "", kPeer},
      {"description of two fields", "192.168.1.10;M,S;192.168.1.50", "192.168.1.50", kDescription},
      {"description of four fields", "192.168.1.10;M,S,F,X;192.168.1.50", "192.168.1.50",
       kDescription},
      {"empty FTDI serial", "192.168.1.10;M,S,;192.168.1.50", "192.168.1.50", kSerial},
      {"FTDI serial with a path", "192.168.1.10;M,S,..\\x;192.168.1.50", "192.168.1.50", kSerial},
      {"FTDI serial of 33", "192.168.1.10;M,S,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA;192.168.1.50",
       "192.168.1.50", kSerial},
      {"address out of range", "192.168.1.10;M,S,FT1;192.168.1.300", "192.168.1.44", kPeer},
      {"address of three parts", "192.168.1.10;M,S,FT1;192.168.1", "192.168.1.0", kPeer},
      {"other /24", "192.168.1.10;M,S,FT1;192.168.2.50", "192.168.2.50", nullptr},
  };
  for (const auto& c : cases) {
    log.clear();
    logged.ReceivedFromUDP(c.text, c.peer);
    // One manager serves all the cases, so an entry stored by mistake makes the later cases fail
    // as well.
    EXPECT_EQ(logged.GetIPAddress("192.168.1.10")->FReceivedIPs.size(), 0u) << c.why;
    // The peer is among the listed addresses, so the answer passes. Its only address is on another
    // /24 and is left out without a log line.
    if (c.rule == nullptr) {
      EXPECT_TRUE(log.empty()) << c.why;
      continue;
    }
    // Exactly one line, even for an answer that breaks several rules.
    ASSERT_EQ(log.size(), 1u) << c.why;
    EXPECT_NE(log[0].find(std::string("Discovery answer from ") + c.peer + " dropped: "),
              std::string::npos)
        << log[0];
    EXPECT_NE(log[0].find(c.rule), std::string::npos) << c.why << ": " << log[0];
  }
  EXPECT_EQ(logged.GetIPAddress("10.0.0.2")->FReceivedIPs.size(), 0u);
}

TEST_F(DiscoveryManager, KeepsTheGoodAddressesOfAnAnswerBesideBadOnes) {
  // The peer is only the third address listed. The two malformed ones before it are passed over
  // and do not end the reading of the answer.
  ASSERT_TRUE(mng.ReceivedFromUDP(
      "192.168.1.10;M,S,FT1;192.168.1.300;192.168.1.x;192.168.1.51;192.168.1.10", "192.168.1.51"));
  TIPAddr* local = mng.GetIPAddress("192.168.1.10");
  ASSERT_EQ(local->FReceivedIPs.size(), 2u);
  EXPECT_EQ(local->FReceivedIPs[0]->FAddr, "192.168.1.51");
  EXPECT_EQ(local->FReceivedIPs[1]->FAddr, "192.168.1.10");  // the fourth number may match too
}

TEST_F(DiscoveryManager, ClearsEvaluatedFlagsForAllOrForOnePrinter) {
  // Gives FTA three entries, two under the first local address and one under the second, and FTB
  // one.
  mng.ReceivedFromUDP("192.168.1.10;A,1,FTA;192.168.1.50;192.168.1.51", "192.168.1.50");
  mng.ReceivedFromUDP("10.0.0.2;A,1,FTA;10.0.0.50", "10.0.0.50");
  mng.ReceivedFromUDP("192.168.1.10;B,2,FTB;192.168.1.60", "192.168.1.60");
  // Collects the entries of both networks afresh on each call. The pointers stay owned by the
  // manager.
  auto all = [&] {
    std::vector<TIPAddr*> out;
    for (const auto& l : mng.FIPAddrs)
      for (const auto& r : l->FReceivedIPs) out.push_back(r.get());
    return out;
  };
  ASSERT_EQ(all().size(), 4u);
  for (TIPAddr* r : all()) r->FEvaluated = true;

  // The result counts cleared flags across both networks.
  EXPECT_EQ(mng.ClearEvaluatedOf("FTA"), 3);
  for (TIPAddr* r : all()) EXPECT_EQ(r->FEvaluated, r->FFTDI_SerNo == "FTB") << r->FAddr;
  // The three entries still match, but their flags are already down, so flags are counted and not
  // matching entries.
  EXPECT_EQ(mng.ClearEvaluatedOf("FTA"), 0);

  // Raised again for all four, as the FTA entries would otherwise pass without ClearEvaluated
  // doing anything.
  for (TIPAddr* r : all()) r->FEvaluated = true;
  mng.ClearEvaluated();
  for (TIPAddr* r : all()) EXPECT_FALSE(r->FEvaluated) << r->FAddr;
}

TEST_F(DiscoveryManager, SendsOneRequestPerLocalAddressCarryingThatAddress) {
  // The result is the number of requests the sender accepted.
  EXPECT_EQ(mng.GetUPDServerIP(), 2);
  EXPECT_EQ(mng.FTotUPD_Get_IP_Process, 2);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].first, "192.168.1.10");
  EXPECT_EQ(sender.sent[0].second, BuildDiscoveryRequest("192.168.1.10"));
  EXPECT_EQ(sender.sent[1].first, "10.0.0.2");
  EXPECT_EQ(sender.sent[1].second, BuildDiscoveryRequest("10.0.0.2"));

  // An address whose interface cannot send is skipped for that cycle only.
  sender.sent.clear();
  // The failing address is the first in the list, which shows that the loop goes on to the next
  // one after a failure.
  sender.failing = "192.168.1.10";
  EXPECT_EQ(mng.GetUPDServerIP(), 1);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].first, "10.0.0.2");
}

// ---------------------------------------------------------------------------------------------

class FakeListener final : public TAnswerListener {
 public:
  // Counts living listeners in the fixture, which shows when the discovery makes its listener and
  // when it destroys it.
  explicit FakeListener(int* alive) : alive_(alive) { ++*alive_; }
  ~FakeListener() override { --*alive_; }

 private:
  int* alive_;
};

struct DiscoverySetup : ::testing::Test {
  DiscoverySetup()
      : discovery(
            addresses, sender,
            [this]() -> std::unique_ptr<TAnswerListener> {
              // The discovery becomes the owner, while the fixture keeps a plain pointer through
              // which a test can deliver answers.
              auto l = std::make_unique<FakeListener>(&listeners);
              listener = l.get();
              return l;
            },
            [this](const std::string& line) { log.push_back(line); }) {
    discovery.FOnUDP_ServerList_Done = [this](TLocalAddrIPMng*) { ++evaluations; };
  }

  FakeAddresses addresses;
  FakeSender sender;
  int listeners = 0;
  // Valid only while the discovery keeps its listener; after SetupNetworkSystem(false) it points
  // to a destroyed object.
  FakeListener* listener = nullptr;
  std::vector<std::string> log;
  int evaluations = 0;
  // Declared last and so destroyed first: a listener still alive at that point counts itself down
  // in listeners, which must still exist.
  TNetworkDiscovery discovery;
};

TEST_F(DiscoverySetup, EnableLogsTheAddressesStartsTheListenerAndAsks) {
  // The IPv6 address is filtered out before logging, so it appears in neither of the two lists
  // below.
  addresses.list = {"192.168.1.10", "fe80::1", "10.0.0.2"};
  discovery.SetupNetworkSystem(true);
  EXPECT_EQ(log,
            (std::vector<std::string>{"Enable Network", "Local IP", "192.168.1.10", "10.0.0.2",
                                      "-------------", "-----ResolveNameToIP-----", "192.168.1.10",
                                      "10.0.0.2", "-------------------------"}));
  ASSERT_EQ(listeners, 1);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(discovery.FLocIPAdrMng->FIPListStored,
            (std::vector<std::string>{"192.168.1.10", "10.0.0.2"}));
  EXPECT_FALSE(discovery.FLocIPAdrMng->FListIsEmpty);

  // Each answer is taken and then evaluated, the ignored ones too.
  listener->FOnAnswer("192.168.1.10;M,S,FT1;192.168.1.50", "192.168.1.50");
  // This answer comes from .50 but lists only .66, so it is ignored. It still raises the
  // evaluation count to 2, while the number of stored printers stays at 1.
  listener->FOnAnswer("192.168.1.10;M,S,FT1;192.168.1.66", "192.168.1.50");
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(discovery.FLocIPAdrMng->GetIPAddress("192.168.1.10")->FReceivedIPs.size(), 1u);

  // The repeated request.
  EXPECT_EQ(discovery.GetUPDServerIP(), 2);
  EXPECT_EQ(sender.sent.size(), 4u);

  log.clear();
  discovery.SetupNetworkSystem(false);
  EXPECT_EQ(log, (std::vector<std::string>{"Disable Network"}));
  EXPECT_EQ(listeners, 0);
  EXPECT_EQ(discovery.FLocIPAdrMng, nullptr);
  // The manager is gone by now. The call has to notice that and return 0, with the record of sent
  // requests still at 4.
  EXPECT_EQ(discovery.GetUPDServerIP(), 0);
  EXPECT_EQ(sender.sent.size(), 4u);
}

TEST_F(DiscoverySetup, NoEligibleLocalAddressSendsNothing) {
  // Three ways to be ineligible: IPv6, no address at all, and a fourth number just above 255.
  addresses.list = {"::1", "not an address", "10.0.0.256"};
  discovery.SetupNetworkSystem(true);
  EXPECT_TRUE(sender.sent.empty());
  // The manager exists even when it has no addresses, unlike after disabling.
  EXPECT_EQ(discovery.FLocIPAdrMng->FTotUPD_Get_IP_Process, 0);
  EXPECT_EQ(listeners, 1);  // answers may still come once an address appears
}

}  // namespace
}  // namespace lumet::test
