// The printer reports the prints it stores in its identity reply.
#include <gtest/gtest.h>

#include "dispatcher_fixture.h"
#include "jobs/stored_prints.h"

namespace lumet::test {
namespace {

// The dispatcher of the fixture, made again with a list of stored prints.
class StoredPrintMngReport : public PrinterSideFixture {
 protected:
  StoredPrintMngReport() {
    TModClientEnv env = mng->FEnv;
    env.StoredPrints = &stored;
    mng.reset();
    mng = std::make_unique<TClientsMng>(env);
    a = mng->AddClient();
    a->SetTCPConnection(&linkA.FPrinter);
  }
  TPrinterIdentity Identity() {
    auto r = Send(a, HC_GET_ID, ' ', TPayload().Str("").Data());
    EXPECT_EQ(r.size(), 1u);
    return ReadPayload(r.empty() ? std::string() : r[0].Data,
                       [](TPackDriver& d) { return ReadIdentityReply(d); });
  }

  TStoredPrintMng stored;
};

TEST_F(StoredPrintMngReport, IdentityReplyCarriesCapacityAndCount) {
  TPrinterIdentity id = Identity();
  EXPECT_EQ(id.MaxStoredFiles, 50);
  EXPECT_EQ(id.StoredFiles, 0);

  for (int i = 0; i < 51; ++i) (void)stored.AddFile("print" + std::to_string(i));
  id = Identity();
  EXPECT_EQ(id.MaxStoredFiles, 50);
  EXPECT_EQ(id.StoredFiles, 50);
  EXPECT_EQ(state.FStoredPrints, 50);
}

}  // namespace
}  // namespace lumet::test
