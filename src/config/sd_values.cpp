/*
 * Holds the smart-card values of a cartridge with its drop and print counters, and moves them
 * between memory, packets and a file named after the cartridge serial. TSDValuesMng keeps two
 * lists of TSDValue, main and extra, both searched by name. PutDataInPacket writes the main part
 * followed by the extra part, and GetDataFromPacket reads them in the same order; a failure in
 * either part clears the state of both. AddPrinted raises the print count and now and then has
 * StoreExtraValues write the extra list to the file, which happens only while Valid and Enabled
 * are both true.
 */
#include "config/sd_values.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "config/config_classes.h"
#include "engine/object_stream.h"
#include "engine/stream_errors.h"
#include "protocol/pack_driver.h"

namespace lumet {

LUMET_DEFINE_CLASS(TSDValue, TStreamableObject, SDVALUE_REGISTRATION_CODE)

void TSDValue::Load(TObjectStream& stream) {
  // The reads must keep the order of the writes in Store, base class first, because nothing in the
  // record marks which field comes next.
  TStreamableObject::Load(stream);
  ValueName = stream.ReadStrLong();
  ValueInt = stream.ReadLongInt();
  ValueFloat = stream.ReadSingle();
  ValueStr = stream.ReadStrLong();
  const int32_t type = stream.ReadLongInt();
  // The range is checked before the cast, so an unknown number never becomes a TSDValueType. The
  // fields read above are already overwritten at this point, so an object whose Load threw should
  // be discarded, as ReadSDValueList does.
  if (type < sdv_Int || type > sdv_Str) {
    throw EObjectStream("Attempt to read smart-card value \"" + ValueName + "\" of unknown type " +
                            std::to_string(type),
                        OSE_READ_WRONG_TYPE);
  }
  ValueType = static_cast<TSDValueType>(type);
  // These two are not in the record, so they are reset instead of keeping what the object held
  // before.
  ToUpdate = false;
  ErrCount = 0;
}

void TSDValue::Store(TObjectStream& stream) const {
  TStreamableObject::Store(stream);
  stream.WriteStrLong(ValueName);
  stream.WriteLongInt(ValueInt);
  stream.WriteSingle(ValueFloat);
  stream.WriteStrLong(ValueStr);
  stream.WriteLongInt(ValueType);
}

// NewValueList makes one entry per name in this order, and GetValue finds entries by this text.
// SDValueTypeOf compares the same spellings, so renaming a float or string value here alone would
// turn it into an integer.
const char* const SDValueNames[SD_VALUE_COUNT] = {
    "?",
    "w",
    "Smart_card",
    "Init",
    "HP_SMART_CARD_INK_MANUFACTURE_YEAR",
    "HP_SMART_CARD_INK_MANUFACTURE_WEEK",
    "HP_SMART_CARD_INK_FIRST_INSTALL_YEAR",
    "HP_SMART_CARD_INK_FIRST_INSTALL_WOY",
    "HP_SMART_CARD_INK_FIRST_INSTALL_DOW",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_MFG_YEAR",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_MFG_WOY",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_MFG_COUNTRY",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_FW_MAJOR_REVISION",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_FW_MINOR_REVISION",
    "HP_SMART_CARD_INK_FIRST_INSTALL_CARTRIDGE_COUNT",
    "HP_SMART_CARD_INK_INK_LEVEL_GAUGE_RESOLUTION",
    "HP_SMART_CARD_INK_FIRST_INSTALL_OEM_FIELD",
    "HPSCS_INK_ILG_BIT_01_25",
    "HPSCS_INK_ILG_BIT_26_50",
    "HPSCS_INK_ILG_BIT_51_75",
    "HPSCS_INK_ILG_BIT_76_100",
    "HPSCS_INK_TIUG_BIT_01_25",
    "HPSCS_INK_TIUG_BIT_26_50",
    "HPSCS_INK_TIUG_BIT_51_75",
    "HPSCS_INK_TIUG_BIT_76_100",
    "HPSCS_OEM_DEFINED_FIELD_1",
    "HPSCS_OEM_DEFINED_FIELD_2",
    "HP_SMART_CARD_INK_CARTRIDGE_MRU_YEAR",
    "HP_SMART_CARD_INK_CARTRIDGE_MRU_WOY",
    "HP_SMART_CARD_INK_CARTRIDGE_MRU_DOW",
    "HP_SMART_CARD_INK_SHELF_LIFE_WEEKS",
    "HP_SMART_CARD_INK_SHELF_LIFE_DAYS",
    "HP_SMART_CARD_INK_INSTALLED_LIFE_WEEKS",
    "HP_SMART_CARD_INK_INSTALLED_LIFE_DAYS",
    "HP_SMART_CARD_INK_DENSITY",
    "HP_SMART_CARD_INK_INK_ID_NUM",
    "HP_SMART_CARD_INK_INK_REVISION",
    "HP_SMART_CARD_INK_INK_FAMILY_MEMBER",
    "HP_SMART_CARD_INK_INK_FAMILY",
    "HP_SMART_CARD_INK_FORMULATOR_ID",
    "HP_SMART_CARD_INK_COLOR_CODES_GENERAL",
    "HP_SMART_CARD_INK_COLOR_CODES_SPECIFIC",
    "HP_SMART_CARD_INK_CARTRIDGE_DISTINCTION",
    "HP_SMART_CARD_INK_SUPPLY_KEYING_DESCRIPTOR",
    "HP_SMART_CARD_INK_USABLE_INK_WEIGHT",
    "HP_SMART_CARD_INK_DROP_VOLUME",
    "HP_SMART_CARD_INK_MAX_TEMP",
    "HP_SMART_CARD_INK_PULSE_WARMING_TEMP",
    "HP_SMART_CARD_INK_TURN_ON_ENERGY",
    "HP_SMART_CARD_INK_FIRING_VOLTAGE",
    "HP_SMART_CARD_INK_PULSE_WIDTH",
    "HP_SMART_CARD_INK_FIRING_FREQ",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_SITE_ID",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_LINE",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_YEAR",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_WOY",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_DOW",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_HOD",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_MOH",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_SOM",
    "HP_SMART_CARD_INK_CARTRIDGE_FILL_PROCESS_POSITION",
    "HP_SMART_CARD_INK_OUT_OF_INK_BIT",
    "HP_SMART_CARD_INK_OEM_DEF_RW_FIELD_1",
    "HP_SMART_CARD_INK_OEM_DEF_RW_FIELD_2",
    "HP_SMART_CARD_INK_MRU_PLATFORM_ID",
    "HP_SMART_CARD_INK_FIRST_PLATFORM_ID",
};

// The comparison is exact and case-sensitive, and a name outside both groups counts as an integer.
// For example, "HP_SMART_CARD_INK_DENSITY" gives sdv_Float, while "HP_SMART_CARD_INK_MAX_TEMP" and
// "?" give sdv_Int.
TSDValueType SDValueTypeOf(std::string_view name) {
  if (name == "HP_SMART_CARD_INK_DENSITY" || name == "HP_SMART_CARD_INK_USABLE_INK_WEIGHT" ||
      name == "HP_SMART_CARD_INK_TURN_ON_ENERGY" || name == "HP_SMART_CARD_INK_FIRING_VOLTAGE" ||
      name == "HP_SMART_CARD_INK_PULSE_WIDTH" || name == "HP_SMART_CARD_INK_FIRING_FREQ") {
    return sdv_Float;
  }
  if (name == "HP_SMART_CARD_INK_MRU_PLATFORM_ID" ||
      name == "HP_SMART_CARD_INK_FIRST_PLATFORM_ID") {
    return sdv_Str;
  }
  return sdv_Int;
}

namespace {

// AddPrinted looks up "NumPrint" and StoreExtraValues looks up "LastDate" by these spellings; when
// the entry is missing they skip the update and do not create it.
constexpr const char* kExtraNames[] = {"FirstDate", "LastDate", "NumPrint"};

// Smallest record of one value in a list: its type code, two empty strings and three numbers.
constexpr int64_t kMinSDValueBytes = 2 + 2 + 4 + 4 + 2 + 4;

std::unique_ptr<TCollection> NewValueList() {
  auto list = std::make_unique<TCollection>(SD_VALUE_COUNT);
  for (const char* name : SDValueNames) list->Insert(new TSDValue(name, SDValueTypeOf(name)));
  return list;
}

std::unique_ptr<TCollection> NewExtraList() {
  auto list = std::make_unique<TCollection>(3);
  for (const char* name : kExtraNames) list->Insert(new TSDValue(name, sdv_Int));
  return list;
}

// Linear search in which the first match wins if a received list repeats a name. The list keeps
// ownership, so the pointer must not be used after a load or a reset has replaced that list.
TSDValue* FindByName(const TCollection& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    auto* v = list.GetAs<TSDValue>(i);
    if (v != nullptr && v->ValueName == name) return v;
  }
  return nullptr;
}

// A list of smart-card values as the peer writes it with Put. Only the collection's codes and
// TSDValue are accepted, whatever else the registry knows, and the count must fit in the bytes
// that are left.
std::unique_ptr<TCollection> ReadSDValueList(TObjectStream& stream) {
  const uint16_t code = stream.ReadWord();
  if (code != TCollection::StaticClass().Code && code != 80) {
    throw EObjectStream("Attempt to read class " + std::to_string(code) +
                            " from stream where a list of smart-card values is expected",
                        OSE_READ_WRONG_TYPE);
  }
  const int32_t count = stream.ReadLongInt();
  const int32_t capacity = stream.ReadLongInt();
  // The value is dropped, but it has to be read so that the stream stands at the first item.
  stream.ReadSmallInt();  // delta
  // The smallest record is 18 bytes, so with 90 bytes left a count of 5 passes and 6 is refused
  // before any item is read. The remaining bytes may include data that follows the list, so a
  // count that passes can still run out of input later.
  if (count < 0 || capacity < count || count > stream.Remaining() / kMinSDValueBytes) {
    throw EObjectStream("Attempt to read a list of " + std::to_string(count) +
                            " smart-card values from " + std::to_string(stream.Remaining()) +
                            " bytes",
                        OSE_BAD_COLLECTION);
  }
  auto list = std::make_unique<TCollection>(capacity);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t itemCode = stream.ReadWord();
    if (itemCode != SDVALUE_REGISTRATION_CODE) {
      throw EObjectStream("Attempt to read class " + std::to_string(itemCode) +
                              " from stream where a smart-card value is expected",
                          OSE_READ_WRONG_TYPE);
    }
    // Load can throw halfway through a record; until Insert takes the value over, the unique_ptr
    // frees it.
    auto value = std::make_unique<TSDValue>();
    value->Load(stream);
    list->Insert(value.release());
  }
  return list;
}

}  // namespace

// Both lists are filled with named entries from the start, so lookups work before the first load.
// The clock is kept by address and must outlive the manager.
TSDValuesMng::TSDValuesMng(Clock& clock)
    : Values(NewValueList()), ExtraValues(NewExtraList()), FClock(&clock) {}

TSDValuesMng::~TSDValuesMng() = default;

TSDValue* TSDValuesMng::GetValue(std::string_view name) const { return FindByName(*Values, name); }

TSDValue* TSDValuesMng::GetExtraValue(std::string_view name) const {
  return FindByName(*ExtraValues, name);
}

// A negative count lowers both counters through the same wraparound: 100 plus -5 gives 95. The
// callback runs after both have changed, so it sees a matching pair.
void TSDValuesMng::AddDrops(int64_t count) {
  // Unsigned arithmetic carries into the high word and wraps instead of overflowing.
  DropsCounter += static_cast<uint64_t>(count);
  DropsDelta += static_cast<uint64_t>(count);
  if (OnDropsCounterUpdated) OnDropsCounterUpdated();
}

void TSDValuesMng::AddPrinted(int32_t count) {
  TSDValue* numPrint = GetExtraValue("NumPrint");
  if (numPrint == nullptr) return;
  // Adding as unsigned avoids signed overflow, which would be undefined behaviour.
  numPrint->ValueInt = static_cast<int32_t>(static_cast<uint32_t>(numPrint->ValueInt) +
                                            static_cast<uint32_t>(count));
  // The subtraction is done in 64 bits so that it cannot overflow. Starting from PreviousPrinted
  // 0, a count of 10 writes nothing, 11 triggers a save, and the next one comes at 22.
  if (Valid && Enabled &&
      int64_t{numPrint->ValueInt} - int64_t{PreviousPrinted} > 10) {
    // Moved forward before the write and regardless of its outcome, so a failed save is not
    // repeated on every following print.
    PreviousPrinted = numPrint->ValueInt;
    StoreExtraValues();
  }
}

// LoadFromStream reads these fields by position, so a change of order or width here needs the same
// change there.
void TSDValuesMng::SaveToStream(TObjectStream& stream) const {
  stream.WriteDWord(ValuesVersion);
  stream.WriteBool(Valid);
  stream.WriteBool(SmartCardPresent);
  stream.WriteQWord(DropsCounter);
  stream.WriteQWord(DropsDelta);
  stream.WriteDWord(CartridgeClass);
  stream.WriteDWord(CartridgeNumber);
  stream.WriteDWord(CartIJ2LInfo);
  stream.WriteDWord(CartSerial);
  stream.WriteBool(Enabled);
  stream.WriteLongInt(InkPerc);
  stream.Put(*Values);
}

bool TSDValuesMng::LoadFromStream(TObjectStream& stream) {
  try {
    stream.ReadDWord();  // ValuesVersion: read and ignored
    const bool valid = stream.ReadBool();
    const bool present = stream.ReadBool();
    const uint64_t drops = stream.ReadQWord();
    const uint64_t delta = stream.ReadQWord();
    const uint32_t cartClass = stream.ReadDWord();
    const uint32_t cartNumber = stream.ReadDWord();
    const uint32_t ij2l = stream.ReadDWord();
    const uint32_t serial = stream.ReadDWord();
    const bool enabled = stream.ReadBool();
    const int32_t ink = stream.ReadLongInt();
    // The last read of the main part, so a failure in any field or item comes before the first
    // member is assigned. The stream is left directly behind the list, where LoadExtraValues
    // continues.
    std::unique_ptr<TCollection> values = ReadSDValueList(stream);
    // Nothing is taken over until the whole main part has been read.
    Valid = valid;
    SmartCardPresent = present;
    DropsCounter = drops;
    DropsDelta = delta;
    CartridgeClass = cartClass;
    CartridgeNumber = cartNumber;
    CartIJ2LInfo = ij2l;
    CartSerial = serial;
    Enabled = enabled;
    InkPerc = ink;
    Values = std::move(values);
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Cartridge values not read: ") + e.what());
    // The previous values are not kept either: after a failure the object is empty, not stale.
    ResetAfterFailedLoad();
    return false;
  }
}

void TSDValuesMng::SaveExtraValues(TObjectStream& stream) const {
  stream.WriteDWord(ExtraValuesVersion);
  stream.Put(*ExtraValues);
}

bool TSDValuesMng::LoadExtraValues(TObjectStream& stream) {
  try {
    stream.ReadDWord();  // ExtraValuesVersion: read and ignored
    ExtraValues = ReadSDValueList(stream);
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Cartridge extra values not read: ") + e.what());
    // This also clears a main part that was loaded just before, so main values never remain
    // without the extra values that belong to them.
    ResetAfterFailedLoad();
    return false;
  }
}

bool TSDValuesMng::LoadFromBytes(const uint8_t* data, size_t size) {
  TObjectStream stream(data, size, ConfigTypeRegistry());
  // The main part must come first because it precedes the extra part in the bytes. If it fails,
  // the extra part is not attempted, as its start is then unknown.
  return LoadFromStream(stream) && LoadExtraValues(stream);
}

bool TSDValuesMng::PutDataInPacket(TPackDriver& driver) const {
  driver.ResetData();
  try {
    // Both parts go into a separate stream first, so an exception while writing a value leaves no
    // partial record in the packet.
    TObjectStream stream(ConfigTypeRegistry());
    SaveToStream(stream);
    SaveExtraValues(stream);
    const std::vector<uint8_t>& bytes = stream.Bytes();
    driver.AddBytesInData(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    // A value the stream cannot hold (a string over 65535 bytes) must not escape the reply
    // handler; the reply is refused the way an oversized one is.
    Log(std::string("Cartridge values not sent: ") + e.what());
    driver.FOverflow = true;
  }
  // False tells the caller that the reply must not be used, either because the data did not fit or
  // because it could not be written.
  return !driver.Overflowed();
}

bool TSDValuesMng::GetDataFromPacket(TPackDriver& driver) {
  bool ok = false;
  try {
    // The length stated in the packet is limited to the bytes really held: a stated 300 with a
    // 256-byte buffer reads 256.
    const size_t len = std::min<size_t>(driver.FDataLen, driver.FComData.size());
    ok = LoadFromBytes(driver.FComData.data(), len);
  } catch (const std::exception& e) {
    // Only memory exhaustion is left to arrive here; the handler must not see it either.
    Log(std::string("Cartridge values not read: ") + e.what());
    ResetAfterFailedLoad();
  }
  // Called after a failure as well, so that the receiver can show the cleared state.
  if (OnCartInfoReceived) OnCartInfoReceived();
  return ok;
}

// Both lists become empty, not refilled with default names, so GetValue and GetExtraValue return
// nullptr until a later load succeeds. With Valid false and "NumPrint" gone, AddPrinted and
// StoreExtraValues return early.
void TSDValuesMng::ResetAfterFailedLoad() {
  Valid = false;
  SmartCardPresent = false;
  Enabled = false;
  DropsCounter = 0;
  DropsDelta = 0;
  CartridgeClass = 0;
  CartridgeNumber = 0;
  CartIJ2LInfo = 0;
  CartSerial = 0;
  InkPerc = 0;
  Values = std::make_unique<TCollection>(0);
  ExtraValues = std::make_unique<TCollection>(0);
}

// Packs the date as year, month and day digits: 7 March 2024 gives 24 * 10000 + 3 * 100 + 7 =
// 240307. From 2000 onwards, a later date is a larger number.
int32_t TSDValuesMng::GetIntDate() const {
  const DateTime now = FClock->Now();
  return (now.year - 2000) * 10000 + now.month * 100 + now.day;
}

// An empty path means that no folder is set, and StoreExtraValues tests for it. With serial 1234
// the file is "1234.cex", so each serial has its own file.
std::filesystem::path TSDValuesMng::CexFileName() const {
  if (FCexFolder.empty()) return {};
  return FCexFolder / (std::to_string(CartSerial) + ".cex");
}

bool TSDValuesMng::StoreExtraValues() {
  if (!Valid || !Enabled) return false;
  // The date is updated in memory before the write, so it goes into the file and stays changed
  // even when saving fails.
  if (TSDValue* last = GetExtraValue("LastDate")) last->ValueInt = GetIntDate();
  const std::filesystem::path path = CexFileName();
  if (path.empty()) {
    Log("Cartridge counters not saved: no folder for the .cex files");
    return false;
  }
  // Called from the print path: whatever goes wrong is logged and printing goes on.
  try {
    std::error_code ec;
    // The error code is ignored because a folder that could not be made shows up when the file is
    // saved, and the handler below logs that exception.
    std::filesystem::create_directories(FCexFolder, ec);
    TObjectStream stream(ConfigTypeRegistry());
    SaveExtraValues(stream);
    stream.SaveToFile(path);
    return true;
  } catch (const std::exception& e) {
    Log("Cartridge counters not saved to " + path.string() + ": " + e.what());
    return false;
  }
}

void TSDValuesMng::Log(const std::string& line) const {
  if (FOnLog) FOnLog(line);
}

}  // namespace lumet
