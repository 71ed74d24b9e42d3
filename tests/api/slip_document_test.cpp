// The slip document forms: their state tables, opening, and the fields the
// documents hold.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/param_block.h"
#include "core/slip_store.h"
#include "support/slip_fixture.h"

namespace dax::test {
namespace {

using Method = std::function<HRESULT(TFunc&, LONG*)>;

struct Operation {
  // Goes into the failure trace together with the state letter, since one loop runs the whole
  // table.
  const char* name;
  // The arguments are already bound inside, so methods with very different parameter lists can
  // share one table.
  Method call;
};

// One table row: a cell is the state letter the document ends in after the
// operation succeeded, or the code of the refusal.
struct Row {
  Operation op;
  // RunTable indexes this by state, so a row needs as many cells as there are sequences that reach
  // a state.
  std::vector<std::string> cells;  // one per state, in the order of the states
  // Marks an operation that talks to the register. Only its "N" cells send something; a refusal in
  // the same row must send nothing.
  bool prints = false;
};

// Returns the driver's own code. It starts at -1, so a method that never writes it cannot pass for
// success, and the HRESULT must be S_OK even when the driver refuses.
LONG Invoke(TFunc& func, const Method& method) {
  LONG rv = -1;
  EXPECT_EQ(method(func, &rv), S_OK);
  return rv;
}

const Method kOpen = [](TFunc& f, LONG* rv) {
  return f.OpenFiscalDoc(1, 2, 3, 4, 5, 6, 7, 8, 9, 1000, rv);
};
// Seven triples, one per position of the basic form. kPos1 and kPos2 below split the same seven
// into three and four.
const Method kPos = [](TFunc& f, LONG* rv) {
  return f.AddPosField(1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 0, 5, 1, 0, 6, 1, 0, 7, 1, 0, rv);
};
const Method kPos1 = [](TFunc& f, LONG* rv) {
  return f.AddPosField1(1, 1, 0, 2, 1, 0, 3, 1, 0, rv);
};
const Method kPos2 = [](TFunc& f, LONG* rv) {
  return f.AddPosField2(4, 1, 0, 5, 1, 0, 6, 1, 0, 7, 1, 0, rv);
};
// The string is a local of the lambda, so it lives until the call returns and every run gets a new
// one.
const Method kFree = [](TFunc& f, LONG* rv) {
  Bstr info(u"free");
  return f.AddFreeField(9, 2, 1, 0, 0, info, rv);
};
const Method kClose = [](TFunc& f, LONG* rv) { return f.CloseFreeDoc(rv); };
const Method kSlip = [](TFunc& f, LONG* rv) { return f.PrintFiscalSlip(rv); };
const Method kReceipt = [](TFunc& f, LONG* rv) { return f.PrintFiscalReceipt(rv); };

const Method kOpenPlus = [](TFunc& f, LONG* rv) {
  return f.OpenFiscalDocPlus(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2000, rv);
};
// The extended form has ten positions, given as two halves of five triples.
const Method kPlus1 = [](TFunc& f, LONG* rv) {
  return f.AddPosFieldPlus1(1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 0, 5, 1, 0, rv);
};
const Method kPlus2 = [](TFunc& f, LONG* rv) {
  return f.AddPosFieldPlus2(6, 1, 0, 7, 1, 0, 8, 1, 0, 9, 1, 0, 10, 1, 0, rv);
};
// Three position numbers, the payment type and the sum in hundredths. This is the step that takes
// the extended form from C to D.
const Method kPay = [](TFunc& f, LONG* rv) { return f.AddPayFieldPlus(11, 1, 0, 1, 2000, rv); };
const Method kSubDep = [](TFunc& f, LONG* rv) { return f.AddSubDepFieldPlus(3, 500, rv); };
const Method kFreePlus = [](TFunc& f, LONG* rv) {
  Bstr info(u"plus");
  return f.AddFreeFieldPlus(12, 2, 1, 0, 0, info, rv);
};
const Method kClosePlus = [](TFunc& f, LONG* rv) { return f.CloseFreeDocPlus(rv); };
const Method kSlipPlus = [](TFunc& f, LONG* rv) { return f.PrintFiscalSlipPlus(rv); };
const Method kReceiptPlus = [](TFunc& f, LONG* rv) { return f.PrintFiscalReceiptPlus(rv); };

// What a test can see of the whole store, to prove an operation left it alone.
struct StoreImage {
  SlipState doc_state, plus_state;
  // Empty when the store holds no document, which keeps that case apart from a held document with
  // default fields.
  std::optional<FiscalDoc> doc;
  std::optional<FiscalDocPlus> plus;

  // Copies the documents themselves, not the pointers: the next operation may change or drop what
  // the store holds, and the image must still show the earlier content.
  static StoreImage Of(const SlipStore& s) {
    StoreImage image{s.DocState, s.PlusDocState, {}, {}};
    if (s.CurrentDoc) image.doc = *s.CurrentDoc;
    if (s.CurrentPlusDoc) image.plus = *s.CurrentPlusDoc;
    return image;
  }
  // Compares both states and both documents by content, so one comparison covers a change in
  // either form.
  bool operator==(const StoreImage&) const = default;
};

// Drives both forms through every pair of operation and state. A test supplies the expected cells,
// the steps that reach the states and the steps that fill the other form; RunTable does the rest.
class SlipStateTableTest : public SlipFixture {
 protected:
  // EXPECT is used because a fatal ASSERT returns from its function and does not compile in a
  // constructor.
  SlipStateTableTest() { EXPECT_EQ(OpenTcp(), 0); }

  // Brings a form to a state through the methods, with content in it.
  void Reach(const std::vector<Method>& steps) {
    // An empty list is valid and leaves the form in N.
    for (const Method& step : steps) ASSERT_EQ(Invoke(func, step), 0);
  }

  // Runs every operation in every state. The other form holds a document
  // throughout, and no operation may touch it. Only the prints go to the
  // register, which takes each and then the drawer pulse after it.
  void RunTable(const std::vector<Row>& table, const std::vector<std::vector<Method>>& reach,
                const std::vector<Method>& other, bool plus) {
    // The peer needs its full script before the first call, so the prints are counted from the
    // table first. A print that succeeds empties the form, hence the "N" cells: the basic table
    // has two, the extended one four.
    size_t prints = 0;
    for (const Row& row : table)
      if (row.prints)
        for (const std::string& cell : row.cells) prints += cell == "N" ? 1 : 0;
    std::vector<Script> scripts;
    // A print takes two connections: a framed request that is answered with code 0, then a single
    // unframed byte that gets no reply. Every print follows a Reset, so one fixed answer fits them
    // all.
    for (size_t i = 0; i < prints; ++i) {
      scripts.push_back({ReadFrame(), Reply(MakeAnswer('2', 0x71, 0))});
      scripts.push_back({ReadBytes(1)});
    }
    TcpPeer peer;
    peer.Run(std::move(scripts));

    // The index is the state's column, so it must follow the order of the cells and of the reach
    // sequences.
    const std::string letters = "NABCD";
    std::vector<std::string> printed;  // request codes, in order
    for (const Row& row : table) {
      for (size_t state = 0; state < reach.size(); ++state) {
        SCOPED_TRACE(std::string(row.op.name) + " in " + letters[state]);
        // Each cell starts from a fresh driver, otherwise the document and packet number left by
        // the previous cell would decide the result. The link is then opened again, now to the
        // scripted peer.
        Reset();
        ASSERT_EQ(OpenTcp(peer.Port()), 0);
        // The other form is filled before the first image is taken, so its content is part of what
        // must not change.
        Reach(other);
        Reach(reach[state]);
        SlipStore& s = Driver().Slips;
        const StoreImage before = StoreImage::Of(s);
        const std::string& cell = row.cells[state];
        const LONG result = Invoke(func, row.op.call);
        // Holds for refusals and successes alike; after a print it also shows that the drawer step
        // ended with 0.
        EXPECT_EQ(Driver().LastError, result);
        const StoreImage after = StoreImage::Of(s);
        // The other form is never looked at.
        if (plus) {
          EXPECT_EQ(after.doc_state, before.doc_state);
          EXPECT_EQ(after.doc, before.doc);
        } else {
          EXPECT_EQ(after.plus_state, before.plus_state);
          EXPECT_EQ(after.plus, before.plus);
        }
        // The packet number starts at '1' after Reset and moves when a request is made, so it
        // tells whether this operation sent anything.
        const bool sent = Driver().PacketId != '1';
        EXPECT_EQ(sent, row.prints && cell == "N");
        // The 100 ms belong to the drawer step, so an operation that sent nothing must not have
        // paused.
        EXPECT_EQ(paused_ms, sent ? 100 : 0);
        if (sent) printed.push_back(Sent().code);
        // A cell that starts with a digit is a refusal code, and a refusal must leave the whole
        // store as it was, both forms included.
        if (std::isdigit(static_cast<unsigned char>(cell[0]))) {
          EXPECT_EQ(result, std::stoi(cell));
          EXPECT_EQ(after, before);
        } else {
          EXPECT_EQ(result, 0);
          const SlipState state_after = plus ? after.plus_state : after.doc_state;
          const bool held = plus ? after.plus.has_value() : after.doc.has_value();
          // The enumerators have their letters as values, so the cast gives the cell's text
          // directly.
          EXPECT_EQ(static_cast<char>(state_after), cell[0]);
          // A document is held in every state but N.
          EXPECT_EQ(held, cell[0] != 'N');
        }
      }
    }
    const std::vector<std::string> received = peer.Finish();
    // Two connections per print: with two prints, items 0 and 2 are the requests and items 1 and 3
    // the drawer bytes.
    ASSERT_EQ(received.size(), 2 * printed.size());
    for (size_t i = 0; i < printed.size(); ++i) {
      EXPECT_EQ(ParseRequest(received[2 * i]).code, printed[i]);
      EXPECT_EQ(received[2 * i + 1], "\x05");
    }
  }
};

TEST_F(SlipStateTableTest, BasicForm) {
  // A is a newly opened document, B has the first three positions and C all seven. Free fields and
  // prints need C. Opening is refused with 180 while positions are still being filled, but is
  // allowed over a completed document and goes back to A.
  const std::vector<Row> table = {
      //                                  N      A      B      C
      {{"OpenFiscalDoc", kOpen}, {"A", "180", "180", "A"}},
      {{"AddPosField", kPos}, {"179", "C", "179", "179"}},
      {{"AddPosField1", kPos1}, {"179", "B", "179", "179"}},
      {{"AddPosField2", kPos2}, {"179", "179", "C", "179"}},
      {{"AddFreeField", kFree}, {"179", "181", "181", "C"}},
      {{"CloseFreeDoc", kClose}, {"179", "N", "N", "N"}},
      {{"PrintFiscalSlip", kSlip}, {"179", "181", "181", "N"}, true},
      {{"PrintFiscalReceipt", kReceipt}, {"179", "181", "181", "N"}, true},
  };
  // The sequence for C also adds a free field, so the refusals there are checked against a
  // document with list content.
  RunTable(table, {{}, {kOpen}, {kOpen, kPos1}, {kOpen, kPos, kFree}},
           {kOpenPlus, kPlus1, kPlus2, kPay}, false);
}

TEST_F(SlipStateTableTest, ExtendedForm) {
  // Here C means that all ten positions are set, and the first payment leads to D. Sub-department
  // and free fields need D and get 185 in C, while a print is already accepted in C. A print in B
  // gets 185, not the 181 of A.
  const std::vector<Row> table = {
      //                                         N      A      B      C      D
      {{"OpenFiscalDocPlus", kOpenPlus}, {"A", "180", "180", "180", "A"}},
      {{"AddPosFieldPlus1", kPlus1}, {"179", "B", "179", "179", "179"}},
      {{"AddPosFieldPlus2", kPlus2}, {"179", "179", "C", "179", "179"}},
      {{"AddPayFieldPlus", kPay}, {"179", "181", "181", "D", "D"}},
      {{"AddSubDepFieldPlus", kSubDep}, {"179", "181", "181", "185", "D"}},
      {{"AddFreeFieldPlus", kFreePlus}, {"179", "181", "181", "185", "D"}},
      {{"CloseFreeDocPlus", kClosePlus}, {"179", "N", "N", "N", "N"}},
      {{"PrintFiscalSlipPlus", kSlipPlus}, {"179", "181", "185", "N", "N"}, true},
      {{"PrintFiscalReceiptPlus", kReceiptPlus}, {"179", "181", "185", "N", "N"}, true},
  };
  // The sequence for D puts an entry in each of the three lists, so an unwanted change to any of
  // them would show in the images.
  RunTable(table,
           {{},
            {kOpenPlus},
            {kOpenPlus, kPlus1},
            {kOpenPlus, kPlus1, kPlus2},
            {kOpenPlus, kPlus1, kPlus2, kPay, kSubDep, kFreePlus}},
           {kOpen, kPos, kFree}, true);
}

// Looks at the content of the documents rather than at their states. The operator name is Cyrillic
// so that its conversion can be seen in the stored bytes.
class SlipDocumentTest : public SlipFixture {
 protected:
  SlipDocumentTest() { EXPECT_EQ(OpenTcp(0, u"Иванов"), 0); }
  // Dereferences the store's pointer, so a document must be held. The result refers to the live
  // document; tests that compare across a later call take a copy first.
  const FiscalDoc& Doc() { return *Driver().Slips.CurrentDoc; }
  const FiscalDocPlus& Plus() { return *Driver().Slips.CurrentPlusDoc; }
};

TEST_F(SlipDocumentTest, OpeningKeepsLowBitsOperatorAndSumText) {
  // Most numbers keep one byte: 257 becomes 1 and 0x1FF becomes 0xFF. The left offset and the
  // vertical gap keep 16 bits, so 0x12345 becomes 0x2345 and -1 becomes 0xFFFF. The sum is stored
  // as text, not as a number.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 257, 0x1FF, 3, 4, 5, 6, 0x12345, -1, 0x101, 12345), 0);
  EXPECT_EQ(Doc().DocType, 1);
  EXPECT_EQ(Doc().PayType, 0xFF);
  EXPECT_EQ(Doc().LOffs, 0x2345);
  EXPECT_EQ(Doc().VGap, 0xFFFF);
  EXPECT_EQ(Doc().LGap, 1);
  EXPECT_EQ(Doc().OperName, "\xC8\xE2\xE0\xED\xEE\xE2");  // Иванов in windows-1251
  EXPECT_EQ(Doc().SumText, "123.45");
  EXPECT_TRUE(Doc().FreeFields.empty());

  // A later operator change does not reach the held documents.
  Bstr other(u"Petrov");
  // The name is copied when a document is opened, so the change shows only in the extended
  // document opened after it.
  ASSERT_EQ(SLIP_CALL(ChangeOpName, other), 0);
  EXPECT_EQ(Doc().OperName, "\xC8\xE2\xE0\xED\xEE\xE2");

  // Department and article also keep their low byte, 0x1FE as 0xFE and 0x203 as 3. A negative sum
  // keeps its sign in the text.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 1, 2, 3, 4, 5, 6, 7, 8, 0x1FE, 0x203, -12345), 0);
  EXPECT_EQ(Plus().DepartNum, 0xFE);
  EXPECT_EQ(Plus().ArticlesNum, 3);
  EXPECT_EQ(Plus().OperName, "Petrov");
  EXPECT_EQ(Plus().SumText, "-123.45");
  EXPECT_TRUE(Plus().PayFields.empty() && Plus().SubDeps.empty() && Plus().FreeFields.empty());
}

TEST_F(SlipDocumentTest, SumTexts) {
  for (const auto& [sum, text] :
       std::vector<std::pair<LONG, std::string>>{{5, "0.05"}, {0, "0.00"}, {100, "1.00"}}) {
    ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, sum), 0);
    EXPECT_EQ(Doc().SumText, text);
    // Without the close, the next opening would be refused with 180, because the document is still
    // in A.
    ASSERT_EQ(SLIP_CALL(CloseFreeDoc), 0);
  }
}

TEST_F(SlipDocumentTest, OpeningNeedsTheLinkButFillingDoesNot) {
  // Both forms are opened while the link is up; closing the link afterwards does not drop them.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(CloseDLL), 0);

  // Adding fields changes only the held document, so these calls succeed without a link and bring
  // the forms to C and D, where a print would be allowed.
  ASSERT_EQ(SLIP_CALL(AddPosField1, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), 0);
  Bstr info(u"x");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 1, 1, 1, 1, 1, info), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 0, 0, 0, 0, 0), 0);

  // The link is checked before the state: even over a completed document.
  const FiscalDoc held = Doc();
  // Both forms could be reopened in these states, so 177 can only come from the closed link. The
  // completed document must survive the attempt.
  EXPECT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 177);
  EXPECT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 177);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(Doc(), held);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::D);
  // So are the prints, after the state.
  EXPECT_EQ(SLIP_CALL(PrintFiscalSlip), 177);
  EXPECT_EQ(SLIP_CALL(PrintFiscalReceiptPlus), 177);
  // A print that could not be sent keeps its document, in the same state as before.
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::D);

  // Nothing held: the link is still checked first.
  Reset();
  EXPECT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 177);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::N);
  EXPECT_FALSE(Driver().Slips.CurrentDoc);
}

TEST_F(SlipDocumentTest, ReopeningOverACompletedDocumentDiscardsIt) {
  // The first document uses 1 throughout and the second 2, so any value carried over would stand
  // out.
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
            0);
  Bstr info(u"old");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 1, 1, 1, 1, 1, info), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 2, 2, 2, 2, 2, 2, 2, 2, 2, 200), 0);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::A);
  // Only the opening arguments are set here. Positions and free fields keep their defaults, so the
  // comparison fails if anything of the old document remains.
  FiscalDoc fresh;
  fresh.DocType = fresh.PayType = fresh.FlipFOffs = fresh.PageNum = 2;
  fresh.HCopyNum = fresh.VCopyNum = fresh.LGap = 2;
  fresh.LOffs = fresh.VGap = 2;
  // Taken from the document itself, because the operator name is not what this test compares.
  fresh.OperName = Doc().OperName;
  fresh.SumText = "2.00";
  EXPECT_EQ(Doc(), fresh);

  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, 1, 1, 1, 1, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, 1, 100), 0);
  ASSERT_EQ(SLIP_CALL(AddFreeFieldPlus, 1, 1, 1, 1, 1, info), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 300), 0);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::A);
  EXPECT_EQ(Plus().SumText, "3.00");
  // A default position shows that the old coordinates are gone, not just the lists.
  EXPECT_EQ(Plus().SerNo, FieldPos{});
  EXPECT_TRUE(Plus().PayFields.empty() && Plus().SubDeps.empty() && Plus().FreeFields.empty());
}

TEST_F(SlipDocumentTest, PositionsGoToTheirFieldsByName) {
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  // The first two numbers of a triple keep 16 bits and the third keeps 8: -1 becomes 0xFFFF,
  // 0x10002 becomes 2 and 0x103 becomes 3.
  ASSERT_EQ(SLIP_CALL(AddPosField1, -1, 0x10002, 0x103, 4, 5, 6, 7, 8, 9), 0);
  // The one-call form cannot follow the first half; the second half still can.
  EXPECT_EQ(SLIP_CALL(AddPosField, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            179);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::B);
  ASSERT_EQ(SLIP_CALL(AddPosField2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21), 0);
  EXPECT_EQ(Doc().SerNo, (FieldPos{0xFFFF, 2, 3}));
  EXPECT_EQ(Doc().DocNo, (FieldPos{4, 5, 6}));
  EXPECT_EQ(Doc().Date, (FieldPos{7, 8, 9}));
  EXPECT_EQ(Doc().Time, (FieldPos{10, 11, 12}));
  EXPECT_EQ(Doc().Inn, (FieldPos{13, 14, 15}));
  EXPECT_EQ(Doc().Oper, (FieldPos{16, 17, 18}));
  EXPECT_EQ(Doc().Sum, (FieldPos{19, 20, 21}));

  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 0);
  // The second half starts at 21 instead of 16, so a value that landed in the wrong half is easy
  // to recognise.
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35),
            0);
  EXPECT_EQ(Plus().SerNo, (FieldPos{1, 2, 3}));
  EXPECT_EQ(Plus().DocNo, (FieldPos{4, 5, 6}));
  // The extended form has this position between document number and date, which pushes date and
  // time along by one triple compared with the basic form.
  EXPECT_EQ(Plus().OperNo, (FieldPos{7, 8, 9}));
  EXPECT_EQ(Plus().Date, (FieldPos{10, 11, 12}));
  EXPECT_EQ(Plus().Time, (FieldPos{13, 14, 15}));
  EXPECT_EQ(Plus().Inn, (FieldPos{21, 22, 23}));
  EXPECT_EQ(Plus().Oper, (FieldPos{24, 25, 26}));
  EXPECT_EQ(Plus().Dep, (FieldPos{27, 28, 29}));
  EXPECT_EQ(Plus().Art, (FieldPos{30, 31, 32}));
  EXPECT_EQ(Plus().Sum, (FieldPos{33, 34, 35}));
}

// The text of a free-field entry, read back from its packed record.
std::string EntryText(const PackedRecord& record) {
  // Two bytes each for line and column, then one each for font, print mode and journal number,
  // make 7. The byte at this offset is the text length.
  const size_t at = 7;  // line, column, font, print mode, journal number
  // For "ab" the length byte at 7 is 2 and the text is bytes 8 and 9.
  return std::string(record.begin() + at + 1, record.begin() + at + 1 + record[at]);
}

TEST_F(SlipDocumentTest, FreeFieldTexts) {
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  const std::u16string long_text(100, u'x');
  // Covers the cut to 80 characters, the conversion to windows-1251 and a text with a null inside.
  // That one is built with an explicit length of 5, as the literal alone would stop at the null;
  // the entry keeps only "ab".
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {long_text, std::string(80, 'x')},
      {u"", ""},
      {u"Итого", "\xC8\xF2\xEE\xE3\xEE"},
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const auto& [given, kept] : cases) {
    Bstr info(given);
    ASSERT_EQ(SLIP_CALL(AddFreeField, 0x10005, 10, 1, 0, 0x102, info), 0);
    EXPECT_EQ(EntryText(Doc().FreeFields.back()), kept);
  }
  // A null string is accepted and stored as an empty text.
  EXPECT_EQ(SLIP_CALL(AddFreeField, 0, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(EntryText(Doc().FreeFields.back()), "");
  const PackedRecord& first = Doc().FreeFields.front();
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 7),
            (std::vector<uint8_t>{5, 0, 10, 0, 1, 0, 2}));
}

TEST_F(SlipDocumentTest, FullListsRefuseWithoutChange) {
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  Bstr info(u"line");
  // Fills the lists exactly to their limits: 248 free fields in either form, 6 payments and 16
  // sub-departments.
  for (LONG i = 0; i < 248; ++i) {
    ASSERT_EQ(SLIP_CALL(AddFreeField, i, 0, 0, 0, 0, info), 0);
    // The payment must come first within a pass: the one at i = 0 takes the extended form from C
    // to D, and the two calls after it would otherwise be refused with 185.
    if (i < 6) {
      ASSERT_EQ(SLIP_CALL(AddPayFieldPlus, i, 0, 0, 0, 100 * i), 0);
    }
    if (i < 16) {
      ASSERT_EQ(SLIP_CALL(AddSubDepFieldPlus, i, 100 * i), 0);
    }
    ASSERT_EQ(SLIP_CALL(AddFreeFieldPlus, i, 0, 0, 0, 0, info), 0);
  }
  // Copies, so that the refusals below can be compared with the full documents.
  const FiscalDoc doc = Doc();
  const FiscalDocPlus plus = Plus();
  EXPECT_EQ(SLIP_CALL(AddFreeField, 0, 0, 0, 0, 0, info), 176);
  // A full payment list has its own code, 186; the other lists answer 176.
  EXPECT_EQ(SLIP_CALL(AddPayFieldPlus, 0, 0, 0, 0, 0), 186);
  EXPECT_EQ(SLIP_CALL(AddSubDepFieldPlus, 0, 0), 176);
  EXPECT_EQ(SLIP_CALL(AddFreeFieldPlus, 0, 0, 0, 0, 0, info), 176);
  EXPECT_EQ(Driver().LastError, 176);
  EXPECT_EQ(Doc(), doc);
  EXPECT_EQ(Plus(), plus);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::D);
  // Entries keep the order they were added in.
  EXPECT_EQ(Plus().PayFields[5], PayFieldEntry(5, 0, 0, 0, "5.00"));
  EXPECT_EQ(Plus().SubDeps[15], SubDepEntry(15, "15.00"));
  // The first byte of a record is the low byte of its line number, so the last entry added shows
  // 247.
  EXPECT_EQ(Doc().FreeFields[247][0], 247);
}

TEST_F(SlipDocumentTest, ClosingOneFormLeavesTheOther) {
  ASSERT_EQ(SLIP_CALL(OpenFiscalDoc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(SLIP_CALL(AddPosField, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  Bstr info(u"kept");
  ASSERT_EQ(SLIP_CALL(AddFreeField, 0, 0, 0, 0, 0, info), 0);
  ASSERT_EQ(SLIP_CALL(OpenFiscalDocPlus, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  // Only the first half is given, so the close below also shows that an unfinished document can be
  // dropped.
  ASSERT_EQ(SLIP_CALL(AddPosFieldPlus1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  const FiscalDoc doc = Doc();
  ASSERT_EQ(SLIP_CALL(CloseFreeDocPlus), 0);
  EXPECT_EQ(Driver().Slips.PlusDocState, SlipState::N);
  EXPECT_FALSE(Driver().Slips.CurrentPlusDoc);
  EXPECT_EQ(Driver().Slips.DocState, SlipState::C);
  EXPECT_EQ(Doc(), doc);
  // The form is already empty, so a second close is refused like any other step without a
  // document.
  EXPECT_EQ(SLIP_CALL(CloseFreeDocPlus), 179);
}

}  // namespace
}  // namespace dax::test
