// Every way a slip document or catalogue list ends: printed, closed, opened
// over, and still held when the process exits. Run under the sanitizers, a
// document that is dropped without being freed shows up as a leak.
#include <gtest/gtest.h>

#include "support/slip_fixture.h"

namespace dax::test {
namespace {

// No fixture: what this test leaves held stays held until the driver goes
// away with the process.
TEST(SlipLifetimeTest, DocumentsAndListsEndingEveryWay) {
  ResetDriver();
  TcpPeer peer;
  peer.Run({{ReadFrame(), Reply(MakeAnswer('2', 0x71, 0))},
            {ReadBytes(1)},
            {ReadFrame(), Reply(MakeAnswer('3', 0x74, 0))},
            {ReadBytes(1)}});
  TFunc func;
  Bstr name(u"Operator"), none(u""), host(u"127.0.0.1"), info(u"free field text");
  ASSERT_EQ(SLIP_CALL(OpenTCPDLL, name, none, host, peer.Port(), 1), 0);

  const auto compose_basic = [&](int free_fields) {
    ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100), 0);
    ASSERT_EQ(SLIP_CALL(AddPosField, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    for (int i = 0; i < free_fields; ++i)
      ASSERT_EQ(SLIP_CALL(AddFreeField, i, 0, 0, 0, 0, info), 0);
  };
  const auto compose_plus = [&](int entries) {
    ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100), 0);
    ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 0, 0, 0, 0, 100), 0);
    for (int i = 0; i < entries; ++i) {
      ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, i, 10), 0);
      ASSERT_EQ(SLIP_CALL(AddFreeFieldPlus, i, 0, 0, 0, 0, info), 0);
    }
  };

  // Opened over completed documents, then printed.
  compose_basic(20);
  compose_basic(5);
  ASSERT_EQ(SLIP_CALL(PrintFiscalSlip), 0);
  compose_plus(16);
  compose_plus(3);
  ASSERT_EQ(SLIP_CALL(PrintFiscalSlipPlus), 0);

  // Closed in every state they can be closed in.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(CloseFreeDoc), 0);
  compose_basic(2);
  ASSERT_EQ(SLIP_CALL(CloseFreeDoc), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(CloseFreeDocPlus), 0);
  compose_plus(2);
  ASSERT_EQ(SLIP_CALL(CloseFreeDocPlus), 0);

  // Lists closed, then new ones left held.
  for (LONG i = 0; i < 3; ++i) {
    ASSERT_EQ(SLIP_CALL(AddDept, i, info), 0);
    ASSERT_EQ(SLIP_CALL(AddArt, i, 0, info), 0);
  }
  ASSERT_EQ(SLIP_CALL(CloseDept), 0);
  ASSERT_EQ(SLIP_CALL(CloseArt), 0);
  ASSERT_EQ(SLIP_CALL(AddDept, 1, info), 0);
  ASSERT_EQ(SLIP_CALL(AddArt, 1, 1, info), 0);

  // Held at exit, with their lists filled.
  compose_basic(248);
  compose_plus(16);
  EXPECT_EQ(peer.Finish().size(), 4u);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::D);
}

}  // namespace
}  // namespace dax::test
