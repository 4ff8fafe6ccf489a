// The plot of the signals the user picked (from the fixed view's signal
// rows), over the last minutes: one y axis per unit, pause (the plot holds
// still, the values keep coming), zoom by dragging across it (a double
// click zooms out), and the values downloaded as CSV. The server sends the
// values of the plotted signals alone, each frame's.
import uPlot from './vendor/uPlot.esm.js';

const COLOURS = ['#0b62a4', '#b3261e', '#2e8540', '#7b3fa0', '#b86e00', '#00838f', '#5d4037', '#c2185b'];
// Values kept per signal: the window at a frame every millisecond.
const MOST_POINTS = 600000;
const RENDER_MS = 250;

// Wide enough for the axis's longest tick value, so that an axis beside it
// on the same side does not draw its label over them.
function axisSize(plot, values) {
  const longest = Math.max(0, ...(values || []).map((value) => String(value).length));
  return 24 + 7 * longest;
}

export class SignalPlot {
  constructor(feed, catalog, elements, busNames) {
    this.feed = feed;
    this.catalog = catalog;
    this.e = elements;
    this.busNames = busNames;
    this.series = []; // {bus, word, index, message, signal, t: [], v: []}
    this.paused = false;
    this.dirty = false;
    this.plot = null;
    this.e.pause.addEventListener('click', () => {
      this.paused = !this.paused;
      this.e.pause.textContent = this.paused ? 'Resume plot' : 'Pause plot';
      this.dirty = true;
    });
    this.e.window.addEventListener('change', () => { this.dirty = true; });
    this.e.download.addEventListener('click', () => this.download());
    this.e.clear.addEventListener('click', () => { for (const one of [...this.series]) this.toggle(one.bus, one.word, one.index); });
    new ResizeObserver(() => this.plot && this.plot.setSize(this.size())).observe(this.e.plot);
  }

  size() { return { width: Math.max(300, this.e.plot.clientWidth), height: 260 }; }

  has(bus, word, index) { return this.series.some((one) => one.bus === bus && one.word === word && one.index === index); }

  label(one) {
    const bus = this.busNames().length > 1 ? `${this.busNames()[one.bus]} ` : '';
    return `${bus}${one.message.name}.${one.signal.name}${one.signal.unit ? ` [${one.signal.unit}]` : ''}`;
  }

  // Plots the signal, or stops plotting it.
  toggle(bus, word, index) {
    const at = this.series.findIndex((one) => one.bus === bus && one.word === word && one.index === index);
    const busName = this.busNames()[bus];
    if (at >= 0) {
      this.series.splice(at, 1);
      this.feed.command(`unplot ${busName} ${word} ${index}`);
    } else {
      const message = this.catalog.message(bus, word);
      if (!message || !message.signals[index]) return;
      this.series.push({ bus, word, index, message, signal: message.signals[index], t: [], v: [] });
      this.feed.command(`plot ${busName} ${word} ${index}`);
    }
    this.rebuild();
  }

  // Another set of files: what was plotted may mean something else now.
  reset() {
    this.series = [];
    this.rebuild();
  }

  // A plot message of the feed.
  add(message) {
    for (const [bus, word, index, micros, values] of message.series) {
      const one = this.series.find((s) => s.bus === bus && s.word === word >>> 0 && s.index === index);
      if (!one) continue;
      for (let i = 0; i < micros.length; ++i) {
        one.t.push(micros[i] / 1e6);
        one.v.push(values[i]);
      }
      if (one.t.length > MOST_POINTS) {
        one.t.splice(0, one.t.length - MOST_POINTS);
        one.v.splice(0, one.v.length - MOST_POINTS);
      }
    }
    this.dirty = true;
  }

  // One scale and axis per unit, on alternate sides.
  rebuild() {
    if (this.plot) this.plot.destroy();
    this.plot = null;
    this.e.note.textContent = this.series.length === 0 ? '· open a fixed-view row of a known message and press plot' : '';
    if (this.series.length === 0) return;
    const units = [...new Set(this.series.map((one) => one.signal.unit || 'value'))];
    this.plot = new uPlot({
      ...this.size(),
      cursor: { drag: { x: true, y: false } },
      series: [{}, ...this.series.map((one, i) => ({
        label: this.label(one), stroke: COLOURS[i % COLOURS.length], scale: one.signal.unit || 'value', spanGaps: true,
      }))],
      axes: [{}, ...units.map((unit, i) => ({
        scale: unit, label: unit, side: i % 2 === 0 ? 3 : 1, grid: { show: i === 0 }, size: axisSize,
      }))],
      legend: { live: false },
    }, [[], ...this.series.map(() => [])], this.e.plot);
    this.dirty = true;
  }

  // The plotted values within the window, on one time axis.
  data() {
    const since = Date.now() / 1000 - Number(this.e.window.value);
    const tables = this.series.map((one) => {
      let low = 0;
      let high = one.t.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (one.t[middle] < since) low = middle + 1; else high = middle;
      }
      return [one.t.slice(low), one.v.slice(low)];
    });
    return uPlot.join(tables);
  }

  render() {
    const started = performance.now();
    if (!this.plot || this.paused || !this.dirty || started - (this.renderedAt || 0) < RENDER_MS) return;
    this.dirty = false;
    this.renderedAt = started;
    this.plot.setData(this.data());
  }

  // time (s since the Unix epoch), bus, message, signal, value, unit: a
  // line per value of every plotted signal, in time order.
  csv() {
    const quote = (text) => (/[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
    const lines = [];
    for (const one of this.series)
      for (let i = 0; i < one.t.length; ++i) lines.push([one.t[i], one, one.v[i]]);
    lines.sort((a, b) => a[0] - b[0]);
    return 'time,bus,message,signal,value,unit\n' + lines.map(([t, one, v]) => [t.toFixed(6), this.busNames()[one.bus],
      one.message.name, one.signal.name, v === null ? '' : String(v), one.signal.unit].map(quote).join(',')).join('\n') +
      (lines.length ? '\n' : '');
  }

  download() {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([this.csv()], { type: 'text/csv' }));
    link.download = 'signals.csv';
    link.click();
    URL.revokeObjectURL(link.href);
  }
}
