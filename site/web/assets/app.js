// The page's start: the service's status, the live stream, and which view is open (the
// address's #fragment, so each view has a link of its own: #board, #tags, #tag/10001, ...).
import { getJson } from "./api.js";
import { applyTexts, switchLanguage, t } from "./text.js";
import { createBoard } from "./board.js";
import { createTagTable } from "./tags.js";
import { createTagView } from "./tag.js";
import { createHistory } from "./history.js";
import { createCommands } from "./commands.js";

const $ = (id) => document.getElementById(id);
const state = { historyOn: false, readers: [], version: "" };

const commands = createCommands(() => state.readers);
const tagView = createTagView(commands);
const table = createTagTable((id) => (location.hash = `#tag/${id}`));
const board = createBoard((reader, station) => {
  table.filterTo(reader, station);
  location.hash = "#tags";
});
const historyView = createHistory(() => state.readers);

async function loadReaders() {
  const answer = await getJson("/api/readers");
  state.readers = answer.readers;
  board.setReaders(answer.readers);
  commands.readersChanged();
  historyView.readersChanged();
}

async function loadPlaces() {
  board.setPlaces((await getJson("/api/places")).places);
}

async function loadTags() {
  table.load((await getJson("/api/tags")).tags);
  tagView.tagRow(table.row(shownTag()));
}

// Live views are refetched whole only when the stream (re)opens; between, the stream's events
// change them piece by piece. The board's counts are asked again after place events, at most
// twice a second, so they never drift from the service's own.
let placesTimer = null;
function placesSoon() {
  if (placesTimer) return;
  placesTimer = setTimeout(() => {
    placesTimer = null;
    loadPlaces().catch(() => {});
  }, 500);
}

function setStream(live) {
  const badge = $("stream");
  badge.dataset.text = live ? "stream.live" : "stream.down";
  badge.textContent = t(badge.dataset.text);
  badge.className = `badge ${live ? "good" : "bad"}`;
}

function openStream() {
  const stream = new EventSource("/api/events");
  stream.onopen = () => {
    setStream(true);
    Promise.all([loadReaders(), loadPlaces(), loadTags()]).catch(() => {});
  };
  // EventSource tries again by itself; the badge says so meanwhile.
  stream.onerror = () => setStream(false);
  stream.addEventListener("tag", (message) => {
    const row = JSON.parse(message.data);
    table.update(row);
    tagView.tagRow(row);
  });
  stream.addEventListener("place", (message) => {
    const event = JSON.parse(message.data);
    tagView.placeEvent(event);
    placesSoon();
  });
  stream.addEventListener("link", (message) => {
    board.linkChanged(JSON.parse(message.data));
    loadReaders().catch(() => {});
    placesSoon();
  });
}

const VIEWS = ["board", "tags", "tag", "history", "commands"];

function viewInAddress() {
  return location.hash.replace(/^#/, "").split("/");
}

function shownTag() {
  const [name, argument] = viewInAddress();
  return name === "tag" ? Number(argument) : NaN;
}

function route() {
  const [name, argument] = viewInAddress();
  const view = VIEWS.includes(name) ? name : "board";
  for (const each of VIEWS) $(`view-${each}`).hidden = each !== view;
  for (const link of document.querySelectorAll("nav a")) {
    link.classList.toggle("current", link.id === `nav-${view === "tag" ? "tags" : view}`);
  }
  if (view === "tag") tagView.show(Number(argument), table.row(Number(argument)), state.historyOn);
  if (view === "history") historyView.show(state.historyOn);
  if (view === "commands") commands.show();
}

function showStatus() {
  const badge = $("history-state");
  badge.dataset.text = state.historyOn ? "history.on" : "history.off";
  badge.textContent = t(badge.dataset.text);
  $("footer").textContent = t("footer", state.version);
}

async function start() {
  applyTexts();
  setStream(false);
  $("language").addEventListener("click", () => {
    switchLanguage();
    showStatus();
    board.render();
    table.relabel();
    route();
  });
  window.addEventListener("hashchange", route);
  try {
    const status = await getJson("/api/status");
    state.historyOn = Boolean(status.history);
    state.version = status.version || "";
  } catch (_) {
    // Without a status the live views still work; history stays off.
  }
  showStatus();
  route();
  openStream();
}

start();
