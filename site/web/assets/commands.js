// The commands a tag takes, as in the monitor: alert on and off, a text message. The service
// refuses them without its token; the token is typed here once and kept for this browser tab
// only (sessionStorage), never in the address or on disk.
import { ApiError, getJson, postJson, showTime } from "./api.js";
import { t } from "./text.js";

const TOKEN_KEY = "tagwatch.token";

export function createCommands(readers) {
  const $ = (id) => document.getElementById(id);
  const alertsBody = $("alerts").tBodies[0];
  let alertsTimer = null;

  function token() {
    return sessionStorage.getItem(TOKEN_KEY) ?? "";
  }

  function showToken() {
    const state = $("token-state");
    state.textContent = t(token() ? "commands.tokenSaved" : "commands.tokenNone");
    state.className = `result ${token() ? "good" : "warn"}`;
  }

  function say(where, key, kind, ...values) {
    where.textContent = t(key, ...values);
    where.className = `result ${kind}`;
  }

  async function send(path, body, where) {
    say(where, "commands.sending", "");
    try {
      const answer = await postJson(path, body, token());
      const kind = answer.result === "ack" ? "good" : answer.result === "rejected" ? "bad" : "warn";
      say(where, `result.${answer.result}`, kind);
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        say(where, "result.unauthorized", "bad");
      } else {
        say(where, "result.error", "bad", error.message);
      }
    }
    loadAlerts();
  }

  function target() {
    return {
      reader: $("command-reader").value || undefined,
      station: Number($("command-station").value),
      id: Number($("command-id").value),
    };
  }

  async function loadAlerts() {
    let alerts = [];
    try {
      alerts = (await getJson("/api/alerts")).alerts;
    } catch (_) {
      return; // the next round asks again
    }
    alertsBody.replaceChildren(...alerts.map((alert) => {
      const tr = document.createElement("tr");
      for (const text of [alert.reader, alert.station, alert.id, showTime(alert.started),
                          showTime(alert.until)]) {
        const td = document.createElement("td");
        td.textContent = String(text ?? "");
        tr.append(td);
      }
      const stop = document.createElement("button");
      stop.type = "button";
      stop.textContent = t("commands.stop");
      stop.addEventListener("click", () => send("/api/alert", {
        reader: alert.reader, station: alert.station, id: alert.id, action: "off",
      }, $("command-result")));
      const td = document.createElement("td");
      td.append(stop);
      tr.append(td);
      return tr;
    }));
    $("no-alerts").hidden = alerts.length > 0;
  }

  $("token-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const typed = $("token").value.trim();
    if (typed) sessionStorage.setItem(TOKEN_KEY, typed);
    else sessionStorage.removeItem(TOKEN_KEY);
    $("token").value = "";
    showToken();
  });
  for (const [button, action] of [["alert-on", "on"], ["alert-off", "off"]]) {
    $(button).addEventListener("click", () => {
      if (!$("command-form").reportValidity()) return;
      send("/api/alert", { ...target(), action }, $("command-result"));
    });
  }
  $("sms-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (!$("command-form").reportValidity()) return;
    send("/api/sms", { ...target(), number: Number($("sms-number").value),
                       text: $("sms-text").value }, $("command-result"));
  });

  return {
    alert(body, where) {
      send("/api/alert", body, where);
    },
    readersChanged() {
      const select = $("command-reader");
      const chosen = select.value;
      select.replaceChildren(...readers().map((r) => new Option(r.name, r.name)));
      if (chosen) select.value = chosen;
    },
    show() {
      showToken();
      loadAlerts();
      // The list follows alerts that end by themselves while the view is open.
      clearInterval(alertsTimer);
      alertsTimer = setInterval(() => {
        if ($("view-commands").hidden) clearInterval(alertsTimer);
        else loadAlerts();
      }, 2000);
    },
  };
}
