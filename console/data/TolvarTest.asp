<%@ Language="VBScript" %>
<%
' tolvar-test-page notify-id={NOTIFY_ID}
' TolvarConsole の環境テストが置いたテストページです。テストが終わると削除されます。
' ACTION=1 再起動権限の確認、ACTION=2 トルバー通知のテスト、ACTION=3 サーバーの再起動。
' 要求された ACTION を監視エンジン {NOTIFY_ID} に渡します。エンジンの答えは
' 通知としてコンソールの環境テスト画面に届きます。
Option Explicit
Dim action, shell
action = Request.QueryString("ACTION")
If action = "1" Or action = "2" Or action = "3" Then
    Set shell = Server.CreateObject("WScript.Shell")
    shell.Run "tolvar-notify test {NOTIFY_ID} " & action, 0, True
    Set shell = Nothing
    Response.Write "{NOTIFY_ID} ACTION=" & action
Else
    Response.Write "{NOTIFY_ID}"
End If
%>
