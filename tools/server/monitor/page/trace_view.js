// The trace: frames of every bus as they arrive, newest last, each with its
// bus (the server sends those of the bus the page chose) and the time since
// the previous frame of its identifier, bus and direction, which the server
// measures from every frame, the skipped ones too. The page keeps the newest
// `limit` rows and shows the newest `shown` of them while it runs, all of
// them while it is paused (to scroll back); it says how many older rows it
// let go, how many the server skipped (the bus ran faster than a
// trace can be read) and how many the server no longer had.
import { clockText, dataHtml, directionCell, escapeHtml, identifierCell, typeText } from './frame_text.js';

// Five renders a second are as many as a reader follows, and spare the
// browser the work of more on a busy bus.
const RENDER_MS = 200;

export class TraceView {
  // `nameOf(bus, word)` names a frame's message ('' when no file knows it).
  constructor(tbody, note, scroll, { limit = 5000, shown = 100, nameOf = () => '' } = {}) {
    this.nameOf = nameOf;
    this.tbody = tbody;
    this.note = note;
    this.scroll = scroll;
    this.limit = limit;
    this.shown = shown;
    this.timeMode = 'absolute';
    this.paused = false;
    this.busNames = [];
    this.selected = null;
    this.clear();
  }

  setBuses(names) {
    this.busNames = names;
    this.dirty = true;
  }

  clear() {
    this.rows = [];
    this.letGo = 0;
    this.skipped = 0;
    this.serverLetGo = 0;
    this.first = null;
    this.dirty = true;
  }

  // A rows message of the feed.
  add(message) {
    for (const [number, micros, bus, source, word, len, marks, dlc, data, gap] of message.rows) {
      if (this.first === null) this.first = micros;
      this.rows.push({ number, micros, gap, bus, busName: this.busNames[bus] || '', source, word, len, marks, dlc, data });
    }
    if (this.rows.length > this.limit) {
      const excess = this.rows.length - this.limit;
      this.rows.splice(0, excess);
      this.letGo += excess;
    }
    this.skipped += message.skipped;
    this.serverLetGo += message.letGo;
    this.dirty = this.dirty || message.rows.length > 0 || message.skipped > 0 || message.letGo > 0;
  }

  // The row a table row shows, and marking one as picked (null: none).
  rowOf(tr) {
    const number = Number(tr.dataset.number);
    return this.rows.find((row) => row.number === number);
  }

  select(row) {
    this.selected = row ? row.number : null;
    this.dirty = true;
  }

  setPaused(paused) {
    this.paused = paused;
    this.dirty = true;
  }

  setTimeMode(mode) {
    this.timeMode = mode;
    this.dirty = true;
  }

  timeText(micros) {
    if (this.timeMode === 'relative') return ((micros - this.first) / 1e6).toFixed(6);
    return clockText(micros);
  }

  // Called once per animation frame; does nothing when nothing changed or
  // it rendered a moment ago.
  render() {
    const started = performance.now();
    if (!this.dirty || started - (this.renderedAt || 0) < RENDER_MS) return;
    this.dirty = false;
    this.renderedAt = started;
    const shown = this.paused ? this.limit : this.shown;
    const start = Math.max(0, this.rows.length - shown);
    let html = '';
    for (let i = start; i < this.rows.length; ++i) {
      const row = this.rows[i];
      const classes = (row.source === '' ? 'rx' : 'tx') + (row.number === this.selected ? ' selected' : '');
      html += `<tr class="${classes}" data-number="${row.number}" data-bus="${row.bus}">` +
        `<td>${this.timeText(row.micros)}</td>` +
        `<td class="num">${row.gap === null ? '' : (row.gap / 1000).toFixed(3)}</td>` +
        `<td>${escapeHtml(row.busName)}</td>${directionCell(row.source)}${identifierCell(row.word)}` +
        `<td>${typeText(row.word, row.marks)}</td>` +
        `<td class="num">${row.dlc}</td><td class="num">${row.len}</td><td>${dataHtml(row.data, '')}</td>` +
        `<td>${escapeHtml(this.nameOf(row.bus, row.word))}</td></tr>`;
    }
    this.tbody.innerHTML = html;
    const notes = [`${this.rows.length} rows kept`];
    if (this.rows.length > shown) notes.push(`newest ${shown} shown`);
    if (this.paused) notes.push('paused');
    if (this.letGo > 0) notes.push(`${this.letGo} older rows let go (the page keeps ${this.limit})`);
    if (this.skipped > 0) notes.push(`${this.skipped} rows not shown: the bus ran faster than the trace shows`);
    if (this.serverLetGo > 0) notes.push(`${this.serverLetGo} rows the server no longer had`);
    this.note.textContent = '· ' + notes.join(' · ');
    this.note.classList.toggle('warn', this.letGo + this.skipped + this.serverLetGo > 0);
    if (!this.paused) this.scroll.scrollTop = this.scroll.scrollHeight;
  }
}
