// One tag: where it is now and its trail as a timeline, newest first: the history's last 24
// hours when the service keeps one, and the place events seen live since the page opened.
import { getJson, showTime } from "./api.js";
import { t } from "./text.js";

const LIVE_KEPT = 50; // live events kept per tag
const LIVE_TAGS = 10000; // tags whose live events are kept (the oldest heard goes first)

function describe(event) {
  const place = `${event.reader} · ${t("place.station", event.station)}`;
  if (event.event === "move" && event.from_reader !== null && event.from_reader !== undefined) {
    return `${place} ← ${event.from_reader} · ${t("place.station", event.from_station)}`;
  }
  return place;
}

export function createTagView(commands) {
  const title = document.getElementById("tag-title");
  const placeText = document.getElementById("tag-place");
  const trailTitle = document.getElementById("tag-trail-title");
  const trail = document.getElementById("tag-trail");
  const result = document.getElementById("tag-result");
  const live = new Map(); // tag id -> its place events since the page opened, oldest first
  let shown = null; // { id, row, recorded: events from the history }

  function item(event) {
    const li = document.createElement("li");
    li.className = event.event;
    const time = document.createElement("time");
    time.textContent = showTime(event.time);
    const what = document.createElement("b");
    what.textContent = t(`event.${event.event}`);
    li.append(time, what, ` ${describe(event)}`);
    return li;
  }

  function render() {
    if (!shown) return;
    const { id, row, recorded } = shown;
    title.textContent = t("tag.title", id);
    if (row && row.reader) {
      placeText.textContent = `${row.reader} · ${t("place.station", row.station)}` +
        (row.present === false ? ` ${t("tag.offline")}` : "");
    } else {
      placeText.textContent = t("tag.nowhere");
    }
    trailTitle.textContent = t(recorded ? "tag.trail" : "tag.trailLive");
    // Live events newer than the history's last one follow it; the same event is not listed
    // twice.
    const events = [...(recorded ?? [])];
    const last = events.length ? events[events.length - 1].time : "";
    for (const event of live.get(id) ?? []) {
      if (!recorded || event.time > last) events.push(event);
    }
    if (events.length === 0) {
      const li = document.createElement("li");
      li.className = "note";
      li.textContent = t("tag.noTrail");
      trail.replaceChildren(li);
      return;
    }
    trail.replaceChildren(...events.reverse().map(item));
  }

  function target() {
    const row = shown?.row;
    return { reader: row?.reader, station: row?.station, id: shown?.id };
  }

  document.getElementById("tag-alert-on").addEventListener("click", () =>
    commands.alert({ ...target(), action: "on" }, result));
  document.getElementById("tag-alert-off").addEventListener("click", () =>
    commands.alert({ ...target(), action: "off" }, result));

  return {
    async show(id, row, historyOn) {
      shown = { id, row, recorded: null };
      result.textContent = "";
      render();
      if (!historyOn || !Number.isFinite(id)) return;
      try {
        const answer = await getJson("/api/trail", { id, from: "-24h", to: "now" });
        if (shown && shown.id === id) {
          shown.recorded = answer.events;
          render();
        }
      } catch (error) {
        trailTitle.textContent = t("result.error", error.message);
      }
    },
    // The tags table's row of the tag shown, when it arrives or changes.
    tagRow(row) {
      if (shown && row && shown.id === row.tag_id) {
        shown.row = row;
        render();
      }
    },
    placeEvent(event) {
      const events = live.get(event.tag_id) ?? [];
      events.push(event);
      if (events.length > LIVE_KEPT) events.shift();
      live.delete(event.tag_id);
      live.set(event.tag_id, events);
      if (live.size > LIVE_TAGS) live.delete(live.keys().next().value);
      if (shown && shown.id === event.tag_id) {
        if (event.event === "arrive" || event.event === "move") {
          shown.row = { ...(shown.row ?? {}), reader: event.reader, station: event.station,
                        present: true };
        } else if (event.event === "leave") {
          shown.row = { ...(shown.row ?? {}), present: false };
        }
        render();
      }
    },
  };
}
