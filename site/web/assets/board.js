// The places board: a group per reader, its link state on it (a reader that is down turns red
// and is named in a banner above every view), and a tile per place with the tags there.
import { t } from "./text.js";

export function createBoard(onOpenPlace) {
  const board = document.getElementById("board-readers");
  const banner = document.getElementById("readers-down");
  const readers = new Map(); // name -> /api/readers row
  let places = [];

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function linkUp(name) {
    const reader = readers.get(name);
    if (reader) return reader.logged_in;
    const place = places.find((p) => p.reader === name);
    return place ? place.link_up : false;
  }

  function tile(place) {
    const button = element("button", "tile");
    button.type = "button";
    button.dataset.reader = place.reader;
    button.dataset.station = place.station;
    button.append(element("span", "station", t("place.station", place.station)),
                  element("span", "count", String(place.tags)),
                  element("span", "unit", t("place.tags")));
    button.addEventListener("click", () => onOpenPlace(place.reader, place.station));
    return button;
  }

  // The board is a few dozen tiles at most, so it is drawn afresh on each change.
  function render() {
    const names = new Set([...readers.keys(), ...places.map((p) => p.reader)]);
    const sorted = [...names].sort();
    const groups = sorted.map((name) => {
      const up = linkUp(name);
      const group = element("div", up ? "reader" : "reader down");
      group.dataset.reader = name;
      const head = element("div", "reader-head");
      head.append(element("span", "name", name));
      const address = readers.get(name)?.address;
      if (address) head.append(element("span", "address", t("reader.address", address)));
      head.append(element("span", up ? "link up" : "link down",
                          t(up ? "reader.up" : "reader.down")));
      const tiles = element("div", "tiles");
      const own = places.filter((p) => p.reader === name && p.tags > 0)
        .sort((a, b) => a.station - b.station);
      if (own.length === 0) tiles.append(element("span", "note", t("board.noTags")));
      for (const place of own) tiles.append(tile(place));
      group.append(head, tiles);
      return group;
    });
    if (groups.length === 0) groups.push(element("p", "note", t("board.empty")));
    board.replaceChildren(...groups);
    const down = sorted.filter((name) => !linkUp(name));
    banner.hidden = down.length === 0;
    banner.textContent = down.length ? t("board.readersDown", down.join("、")) : "";
  }

  return {
    render,
    setReaders(list) {
      readers.clear();
      for (const reader of list) readers.set(reader.name, reader);
      render();
    },
    setPlaces(list) {
      places = list;
      render();
    },
    linkChanged(link) {
      const reader = readers.get(link.reader);
      if (reader) reader.logged_in = link.logged_in;
      else readers.set(link.reader, { name: link.reader, logged_in: link.logged_in });
      render();
    },
  };
}
