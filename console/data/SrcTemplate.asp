<%
' トルバーモニター 監視用ソース（ｿｰｽｳｨｻﾞｰﾄﾞが作成したものです）
'
' 監視するWebアプリケーションの、よく実行されるページ（共通のヘッダーなど）に
' 次の行で取り込んでください。
'     <!--#include file="このファイルの名前"-->
' ページが実行されるたびに（多くても10秒に1回）、監視エンジンに「生存」を
' 通知します。通知が無応答時間のあいだ途絶えると、監視エンジンはトルバー
' （無応答）として検出し、ﾒｰﾙ通知や再起動を行います。
'
' 引数: 通知ID, 再起動(1 する / 0 しない), 無応答時間(ﾐﾘ秒), 再起動までの時間(ﾐﾘ秒)
Sub TolvarReportAlive(notifyId, restart, unstableMs, rebootMs)
    Dim shell
    ' 監視の失敗でアプリケーションのページを止めないようにします。
    On Error Resume Next
    If DateDiff("s", Application("TolvarAliveAt"), Now) < 10 Then Exit Sub
    Application.Lock
    Application("TolvarAliveAt") = Now
    Application.Unlock
    Set shell = Server.CreateObject("WScript.Shell")
    shell.Run "tolvar-notify alive " & notifyId & " " & restart & " " & unstableMs & " " & rebootMs, 0, False
    Set shell = Nothing
    On Error GoTo 0
End Sub

TolvarReportAlive "{APP_NAME}"{ACTION}{UNSTABLE_TIME}{REBOOT_TIME}
%>
