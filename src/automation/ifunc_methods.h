/* The one list of the IFunc methods, in function-table order:
     M(dispid, name, retval type, parameters)
   retval type is I4, BSTR or CY; parameters are DAX_IN_I4(name),
   DAX_IN_BSTR(name) and DAX_INOUT_BSTR(name) placed side by side.
   DAX_IFUNC_METHODS_HELP(M) gives the same list as
     M(dispid, name, retval type, parameters, help)
   where help is one line of what the method does, with the units of its
   numbers (money in 1/100, quantities and percentages in 1/1000).
   Everything else (the C++ interface and its C view, TFunc, the type
   information, the IDL text, the dispatch, the Python methods and their
   stubs) is expanded from this list. */
#ifndef DRAVELTAX_IFUNC_METHODS_H
#define DRAVELTAX_IFUNC_METHODS_H

/* clang-format off */
#define DAX_IFUNC_LIST(M, E) \
  E(M, 1, OpenDLL, I4, (DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(DevName) DAX_IN_I4(FlagOem)), "Opens the serial link to the register on DevName; FlagOem 0 sends texts in the OEM code page; Psw is the data-transfer password") \
  E(M, 2, OpenDLLPlus, I4, (DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(DevName) DAX_IN_BSTR(BaudRate) DAX_IN_I4(FlagOem)), "OpenDLL with the line speed BaudRate (text, e.g. \"9600\")") \
  E(M, 3, CloseDLL, I4, (), "Closes the open link, serial or TCP") \
  E(M, 4, StartSeans, I4, (), "Starts the register's session; call it after opening the link") \
  E(M, 5, ShiftOpen, I4, (DAX_IN_BSTR(Buf)), "Opens the shift with the computer's date and time; Buf is printed with it") \
  E(M, 6, ShiftClose, I4, (), "Closes the shift and prints the Z report") \
  E(M, 7, XReport, I4, (), "Prints the X report of the shift so far") \
  E(M, 8, FromCash, I4, (DAX_IN_I4(Sum)), "Takes Sum (money in 1/100) out of the drawer") \
  E(M, 9, ToCash, I4, (DAX_IN_I4(Sum)), "Puts Sum (money in 1/100) into the drawer") \
  E(M, 10, OpenFiscalDoc, I4, (DAX_IN_I4(DocType) DAX_IN_I4(PayType) DAX_IN_I4(FlipFOffs) DAX_IN_I4(PageNum) DAX_IN_I4(HCopyNum) DAX_IN_I4(VCopyNum) DAX_IN_I4(LOffs) DAX_IN_I4(VGap) DAX_IN_I4(LGap) DAX_IN_I4(Sum)), "Opens a slip document: layout in printer steps, Sum in 1/100") \
  E(M, 11, AddPosField, I4, (DAX_IN_I4(SerNoLine) DAX_IN_I4(SerNoCol) DAX_IN_I4(SerNoFont) DAX_IN_I4(DocNoLine) DAX_IN_I4(DocNoCol) DAX_IN_I4(DocNoFont) DAX_IN_I4(DateLine) DAX_IN_I4(DateCol) DAX_IN_I4(DateFont) DAX_IN_I4(TimeLine) DAX_IN_I4(TimeCol) DAX_IN_I4(TimeFont) DAX_IN_I4(InnLine) DAX_IN_I4(InnCol) DAX_IN_I4(InnFont) DAX_IN_I4(OperLine) DAX_IN_I4(OperCol) DAX_IN_I4(OperFont) DAX_IN_I4(SumLine) DAX_IN_I4(SumCol) DAX_IN_I4(SumFont)), "Sets all positions (line, column, font) of the slip's fixed fields") \
  E(M, 12, AddFreeField, I4, (DAX_IN_I4(Line) DAX_IN_I4(Col) DAX_IN_I4(Font) DAX_IN_I4(PrintMode) DAX_IN_I4(JourNo) DAX_IN_BSTR(Info)), "Adds a free text field at Line, Col in Font to the slip") \
  E(M, 13, CloseFreeDoc, I4, (), "Drops the slip document being composed, printing nothing") \
  E(M, 14, PrintFiscalSlip, I4, (), "Prints the composed slip document on the slip printer") \
  E(M, 15, PrintFiscalReceipt, I4, (), "Prints the composed slip document on the receipt tape") \
  E(M, 16, PrintEjournal, I4, (), "Prints the electronic journal") \
  E(M, 17, GetNumbers, I4, (), "Reads the register's three counters into the answer") \
  E(M, 18, GetResource, I4, (), "Reads the register's resource figures, a date and a time into the answer") \
  E(M, 19, GetSerialNum, I4, (), "Reads the register's serial number into the answer") \
  E(M, 20, GetFiscalNums, I4, (), "Reads the fiscal identifiers into the answer") \
  E(M, 21, SetPassWord, I4, (DAX_IN_BSTR(Psw)), "Changes the data-transfer password on the register and in the driver (at most 4 characters)") \
  E(M, 22, SetDate, I4, (), "Sets the register's clock from the computer's") \
  E(M, 23, GetDate, I4, (), "Reads the register's date (ddmmyy) and time (hhnn) into the answer") \
  E(M, 24, SetHeader, I4, (DAX_IN_BSTR(H1) DAX_IN_BSTR(H2) DAX_IN_BSTR(H3) DAX_IN_BSTR(H4)), "Sets the four receipt header lines") \
  E(M, 25, SetHeaderNew, I4, (DAX_IN_BSTR(H1) DAX_IN_BSTR(H2) DAX_IN_BSTR(H3) DAX_IN_BSTR(H4) DAX_IN_BSTR(H5) DAX_IN_BSTR(H6)), "Sets the six receipt header lines") \
  E(M, 26, SetTail, I4, (DAX_IN_BSTR(T1) DAX_IN_BSTR(T2) DAX_IN_BSTR(T3) DAX_IN_BSTR(T4)), "Sets the four receipt tail lines") \
  E(M, 27, SetOperNames, I4, (DAX_IN_BSTR(N1) DAX_IN_BSTR(N2) DAX_IN_BSTR(N3) DAX_IN_BSTR(N4) DAX_IN_BSTR(N5) DAX_IN_BSTR(N6) DAX_IN_I4(NCmd)), "Sets the operator names: N1 to N3 when NCmd's low byte is 0, else N1 to N6") \
  E(M, 28, GetMony, I4, (), "Reads the money registers into the answer (amounts as decimal text)") \
  E(M, 29, FreeDoc, I4, (DAX_IN_BSTR(Infomation) DAX_IN_I4(Len)), "Prints a whole free-text document of the first Len characters of Infomation") \
  E(M, 30, OpenFDoc, I4, (), "Enters free-text printing") \
  E(M, 31, PrintFDoc, I4, (DAX_IN_BSTR(Information) DAX_IN_I4(Len)), "Prints Len characters of Information in the free-text document") \
  E(M, 32, PrintOEMDoc, I4, (DAX_IN_BSTR(Information) DAX_IN_I4(Len)), "Prints Len characters of Information in the OEM code page in the free-text document") \
  E(M, 33, PrintOEMCRLFDoc, I4, (DAX_IN_BSTR(Information) DAX_IN_I4(Len)), "As PrintOEMDoc, followed by a line break") \
  E(M, 34, CloseFDoc, I4, (), "Ends the free-text document and waits for the register") \
  E(M, 35, GRunCommand, I4, (DAX_IN_I4(CommandNum) DAX_IN_BSTR(CommandI)), "Runs command CommandNum with the parameter block CommandI (fields as text)") \
  E(M, 36, AddDept, I4, (DAX_IN_I4(_DepNum) DAX_IN_BSTR(_DepName)), "Adds department _DepNum named _DepName to the list SetDept sends") \
  E(M, 37, CloseDept, I4, (), "Drops the department list being composed") \
  E(M, 38, SetDept, I4, (), "Sends the composed department list to the register") \
  E(M, 39, GetDept, I4, (), "Reads the register's departments into the answer") \
  E(M, 40, AddArt, I4, (DAX_IN_I4(_ArtNum) DAX_IN_I4(_ArtFlag) DAX_IN_BSTR(_ArtName)), "Adds article _ArtNum with flags _ArtFlag named _ArtName to the list SetArt sends") \
  E(M, 41, CloseArt, I4, (), "Drops the article list being composed") \
  E(M, 42, SetArt, I4, (DAX_IN_I4(_DepNum)), "Sends the composed article list for department _DepNum") \
  E(M, 43, GetArt, I4, (DAX_IN_I4(_DepNum)), "Reads the articles of department _DepNum into the answer") \
  E(M, 44, GetLastDllError, I4, (), "The result code of the last operation") \
  E(M, 45, GetFldsCount, I4, (), "The number of fields in the last answer") \
  E(M, 46, GetFldInt, I4, (DAX_IN_I4(Num)), "Field Num of the last answer as an integer, its decimal point dropped (\"326.02\" gives 32602, money in 1/100)") \
  E(M, 47, GetFldFloat, CY, (DAX_IN_I4(Num)), "Field Num of the last answer as a decimal number (\"326.02\" gives 326.02)") \
  E(M, 48, GetFldStr, BSTR, (DAX_IN_I4(Num)), "Field Num of the last answer as text") \
  E(M, 49, GetFldWord, I4, (DAX_IN_I4(Num)), "Field Num of the last answer as a 16-bit number (0 to 65535)") \
  E(M, 51, GetCommand, BSTR, (), "The last request sent, as text") \
  E(M, 52, GetAnswer, BSTR, (), "The last answer received, as text") \
  E(M, 53, GetSerialAnswer, I4, (), "Asks the register for its last answer again") \
  E(M, 54, GetLastAnswer, I4, (), "Whether the register carried out the last request: 1 yes, 0 no, -1 unknown") \
  E(M, 55, GetDllVer, BSTR, (), "The driver's version text") \
  E(M, 56, SetParamDoc, I4, (DAX_IN_I4(ParamDoc1) DAX_IN_I4(ParamDoc2) DAX_IN_I4(TimeoutSlip)), "Sets the register's document parameters ParamDoc1, ParamDoc2 and TimeoutSlip (the register's units)") \
  E(M, 57, GetParamDoc, I4, (), "Reads the document parameters into the answer") \
  E(M, 58, SetCommTimeout, I4, (DAX_IN_I4(WaitRXTime) DAX_IN_I4(WaitTXTime)), "Sets the serial link's answer and send waits in seconds") \
  E(M, 59, SetCommTimeoutMs, I4, (DAX_IN_I4(WaitRXTime) DAX_IN_I4(WaitTXTime)), "Sets the serial link's answer and send waits in milliseconds") \
  E(M, 60, CashDriverOpen, I4, (), "Opens the cash drawer") \
  E(M, 61, ShowDisplay, I4, (DAX_IN_BSTR(Info) DAX_IN_I4(Len)), "Shows the first Len characters of Info on the customer display") \
  E(M, 50, InitDisplay, I4, (), "Clears and resets the customer display") \
  E(M, 62, StartReceipt, I4, (DAX_IN_I4(_DocType) DAX_IN_I4(_Copies) DAX_IN_BSTR(_TableNo) DAX_IN_BSTR(_PlaceNo) DAX_IN_BSTR(_AccountNo)), "Opens a receipt of kind _DocType (0 sale) with _Copies copies") \
  E(M, 63, StartReceiptPlus, I4, (DAX_IN_I4(_DocType) DAX_IN_I4(_Copies) DAX_IN_BSTR(_TableNo) DAX_IN_BSTR(_PlaceNo) DAX_IN_BSTR(_AccountNo) DAX_IN_BSTR(FreeField)), "StartReceipt with a free text") \
  E(M, 64, ItemReceipt, I4, (DAX_IN_BSTR(_WareName) DAX_IN_BSTR(_WareCode) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_SecID) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_I4(_WareType)), "Sells one item: _Price money in 1/100, _Count quantity in 1/1000") \
  E(M, 65, ItemReceiptPlus, I4, (DAX_IN_BSTR(_WareName) DAX_IN_BSTR(_WareCode) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_SecID) DAX_IN_BSTR(FreeField) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_I4(_WareType)), "ItemReceipt with a free text: _Price money in 1/100, _Count quantity in 1/1000") \
  E(M, 66, ItemDepReceipt, I4, (DAX_IN_I4(_SecID) DAX_IN_I4(_WareName) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_WareCode)), "Sells article _WareName of department _SecID: _Price money in 1/100, _Count quantity in 1/1000") \
  E(M, 67, TotalReceipt, I4, (), "Totals the receipt; the answer holds the total") \
  E(M, 68, TotalReceiptPlus, I4, (DAX_IN_BSTR(FreeField)), "TotalReceipt with a free text") \
  E(M, 69, SubTotalReceipt, I4, (), "Prints the subtotal; the answer holds it") \
  E(M, 70, SubTotalReceiptPlus, I4, (DAX_IN_BSTR(FreeField)), "SubTotalReceipt with a free text") \
  E(M, 71, TenderReceipt, I4, (DAX_IN_I4(_PayType) DAX_IN_I4(_TenderSum) DAX_IN_BSTR(_CardName)), "Pays _TenderSum (money in 1/100) by payment type _PayType (0 cash)") \
  E(M, 72, TenderReceiptPlus, I4, (DAX_IN_I4(_PayType) DAX_IN_I4(_TenderSum) DAX_IN_BSTR(_CardName) DAX_IN_BSTR(FreeField)), "TenderReceipt with a free text: _TenderSum money in 1/100") \
  E(M, 73, ComissionReceipt, I4, (DAX_IN_I4(_OType) DAX_IN_I4(_Percent) DAX_IN_I4(_Sum)), "A discount or surcharge of kind _OType: _Percent in 1/1000 per cent or _Sum money in 1/100") \
  E(M, 74, ComissionReceiptPlus, I4, (DAX_IN_I4(_OType) DAX_IN_I4(_Percent) DAX_IN_I4(_Sum) DAX_IN_BSTR(FreeField)), "ComissionReceipt with a free text: _Percent in 1/1000 per cent, _Sum money in 1/100") \
  E(M, 75, CloseReceipt, I4, (), "Closes and prints the paid receipt") \
  E(M, 76, CancelReceipt, I4, (), "Cancels the open receipt") \
  E(M, 77, ChangeOpName, I4, (DAX_IN_BSTR(OpName)), "Sets the operator name sent with documents (at most 15 characters)") \
  E(M, 78, DllComWrite, I4, (DAX_IN_BSTR(P) DAX_IN_I4(Count)), "Sends the first Count characters of P as a frame and reads the answer like a command's") \
  E(M, 79, WriteComm, I4, (DAX_IN_BSTR(P) DAX_IN_I4(Count)), "Writes the first Count characters of P to the serial port, unframed; the result is the bytes written") \
  E(M, 80, ReadComm, I4, (DAX_INOUT_BSTR(P) DAX_IN_I4(Count)), "Reads up to Count bytes from the serial port into P; the result is the bytes read") \
  E(M, 82, SetCommParam, I4, (DAX_IN_BSTR(DCB)), "Sets the serial line settings used at the next open (e.g. \"baud=9600 parity=n data=8 stop=1\")") \
  E(M, 83, GetStatus, I4, (), "Asks the register for its real-time status bytes") \
  E(M, 84, GetStatusNum, I4, (DAX_IN_I4(Num)), "Status byte Num (1 to 7) of the last GetStatus, 0 to 255") \
  E(M, 85, EKLActivizationReport, I4, (), "Prints the electronic journal's activation report") \
  E(M, 86, EKLEJournalTotal, I4, (DAX_IN_I4(EJournalNum)), "Prints the totals of shift EJournalNum from the electronic journal") \
  E(M, 87, EKLKPKReport, I4, (DAX_IN_BSTR(KPKNum)), "Prints the electronic journal's document with check code KPKNum") \
  E(M, 88, EKLEJournalReport, I4, (DAX_IN_I4(EJournalNum)), "Prints shift EJournalNum from the electronic journal") \
  E(M, 89, EKLShiftsNumReport, I4, (DAX_IN_I4(ReportType) DAX_IN_I4(_StartNo) DAX_IN_I4(_EndNo)), "Prints the journal's report of shifts _StartNo to _EndNo; ReportType non-zero: full") \
  E(M, 90, EKLShiftsDateReport, I4, (DAX_IN_I4(ReportType) DAX_IN_BSTR(_StartDate) DAX_IN_BSTR(_EndDate)), "Prints the journal's report of the shifts from _StartDate to _EndDate (ddmmyy); ReportType non-zero: full") \
  E(M, 91, GetErrorMessage, BSTR, (), "The driver's message for the last result code") \
  E(M, 92, OpenFiscalDocPlus, I4, (DAX_IN_I4(_DocType) DAX_IN_I4(_FlipFOffs) DAX_IN_I4(_PageNum) DAX_IN_I4(_HCopyNum) DAX_IN_I4(_VCopyNum) DAX_IN_I4(_LOffs) DAX_IN_I4(_VGap) DAX_IN_I4(_LGap) DAX_IN_I4(_DepartNum) DAX_IN_I4(_ArticlesNum) DAX_IN_I4(_Sum)), "Opens an extended slip document: layout in printer steps, _Sum in 1/100") \
  E(M, 94, AddFreeFieldPlus, I4, (DAX_IN_I4(_Line) DAX_IN_I4(_Col) DAX_IN_I4(_Font) DAX_IN_I4(_PrintMode) DAX_IN_I4(_JourNo) DAX_IN_BSTR(_Info)), "Adds a free text field at _Line, _Col in _Font to the extended slip") \
  E(M, 95, AddPayFieldPlus, I4, (DAX_IN_I4(_Line) DAX_IN_I4(_Col) DAX_IN_I4(_Font) DAX_IN_I4(_PayMode) DAX_IN_I4(_Sum)), "Adds a payment field of kind _PayMode to the extended slip: _Sum money in 1/100") \
  E(M, 96, AddSubDepFieldPlus, I4, (DAX_IN_I4(_SubDepNum) DAX_IN_I4(_Sum)), "Adds the sum of sub-department _SubDepNum to the extended slip: _Sum money in 1/100") \
  E(M, 97, CloseFreeDocPlus, I4, (), "Drops the extended slip document being composed, printing nothing") \
  E(M, 98, PrintFiscalSlipPlus, I4, (), "Prints the extended slip document on the slip printer") \
  E(M, 99, PrintFiscalReceiptPlus, I4, (), "Prints the extended slip document on the receipt tape") \
  E(M, 101, AddPosFieldPlus1, I4, (DAX_IN_I4(_SerNoLine) DAX_IN_I4(_SerNoCol) DAX_IN_I4(_SerNoFont) DAX_IN_I4(_DocNoLine) DAX_IN_I4(_DocNoCol) DAX_IN_I4(_DocNoFont) DAX_IN_I4(_OperNoLine) DAX_IN_I4(_OperNoCol) DAX_IN_I4(_OperNoFont) DAX_IN_I4(_DateLine) DAX_IN_I4(_DateCol) DAX_IN_I4(_DateFont) DAX_IN_I4(_TimeLine) DAX_IN_I4(_TimeCol) DAX_IN_I4(_TimeFont)), "Sets the first group of the extended slip's field positions (line, column, font)") \
  E(M, 102, AddPosFieldPlus2, I4, (DAX_IN_I4(_InnLine) DAX_IN_I4(_InnCol) DAX_IN_I4(_InnFont) DAX_IN_I4(_OperLine) DAX_IN_I4(_OperCol) DAX_IN_I4(_OperFont) DAX_IN_I4(_DepLine) DAX_IN_I4(_DepCol) DAX_IN_I4(_DepFont) DAX_IN_I4(_ArtLine) DAX_IN_I4(_ArtCol) DAX_IN_I4(_ArtFont) DAX_IN_I4(_SumLine) DAX_IN_I4(_SumCol) DAX_IN_I4(_SumFont)), "Sets the second group of the extended slip's field positions (line, column, font)") \
  E(M, 93, GNRunCommand, I4, (DAX_IN_I4(CommandN) DAX_IN_BSTR(CommandI) DAX_INOUT_BSTR(CommandO)), "Runs command CommandN with the parameter block CommandI; CommandO comes back with the answer's fields") \
  E(M, 100, GetFldByte, I4, (DAX_IN_I4(Num)), "Field Num of the last answer as a byte (0 to 255)") \
  E(M, 81, OpenTCPDLL, I4, (DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(ServerName) DAX_IN_I4(Port) DAX_IN_I4(FlagOem)), "Opens the TCP link to the register at ServerName:Port; FlagOem 0 sends texts in the OEM code page") \
  E(M, 103, CheckStatusNum, I4, (DAX_IN_I4(Value) DAX_IN_I4(BitNum)), "Bit BitNum (0 to 15) of Value: 1 set, 0 clear, -1 for a bad BitNum") \
  E(M, 104, SetPayment, I4, (DAX_IN_I4(_Index) DAX_IN_BSTR(_PName) DAX_IN_I4(_IsSecondLine) DAX_IN_I4(_IsChange) DAX_IN_I4(_CurrencyIndex) DAX_IN_I4(_PermOperation) DAX_IN_BSTR(_CrossCourse)), "Sets payment type _Index: its name, second line, change, currency, operations and cross rate") \
  E(M, 105, GetPayment, I4, (DAX_IN_I4(PaymentNum)), "Reads payment type PaymentNum into the answer") \
  E(M, 106, AddPosField1, I4, (DAX_IN_I4(SerNoLine) DAX_IN_I4(SerNoCol) DAX_IN_I4(SerNoFont) DAX_IN_I4(DocNoLine) DAX_IN_I4(DocNoCol) DAX_IN_I4(DocNoFont) DAX_IN_I4(DateLine) DAX_IN_I4(DateCol) DAX_IN_I4(DateFont)), "Sets the first half of the slip's field positions (serial number, document number, date)") \
  E(M, 107, AddPosField2, I4, (DAX_IN_I4(TimeLine) DAX_IN_I4(TimeCol) DAX_IN_I4(TimeFont) DAX_IN_I4(InnLine) DAX_IN_I4(InnCol) DAX_IN_I4(InnFont) DAX_IN_I4(OperLine) DAX_IN_I4(OperCol) DAX_IN_I4(OperFont) DAX_IN_I4(SumLine) DAX_IN_I4(SumCol) DAX_IN_I4(SumFont)), "Sets the second half of the slip's field positions (time, tax number, operator, sum)")

/* clang-format on */

/* The parameters travel in parentheses, which come off only as M's own
   argument: expanded any earlier, their commas would split M's arguments. */
#define DAX_IFUNC_UNPAREN(...) __VA_ARGS__
/* Drops the help and calls M with four arguments. For OpenDLL, params arrives as one parenthesized
   group, with any DAX_IN_ macros in it already expanded. M's fourth argument is then
   DAX_IFUNC_UNPAREN followed by that group, and it opens up only while M's arguments are being
   expanded. With the DAX_IN_ macros of ifunc.h, bare parameters here would hand M eight arguments
   instead of four, because each of the four parameters brings its own trailing comma. A method
   without parameters passes (), which leaves M an empty fourth argument, so its entry shrinks to
   the retval alone. */
#define DAX_IFUNC_WITHOUT_HELP(M, dispid, name, ret, params, help) \
  M(dispid, name, ret, DAX_IFUNC_UNPAREN params)
/* Works as the variant without help does, but passes the help as M's fifth argument. It stays
   fifth however many parameters the method has, because their commas are still inside parentheses
   when M's arguments are counted. Commas and parentheses within the help text do no harm either,
   as a string literal is a single token. Both name and ret are macro-expanded on their way through
   here, so a macro called I4, BSTR or CY that is defined at the point of use would replace the
   retval type before M could paste it with ##. */
#define DAX_IFUNC_WITH_HELP(M, dispid, name, ret, params, help) \
  M(dispid, name, ret, DAX_IFUNC_UNPAREN params, help)
/* M must be a function-like macro of four arguments; its bare name travels through the list and is
   called once per entry. Entries follow each other with no separator, so M supplies any comma or
   semicolon itself. The DAX_IN_ macros are looked up where this is used, not where the list is
   defined, so each user can give them its own meaning and undefine them afterwards, as ifunc.h
   does. An M that passes its params on to another macro must wrap them in parentheses again, or
   their commas will split that macro's arguments. M cannot use this macro inside itself, since the
   preprocessor does not expand a macro recursively. */
#define DAX_IFUNC_METHODS(M) DAX_IFUNC_LIST(M, DAX_IFUNC_WITHOUT_HELP)
/* Takes an M of five arguments; one written for DAX_IFUNC_METHODS does not fit. Both forms walk
   the same list, so an entry's position is the same in each. That position, not the dispid, fixes
   the function-table slot: InitDisplay has dispid 50 but follows dispid 61 as the 61st entry,
   which puts it at slot 67 counting from 0, after the seven inherited ones. Moving, inserting or
   removing an entry shifts the slots of those behind it and breaks clients compiled against the
   old table, so a new method belongs at the end with an unused dispid. */
#define DAX_IFUNC_METHODS_HELP(M) DAX_IFUNC_LIST(M, DAX_IFUNC_WITH_HELP)

#endif
