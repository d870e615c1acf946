<?php
// トルバーモニター 監視用ソース（ｿｰｽｳｨｻﾞｰﾄﾞが作成したものです）
//
// 監視する Web アプリケーションの、よく実行されるスクリプト（共通のヘッダーなど）で
// 次の行によって読み込んでください。
//     require_once __DIR__ . '/このファイルの名前';
// スクリプトが実行されるたびに、監視エンジンに「生存」を通知します。通知が
// 無応答時間のあいだ途絶えると、監視エンジンはトルバー（無応答）として検出し、
// ﾒｰﾙ通知や再起動を行います。
//
// 通知は PHP の sockets 拡張で、監視エンジンの通知チャネル
// （<実行時フォルダー>/channel/<通知ID>/ のソケット）へ直接送ります。実行時
// フォルダーは環境変数 TOLVAR_RUNTIME_DIR（php-fpm のプールの env[...]）、
// なければ /run/tolvar です。Web サーバーのアカウントは tolvar-app グループに
// 入れてください。
//
// 引数: 通知ID, 再起動(1 する / 0 しない), 無応答時間(ﾐﾘ秒), 再起動までの時間(ﾐﾘ秒)

if (!function_exists('tolvar_report_alive')) {
    function tolvar_report_alive($notifyId, $restart, $unstableMs, $rebootMs)
    {
        // 監視の失敗でアプリケーションのページを止めないようにします。
        try {
            if (!function_exists('socket_create')) {
                return;
            }
            $runtime = getenv('TOLVAR_RUNTIME_DIR');
            if ($runtime === false || $runtime === '') {
                $runtime = '/run/tolvar';
            }
            $sockets = glob($runtime . '/channel/' . $notifyId . '/*.sock', GLOB_NOSORT);
            if (!$sockets) {
                return;
            }
            $datagram = sprintf("A\t%d\t%d\t%d", $restart, $unstableMs, $rebootMs);
            $socket = @socket_create(AF_UNIX, SOCK_DGRAM, 0);
            if ($socket === false) {
                return;
            }
            @socket_set_nonblock($socket);
            // エンジン以外の受信者は生存通知を読み捨てます。
            foreach ($sockets as $path) {
                @socket_sendto($socket, $datagram, strlen($datagram), 0, $path);
            }
            @socket_close($socket);
        } catch (\Throwable $ignored) {
        }
    }
}

tolvar_report_alive("{APP_NAME}"{ACTION}{UNSTABLE_TIME}{REBOOT_TIME});
