// Saved configurations and scripts go through the synced atomic writer: a failure at any step
// keeps the previous file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/collection.h"
#include "engine/object_stream.h"
#include "engine_registry.h"
#include "platform/atomic_file.h"
#include "file_faults.h"
#include "test_support.h"

namespace lumet::test {
namespace {

namespace fs = std::filesystem;

// A refused step must surface as an EObjectStream with the code from the table and the target path
// in its text, while the old bytes stay readable under that path. The stream is filled once and
// saved four times, so a failed save must also leave it fit for another attempt.
TEST(ObjStreamSave, RefusedStepKeepsThePreviousFile) {
  struct Case {
    TAtomicFileStep failAt;
    int32_t code;
  };
  const Case cases[] = {
      {TAtomicFileStep::Create, OSE_OPEN_FAILED},
      {TAtomicFileStep::Write, OSE_WRITE_FAILED},
      {TAtomicFileStep::Sync, OSE_WRITE_FAILED},
      {TAtomicFileStep::Rename, OSE_WRITE_FAILED},
  };
  TObjectStream s(test::EngineRegistry());
  s.Put(TCollection(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failAt));
    test::TempDir dir;
    const fs::path path = dir / "profiles.cfg";
    std::ofstream(path, std::ios::binary) << "previous";
    TFailStep refuse(c.failAt);
    TAtomicFileFaultScope scope(refuse);
    try {
      s.SaveToFile(path);
      // ADD_FAILURE records and goes on, so the file checks below still run when no exception
      // came.
      ADD_FAILURE() << "the save went through";
    } catch (const EObjectStream& e) {
      EXPECT_EQ(e.FErrorCode, c.code);
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    // One entry is the target itself; a temporary file left over by the failed save would make it
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace lumet::test
