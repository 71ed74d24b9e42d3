' A sales day at the register through the DraveltAX.Func automation object,
' as a point-of-sale application written in VBScript runs it.
'
'   cscript //nologo sales-day.vbs tcp 127.0.0.1 4000    register on a TCP port
'   cscript //nologo sales-day.vbs serial COM1           register on a serial port
'
' Register the driver first (regsvr32 DraveltAX.dll). Every call prints its
' result code and the driver's message for it; the script stops with exit
' code 1 at the first call that fails. Amounts are in kopecks, quantities in
' thousandths. The script host reads a script in the ANSI code page: save a
' script with Cyrillic texts in windows-1251. This one keeps to ASCII.
Option Explicit

Dim args, drv
Set args = WScript.Arguments
If args.Count < 2 Then Usage

Set drv = CreateObject("DraveltAX.Func")
WScript.Echo "DraveltAX " & drv.GetDllVer()

' Open the link to the register and start the session. FlagOem 0: the
' register takes its texts in the OEM code page.
Dim operatorName
operatorName = "Ivanova"
Select Case LCase(args(0))
  Case "tcp"
    If args.Count < 3 Then Usage
    Check "OpenTCPDLL", drv.OpenTCPDLL(operatorName, "", args(1), CLng(args(2)), 0)
  Case "serial"
    Check "OpenDLL", drv.OpenDLL(operatorName, "", args(1), 0)
  Case Else
    Usage
End Select
Check "StartSeans", drv.StartSeans()
Check "GetSerialNum", drv.GetSerialNum()
WScript.Echo "  serial number " & drv.GetFldStr(5)
Check "SetDate", drv.SetDate()

' Open the shift.
Check "ShiftOpen", drv.ShiftOpen("Shift 1")

' A sales receipt: three items, a 5% discount on the subtotal, part paid by
' card and the rest in cash, with change.
Check "StartReceipt", drv.StartReceipt(0, 1, "", "", "")
Check "ItemReceipt", drv.ItemReceipt("Rye bread", "4601234567890", "pc", "", 4590, 2000, 0)
Check "ItemReceipt", drv.ItemReceipt("Milk 3.2% 1 l", "4607654321098", "pc", "", 8900, 1000, 0)
Check "ItemReceipt", drv.ItemReceipt("Apples", "2000000000015", "kg", "", 12990, 1250, 0)
Check "SubTotalReceipt", drv.SubTotalReceipt()
Check "ComissionReceipt", drv.ComissionReceipt(0, 5000, 0)
Check "TotalReceipt", drv.TotalReceipt()
WScript.Echo "  to pay " & drv.GetFldStr(5)
Check "TenderReceipt", drv.TenderReceipt(1, 10000, "VISA ****1234")
Check "TenderReceipt", drv.TenderReceipt(0, 25000, "")
WScript.Echo "  change " & drv.GetFldStr(6)
Check "CloseReceipt", drv.CloseReceipt()

' Cash in and out, the X report and the money registers.
Check "ToCash", drv.ToCash(500000)
Check "FromCash", drv.FromCash(150000)
Check "XReport", drv.XReport()
Check "GetMony", drv.GetMony()
WScript.Echo "  cash in the drawer " & drv.GetFldStr(5)

' A fiscal document on an inserted sheet: payment for a service.
Check "OpenFiscalDoc", drv.OpenFiscalDoc(0, 0, 0, 1, 1, 1, 5, 0, 0, 120000)
Check "AddPosField", drv.AddPosField(1, 1, 0, 1, 30, 0, 2, 1, 0, 2, 30, 0, 3, 1, 0, 4, 1, 0, 8, 1, 1)
Check "AddFreeField", drv.AddFreeField(6, 1, 0, 0, 0, "Payment for services, account 4711")
Check "PrintFiscalSlip", drv.PrintFiscalSlip()

' Close the shift and the link.
Check "ShiftClose", drv.ShiftClose()
Check "CloseDLL", drv.CloseDLL()

' Without a link the driver refuses, and says why.
Dim code
code = drv.XReport()
WScript.Echo "XReport after CloseDLL: " & code & " " & drv.GetErrorMessage()
If code <> 177 Then WScript.Quit 1
WScript.Echo "The sales day is done."
WScript.Quit 0

' Prints a call's result; stops the script when it failed.
Sub Check(name, result)
  WScript.Echo name & ": " & result & " " & drv.GetErrorMessage()
  If result <> 0 Then
    WScript.Echo name & " failed with " & result & " (last error " & drv.GetLastDllError() & ")"
    WScript.Quit 1
  End If
End Sub

Sub Usage()
  WScript.Echo "usage: cscript //nologo sales-day.vbs tcp HOST PORT | serial PORT"
  WScript.Quit 2
End Sub
