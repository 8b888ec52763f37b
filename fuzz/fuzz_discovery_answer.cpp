// Arbitrary bytes on an answer connection: cut into texts, each taken by an address manager
// whose local addresses match the usual answers, from a peer that the bytes choose.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/discovery.h"

namespace {

class Addresses final : public lumet::TLocalAddressSource {
 public:
  std::vector<std::string> LocalIPv4Addresses() override {
    return {"192.168.1.10", "10.0.0.2", "a.b.c.d"};
  }
};

class Sender final : public lumet::TDiscoverySender {
 public:
  bool SendRequest(const std::string&, const lumet::TDiscoveryRequest&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Addresses addresses;
  Sender sender;
  lumet::TLocalAddrIPMng mng(addresses, sender);
  mng.RefreshAddress();
  const char* peers[] = {"192.168.1.50", "10.0.0.7", "", "192.168.1.300"};
  lumet::TDiscoveryAnswerReader reader;
  std::vector<std::string> texts;
  // The first byte chooses the read size, so texts split over reads are explored too.
  const size_t piece = size ? (data[0] % 32) + 1 : 1;
  for (size_t i = 1; i < size; i += piece) {
    const size_t n = (size - i) < piece ? (size - i) : piece;
    if (!reader.Feed(std::string_view(reinterpret_cast<const char*>(data + i), n), texts)) break;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    mng.ReceivedFromUDP(texts[i], peers[i % 4]);
    mng.ReceivedFromUDP(texts[i], peers[(i + 1) % 4]);
  }
  mng.ClearEvaluatedOf("FT1");
  mng.ClearEvaluated();
  return 0;
}
