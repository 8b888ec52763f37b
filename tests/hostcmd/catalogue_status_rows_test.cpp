/*
 * Checks which parameters a set of host commands declare, and that cloning a command keeps its
 * stored form. ParamsOf flattens a command's declared slots into label, class and type triples,
 * which the test compares in order with a table of expected rows. Each row's prototype is then
 * cloned, and both objects are written to separate streams whose bytes must match. Commands are
 * looked up by name in the fixture's host, so a row must carry the exact catalogue name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/declared_param.h"
#include "hostcmd/host_catalogue.h"
#include "host_fixture.h"

namespace lumet::test {
namespace {

struct Param {
  const char* name;
  const char* cls;
  TParamType type;
};

// A command's parameters as it declares them, in declaration order.
std::vector<Param> ParamsOf(TBaseCommand* c) {
  std::vector<Param> out;
  for (const TParamSlot* slot : c->DeclaredParams()) {
    const TBaseModPar* p = slot->Param();
    // The label pointer borrows the storage of FUnits, so a Param must not outlive the command or
    // a change to that string.
    out.push_back({p->FUnits.c_str(), p->ClassName(), p->FParamType});
  }
  return out;
}

class HostCatalogueStatusRows : public HostFixture {};

TEST_F(HostCatalogueStatusRows, ParametersOfEveryRow) {
  struct Row {
    const char* name;
    std::vector<Param> params;
  };
  const std::vector<Row> rows = {
      {"Printer_Get_ID",
       {{"Printer ID", "TModParamString", PT_GET_PRINTERID},
        {"Printer version", "TModParamInt", PT_GET_PRINTERVERSION},
        {"Machine ID", "TModParamString", PT_GET_MACHINEID},
        {"Machine Code", "TModParamInt", PT_GET_MACHINECODE},
        {"Machine Version", "TModParamInt", PT_GET_MACHINEVERS},
        {"Last update", "TModParamInt", PT_GET_LASTUPDATE},
        {"Display model", "TModParamString", PT_GET_DISPLAYMODEL},
        {"Display Serial", "TModParamString", PT_GET_DISPLAYSERNO},
        {"FTDI Serial", "TModParamString", PR_GET_FTDISERNO},
        {"Has WI-FI", "TModParamBool", PT_GET_HASWIFI}}},
      {"Printer_Get_Version", {{"version number", "TModParamInt", PT_GET_PRINTERVERSION}}},
      {"Printer_send config data", {}},
      {"Printer_exec script", {{"scrip name", "TModParamString", PT_EXECSCRIPTONPRINTER}}},
      {"U_Get printer status", {{"Printer Status", "TModParamInt", PT_GET_PRINTERSTATUS}}},
      {"T_Get remote directory init", {}},
      {"B_Balloon", {{"Text", "TModParamString", PT_BALLOON}}},
      {"Printer_Connect WI-FI", {}},
      {"Printer_send extra parameters", {}},
      {"Printer_get cartridge info", {}},
      {"Printer_Translate Display", {}},
      {"Printer_get status", {}},
      {"Printer_Exit if not ready", {}},
      {"Printer_send cartridges info", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TBaseCommand* c = host.FCommands.GetCommand(row.name);
    ASSERT_NE(c, nullptr);
    const std::vector<Param> got = ParamsOf(c);
    // A row with an empty list still checks something: its command must declare no parameters. The
    // size is asserted first because the loop indexes both lists with one counter.
    ASSERT_EQ(got.size(), row.params.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // Compares the text; EXPECT_EQ on two const char pointers would compare addresses.
      EXPECT_STREQ(got[i].name, row.params[i].name);
      EXPECT_STREQ(got[i].cls, row.params[i].cls);
      EXPECT_EQ(got[i].type, row.params[i].type);
    }
    // Each parameter belongs to its prototype, and a clone stores the same record.
    std::unique_ptr<TBaseCommand> clone = host.CloneCommand(c);
    TObjectStream a(HostRegistry()), b(HostRegistry());
    a.Put(*c);
    b.Put(*clone);
    EXPECT_EQ(a.Bytes(), b.Bytes());
  }
}

}  // namespace
}  // namespace lumet::test
