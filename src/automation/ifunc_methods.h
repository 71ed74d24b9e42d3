/* The one list of the IFunc methods, in function-table order:
     M(dispid, name, retval type, parameters)
   retval type is I4, BSTR or CY; parameters are DAX_IN_I4(name),
   DAX_IN_BSTR(name) and DAX_INOUT_BSTR(name) placed side by side.
   Everything else (the C++ interface and its C view, TFunc, the type
   information, the IDL text, the dispatch) is expanded from this list. */
#ifndef DRAVELTAX_IFUNC_METHODS_H
#define DRAVELTAX_IFUNC_METHODS_H

/* clang-format off */
#define DAX_IFUNC_METHODS(M) \
  M(1, OpenDLL, I4, DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(DevName) DAX_IN_I4(FlagOem)) \
  M(2, OpenDLLPlus, I4, DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(DevName) DAX_IN_BSTR(BaudRate) DAX_IN_I4(FlagOem)) \
  M(3, CloseDLL, I4, ) \
  M(4, StartSeans, I4, ) \
  M(5, ShiftOpen, I4, DAX_IN_BSTR(Buf)) \
  M(6, ShiftClose, I4, ) \
  M(7, XReport, I4, ) \
  M(8, FromCash, I4, DAX_IN_I4(Sum)) \
  M(9, ToCash, I4, DAX_IN_I4(Sum)) \
  M(10, OpenFiscalDoc, I4, DAX_IN_I4(DocType) DAX_IN_I4(PayType) DAX_IN_I4(FlipFOffs) DAX_IN_I4(PageNum) DAX_IN_I4(HCopyNum) DAX_IN_I4(VCopyNum) DAX_IN_I4(LOffs) DAX_IN_I4(VGap) DAX_IN_I4(LGap) DAX_IN_I4(Sum)) \
  M(11, AddPosField, I4, DAX_IN_I4(SerNoLine) DAX_IN_I4(SerNoCol) DAX_IN_I4(SerNoFont) DAX_IN_I4(DocNoLine) DAX_IN_I4(DocNoCol) DAX_IN_I4(DocNoFont) DAX_IN_I4(DateLine) DAX_IN_I4(DateCol) DAX_IN_I4(DateFont) DAX_IN_I4(TimeLine) DAX_IN_I4(TimeCol) DAX_IN_I4(TimeFont) DAX_IN_I4(InnLine) DAX_IN_I4(InnCol) DAX_IN_I4(InnFont) DAX_IN_I4(OperLine) DAX_IN_I4(OperCol) DAX_IN_I4(OperFont) DAX_IN_I4(SumLine) DAX_IN_I4(SumCol) DAX_IN_I4(SumFont)) \
  M(12, AddFreeField, I4, DAX_IN_I4(Line) DAX_IN_I4(Col) DAX_IN_I4(Font) DAX_IN_I4(PrintMode) DAX_IN_I4(JourNo) DAX_IN_BSTR(Info)) \
  M(13, CloseFreeDoc, I4, ) \
  M(14, PrintFiscalSlip, I4, ) \
  M(15, PrintFiscalReceipt, I4, ) \
  M(16, PrintEjournal, I4, ) \
  M(17, GetNumbers, I4, ) \
  M(18, GetResource, I4, ) \
  M(19, GetSerialNum, I4, ) \
  M(20, GetFiscalNums, I4, ) \
  M(21, SetPassWord, I4, DAX_IN_BSTR(Psw)) \
  M(22, SetDate, I4, ) \
  M(23, GetDate, I4, ) \
  M(24, SetHeader, I4, DAX_IN_BSTR(H1) DAX_IN_BSTR(H2) DAX_IN_BSTR(H3) DAX_IN_BSTR(H4)) \
  M(25, SetHeaderNew, I4, DAX_IN_BSTR(H1) DAX_IN_BSTR(H2) DAX_IN_BSTR(H3) DAX_IN_BSTR(H4) DAX_IN_BSTR(H5) DAX_IN_BSTR(H6)) \
  M(26, SetTail, I4, DAX_IN_BSTR(T1) DAX_IN_BSTR(T2) DAX_IN_BSTR(T3) DAX_IN_BSTR(T4)) \
  M(27, SetOperNames, I4, DAX_IN_BSTR(N1) DAX_IN_BSTR(N2) DAX_IN_BSTR(N3) DAX_IN_BSTR(N4) DAX_IN_BSTR(N5) DAX_IN_BSTR(N6) DAX_IN_I4(NCmd)) \
  M(28, GetMony, I4, ) \
  M(29, FreeDoc, I4, DAX_IN_BSTR(Infomation) DAX_IN_I4(Len)) \
  M(30, OpenFDoc, I4, ) \
  M(31, PrintFDoc, I4, DAX_IN_BSTR(Information) DAX_IN_I4(Len)) \
  M(32, PrintOEMDoc, I4, DAX_IN_BSTR(Information) DAX_IN_I4(Len)) \
  M(33, PrintOEMCRLFDoc, I4, DAX_IN_BSTR(Information) DAX_IN_I4(Len)) \
  M(34, CloseFDoc, I4, ) \
  M(35, GRunCommand, I4, DAX_IN_I4(CommandNum) DAX_IN_BSTR(CommandI)) \
  M(36, AddDept, I4, DAX_IN_I4(_DepNum) DAX_IN_BSTR(_DepName)) \
  M(37, CloseDept, I4, ) \
  M(38, SetDept, I4, ) \
  M(39, GetDept, I4, ) \
  M(40, AddArt, I4, DAX_IN_I4(_ArtNum) DAX_IN_I4(_ArtFlag) DAX_IN_BSTR(_ArtName)) \
  M(41, CloseArt, I4, ) \
  M(42, SetArt, I4, DAX_IN_I4(_DepNum)) \
  M(43, GetArt, I4, DAX_IN_I4(_DepNum)) \
  M(44, GetLastDllError, I4, ) \
  M(45, GetFldsCount, I4, ) \
  M(46, GetFldInt, I4, DAX_IN_I4(Num)) \
  M(47, GetFldFloat, CY, DAX_IN_I4(Num)) \
  M(48, GetFldStr, BSTR, DAX_IN_I4(Num)) \
  M(49, GetFldWord, I4, DAX_IN_I4(Num)) \
  M(51, GetCommand, BSTR, ) \
  M(52, GetAnswer, BSTR, ) \
  M(53, GetSerialAnswer, I4, ) \
  M(54, GetLastAnswer, I4, ) \
  M(55, GetDllVer, BSTR, ) \
  M(56, SetParamDoc, I4, DAX_IN_I4(ParamDoc1) DAX_IN_I4(ParamDoc2) DAX_IN_I4(TimeoutSlip)) \
  M(57, GetParamDoc, I4, ) \
  M(58, SetCommTimeout, I4, DAX_IN_I4(WaitRXTime) DAX_IN_I4(WaitTXTime)) \
  M(59, SetCommTimeoutMs, I4, DAX_IN_I4(WaitRXTime) DAX_IN_I4(WaitTXTime)) \
  M(60, CashDriverOpen, I4, ) \
  M(61, ShowDisplay, I4, DAX_IN_BSTR(Info) DAX_IN_I4(Len)) \
  M(50, InitDisplay, I4, ) \
  M(62, StartReceipt, I4, DAX_IN_I4(_DocType) DAX_IN_I4(_Copies) DAX_IN_BSTR(_TableNo) DAX_IN_BSTR(_PlaceNo) DAX_IN_BSTR(_AccountNo)) \
  M(63, StartReceiptPlus, I4, DAX_IN_I4(_DocType) DAX_IN_I4(_Copies) DAX_IN_BSTR(_TableNo) DAX_IN_BSTR(_PlaceNo) DAX_IN_BSTR(_AccountNo) DAX_IN_BSTR(FreeField)) \
  M(64, ItemReceipt, I4, DAX_IN_BSTR(_WareName) DAX_IN_BSTR(_WareCode) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_SecID) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_I4(_WareType)) \
  M(65, ItemReceiptPlus, I4, DAX_IN_BSTR(_WareName) DAX_IN_BSTR(_WareCode) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_SecID) DAX_IN_BSTR(FreeField) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_I4(_WareType)) \
  M(66, ItemDepReceipt, I4, DAX_IN_I4(_SecID) DAX_IN_I4(_WareName) DAX_IN_I4(_Price) DAX_IN_I4(_Count) DAX_IN_BSTR(_Measure) DAX_IN_BSTR(_WareCode)) \
  M(67, TotalReceipt, I4, ) \
  M(68, TotalReceiptPlus, I4, DAX_IN_BSTR(FreeField)) \
  M(69, SubTotalReceipt, I4, ) \
  M(70, SubTotalReceiptPlus, I4, DAX_IN_BSTR(FreeField)) \
  M(71, TenderReceipt, I4, DAX_IN_I4(_PayType) DAX_IN_I4(_TenderSum) DAX_IN_BSTR(_CardName)) \
  M(72, TenderReceiptPlus, I4, DAX_IN_I4(_PayType) DAX_IN_I4(_TenderSum) DAX_IN_BSTR(_CardName) DAX_IN_BSTR(FreeField)) \
  M(73, ComissionReceipt, I4, DAX_IN_I4(_OType) DAX_IN_I4(_Percent) DAX_IN_I4(_Sum)) \
  M(74, ComissionReceiptPlus, I4, DAX_IN_I4(_OType) DAX_IN_I4(_Percent) DAX_IN_I4(_Sum) DAX_IN_BSTR(FreeField)) \
  M(75, CloseReceipt, I4, ) \
  M(76, CancelReceipt, I4, ) \
  M(77, ChangeOpName, I4, DAX_IN_BSTR(OpName)) \
  M(78, DllComWrite, I4, DAX_IN_BSTR(P) DAX_IN_I4(Count)) \
  M(79, WriteComm, I4, DAX_IN_BSTR(P) DAX_IN_I4(Count)) \
  M(80, ReadComm, I4, DAX_INOUT_BSTR(P) DAX_IN_I4(Count)) \
  M(82, SetCommParam, I4, DAX_IN_BSTR(DCB)) \
  M(83, GetStatus, I4, ) \
  M(84, GetStatusNum, I4, DAX_IN_I4(Num)) \
  M(85, EKLActivizationReport, I4, ) \
  M(86, EKLEJournalTotal, I4, DAX_IN_I4(EJournalNum)) \
  M(87, EKLKPKReport, I4, DAX_IN_BSTR(KPKNum)) \
  M(88, EKLEJournalReport, I4, DAX_IN_I4(EJournalNum)) \
  M(89, EKLShiftsNumReport, I4, DAX_IN_I4(ReportType) DAX_IN_I4(_StartNo) DAX_IN_I4(_EndNo)) \
  M(90, EKLShiftsDateReport, I4, DAX_IN_I4(ReportType) DAX_IN_BSTR(_StartDate) DAX_IN_BSTR(_EndDate)) \
  M(91, GetErrorMessage, BSTR, ) \
  M(92, OpenFiscalDocPlus, I4, DAX_IN_I4(_DocType) DAX_IN_I4(_FlipFOffs) DAX_IN_I4(_PageNum) DAX_IN_I4(_HCopyNum) DAX_IN_I4(_VCopyNum) DAX_IN_I4(_LOffs) DAX_IN_I4(_VGap) DAX_IN_I4(_LGap) DAX_IN_I4(_DepartNum) DAX_IN_I4(_ArticlesNum) DAX_IN_I4(_Sum)) \
  M(94, AddFreeFieldPlus, I4, DAX_IN_I4(_Line) DAX_IN_I4(_Col) DAX_IN_I4(_Font) DAX_IN_I4(_PrintMode) DAX_IN_I4(_JourNo) DAX_IN_BSTR(_Info)) \
  M(95, AddPayFieldPlus, I4, DAX_IN_I4(_Line) DAX_IN_I4(_Col) DAX_IN_I4(_Font) DAX_IN_I4(_PayMode) DAX_IN_I4(_Sum)) \
  M(96, AddSubDepFieldPlus, I4, DAX_IN_I4(_SubDepNum) DAX_IN_I4(_Sum)) \
  M(97, CloseFreeDocPlus, I4, ) \
  M(98, PrintFiscalSlipPlus, I4, ) \
  M(99, PrintFiscalReceiptPlus, I4, ) \
  M(101, AddPosFieldPlus1, I4, DAX_IN_I4(_SerNoLine) DAX_IN_I4(_SerNoCol) DAX_IN_I4(_SerNoFont) DAX_IN_I4(_DocNoLine) DAX_IN_I4(_DocNoCol) DAX_IN_I4(_DocNoFont) DAX_IN_I4(_OperNoLine) DAX_IN_I4(_OperNoCol) DAX_IN_I4(_OperNoFont) DAX_IN_I4(_DateLine) DAX_IN_I4(_DateCol) DAX_IN_I4(_DateFont) DAX_IN_I4(_TimeLine) DAX_IN_I4(_TimeCol) DAX_IN_I4(_TimeFont)) \
  M(102, AddPosFieldPlus2, I4, DAX_IN_I4(_InnLine) DAX_IN_I4(_InnCol) DAX_IN_I4(_InnFont) DAX_IN_I4(_OperLine) DAX_IN_I4(_OperCol) DAX_IN_I4(_OperFont) DAX_IN_I4(_DepLine) DAX_IN_I4(_DepCol) DAX_IN_I4(_DepFont) DAX_IN_I4(_ArtLine) DAX_IN_I4(_ArtCol) DAX_IN_I4(_ArtFont) DAX_IN_I4(_SumLine) DAX_IN_I4(_SumCol) DAX_IN_I4(_SumFont)) \
  M(93, GNRunCommand, I4, DAX_IN_I4(CommandN) DAX_IN_BSTR(CommandI) DAX_INOUT_BSTR(CommandO)) \
  M(100, GetFldByte, I4, DAX_IN_I4(Num)) \
  M(81, OpenTCPDLL, I4, DAX_IN_BSTR(OpName) DAX_IN_BSTR(Psw) DAX_IN_BSTR(ServerName) DAX_IN_I4(Port) DAX_IN_I4(FlagOem)) \
  M(103, CheckStatusNum, I4, DAX_IN_I4(Value) DAX_IN_I4(BitNum)) \
  M(104, SetPayment, I4, DAX_IN_I4(_Index) DAX_IN_BSTR(_PName) DAX_IN_I4(_IsSecondLine) DAX_IN_I4(_IsChange) DAX_IN_I4(_CurrencyIndex) DAX_IN_I4(_PermOperation) DAX_IN_BSTR(_CrossCourse)) \
  M(105, GetPayment, I4, DAX_IN_I4(PaymentNum)) \
  M(106, AddPosField1, I4, DAX_IN_I4(SerNoLine) DAX_IN_I4(SerNoCol) DAX_IN_I4(SerNoFont) DAX_IN_I4(DocNoLine) DAX_IN_I4(DocNoCol) DAX_IN_I4(DocNoFont) DAX_IN_I4(DateLine) DAX_IN_I4(DateCol) DAX_IN_I4(DateFont)) \
  M(107, AddPosField2, I4, DAX_IN_I4(TimeLine) DAX_IN_I4(TimeCol) DAX_IN_I4(TimeFont) DAX_IN_I4(InnLine) DAX_IN_I4(InnCol) DAX_IN_I4(InnFont) DAX_IN_I4(OperLine) DAX_IN_I4(OperCol) DAX_IN_I4(OperFont) DAX_IN_I4(SumLine) DAX_IN_I4(SumCol) DAX_IN_I4(SumFont))

/* clang-format on */

#endif
