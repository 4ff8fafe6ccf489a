// The fixed view: one row per bus, identifier and direction, from the
// server's table, in the order of the column header clicked last. The rate
// is one over the period while frames keep coming; once they are late
// (beyond two periods and the feed's own delay) it falls as one over the
// time since the last frame, and the row fades. The load is the row's share
// of its bus's time on the bus, at the bit rates `bitRates()` gives (none:
// no load).
import { dataHtml, directionCell, escapeHtml, frameId, idText, identifierCell, isExtended, typeText } from './frame_text.js';
import { SortOrder } from './table_sort.js';

const FADE_MS = 10000;
// A busy bus can have thousands of identifiers: the page shows this many
// (the first in the order chosen), and says so; it renders them twice a
// second at most.
const SHOWN = 300;
const RENDER_MS = 500;
const COLUMNS = 14; // of a row, for the signal rows under it
const FEED_DELAY_US = 500000; // the table comes five times a second, some way behind the bus

function rowKey(bus, source, word) { return `${bus}|${source}|${word}`; }

// Time on the bus, seconds, of bits [nominal, data-rate].
function busSeconds(nominal, dataPhase, rates) { return nominal / rates.nominal + dataPhase / rates.data; }

export class FixedView {
  // `signals` (optional) gives each row its class and the signal rows that
  // follow it.
  constructor(table, note, bitRates, signals = null) {
    this.signals = signals;
    this.tbody = table.tBodies[0];
    this.note = note;
    this.bitRates = bitRates;
    this.rows = new Map();
    this.offset = 0; // server clock minus page clock, microseconds
    this.busBits = [];
    this.letGo = 0;
    this.busNames = [];
    this.selected = null;
    this.order = new SortOrder(table.tHead, () => { this.dirty = true; });
    this.dirty = true;
  }

  setBuses(names) {
    this.busNames = names;
    this.dirty = true;
  }

  // A table message of the feed: the rows let go first, as a row may come
  // back after it.
  update(message) {
    if (message.reset) {
      this.rows.clear();
      this.letGo = 0;
    }
    this.offset = message.now - Date.now() * 1000;
    this.busBits = message.busBits;
    for (const [bus, source, word] of message.removed) {
      if (this.rows.delete(rowKey(bus, source, word))) ++this.letGo;
    }
    for (const [bus, source, count, period, jitter, last, word, len, marks, dlc, data, changed, shortest, longest,
      nominalBits, dataBits] of message.rows) {
      this.rows.set(rowKey(bus, source, word), { bus, source, count, period, jitter, last, word, len, marks, dlc,
        data, changed, shortest, longest, nominalBits, dataBits });
    }
    this.dirty = true;
  }

  clear() {
    this.rows.clear();
    this.dirty = true;
  }

  rowOf(tr) { return this.rowByKey(tr.dataset.key); }

  // The row as it is now, of the bus, source and identifier of `row`.
  latest(row) { return this.rowByKey(rowKey(row.bus, row.source, row.word)); }

  rowByKey(key) {
    const row = this.rows.get(key);
    return row && { ...row, busName: this.busNames[row.bus] || '' };
  }

  select(row) {
    this.selected = row ? rowKey(row.bus, row.source, row.word) : null;
    this.dirty = true;
  }

  // Ages change with time: the page marks the view for a render now and then.
  touch() { this.dirty = true; }

  // What each column shows of a row, as it sorts.
  figures(row, now, rates) {
    const age = Math.max(0, now - row.last);
    const expected = row.period > 0 ? row.period : 1e6;
    const late = age - 2 * expected - FEED_DELAY_US;
    const rate = row.count < 2 ? 0 : 1e6 / (late > 0 ? age : row.period);
    const [busNominal, busData] = this.busBits[row.bus] || [0, 0];
    const busTime = rates === null ? 0 : busSeconds(busNominal, busData, rates);
    const load = busTime > 0 ? 100 * busSeconds(row.nominalBits, row.dataBits, rates) / busTime : null;
    return { row, age, late, rate, load };
  }

  static sortValue({ row, age, rate, load }, key) {
    switch (key) {
      case 'bus': return row.bus;
      case 'id': return frameId(row.word);
      case 'dir': return row.source;
      case 'type': return typeText(row.word, row.marks);
      case 'rate': return rate;
      case 'load': return load === null ? -1 : load;
      case 'age': return age;
      default: return row[key];
    }
  }

  render() {
    const started = performance.now();
    if (!this.dirty || started - (this.renderedAt || 0) < RENDER_MS) return;
    this.dirty = false;
    this.renderedAt = started;
    const now = Date.now() * 1000 + this.offset;
    const rates = this.bitRates();
    const rows = [...this.rows.values()].sort((a, b) => (a.bus - b.bus) ||
      (isExtended(a.word) - isExtended(b.word)) || (frameId(a.word) - frameId(b.word)) ||
      a.source.localeCompare(b.source)).map((row) => this.figures(row, now, rates));
    this.order.sort(rows, FixedView.sortValue);
    const ms = (micros) => (micros / 1000).toFixed(3);
    let html = '';
    for (const { row, age, late, rate, load } of rows.slice(0, SHOWN)) {
      const opacity = late <= 0 ? 1 : Math.max(0.25, 1 - late / 1000 / FADE_MS);
      const dir = row.source === '' ? 'rx' : 'tx';
      const key = rowKey(row.bus, row.source, row.word);
      html += `<tr class="${dir}${late > 0 ? ' stale' : ''}${key === this.selected ? ' selected' : ''}` +
        `${this.signals ? this.signals.rowClass(row) : ''}" ` +
        `style="opacity:${opacity.toFixed(2)}" data-key="${escapeHtml(key)}" data-bus="${row.bus}" ` +
        `data-id="${idText(row.word)}" data-word="${row.word >>> 0}" data-dir="${dir}" data-count="${row.count}" ` +
        `data-rate="${rate.toFixed(3)}">` +
        `<td>${escapeHtml(this.busNames[row.bus] || '')}</td>${identifierCell(row.word)}${directionCell(row.source)}` +
        `<td>${typeText(row.word, row.marks)}</td><td class="num">${row.count}</td>` +
        `<td class="num">${rate.toFixed(1)}</td>` +
        `<td class="num">${row.period > 0 ? ms(row.period) : ''}</td>` +
        `<td class="num">${row.count > 2 ? ms(row.jitter) : ''}</td>` +
        `<td class="num">${row.count > 1 ? ms(row.shortest) : ''}</td>` +
        `<td class="num">${row.count > 1 ? ms(row.longest) : ''}</td>` +
        `<td class="num">${load === null ? '' : load.toFixed(1)}</td>` +
        `<td class="num">${row.len}</td><td>${dataHtml(row.data, row.changed)}</td>` +
        `<td class="num">${(age / 1e6).toFixed(1)}</td></tr>` + (this.signals ? this.signals.rowHtml(row, COLUMNS) : '');
    }
    this.tbody.innerHTML = html;
    const total = rows.reduce((sum, { row }) => sum + row.count, 0);
    let note = `· ${rows.length} identifiers, ${total} frames`;
    if (rows.length > SHOWN) note += ` · the first ${SHOWN} shown: a filter picks others`;
    if (this.letGo > 0) note += ` · ${this.letGo} identifiers seen least recently let go to make room`;
    this.note.textContent = note;
  }
}
