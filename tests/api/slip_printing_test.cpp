// Printing and closing slip documents: the print requests byte by byte, the
// refusals, and what a failed print keeps.
#include <gtest/gtest.h>

#include <string>

#include "core/slip_store.h"
#include "support/slip_fixture.h"

namespace dax::test {
namespace {

// Composes slip documents through the API calls, prints them, and compares the resulting request
// field by field with texts assembled by hand. The fixture builds a basic and an extended document
// and holds the fixed part of each request; a test adds its lists and appends their expected
// fields to that head. Tests on a dead link look at the request that was built, while those with a
// TCP or serial peer look at what arrived. Both kinds then check the document state: a failed
// print keeps the document, a successful one gives it up.
class SlipPrintTest : public SlipFixture {
 protected:
  void ComposeBasic() {
    // Numbers wider than a byte go out low byte first: 0x0102 is sent as "0201" and 10 as "0A00".
    // The last argument is the total in hundredths, so 12345 becomes "123.45" and closes the head,
    // after the positions.
    ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 1, 2, 0, 1, 1, 0, 0x0102, 10, 3, 12345), 0);
    // Seven groups of three, one per printed item in kBasicHead order. The second group 1, 30, 0
    // becomes "0100", "1E00", "00".
    ASSERT_EQ(
        SLIP_CALL(AddPosField, 1, 2, 0, 1, 30, 0, 2, 2, 1, 2, 20, 1, 3, 2, 0, 4, 2, 0, 6, 2, 2), 0);
  }
  void ComposePlusPositions() {
    // The arguments are not sent in one run: 7 and 0x21 go out behind the Dep and Art positions as
    // "07" and "21", and 5000 goes last as "50.00".
    ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 2, 1, 1, 1, 1, 5, 0x1234, 0, 7, 0x21, 5000), 0);
    ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 1, 1, 0, 1, 20, 0, 2, 1, 0, 2, 20, 0, 2, 30, 0), 0);
    // The argument order differs from the order sent. The group 4, 1, 1 is second here, but goes
    // out fourth, after Dep and Art, with the operator's name behind it.
    ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 3, 1, 0, 4, 1, 1, 5, 1, 0, 6, 1, 0, 7, 1, 2), 0);
  }

  // The basic document's fields before its free-field list.
  const std::string kBasicHead = Fs({
      "01",       "02",   "00", "01", "01", "00", "0201", "0A00", "03",  // layout
      "0100",     "0200", "00",                                          // SerNo
      "0100",     "1E00", "00",                                          // DocNo
      "0200",     "0200", "01",                                          // Date
      "0200",     "1400", "01",                                          // Time
      "0300",     "0200", "00",                                          // Inn
      "0400",     "0200", "00",                                          // Oper
      "Operator",                                                        //
      "0600",     "0200", "02",                                          // Sum
      "123.45",                                                          //
  });
  // The extended document's fields before its three lists.
  const std::string kPlusHead = Fs({
      "02",       "01",   "01", "01", "01", "0500", "3412", "00",  // layout
      "0100",     "0100", "00",                                    // SerNo
      "0100",     "1400", "00",                                    // DocNo
      "0200",     "0100", "00",                                    // OperNo
      "0200",     "1400", "00",                                    // Date
      "0200",     "1E00", "00",                                    // Time
      "0300",     "0100", "00",                                    // Inn
      "0500",     "0100", "00",                                    // Dep
      "07",                                                        // DepartNum
      "0600",     "0100", "00",                                    // Art
      "21",                                                        // ArticlesNum
      "0400",     "0100", "01",                                    // Oper
      "Operator",                                                  //
      "0700",     "0100", "02",                                    // Sum
      "50.00",                                                     //
  });
};

// Return value 160 is the expected link failure here, not a refusal, so each test can go on to
// inspect the request.
class SlipRequestTest : public SlipPrintTest {
 protected:
  // Nothing answers on this port: every print is built, then fails on the link.
  SlipRequestTest() { EXPECT_EQ(OpenTcp(), 0); }
};

// The list is preceded by its count, here "02", and keeps the order of the AddFreeField calls. The
// number 0x10F needs both bytes and is sent as "0F01"; the Cyrillic text goes out as one
// Windows-1251 byte per letter.
TEST_F(SlipRequestTest, BasicDocumentWithFreeFieldsOnSlipAndReceipt) {
  ComposeBasic();
  Bstr hello(u"Hello"), world(u"Мир");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 5, 10, 1, 0, 0, hello), 0);
  ASSERT_EQ(SLIP_CALL(AddFreeField, 0x10F, 3, 0, 1, 2, world), 0);
  const std::string fields = kBasicHead + Fs({"02", "0500", "0A00", "01", "00", "00", "Hello",  //
                                              "0F01", "0300", "00", "01", "02", "\xCC\xE8\xF0"});
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 160);
  EXPECT_TRUE(Sent().ok);
  EXPECT_EQ(Sent().code, "71");
  EXPECT_EQ(Sent().fields, fields);
  // The failed print kept the document; the receipt form sends the same.
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceipt), 160);
  EXPECT_EQ(Sent().code, "73");
  EXPECT_EQ(Sent().fields, fields);
}

// The count is sent even when the list is empty, so the request ends in "00" instead of dropping
// the field.
TEST_F(SlipRequestTest, BasicDocumentWithoutFreeFieldsSendsAnEmptyList) {
  ComposeBasic();
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 160);
  EXPECT_EQ(Sent().fields, kBasicHead + Fs({"00"}));
}

TEST_F(SlipRequestTest, ExtendedDocumentWithAllThreeLists) {
  ComposePlusPositions();
  // Payments are added first, yet SubDeps lead on the wire: the request has a fixed list order,
  // whatever the order of the calls.
  ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 12, 3, 0, 1, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 13, 3, 0, 2, 4900), 0);
  ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, 1, 2500), 0);
  // Just the low byte of this number is sent, so 0x102 appears as "02", unlike the two-byte
  // numbers in the other lists.
  ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, 0x102, 2500), 0);
  Bstr thanks(u"Спасибо");
  ASSERT_EQ(SLIP_CALL(AddFreeFieldPlus, 20, 1, 0, 0, 1, thanks), 0);
  const std::string fields = kPlusHead + Fs({"02",
                                             "01",
                                             "25.00",
                                             "02",
                                             "25.00",  // SubDeps
                                             "02",
                                             "0C00",
                                             "0300",
                                             "00",
                                             "01",
                                             "1.00",  // PayFields
                                             "0D00",
                                             "0300",
                                             "00",
                                             "02",
                                             "49.00",  //
                                             "01",
                                             "1400",
                                             "0100",
                                             "00",
                                             "00",
                                             "01",  // FreeFields
                                             "\xD1\xEF\xE0\xF1\xE8\xE1\xEE"});
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlipPlus), 160);
  EXPECT_EQ(Sent().code, "74");
  EXPECT_EQ(Sent().fields, fields);
  // A payment field has moved the document on to state D, and the failed print leaves it there.
  // Without one it prints from state C, as the next test shows.
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::D);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceiptPlus), 160);
  EXPECT_EQ(Sent().code, "75");
  EXPECT_EQ(Sent().fields, fields);
}

TEST_F(SlipRequestTest, ExtendedDocumentWithoutPaymentSendsEmptyLists) {
  ComposePlusPositions();
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceiptPlus), 160);
  EXPECT_EQ(Sent().fields, kPlusHead + Fs({"00", "00", "00"}));
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::C);
}

// A refusal has to come before a request is built, so neither the frame buffer nor the packet id
// may change. The codes follow the document's progress: 179 with none open, 181 while positions
// are missing, and 185 for an extended document that has just the first half of them.
TEST_F(SlipRequestTest, RefusedPrintsSendNothing) {
  EXPECT_EQ(SLIP_CALL(GetDept), 160);  // leaves a request to compare with
  const std::vector<uint8_t> frame = Driver().FrameBuffer;
  const char packet = Driver().PacketId;
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 179);
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlipPlus), 179);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceipt), 181);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceiptPlus), 181);
  // AddPosField1 supplies part of the basic positions, which is not enough: the print below still
  // gives 181.
  ASSERT_EQ(SLIP_CALL(AddPosField1, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 181);
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlipPlus), 185);
  EXPECT_EQ(Driver().LastError, 185);
  EXPECT_EQ(Driver().FrameBuffer, frame);
  EXPECT_EQ(Driver().PacketId, packet);
}

TEST_F(SlipRequestTest, AFailedPrintCanStillBeClosed) {
  ComposeBasic();
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 160);
  EXPECT_EQ(SLIP_CALL(CloseFreeDoc), 0);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::N);
  EXPECT_FALSE(Driver().Slips.CurrentDoc);
  // The first close removed the document, so a second one meets the same 179 as a print without a
  // document.
  EXPECT_EQ(SLIP_CALL(CloseFreeDoc), 179);
}

TEST_F(SlipPrintTest, ARefusedPrintKeepsTheDocumentAndTheDrawerShut) {
  TcpPeer peer;
  // The answers carry packet ids '2' and '3': a print the device refuses still uses up its id, and
  // the retry goes out under the next one.
  peer.Run({{ReadFrame(), Reply(MakeAnswer('2', 0x71, 42))},
            {ReadFrame(), Reply(MakeAnswer('3', 0x71, 0))},
            {ReadBytes(1)}});
  ASSERT_EQ(OpenTcp(peer.Port()), 0);
  ComposeBasic();
  Bstr info(u"kept");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 5, 10, 1, 0, 0, info), 0);
  // A copy by value, because the comparison after the refusal must not look at the same object
  // twice.
  const FiscalDoc held = *Driver().Slips.CurrentDoc;
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 42);
  EXPECT_EQ(Driver().LastError, 42);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(*Driver().Slips.CurrentDoc, held);
  // The 100 ms pause belongs to the drawer pulse, so zero shows that no pulse was started for the
  // refused print.
  EXPECT_EQ(paused_ms, 0);

  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 0);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::N);
  EXPECT_FALSE(Driver().Slips.CurrentDoc);
  EXPECT_EQ(paused_ms, 100);
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 179);

  const std::vector<std::string> received = peer.Finish();
  // Two identical print requests and a single pulse byte. A pulse after the refusal would have
  // arrived between them.
  ASSERT_EQ(received.size(), 3u);
  const std::string fields = kBasicHead + Fs({"01", "0500", "0A00", "01", "00", "00", "kept"});
  EXPECT_EQ(ParseRequest(received[0]).fields, fields);
  EXPECT_EQ(ParseRequest(received[1]).fields, fields);
  EXPECT_EQ(received[2], "\x05");
}

TEST_F(SlipPrintTest, OverTheSerialLineTheDrawerPulseFollowsThePrint) {
  PtyPeer peer;
  peer.Run({ReadFrame(), Reply(MakeAnswer('2', 0x75, 0)), ReadBytes(1)});
  ASSERT_EQ(OpenSerial(peer.Path()), 0);
  // Positions complete and no payment field: the lists go out empty.
  ComposePlusPositions();
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceiptPlus), 0);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::N);
  EXPECT_EQ(paused_ms, 100);
  // The serial peer returns everything as one string, so the trailing pulse byte is checked and
  // then cut off before the request is parsed.
  const std::string received = peer.Finish();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), '\x05');
  const Request request = ParseRequest(received.substr(0, received.size() - 1));
  EXPECT_TRUE(request.ok);
  EXPECT_EQ(request.code, "75");
  EXPECT_EQ(request.fields, kPlusHead + Fs({"00", "00", "00"}));
}

TEST_F(SlipPrintTest, ClosingTheExtendedDocumentLeavesTheBasicOnePrintable) {
  TcpPeer peer;
  peer.Run({{ReadFrame(), Reply(MakeAnswer('2', 0x73, 0))}, {ReadBytes(1)}});
  ASSERT_EQ(OpenTcp(peer.Port()), 0);
  ComposeBasic();
  // The driver holds one document of each kind at the same time. Closing the extended one must
  // leave the basic one's fields and state alone.
  ComposePlusPositions();
  ASSERT_EQ(SLIP_CALL(CloseFreeDocPlus), 0);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceipt), 0);
  const std::vector<std::string> received = peer.Finish();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(ParseRequest(received[0]).fields, kBasicHead + Fs({"00"}));
  EXPECT_EQ(received[1], "\x05");
}

}  // namespace
}  // namespace dax::test
