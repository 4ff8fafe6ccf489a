// Frames per second, the UART's utilisation in each direction and the
// estimated bus load over the last minutes, and the library's channel
// counters, of each bus; the view shows the bus chosen. Samples come once
// a second for each bus: [micros, received/s, sent/s, line in (0-1), line
// out, nominal bits/s, data-phase bits/s].
import uPlot from './vendor/uPlot.esm.js';

const KEEP = 600; // seconds

export class StatsView {
  constructor(plotElement, figures, counters, bitRate, dataRate) {
    this.figures = figures;
    this.counters = counters;
    this.bitRate = bitRate;
    this.dataRate = dataRate;
    this.buses = [{ samples: [], counters: null, monitorLost: 0 }];
    this.shown = 0;
    this.dirty = false;
    const width = Math.max(300, plotElement.clientWidth || 600);
    this.plot = new uPlot({
      width,
      height: 220,
      series: [
        {},
        { label: 'received /s', stroke: '#0b62a4', scale: 'fps' },
        { label: 'sent /s', stroke: '#b86e00', scale: 'fps' },
        { label: 'line in %', stroke: '#2e8540', scale: '%' },
        { label: 'line out %', stroke: '#7b3fa0', scale: '%' },
        { label: 'bus load %', stroke: '#b3261e', scale: '%', dash: [4, 3] },
      ],
      scales: { '%': { range: [0, 100] } },
      legend: { live: false },
      axes: [{}, { scale: 'fps', label: 'frames/s' }, { scale: '%', side: 1, label: '%', grid: { show: false } }],
    }, [[], [], [], [], [], []], plotElement);
    new ResizeObserver(() => this.plot.setSize({ width: Math.max(300, plotElement.clientWidth), height: 220 }))
      .observe(plotElement);
    for (const input of [bitRate, dataRate]) input.addEventListener('change', () => { this.dirty = true; });
  }

  // The bit rates given, bits/s (the data rate that of the nominal unless
  // given), or null without a nominal one.
  bitRates() {
    const nominal = Number(this.bitRate.value);
    if (!(nominal > 0)) return null;
    return { nominal, data: Number(this.dataRate.value) || nominal };
  }

  busLoad(sample) {
    const rates = this.bitRates();
    if (rates === null) return null;
    return 100 * (sample[5] / rates.nominal + sample[6] / rates.data);
  }

  // The samples of the bus shown.
  get samples() { return this.buses[this.shown].samples; }

  // The hello's buses, each with its history.
  setBuses(buses) {
    this.buses = buses.map((bus) => ({ samples: bus.history.slice(-KEEP), counters: null, monitorLost: 0 }));
    this.shown = 0;
    this.dirty = true;
  }

  show(index) {
    this.shown = index;
    this.dirty = true;
  }

  add(message) {
    const bus = this.buses[message.bus];
    bus.samples.push(message.sample);
    if (bus.samples.length > KEEP) bus.samples.shift();
    bus.counters = message.counters;
    bus.monitorLost = message.monitorLost;
    this.dirty = this.dirty || message.bus === this.shown;
  }

  render() {
    if (!this.dirty) return;
    this.dirty = false;
    const columns = [[], [], [], [], [], []];
    for (const sample of this.samples) {
      columns[0].push(sample[0] / 1e6);
      columns[1].push(sample[1]);
      columns[2].push(sample[2]);
      columns[3].push(100 * sample[3]);
      columns[4].push(100 * sample[4]);
      columns[5].push(this.busLoad(sample));
    }
    this.plot.setData(columns);
    // Switching to a bus without samples or counters yet empties the figures.
    const last = this.samples[this.samples.length - 1];
    const load = last ? this.busLoad(last) : null;
    this.figures.innerHTML = !last ? '' :
      `<span id="fps">${(last[1] + last[2]).toFixed(0)} frames/s</span>` +
      `<span>line in ${(100 * last[3]).toFixed(1)} %</span><span>line out ${(100 * last[4]).toFixed(1)} %</span>` +
      `<span title="estimated without stuff bits">bus load ≈ ${load === null ? '–' : load.toFixed(1) + ' %'}</span>`;
    const { counters: c, monitorLost } = this.buses[this.shown];
    const rows = !c ? [] : [
      ['records decoded', c.records], ['line bytes read', c.bytesRead], ['line bytes written', c.bytesWritten],
      ['bytes given up by realignment', c.bytesGivenUp], ['frames the path cannot carry', c.framesNotCarried],
      ['write time-outs', c.writeTimeouts], ['line lost', c.lineLost ? 'yes' : 'no'],
    ];
    if (monitorLost > 0) rows.push(['frames the monitor could not keep up with', monitorLost]);
    this.counters.innerHTML = rows.map(([name, value]) => `<tr><td>${name}</td><td class="num">${value}</td></tr>`).join('');
  }
}
