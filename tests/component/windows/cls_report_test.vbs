' clsReport as a Windows automation client sees it: created by its ProgID
' through the registered Tallyleaf.dll, called late-bound by the script
' engine. Each check prints "ok" or "FAIL" with what it saw; the script ends
' with "DONE <failures>" and quits with the number of failures.
'
' Arguments: the folder of Tallyleaf.dll (the component folder), and an
' existing file to use as the configured logo.
Option Explicit
On Error Resume Next

Dim failures : failures = 0

Sub Check(name, passed, detail)
    If passed Then
        WScript.Echo "ok   " & name
    Else
        WScript.Echo "FAIL " & name & ": " & detail
        failures = failures + 1
    End If
End Sub

Sub CheckNoError(name)
    Check name, Err.Number = 0, "error " & Err.Number & " (" & Err.Source & "): " & Err.Description
    Err.Clear
End Sub

Dim componentFolder : componentFolder = WScript.Arguments(0)
Dim configuredLogo : configuredLogo = WScript.Arguments(1)
Dim logoKey : logoKey = "HKLM\SOFTWARE\Quillbrook\Configure\ReportLogo"
Dim shell : Set shell = CreateObject("WScript.Shell")
CheckNoError "WScript.Shell is available"
shell.RegDelete logoKey
Err.Clear

Dim report : Set report = CreateObject("Tallyleaf.clsReport")
CheckNoError "CreateObject(""Tallyleaf.clsReport"")"

' UseParameter: the three selector names, case significant.
Dim name, expected, answer
For Each name In Array("bTenantEnabled", "bFromEnabled", "bToEnabled", "btenantenabled", "sTenantCode", "")
    expected = (name = "bTenantEnabled" Or name = "bFromEnabled" Or name = "bToEnabled")
    answer = report.UseParameter(name)
    CheckNoError "UseParameter(""" & name & """) answers"
    Check "UseParameter(""" & name & """) = " & expected, answer = expected And VarType(answer) = vbBoolean, _
          "got " & answer & " of type " & VarType(answer)
Next
' A literal passed by value works as well as a variable.
Check "UseParameter with a literal", report.UseParameter("bToEnabled") = True, "not True"
CheckNoError "UseParameter with a literal answers"

Dim money : money = report.NumberFormatWithComma()
CheckNoError "NumberFormatWithComma answers"
Check "NumberFormatWithComma = 0.00", money = "0.00" And VarType(money) = vbString, money

' SetParam stores each name once; the same name in other letters is error 457.
Dim paramName : paramName = "DateFrom"
Dim tenant : tenant = 42
report.SetParam "sTenantCode", tenant
CheckNoError "SetParam with a number in a variable"
report.SetParam paramName, DateSerial(2026, 1, 1)
CheckNoError "SetParam DateFrom"
report.SetParam "DATEFROM", DateSerial(2027, 1, 1)
Check "duplicate SetParam is error 457", Err.Number = 457, "error " & Err.Number
Check "duplicate SetParam describes the key in use", _
      Err.Description = "This key is already associated with an element of this collection", Err.Description
Check "duplicate SetParam names its source", Err.Source = "Tallyleaf", Err.Source
Err.Clear
report.SetParam "dateto", Null
CheckNoError "SetParam with Null"

' A report whose definition is missing returns at once, successfully.
report.PrintReport "NoSuchReport"
CheckNoError "PrintReport without a definition succeeds"
' Folder parts are the host's to give; one naming no definition does nothing.
report.PrintReport "..\NoSuchFolder\NoSuchReport"
CheckNoError "PrintReport with a folder part and no definition succeeds"
report.PrintReport "Reports\NoSuchReport"
CheckNoError "PrintReport with a subfolder and no definition succeeds"
' A name holding NUL names no file.
report.PrintReport "NoSuchReport" & Chr(0) & "x"
Check "PrintReport with NUL is error 5", Err.Number = 5, "error " & Err.Number & ": " & Err.Description
Err.Clear

' The logo: the component folder's reportlogo.bmp without a setting, the
' configured file when the setting names one that exists.
Dim logo : logo = report.ReportLogoFilename()
CheckNoError "ReportLogoFilename answers"
Check "ReportLogoFilename defaults to the component folder", _
      LCase(logo) = LCase(componentFolder & "\reportlogo.bmp"), logo
shell.RegWrite logoKey, configuredLogo, "REG_SZ"
CheckNoError "the ReportLogo setting is written"
logo = report.ReportLogoFilename()
CheckNoError "ReportLogoFilename answers with the setting"
Check "ReportLogoFilename follows the setting", logo = configuredLogo, logo
shell.RegWrite logoKey, componentFolder & "\missing-logo.bmp", "REG_SZ"
logo = report.ReportLogoFilename()
Check "ReportLogoFilename ignores a missing configured file", _
      LCase(logo) = LCase(componentFolder & "\reportlogo.bmp"), logo
shell.RegDelete logoKey
Err.Clear

' Without a database the extra-charge list holds the placeholder alone.
Dim groups : groups = report.ExtraChargesGroups()
CheckNoError "ExtraChargesGroups answers without a database"
Check "ExtraChargesGroups = ('xydhgus')", groups = "('xydhgus')", groups

' Printing a memo before any report has no report to print into.
report.PrintMemoField "Some text", "detail", "From"
Check "PrintMemoField before PrintReport is error 91", Err.Number = 91, "error " & Err.Number
Err.Clear

Set report = Nothing
CheckNoError "the object is released"

WScript.Echo "DONE " & failures
WScript.Quit failures
