<?php
// tolvar-test-page notify-id={NOTIFY_ID}
// TolvarConsole の環境テストが置いたテストページです。テストが終わると削除されます。
// ACTION=1 再起動権限の確認、ACTION=2 トルバー通知のテスト、ACTION=3 サーバーの再起動。
// 要求された ACTION を、PHP の sockets 拡張で監視エンジン {NOTIFY_ID} の
// 通知チャネルへ直接送ります。エンジンの答えは通知としてコンソールの環境テスト
// 画面に届きます。

header('Content-Type: text/plain; charset=UTF-8');

// 通知チャネルのすべてのソケットに "T<TAB><ACTION>" を送り、届いた数を返します。
function tolvar_test_action($notifyId, $action)
{
    $runtime = getenv('TOLVAR_RUNTIME_DIR');
    if ($runtime === false || $runtime === '') {
        $runtime = '/run/tolvar';
    }
    $sockets = glob($runtime . '/channel/' . $notifyId . '/*.sock', GLOB_NOSORT);
    if (!$sockets || !function_exists('socket_create')) {
        return 0;
    }
    $socket = @socket_create(AF_UNIX, SOCK_DGRAM, 0);
    if ($socket === false) {
        return 0;
    }
    @socket_set_nonblock($socket);
    $datagram = "T\t" . $action;
    $reached = 0;
    foreach ($sockets as $path) {
        if (@socket_sendto($socket, $datagram, strlen($datagram), 0, $path) === strlen($datagram)) {
            $reached++;
        }
    }
    @socket_close($socket);
    return $reached;
}

// 監視エンジンがこのアカウントからの再起動の要求を受け付けるか: root、
// エンジン自身のアカウント、tolvar-admin グループのメンバーなら受け付けます。
function tolvar_may_restart($notifyId)
{
    if (!function_exists('posix_geteuid')) {
        return true;
    }
    $uid = posix_geteuid();
    if ($uid === 0) {
        return true;
    }
    $runtime = getenv('TOLVAR_RUNTIME_DIR');
    if ($runtime === false || $runtime === '') {
        $runtime = '/run/tolvar';
    }
    foreach (glob($runtime . '/channel/' . $notifyId . '/*.sock', GLOB_NOSORT) ?: [] as $path) {
        if (@fileowner($path) === $uid) {
            return true;
        }
    }
    $admin = posix_getgrnam('tolvar-admin');
    return $admin !== false && in_array($admin['gid'], array_merge([posix_getegid()], posix_getgroups() ?: []), true);
}

$action = isset($_GET['ACTION']) ? (string)$_GET['ACTION'] : '';
if ($action !== '1' && $action !== '2' && $action !== '3') {
    echo "{NOTIFY_ID}\n";
    return;
}
$reached = tolvar_test_action('{NOTIFY_ID}', (int)$action);
echo "{NOTIFY_ID} ACTION=" . $action . "\n";
if ($reached === 0) {
    echo "監視エンジン {NOTIFY_ID} に届きませんでした。監視を開始しているか確認してください。\n";
} elseif ($action === '3' && !tolvar_may_restart('{NOTIFY_ID}')) {
    $account = function_exists('posix_geteuid') ? (posix_getpwuid(posix_geteuid())['name'] ?? '') : '';
    echo "再起動のテストには管理者の権限が必要です。Web サーバーのアカウント [" . $account .
        "] からの再起動の要求は、監視エンジンが受け付けません。\n";
}
