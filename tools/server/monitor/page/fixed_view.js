// The fixed view: one row per bus, identifier and direction, from the
// server's table. The rate is one over the period while frames keep coming; once
// they are late (beyond two periods and the feed's own delay) it falls as
// one over the time since the last frame, and the row fades.
import { dataHtml, escapeHtml, frameId, idText, isExtended, typeText } from './frame_text.js';

const FADE_MS = 10000;
// A busy bus can have thousands of identifiers: the page shows this many
// (the lowest), and says so; it renders them twice a second at most.
const SHOWN = 300;
const RENDER_MS = 500;
const FEED_DELAY_US = 500000; // the table comes five times a second, some way behind the bus

export class FixedView {
  // `signals` (optional) gives each row its class and the signal rows that
  // follow it.
  constructor(tbody, note, signals = null) {
    this.signals = signals;
    this.tbody = tbody;
    this.note = note;
    this.rows = new Map();
    this.offset = 0; // server clock minus page clock, microseconds
    this.untabled = 0;
    this.busNames = [];
    this.dirty = true;
  }

  setBuses(names) {
    this.busNames = names;
    this.dirty = true;
  }

  // A table message of the feed.
  update(message) {
    if (message.reset) this.rows.clear();
    this.offset = message.now - Date.now() * 1000;
    this.untabled = message.untabled;
    for (const [bus, source, count, period, jitter, last, word, len, marks, dlc, data, changed] of message.rows) {
      this.rows.set(`${bus}|${source}|${word}`,
        { bus, source, count, period, jitter, last, word, len, marks, dlc, data, changed });
    }
    this.dirty = true;
  }

  clear() {
    this.rows.clear();
    this.dirty = true;
  }

  // Ages change with time: the page marks the view for a render now and then.
  touch() { this.dirty = true; }

  render() {
    const started = performance.now();
    if (!this.dirty || started - (this.renderedAt || 0) < RENDER_MS) return;
    this.dirty = false;
    this.renderedAt = started;
    const now = Date.now() * 1000 + this.offset;
    const rows = [...this.rows.values()].sort((a, b) => (a.bus - b.bus) ||
      (isExtended(a.word) - isExtended(b.word)) || (frameId(a.word) - frameId(b.word)) ||
      a.source.localeCompare(b.source));
    let html = '';
    for (const row of rows.slice(0, SHOWN)) {
      const age = Math.max(0, now - row.last);
      const expected = row.period > 0 ? row.period : 1e6;
      const late = age - 2 * expected - FEED_DELAY_US;
      const rate = row.count < 2 ? 0 : 1e6 / (late > 0 ? age : row.period);
      const opacity = late <= 0 ? 1 : Math.max(0.25, 1 - late / 1000 / FADE_MS);
      const dir = row.source === '' ? 'rx' : 'tx';
      html += `<tr class="${dir}${late > 0 ? ' stale' : ''}${this.signals ? this.signals.rowClass(row) : ''}" style="opacity:${opacity.toFixed(2)}" ` +
        `data-bus="${row.bus}" data-id="${idText(row.word)}" data-dir="${dir}" data-word="${row.word >>> 0}" data-count="${row.count}" ` +
        `data-rate="${rate.toFixed(3)}"><td>${escapeHtml(this.busNames[row.bus] || '')}</td><td>${idText(row.word)}</td><td>${row.source === '' ? 'Rx' : 'Tx ' + escapeHtml(row.source)}</td>` +
        `<td>${typeText(row.word, row.marks)}</td><td class="num">${row.count}</td>` +
        `<td class="num">${rate.toFixed(1)}</td>` +
        `<td class="num">${row.period > 0 ? (row.period / 1000).toFixed(3) : ''}</td>` +
        `<td class="num">${row.count > 2 ? (row.jitter / 1000).toFixed(3) : ''}</td>` +
        `<td class="num">${row.len}</td><td>${dataHtml(row.data, row.changed)}</td>` +
        `<td class="num">${(age / 1e6).toFixed(1)}</td></tr>` + (this.signals ? this.signals.rowHtml(row, 11) : '');
    }
    this.tbody.innerHTML = html;
    const total = rows.reduce((sum, row) => sum + row.count, 0);
    let note = `· ${rows.length} identifiers, ${total} frames`;
    if (rows.length > SHOWN) note += ` · the lowest ${SHOWN} shown: a filter picks others`;
    if (this.untabled > 0) note += ` · ${this.untabled} frames of identifiers beyond the table's limit`;
    this.note.textContent = note;
  }
}
