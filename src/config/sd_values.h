// A cartridge's smart-card values, its identity words, drop and print counters and ink estimate.
//
// The printer keeps one manager for the process and answers the host's cartridge-information
// request with its serialised form; the host keeps one per printer tab, refilled from each reply.
//
// Serialised form (little-endian; the reply's payload and the content of a memory stream):
//   main part:  ValuesVersion (4), Valid (1), SmartCardPresent (1), DropsCounter (8),
//               DropsDelta (8), CartridgeClass, CartridgeNumber, CartIJ2LInfo, CartSerial (4 each),
//               Enabled (1), InkPerc (4), the Values collection (Put: code 150, count,
//               capacity, delta, then each TSDValue with its code 14987 and body)
//   extra part: ExtraValuesVersion (4), the ExtraValues collection written the same way
// The version words are read and ignored.
//
// Reading a reply trusts nothing in it: the lists are read by a reader that accepts only the
// collection codes and TSDValue, with every count bounded by the bytes left. Whatever fails,
// the manager ends not valid with both lists empty, and nothing is thrown to the packet handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/collection.h"
#include "engine/streamable.h"
#include "platform/clock.h"

namespace lumet {

class TObjectStream;
class TPackDriver;

enum TSDValueType : int32_t { sdv_Int = 0, sdv_Float = 1, sdv_Str = 2 };

class TSDValue : public TStreamableObject {
  LUMET_CLASS(TSDValue)
 public:
  TSDValue() = default;
  TSDValue(std::string_view name, TSDValueType type) : ValueName(name), ValueType(type) {}

  std::string ValueName;
  int32_t ValueInt = 0;
  float ValueFloat = 0.0f;
  std::string ValueStr;
  bool ToUpdate = false;  // pending write to the card; not streamed
  TSDValueType ValueType = sdv_Int;
  int32_t ErrCount = 0;   // failed writes to the card; not streamed

  // Body: ValueName (long string), ValueInt (4), ValueFloat (4), ValueStr (long string),
  // ValueType (4). A type other than the three known ones fails the load.
  void Load(TObjectStream& stream) override;
  void Store(TObjectStream& stream) const override;
};

constexpr uint16_t SDVALUE_REGISTRATION_CODE = 14987;

// Nominal drop capacity of one cartridge.
constexpr uint64_t MaxDropsForCartridge = 1200000000ull;

// The number of smart-card values and their names in list order.
constexpr int SD_VALUE_COUNT = 66;
extern const char* const SDValueNames[SD_VALUE_COUNT];
// The type of a value of the list (sdv_Int unless the card stores it otherwise).
TSDValueType SDValueTypeOf(std::string_view name);

using TSDNotify = std::function<void()>;
using TSDLog = std::function<void(const std::string& line)>;

class TSDValuesMng {
 public:
  // Create: both lists hold their values with 0, 0.0 and empty strings; everything else 0/false.
  // The clock gives the date of the extra values.
  explicit TSDValuesMng(Clock& clock = ProgramClock());
  ~TSDValuesMng();
  TSDValuesMng(const TSDValuesMng&) = delete;
  TSDValuesMng& operator=(const TSDValuesMng&) = delete;

  // --- fields ---
  bool Valid = false;
  uint32_t ValuesVersion = 0;
  std::unique_ptr<TCollection> Values;       // of TSDValue, owned
  std::unique_ptr<TCollection> ExtraValues;  // "FirstDate", "LastDate", "NumPrint"
  bool SmartCardPresent = false;
  uint64_t DropsCounter = 0;
  uint64_t DropsDelta = 0;
  uint32_t CartridgeClass = 0;
  uint32_t CartridgeNumber = 0;
  uint32_t CartIJ2LInfo = 0;
  uint32_t CartSerial = 0;
  bool CheckingIfCartridgeChanged = false;
  TSDNotify OnCartridgeChanged;
  TSDNotify OnDropsCounterUpdated;
  TSDNotify OnErrorWritingSD;
  bool Enabled = false;
  TSDNotify OnCartInfoReceived;
  int32_t InkPerc = 0;
  TSDNotify OnCartInkPercEvaluated;
  uint32_t ExtraValuesVersion = 0;
  int32_t PreviousPrinted = 0;

  // Where the ".cex" counter files go: a per-user data folder chosen by the owner. Nothing is
  // written while it is empty.
  std::filesystem::path FCexFolder;
  // Failures that must not stop the caller (a ".cex" file that cannot be written) are told here.
  TSDLog FOnLog;

  // First value whose name equals `name` exactly (names are case-sensitive); none otherwise.
  TSDValue* GetValue(std::string_view name) const;
  TSDValue* GetExtraValue(std::string_view name) const;
  int ValueCount() const { return Values->Count(); }
  TSDValue* ValueAt(int index) const { return Values->GetAs<TSDValue>(index); }
  int ExtraValueCount() const { return ExtraValues->Count(); }
  TSDValue* ExtraValueAt(int index) const { return ExtraValues->GetAs<TSDValue>(index); }
  uint32_t GetCartidgeNumber() const { return CartridgeNumber; }

  // DropsCounter and DropsDelta grow by count (modulo 2^64, so a negative count takes drops
  // back); then OnDropsCounterUpdated.
  void AddDrops(int64_t count);
  // NumPrint grows by count; with Valid and Enabled, once it is more than 10 above
  // PreviousPrinted the extra values are stored and PreviousPrinted catches up.
  void AddPrinted(int32_t count);

  // Main part. Save throws only for a stream fault. Load reads into the fields; on any failure
  // the manager is reset (not valid, both lists empty) and false is returned.
  void SaveToStream(TObjectStream& stream) const;
  bool LoadFromStream(TObjectStream& stream);
  // Extra part, likewise.
  void SaveExtraValues(TObjectStream& stream) const;
  bool LoadExtraValues(TObjectStream& stream);

  // The serialised form as the data of the packet under construction. False when it does not
  // fit or cannot be written (the driver's overflow flag is then set, so the packet is not
  // sent); nothing is thrown.
  bool PutDataInPacket(TPackDriver& driver) const;
  // Fills the manager from the received packet's data, then raises OnCartInfoReceived (also
  // after a failure, which leaves the manager not valid with both lists empty, so the owner
  // shows no cartridge rather than the previous one). True when the data was read whole.
  bool GetDataFromPacket(TPackDriver& driver);
  // Both parts from bytes, with the same failure rule (no event).
  bool LoadFromBytes(const uint8_t* data, size_t size);

  // With Valid and Enabled: LastDate := today, and the extra part is written to
  // FCexFolder/<CartSerial>.cex (through a temporary file). Failures are logged, never thrown.
  // True when the file was written.
  bool StoreExtraValues();
  // (year - 2000) * 10000 + month * 100 + day of today.
  int32_t GetIntDate() const;

  // The path StoreExtraValues writes to (empty while FCexFolder is empty).
  std::filesystem::path CexFileName() const;

 private:
  void ResetAfterFailedLoad();
  void Log(const std::string& line) const;

  Clock* FClock;
};

}  // namespace lumet
