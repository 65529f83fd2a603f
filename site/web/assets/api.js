// The service's JSON API, and the time formats the page shows and sends.
export class ApiError extends Error {
  constructor(status, message, parameter) {
    super(message);
    this.status = status;
    this.parameter = parameter;
  }
}

async function answer(response) {
  let body = {};
  try {
    body = await response.json();
  } catch (_) {
    // A body that is not JSON leaves the status to speak.
  }
  if (!response.ok) {
    throw new ApiError(response.status, body.error || response.statusText, body.parameter);
  }
  return body;
}

export async function getJson(path, query = {}) {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(query)) {
    if (value !== undefined && value !== null && value !== "") params.set(name, value);
  }
  const text = params.toString();
  return answer(await fetch(text ? `${path}?${text}` : path, { cache: "no-store" }));
}

export async function postJson(path, body, token) {
  const headers = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  return answer(await fetch(path, { method: "POST", headers, body: JSON.stringify(body) }));
}

const pad = (n, width = 2) => String(Math.abs(n)).padStart(width, "0");

// A local time as ISO 8601 with this browser's offset, as the history's questions take it.
export function isoLocal(date) {
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}` +
    `${sign}${pad(Math.floor(Math.abs(offset) / 60))}:${pad(Math.abs(offset) % 60)}`;
}

// The service's times are its own local time with their offset; shown as the service wrote
// them (the site's clock), without the offset's noise.
export function showTime(iso) {
  return typeof iso === "string" ? iso.slice(0, 19).replace("T", " ") : "";
}

export function placeName(reader, station) {
  return `${reader} · ${station}`;
}
