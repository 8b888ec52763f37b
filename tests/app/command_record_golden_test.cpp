// The stored record of every command class as it comes fresh from its constructor, and of every
// host catalogue prototype, compared with the bytes kept in command_records.golden. A class that
// drops, adds or reorders a parameter, or changes a default it stores, changes its line.
//
// The file was written once from a build whose records were known to be right. To rewrite it
// after a deliberate change of a stored record, run the test with LUMET_WRITE_GOLDEN=1 and
// review the diff line by line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/program_classes.h"
#include "engine/command.h"
#include "engine/object_stream.h"
#include "engine/type_registry.h"
#include "hostcmd/host_catalogue.h"
#include "test_support.h"

namespace lumet::test {
namespace {

const char* GoldenPath() { return LUMET_SOURCE_DIR "/tests/app/command_records.golden"; }

std::string RecordHex(const TBaseCommand& command, const TTypeRegistry& registry) {
  TObjectStream s(registry);
  s.Put(command);
  return test::ToHex(s.Bytes());
}

// "class <name>" for the object a stream's factory makes, "row <display name>" for a catalogue
// prototype, each with the hex of its record (type code first).
std::map<std::string, std::string> CurrentRecords() {
  const TTypeRegistry& registry = ProgramTypeRegistry();
  std::map<std::string, std::string> out;
  for (const TTypeRegistry::TEntry& e : registry.Entries()) {
    if (!e.Class->InheritsFrom(TBaseCommand::StaticClass()) || e.Class->Factory == nullptr) {
      continue;
    }
    std::unique_ptr<TStreamableObject> made = e.Class->Factory();
    out[std::string("class ") + e.Class->Name] =
        RecordHex(static_cast<const TBaseCommand&>(*made), registry);
  }
  for (const THostCatalogueRow& row : HostCatalogue()) {
    std::unique_ptr<TBaseCommand> c(row.FCreate(row.FDisplayName, nullptr, nullptr));
    out[std::string("row ") + row.FDisplayName] = RecordHex(*c, registry);
  }
  return out;
}

std::map<std::string, std::string> ReadGolden() {
  std::map<std::string, std::string> out;
  std::ifstream in(GoldenPath());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) continue;
    out[line.substr(0, bar)] = line.substr(bar + 3);
  }
  return out;
}

TEST(CommandRecordGolden, EveryFreshCommandStoresTheKeptBytes) {
  const std::map<std::string, std::string> now = CurrentRecords();
  if (const char* w = std::getenv("LUMET_WRITE_GOLDEN"); w != nullptr && std::string(w) == "1") {
    std::ofstream out(GoldenPath(), std::ios::trunc);
    out << "# The record (type code first, hex) of every command class made by its stream\n"
           "# factory, and of every host catalogue prototype. Written by\n"
           "# LUMET_WRITE_GOLDEN=1 test_app --gtest_filter=CommandRecordGolden.*\n";
    for (const auto& [key, hex] : now) out << key << " | " << hex << "\n";
    GTEST_SKIP() << "wrote " << GoldenPath();
  }
  const std::map<std::string, std::string> kept = ReadGolden();
  ASSERT_FALSE(kept.empty()) << GoldenPath() << " is missing or empty";
  for (const auto& [key, hex] : kept) {
    SCOPED_TRACE(key);
    const auto it = now.find(key);
    ASSERT_NE(it, now.end()) << "no longer made";
    EXPECT_EQ(it->second, hex);
  }
  for (const auto& [key, hex] : now) {
    EXPECT_TRUE(kept.count(key) == 1) << key << " has no kept record";
  }
}

}  // namespace
}  // namespace lumet::test
