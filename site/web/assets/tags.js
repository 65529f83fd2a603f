// Every tag with its place: a sortable, filterable table kept live from the stream. A changed
// tag changes its own row only (cells whose text differs, and its position when its sort value
// moved), once per animation frame however many changes arrived, so thousands of tags reporting
// every second leave the page free to answer.
import { showTime } from "./api.js";
import { t } from "./text.js";

const COLUMNS = ["tag_id", "reader", "station", "low_battery", "distance_cm",
                 "distance_calibrated_cm", "rssi", "last_seen"];
const NUMERIC = new Set(["tag_id", "station", "distance_cm", "distance_calibrated_cm", "rssi"]);

function cellText(row, column) {
  const value = row[column];
  if (column === "low_battery") return t(value ? "battery.low" : "battery.ok");
  if (column === "last_seen") return showTime(value);
  if (column === "distance_calibrated_cm") {
    if (value === null || value === undefined) return "";
    const error = row.distance_error_cm;
    return error === null || error === undefined ? String(value) : `${value} ± ${error}`;
  }
  return value === null || value === undefined ? "" : String(value);
}

// Absent values sort last in either direction; ties go by tag id so the order is total.
function compareBy(column, direction) {
  return (a, b) => {
    const x = a.row[column];
    const y = b.row[column];
    const xAbsent = x === null || x === undefined;
    const yAbsent = y === null || y === undefined;
    if (xAbsent !== yAbsent) return xAbsent ? 1 : -1;
    if (!xAbsent && x !== y) {
      const order = typeof x === "string" ? x.localeCompare(y) : x < y ? -1 : 1;
      return order * direction;
    }
    return a.row.tag_id - b.row.tag_id;
  };
}

export function createTagTable(onOpenTag) {
  const table = document.getElementById("tag-table");
  const body = table.tBodies[0];
  const counts = document.getElementById("tag-counts");
  const filters = {
    id: document.getElementById("filter-id"),
    reader: document.getElementById("filter-reader"),
    station: document.getElementById("filter-station"),
  };
  const entries = new Map(); // tag id -> { row, tr, cells }
  const readerNames = new Set();
  let order = []; // entries in display order
  let sortColumn = "tag_id";
  let direction = 1;
  let compare = compareBy(sortColumn, direction);
  const pending = new Map();
  let frame = 0;
  // The browser's own timing of the live path, read by the browser test.
  const timing = { applied: 0, delays: [] };
  window.tagTableTiming = timing;

  function matches(row) {
    const id = filters.id.value.trim();
    const reader = filters.reader.value;
    const station = filters.station.value.trim();
    if (id && !String(row.tag_id).startsWith(id)) return false;
    if (reader && row.reader !== reader) return false;
    if (station && String(row.station ?? "") !== station) return false;
    return true;
  }

  function paint(entry) {
    const { row, tr, cells } = entry;
    COLUMNS.forEach((column, i) => {
      const text = cellText(row, column);
      if (cells[i].textContent !== text) cells[i].textContent = text;
    });
    cells[3].classList.toggle("low", Boolean(row.low_battery));
    tr.classList.toggle("offline", row.present === false);
    tr.hidden = !matches(row);
  }

  function makeEntry(row) {
    const tr = document.createElement("tr");
    tr.dataset.tag = row.tag_id;
    const cells = COLUMNS.map((column) => {
      const td = document.createElement("td");
      if (NUMERIC.has(column)) td.className = "n";
      tr.append(td);
      return td;
    });
    return { row, tr, cells };
  }

  // The first place in `order` whose entry sorts after `entry` (binary search).
  function slot(entry) {
    let low = 0;
    let high = order.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(order[middle], entry) < 0) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  function redrawAll() {
    order = [...entries.values()].sort(compare);
    const fragment = document.createDocumentFragment();
    for (const entry of order) {
      paint(entry);
      fragment.append(entry.tr);
    }
    body.replaceChildren(fragment);
    showCounts();
    for (const th of table.tHead.rows[0].cells) {
      th.classList.toggle("asc", th.dataset.key === sortColumn && direction > 0);
      th.classList.toggle("desc", th.dataset.key === sortColumn && direction < 0);
    }
  }

  function showCounts() {
    let shown = 0;
    let offline = 0;
    for (const entry of order) {
      if (!entry.tr.hidden) shown++;
      if (entry.row.present === false) offline++;
    }
    counts.textContent = t("tags.counts", shown, order.length, offline);
  }

  // The reader filter offers the readers the table has seen.
  function readerSeen(name) {
    if (!name || readerNames.has(name)) return;
    readerNames.add(name);
    const choices = [...readerNames].sort();
    const chosen = filters.reader.value;
    const all = document.createElement("option");
    all.value = "";
    all.dataset.text = "history.allReaders";
    all.textContent = t("history.allReaders");
    filters.reader.replaceChildren(all, ...choices.map((reader) => new Option(reader, reader)));
    filters.reader.value = chosen;
  }

  function apply(row) {
    readerSeen(row.reader);
    let entry = entries.get(row.tag_id);
    if (!entry) {
      entry = makeEntry(row);
      entries.set(row.tag_id, entry);
      const at = slot(entry);
      order.splice(at, 0, entry);
      body.insertBefore(entry.tr, order[at + 1]?.tr ?? null);
      paint(entry);
      return;
    }
    // Found by the values it was sorted with, before the new row replaces them.
    const found = slot(entry);
    const index = order[found] === entry ? found : order.indexOf(entry);
    entry.row = row;
    paint(entry);
    const stillSorted = (index === 0 || compare(order[index - 1], entry) < 0) &&
      (index === order.length - 1 || compare(entry, order[index + 1]) < 0);
    if (stillSorted) return;
    order.splice(index, 1);
    const at = slot(entry);
    order.splice(at, 0, entry);
    body.insertBefore(entry.tr, order[at + 1]?.tr ?? null);
  }

  function flush() {
    frame = 0;
    const now = performance.now();
    for (const { row, receivedAt } of pending.values()) {
      apply(row);
      timing.delays.push(now - receivedAt);
    }
    timing.applied += pending.size;
    if (timing.delays.length > 20000) timing.delays.splice(0, 10000);
    pending.clear();
    showCounts();
  }

  table.tHead.addEventListener("click", (event) => {
    const key = event.target.closest("th")?.dataset.key;
    if (!key) return;
    direction = key === sortColumn ? -direction : 1;
    sortColumn = key;
    compare = compareBy(sortColumn, direction);
    redrawAll();
  });
  body.addEventListener("click", (event) => {
    const tr = event.target.closest("tr");
    if (tr) onOpenTag(Number(tr.dataset.tag));
  });
  const refilter = () => {
    for (const entry of order) entry.tr.hidden = !matches(entry.row);
    showCounts();
  };
  for (const input of Object.values(filters)) {
    input.addEventListener("input", refilter);
    input.addEventListener("change", refilter);
  }
  document.getElementById("tag-filters").addEventListener("reset", () => setTimeout(refilter));

  return {
    // A whole new list (the stream opened again). Changes already waiting for the next frame
    // stay: they are as new as the list or newer.
    load(rows) {
      entries.clear();
      for (const row of rows) {
        readerSeen(row.reader);
        entries.set(row.tag_id, makeEntry(row));
      }
      redrawAll();
    },
    update(row) {
      pending.set(row.tag_id, { row, receivedAt: performance.now() });
      if (!frame) frame = requestAnimationFrame(flush);
    },
    filterTo(reader, station) {
      filters.id.value = "";
      readerSeen(reader);
      filters.reader.value = reader;
      filters.station.value = String(station);
      refilter();
    },
    relabel() {
      for (const entry of order) paint(entry);
      showCounts();
    },
    row(id) {
      return entries.get(id)?.row;
    },
  };
}
