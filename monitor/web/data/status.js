// Keeps the status page live: each server-sent event is one row's state as
// JSON, and that row is redrawn from it; a row added or removed on another
// machine loads the page again. The "since" words follow the time. Without
// this script the page still shows the state it was served with.
"use strict";

(function () {
  const live = document.getElementById("live");
  const body = document.body;
  const fleetCursor = body.dataset.fleet || "";
  // The server's clock, as the page was made: the words count from it.
  const servedAt = Number(body.dataset.now || 0);
  const skewMs = servedAt > 0 ? servedAt * 1000 - Date.now() : 0;

  function setLive(on) {
    if (!live) return;
    live.textContent = on ? "自動更新: 接続中" : "自動更新: 再接続しています…";
    live.className = on ? "live-on" : "live-off";
  }

  // As the server words it.
  function sinceWords(since) {
    const seconds = Math.floor((Date.now() + skewMs) / 1000) - since;
    if (seconds < 60) return "たった今から";
    if (seconds < 3600) return Math.floor(seconds / 60) + " 分前から";
    if (seconds < 86400) return Math.floor(seconds / 3600) + " 時間前から";
    return Math.floor(seconds / 86400) + " 日前から";
  }

  let reloading = false;
  function reloadSoon() {
    if (reloading) return;
    reloading = true;
    setTimeout(function () { location.reload(); }, 1000);
  }

  function markOf(app) {
    if (app.down) return "✖";
    if (app.state === "unknown") return "？";
    if (app.state === "watching") return "✔";
    return "・";
  }

  function setText(cell, text) {
    if (cell && cell.textContent !== text) cell.textContent = text;
  }

  function drawBar(cell, bar) {
    const parts = [];
    let down = 0;
    for (const part of bar) {
      const i = document.createElement("i");
      if (part === "0") { i.className = "d"; down++; }
      else if (part === "-") i.className = "u";
      parts.push(i);
    }
    const span = document.createElement("span");
    span.className = "bar";
    span.setAttribute("role", "img");
    span.setAttribute("aria-label", "24 時間のうち応答なしの区間 " + down + "/" + bar.length);
    span.append(...parts);
    cell.replaceChildren(span);
  }

  function countDown(section) {
    const count = section.querySelector(".down-count");
    if (!count) return;
    const n = section.querySelectorAll("tr.down").length;
    setText(count.querySelector(".n"), String(n));
    count.hidden = n === 0;
  }

  function update(app) {
    const row = document.getElementById("app-" + app.key);
    if (!row) {
      // A row the page does not have yet: the server draws it.
      reloadSoon();
      return;
    }
    const wasDown = row.classList.contains("down");
    row.className = "state-" + app.state + (app.down ? " down" : "");
    setText(row.querySelector("td.mark"), markOf(app));
    setText(row.querySelector("td.state"), app.state_text);
    setText(row.querySelector("td.name"), app.name);
    setText(row.querySelector("td.heartbeat"), app.last_heartbeat);
    const since = row.querySelector("td.since");
    if (since) {
      if (app.since === null) {
        delete since.dataset.since;
        setText(since, "");
      } else {
        since.dataset.since = String(app.since);
        setText(since, sinceWords(app.since));
      }
    }
    const bar = row.querySelector("td.bar");
    if (bar && app.bar) drawBar(bar, app.bar);
    if (app.uptime_24h) setText(row.querySelector("td.uptime"), app.uptime_24h);
    const check = row.querySelector("td.check");
    if (check) setText(check, app.check_ms === undefined ? "" : app.check_ms + " ms");
    if (wasDown !== !!app.down) countDown(row.closest("section.machine"));
  }

  function refreshSince() {
    for (const cell of document.querySelectorAll("td.since[data-since]")) {
      setText(cell, sinceWords(Number(cell.dataset.since)));
    }
  }
  setInterval(refreshSince, 30000);

  // After a loss EventSource connects again by itself; a refusal (every
  // stream place taken) closes it for good, so the page asks again later.
  const retryAfterRefusalMs = 30000;

  function listen() {
    const events = new EventSource(fleetCursor ? "events?fleet=" + encodeURIComponent(fleetCursor) : "events");
    events.onopen = function () { setLive(true); };
    events.onerror = function () {
      setLive(false);
      if (events.readyState === EventSource.CLOSED) setTimeout(listen, retryAfterRefusalMs);
    };
    events.onmessage = function (event) {
      try {
        update(JSON.parse(event.data));
      } catch (e) {
        console.error("tolvar-web: an event that is not an application's state", e);
      }
    };
    events.addEventListener("reload", reloadSoon);
  }

  if (window.EventSource) listen();

  // An operator's actions: each asks first, then posts to the API with the
  // page's token (the server also checks that it comes from this page) and
  // says what the server answered.
  const actions = document.getElementById("actions");
  if (actions) {
    const form = document.getElementById("action-form");
    const result = document.getElementById("action-result");
    const token = actions.dataset.token;
    function act(button) {
      const action = button.dataset.action;
      const select = form.elements.app;
      const appName = select.options[select.selectedIndex].textContent;
      let body = {};
      if (action === "silence") {
        const minutes = Number(form.elements.minutes.value);
        if (!Number.isInteger(minutes) || minutes < 1 || minutes > Number(form.elements.minutes.max)) {
          result.textContent = "分は 1 から " + form.elements.minutes.max + " までです。";
          return;
        }
        body = { minutes: minutes, reason: form.elements.reason.value };
      } else if (action === "acknowledge") {
        body = { comment: form.elements.comment.value };
      } else if (action === "note") {
        if (!form.elements.note.value.trim()) {
          result.textContent = "ﾒﾓを書いてください。";
          return;
        }
        body = { text: form.elements.note.value };
      }
      if (!window.confirm(appName + ": " + button.textContent + "。よろしいですか？")) return;
      result.textContent = "送信中…";
      fetch("api/applications/" + encodeURIComponent(select.value) + "/" + action, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json", "X-Tolvar-Token": token },
        body: JSON.stringify(body),
      }).then(function (answer) {
        return answer.json().then(function (json) {
          result.textContent = answer.ok ? appName + ": " + button.textContent + " (" + json.by + ")"
                                         : "できませんでした: " + (json.error || answer.status);
          result.className = answer.ok ? "done" : "refused";
        });
      }).catch(function (error) {
        result.textContent = "送れませんでした: " + error;
        result.className = "refused";
      });
    }
    for (const button of actions.querySelectorAll("button[data-action]")) {
      button.addEventListener("click", function () { act(button); });
    }
  }
})();
