// Keeps the status page live: each server-sent event is one application's
// state as JSON, and its row is redrawn from it. Without this script the
// page still shows the state it was served with.
"use strict";

(function () {
  const live = document.getElementById("live");

  function setLive(on) {
    if (!live) return;
    live.textContent = on ? "自動更新: 接続中" : "自動更新: 再接続しています…";
    live.className = on ? "live-on" : "live-off";
  }

  function update(app) {
    const row = document.getElementById("app-" + app.id);
    if (!row) {
      // An application the page does not know yet: the server draws it.
      location.reload();
      return;
    }
    row.className = "state-" + app.state;
    row.querySelector("td.name").textContent = app.name;
    row.querySelector("td.state").textContent = app.state_text;
    row.querySelector("td.heartbeat").textContent = app.last_heartbeat;
  }

  // After a loss EventSource connects again by itself; a refusal (every
  // stream place taken) closes it for good, so the page asks again later.
  const retryAfterRefusalMs = 30000;

  function listen() {
    const events = new EventSource("events");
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
  }

  if (window.EventSource) listen();
})();
