// The register's inside: its state in four parts, and the handlers of its
// wire and its commands, grouped below by the file that holds them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "emulator/clock.h"
#include "emulator/register.h"
#include "emulator/wire.h"

namespace dax::emu {

// Statuses the register answers with.
enum Status : uint8_t {
  kOk = 0,
  kBadFormat = 1,
  kBadField = 2,
  kBadTime = 3,
  kBadChecksum = 4,
  kBadPassword = 5,
  kBadCode = 6,
  kNoSession = 7,
  kBadCommandSize = 10,
  kBadOperation = 11,
  kFieldRange = 12,
  kDocumentState = 13,
  kTextLength = 14,
  kCounterOverflow = 16,
  kNegativeSum = 17,
  kNegativeCash = 18,
  kNegativeDayTotal = 19,
  kCloseShift = 21,
  kBadPayment = 32,
  kReceiveError = 34,
  kTooManyLines = 36,
  kShiftNotOpen = 37,
  kBadPaymentIndex = 39,
  kShiftAlreadyOpen = 41,
  kNoRoomForArticle = 44,
  kCatalogueExists = 45,
  kDepartmentHasArticles = 46,
  kNoSuchCatalogueEntry = 47,
  kNoEklzData = 63,
  kBadEklzDate = 66,
};

inline constexpr int kPaymentTypes = 16;
inline constexpr size_t kMaxDepartments = 64;  // so that the 0x61 answer fits a driver's buffer
inline constexpr size_t kMaxArticles = 50;     // per department, likewise for 0x64
inline constexpr int kMaxItems = 500;
inline constexpr size_t kMaxJournal = 20000;
inline constexpr size_t kMaxJournalLines = 1000000;
inline constexpr size_t kFiscalMemoryShifts = 2000;
inline constexpr int64_t kMaxAmount = 9999999999;  // hundredths
inline constexpr size_t kSheetLines = 120;
inline constexpr size_t kSheetColumns = 120;

struct Day {
  int year = 2000, month = 1, day = 1;
  bool operator<=(const Day& o) const {
    return year != o.year ? year < o.year : month != o.month ? month < o.month : day <= o.day;
  }
};

struct PaymentType {
  std::string name;  // windows-1251
  uint8_t second_line = 0;
  uint8_t change = 0;
  uint8_t currency = 0;
  uint8_t permitted = 0;  // bit 0 sales, bit 1 returns; 0 for both
  std::string cross_course;
};

struct ShiftTotals {
  int64_t sales = 0, returns = 0, cash_in = 0, cash_out = 0, discounts = 0, surcharges = 0;
  int64_t cash_tendered = 0, other_tendered = 0, change = 0, cancelled = 0;
  std::array<int64_t, kPaymentTypes> by_payment{};
  std::map<int, int64_t> by_department;
  int receipts = 0, return_receipts = 0, cancelled_receipts = 0;
};

struct ShiftRecord {
  int number = 0;
  Day closed;
  ShiftTotals totals;
  int first_document = 0, last_document = 0;
};

struct JournalDoc {
  int number = 0;
  int shift = 0;
  Day day;
  std::vector<std::string> lines;  // windows-1251, as printed
};

struct Receipt {
  enum class Phase { Items, Totaled, Tendering };
  uint8_t type = 0;  // 0 sale, 1 return
  int number = 0;
  Phase phase = Phase::Items;
  int items = 0;
  int64_t subtotal = 0;
  int64_t last_item = 0;
  int64_t discounts = 0, surcharges = 0;
  int64_t tendered = 0;
  std::array<int64_t, kPaymentTypes> by_payment{};
  std::map<int, int64_t> by_department;
};

struct Article {
  uint8_t flag = 0;
  std::string name;
};

struct Department {
  std::string name;
  std::map<int, Article> articles;
};

// The register's state, in the parts its commands and its wire each keep.

// What the wire keeps between frames: armed faults, the password every
// request carries, the last answer for a NAK and a repeated request, and
// free-text mode, in which bytes are lines to print rather than frames.
struct WireState {
  std::vector<Fault> faults;
  std::mt19937_64 chaos_rng;
  bool chaos_seeded = false;
  int last_fault_id = 0;
  Observer observer;
  std::string password;
  std::string last_answer;
  std::string last_request;         // the last request carried out, as it came
  std::string last_request_answer;  // and its answer
  uint64_t requests = 0;

  bool free_text = false;
  char free_text_id = '1';
  bool free_text_escape = false;
  std::string free_line;
};

// The cash drawer and the customer display, which frames reach only in part.
struct Peripherals {
  int drawer_openings = 0;
  bool drawer_open = false;
  std::string display;  // windows-1251
};

// The fiscal day: session, shift, the receipt and document in progress, the
// money and the fiscal memory and journal behind the reports.
struct FiscalDay {
  bool session = false;
  bool shift_open = false;
  int shift_number = 0;
  Day shift_opened;
  int shift_first_document = 0;
  int document_number = 0;
  int receipt_number = 0;
  bool receipt_open = false;
  bool receipt_slip = false;
  Receipt receipt;
  std::string operator_name;
  int64_t cash = 0;
  int64_t grand_sales = 0, grand_returns = 0;
  ShiftTotals shift;
  std::deque<ShiftRecord> fiscal_memory;
  std::deque<JournalDoc> journal;  // fiscal documents, oldest first
  size_t journal_lines = 0;
  JournalDoc doc;  // the document being printed
  bool in_document = false;
  int print_delay_ms = 0;    // the printing of a document just ended, for its answer
  int64_t clock_offset = 0;  // seconds the register's clock is ahead of the PC's
};

// What the settings commands write and read back.
struct Settings {
  std::array<std::string, 6> header;
  std::array<std::string, 4> tail;
  std::array<std::string, 6> operators;
  std::array<PaymentType, kPaymentTypes> payments;
  std::array<uint16_t, 3> doc_params{};
  std::array<uint16_t, 3> printer_params{};                  // 0x44 / 0x45
  std::map<int, std::array<std::string, 4>> option_records;  // 0x90 / 0x91
  std::array<std::string, 7> port_params;                    // 0x94 / 0x95
  std::string registration_number = "0000123456";
  std::string taxpayer_number = "007700000000";
  std::string eklz_number = "0000054321";
  std::string fiscalized = "010126";
  std::map<int, Department> departments;
};

// One command being carried out: its fields in, its answer fields out.
class Call {
 public:
  Call(const Request& request, Charset charset) : request_(request), charset_(charset) {}

  int code() const { return request_.code; }
  bool More() const { return next_ < request_.fields.size(); }
  size_t Left() const { return request_.fields.size() - next_; }
  uint8_t Byte();
  uint16_t Word();
  std::string Text(size_t capacity);  // windows-1251
  int64_t Money();                    // hundredths
  int64_t Quantity();                 // thousandths
  Day Date();                         // "ddmmyy"
  int Minutes();                      // "hhnn"
  std::string Rest();                 // what is left, as one text (the free field)

  uint8_t error() const { return error_; }
  void Fail(uint8_t status) {
    if (error_ == 0) error_ = status;
  }

  void Put(std::string ansi) { out_.push_back(FromAnsi(ansi, charset_)); }
  void PutByte(uint8_t v);
  void PutWord(uint16_t v);
  void PutMoney(int64_t v);
  const std::vector<std::string>& out() const { return out_; }

 private:
  const std::string* Next();

  const Request& request_;
  Charset charset_;
  size_t next_ = 0;
  uint8_t error_ = 0;
  std::vector<std::string> out_;
};

std::string FormatAmount(int64_t hundredths);
std::string FormatCount(int64_t thousandths);  // "2.000"

struct Register::Impl {
  explicit Impl(Options o);

  // register.cpp: the wire.
  void Byte(Channel& ch, char b, std::vector<Reply>& out);
  void FreeTextByte(Channel& ch, char b, std::vector<Reply>& out);
  void PrintFreeLine();
  void Frame(Channel& ch, std::vector<Reply>& out);
  void Oversize(Channel& ch, std::vector<Reply>& out);
  void Send(Channel& ch, std::string answer, int code, bool request_fault, std::vector<Reply>& out);
  std::optional<Fault> TakeFault(std::initializer_list<FaultKind> kinds, int code);
  void DrawChaos(int code);  // arms one random fault for this request, now and then
  std::string Answer(char id, std::string_view code_text, uint8_t status,
                     const std::vector<std::string>& fields = {});
  void DisplayByte(Channel& ch, char b);

  // fiscal.cpp: the commands. Execute runs the handler the command list
  // names for the code; handlers shared by several codes ask Call::code().
  uint8_t Execute(int code, Call& c);
  LocalTime Now() const;
  Day Today() const;
  uint16_t StateWord() const;
  uint8_t Nothing(Call& c);
  uint8_t StartSession(Call& c);
  uint8_t GetResource(Call& c);
  uint8_t Fiscalize(Call& c);
  uint8_t GetMoney(Call& c);
  uint8_t GetNumbers(Call& c);
  uint8_t GetPaymentTotals(Call& c);
  uint8_t GetDepartmentTotals(Call& c);
  uint8_t FreeText(Call& c);
  uint8_t ShiftOpen(Call& c);
  uint8_t ShiftReport(Call& c);
  uint8_t Cash(Call& c);

  // printing.cpp
  void BeginDocument(const std::string& title, bool with_header = true);
  void Print(const std::string& ansi);
  void PrintPair(const std::string& left, const std::string& right);
  void PrintWide(const std::string& ansi);  // a sheet row: kept whole, not wrapped
  void EndDocument(bool fiscal);
  void PrintTotals(const ShiftTotals& t);
  void AddSale(uint8_t type, int64_t total, const std::array<int64_t, kPaymentTypes>& by_payment,
               int64_t change, const std::map<int, int64_t>& by_department);

  // receipts.cpp
  uint8_t OpenReceipt(Call& c);
  uint8_t Item(Call& c);
  uint8_t SubTotal(Call& c);
  uint8_t Total(Call& c);
  uint8_t Commission(Call& c);
  uint8_t Tender(Call& c);
  uint8_t CloseReceipt(Call& c);
  uint8_t CancelReceipt(Call& c);

  // settings.cpp
  uint8_t SetPassword(Call& c);
  uint8_t SetHeader(Call& c);
  uint8_t SetDate(Call& c);
  uint8_t GetDate(Call& c);
  uint8_t SetPrinterParams(Call& c);
  uint8_t GetPrinterParams(Call& c);
  uint8_t SetTail(Call& c);
  uint8_t SetOperatorNames(Call& c);
  uint8_t SetPayment(Call& c);
  uint8_t GetPayment(Call& c);
  uint8_t SetDocParams(Call& c);
  uint8_t GetDocParams(Call& c);
  uint8_t ServiceWrite(Call& c);
  uint8_t ServiceRead(Call& c);
  uint8_t GetVersions(Call& c);
  uint8_t SetOptionRecord(Call& c);
  uint8_t GetOptionRecord(Call& c);
  uint8_t SetSerialNumber(Call& c);
  uint8_t SetPortParams(Call& c);
  uint8_t GetPortParams(Call& c);
  uint8_t GetSerialNumber(Call& c);
  uint8_t GetFiscalNumbers(Call& c);

  // catalogue.cpp
  uint8_t SetDepartments(Call& c);
  uint8_t GetDepartments(Call& c);
  uint8_t SetArticles(Call& c);
  uint8_t GetArticles(Call& c);

  // documents.cpp
  uint8_t Slip(Call& c);
  void Reprint(const JournalDoc& d);
  void PrintShiftRange(const std::vector<const ShiftRecord*>& records, bool full, int64_t& sales,
                       int64_t& returns);
  uint8_t EklzReport(Call& c);
  uint8_t FiscalMemoryReport(Call& c);
  uint8_t PrintEjournal(Call& c);

  Options options;
  Tape tape;
  WireState wire;
  Peripherals peripherals;
  FiscalDay day;
  Settings settings;
};

}  // namespace dax::emu
