// The signals of the fixed view's rows: a row whose message a DBC file
// knows opens with a click to its signals (name, value with unit, value
// table text, raw value), those that changed from the frame before marked
// as changed bytes are. The server decodes; it sends the signals of the
// rows opened, when they change. Each signal has a button that plots it.
import { escapeHtml } from './frame_text.js';

export class SignalView {
  constructor(feed, catalog, tbody, busNames) {
    this.feed = feed;
    this.catalog = catalog;
    this.busNames = busNames;
    this.opened = new Set(); // "bus|word"
    this.values = new Map(); // "bus|source|word" -> [[index, value, raw, text, changed]...]
    this.plotted = () => false;
    this.onPlot = () => {};
    this.onChange = () => {};
    tbody.addEventListener('click', (event) => {
      const button = event.target.closest('button.plot-signal');
      if (button) {
        this.onPlot(Number(button.dataset.bus), Number(button.dataset.word), Number(button.dataset.index));
        return;
      }
      if (event.target.closest('td.id')) return; // that click filters by the identifier
      const row = event.target.closest('tr[data-word]');
      if (row && this.catalog.message(Number(row.dataset.bus), Number(row.dataset.word)))
        this.toggle(Number(row.dataset.bus), Number(row.dataset.word));
    });
  }

  toggle(bus, word) {
    const key = `${bus}|${word}`;
    const open = !this.opened.has(key);
    if (open) this.opened.add(key); else this.opened.delete(key);
    this.feed.command(`${open ? 'expand' : 'collapse'} ${this.busNames()[bus]} ${word}`);
    this.onChange();
  }

  // A signals message of the feed.
  update(message) {
    for (const [bus, source, word, values] of message.rows) this.values.set(`${bus}|${source}|${word >>> 0}`, values);
    this.onChange();
  }

  // The class a fixed-view row gets: whether it opens, and whether it is open.
  rowClass(row) {
    if (!this.catalog.message(row.bus, row.word)) return '';
    return this.opened.has(`${row.bus}|${row.word >>> 0}`) ? ' signals-open' : ' has-signals';
  }

  // The rows that follow an opened fixed-view row (`columns` wide).
  rowHtml(row, columns) {
    const word = row.word >>> 0;
    if (!this.opened.has(`${row.bus}|${word}`)) return '';
    const message = this.catalog.message(row.bus, word);
    if (!message) return '';
    const values = this.values.get(`${row.bus}|${row.source}|${word}`) || [];
    let html = `<tr class="signal-head"><td colspan="${columns}">${escapeHtml(message.name)}: ` +
      `${values.length} signals</td></tr>`;
    for (const [index, value, raw, text, changed] of values) {
      const signal = message.signals[index];
      if (!signal) continue;
      const plotted = this.plotted(row.bus, word, index);
      // Under the row's columns: bus to direction, type and count, rate, period and jitter, min and max, the rest.
      html += `<tr class="signal" data-signal="${escapeHtml(signal.name)}">` +
        `<td colspan="3">${escapeHtml(signal.name)}</td>` +
        `<td colspan="2" class="num">${changed ? `<span class="chg">${escapeHtml(value)}</span>` : escapeHtml(value)}</td>` +
        `<td>${escapeHtml(signal.unit)}</td><td colspan="2">${escapeHtml(text)}</td>` +
        `<td colspan="2">raw ${escapeHtml(raw)}</td><td colspan="${columns - 10}"><button class="plot-signal${plotted ? ' on' : ''}" data-bus="${row.bus}" ` +
        `data-word="${word}" data-index="${index}">${plotted ? 'plotted' : 'plot'}</button></td></tr>`;
    }
    return html;
  }

  // The detail pane's section for a row: its message, and with `values` the
  // signals last decoded of its fixed-view row (the server decodes opened rows).
  detailHtml(row, values) {
    const word = row.word >>> 0;
    const message = this.catalog.message(row.bus, word);
    if (!message) return '';
    const decoded = values ? this.values.get(`${row.bus}|${row.source}|${word}`) || [] : [];
    const lines = decoded.map(([index, value, raw, text]) => {
      const signal = message.signals[index];
      return signal ? `<tr><td>${escapeHtml(signal.name)}</td><td class="num">${escapeHtml(value)}</td>` +
        `<td>${escapeHtml(signal.unit)}</td><td>${escapeHtml(text)}</td><td class="num">${escapeHtml(raw)}</td></tr>` : '';
    }).join('');
    const table = lines === '' ? '' : '<table class="detail-signals"><thead><tr><th>Signal</th><th>Value</th>' +
      `<th>Unit</th><th>Text</th><th>Raw</th></tr></thead><tbody>${lines}</tbody></table>`;
    return `<h3>${escapeHtml(message.name)}</h3>${table}`;
  }
}
