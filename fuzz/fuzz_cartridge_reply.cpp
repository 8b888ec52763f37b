// Arbitrary bytes as the data of a cartridge-information reply. Whatever arrives, the reader
// either takes all of it or leaves the manager not valid with both lists empty, and the owner
// hears of it once. A reply it took writes back to a form that reads again to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config_classes.h"
#include "config/sd_values.h"
#include "engine/object_stream.h"
#include "platform/clock.h"
#include "protocol/pack_driver.h"

namespace {

std::vector<uint8_t> Serialise(const lumet::TSDValuesMng& m) {
  lumet::TObjectStream out(lumet::ConfigTypeRegistry());
  m.SaveToStream(out);
  m.SaveExtraValues(out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumet::ManualClock clock;
  lumet::TPackDriver drv(clock);
  drv.ResetData();
  drv.AddBytesInData(data, std::min<size_t>(size, lumet::MAXDATALEN));
  lumet::TSDValuesMng mng(clock);
  int received = 0;
  mng.OnCartInfoReceived = [&] { ++received; };
  const bool ok = mng.GetDataFromPacket(drv);
  if (received != 1) __builtin_trap();
  if (!ok) {
    if (mng.Valid || mng.ValueCount() != 0 || mng.ExtraValueCount() != 0) __builtin_trap();
    return 0;
  }
  for (int i = 0; i < mng.ValueCount(); ++i) {
    if (mng.GetValue(mng.ValueAt(i)->ValueName) == nullptr) __builtin_trap();
  }
  mng.AddDrops(static_cast<int64_t>(size) - 7);
  const std::vector<uint8_t> first = Serialise(mng);
  if (first.size() > std::min<size_t>(size, lumet::MAXDATALEN)) __builtin_trap();  // nothing is invented beyond what was read

  lumet::TPackDriver back(clock);
  if (!mng.PutDataInPacket(back)) __builtin_trap();
  lumet::TSDValuesMng again(clock);
  if (!again.GetDataFromPacket(back)) __builtin_trap();
  if (Serialise(again) != first) __builtin_trap();
  return 0;
}
