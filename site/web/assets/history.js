// The history: who was where at a chosen time, and the tags per place over the last 24 hours
// as a chart (Debian's Chart.js, served by tagwatch like the rest). Without a history (serve
// without --db) the view says so and asks nothing.
import { getJson, isoLocal, showTime } from "./api.js";
import { t } from "./text.js";

const STEP_SECONDS = 600; // ten-minute points: 144 a day per place
const HOUR_MS = 3600 * 1000;
// Chart.js 3 draws every line grey unless told; these stay apart on a projector too.
const COLOURS = ["#1565c0", "#c62828", "#2e7d32", "#ef6c00", "#6a1b9a", "#00838f", "#ad1457",
                 "#4e342e", "#558b2f", "#283593", "#f9a825", "#37474f"];

export function createHistory(readers) {
  const $ = (id) => document.getElementById(id);
  let chart = null;
  let historyOn = false;

  function say(where, text, kind = "") {
    where.textContent = text;
    where.className = `result ${kind}`;
  }

  function readerChoices() {
    const select = $("where-reader");
    const chosen = select.value;
    const all = new Option(t("history.allReaders"), "");
    select.replaceChildren(all, ...readers().map((r) => new Option(r.name, r.name)));
    select.value = chosen;
  }

  async function askWhere() {
    const at = new Date($("where-at").value);
    if (Number.isNaN(at.getTime())) return;
    const body = $("where").tBodies[0];
    try {
      const answer = await getJson("/api/where", {
        at: isoLocal(at),
        reader: $("where-reader").value,
        station: $("where-station").value.trim(),
        all: $("where-all").checked ? "1" : "",
      });
      body.replaceChildren(...answer.rows.map((row) => {
        const tr = document.createElement("tr");
        if (row.event === "leave") tr.className = "offline";
        for (const text of [row.tag_id, row.reader, row.station, t(`event.${row.event}`),
                            showTime(row.time)]) {
          const td = document.createElement("td");
          td.textContent = String(text ?? "");
          tr.append(td);
        }
        return tr;
      }));
      say($("where-result"), t("history.rows", answer.rows.length));
    } catch (error) {
      body.replaceChildren();
      say($("where-result"), t("result.error", error.message), "bad");
    }
  }

  async function loadCounts() {
    let counts;
    try {
      counts = (await getJson("/api/counts", { from: "-24h", to: "now", step: STEP_SECONDS }))
        .counts;
    } catch (error) {
      say($("counts-result"), t("result.error", error.message), "bad");
      return;
    }
    say($("counts-result"), "");
    // One line per place; x is the time in milliseconds, labelled as the clock shows it.
    const lines = new Map();
    for (const count of counts) {
      const name = `${count.reader} · ${count.station}`;
      if (!lines.has(name)) lines.set(name, []);
      lines.get(name).push({ x: Date.parse(count.time), y: count.tags, label: count.time });
    }
    const datasets = [...lines.entries()].sort().map(([label, data], i) => ({
      label, data, pointRadius: 0, borderWidth: 2, stepped: true,
      borderColor: COLOURS[i % COLOURS.length], backgroundColor: COLOURS[i % COLOURS.length],
    }));
    const first = counts.reduce((low, c) => Math.min(low, Date.parse(c.time)), Infinity);
    const last = counts.reduce((high, c) => Math.max(high, Date.parse(c.time)), -Infinity);
    if (!window.Chart) return;
    if (chart) chart.destroy();
    chart = new window.Chart($("counts-chart"), {
      type: "line",
      data: { datasets },
      options: {
        animation: false,
        maintainAspectRatio: false,
        parsing: false,
        interaction: { mode: "nearest", axis: "x", intersect: false },
        scales: {
          x: {
            type: "linear",
            // Whole hours, every second one labelled.
            min: Number.isFinite(first) ? Math.floor(first / HOUR_MS) * HOUR_MS : undefined,
            max: Number.isFinite(last) ? last : undefined,
            ticks: {
              stepSize: 2 * HOUR_MS,
              callback: (value) => showTime(isoLocal(new Date(value))).slice(11, 16),
            },
          },
          y: { beginAtZero: true, ticks: { precision: 0 } },
        },
        plugins: {
          tooltip: {
            callbacks: { title: (items) => showTime(items[0]?.raw?.label) },
          },
        },
      },
    });
  }

  $("where-form").addEventListener("submit", (event) => {
    event.preventDefault();
    askWhere();
  });
  $("counts-reload").addEventListener("click", loadCounts);

  return {
    readersChanged: readerChoices,
    show(on) {
      historyOn = on;
      $("history-off").hidden = on;
      for (const el of $("view-history").querySelectorAll("input, select, button")) {
        el.disabled = !historyOn;
      }
      readerChoices();
      if (!$("where-at").value) {
        const hourAgo = new Date(Date.now() - 3600 * 1000);
        $("where-at").value = isoLocal(hourAgo).slice(0, 19);
      }
      if (historyOn) loadCounts();
    },
  };
}
