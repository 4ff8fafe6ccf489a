// The detail pane: one frame of either view in full, whatever its length,
// its data in hex and ASCII sixteen bytes a line. A caller may add a section
// of its own below the data (a decoder's signals, say) as HTML.
import { escapeHtml, idText, typeText } from './frame_text.js';

const BYTES_PER_LINE = 16;

// "41420A" -> "0000  41 42 0A   AB."
export function dumpText(data) {
  const lines = [];
  for (let start = 0; start < data.length / 2; start += BYTES_PER_LINE) {
    const bytes = [];
    for (let i = start; i < Math.min(start + BYTES_PER_LINE, data.length / 2); ++i)
      bytes.push(parseInt(data.substr(i * 2, 2), 16));
    const hexPart = bytes.map((byte) => byte.toString(16).toUpperCase().padStart(2, '0')).join(' ');
    const ascii = bytes.map((byte) => (byte >= 0x20 && byte < 0x7F ? String.fromCharCode(byte) : '.')).join('');
    lines.push(`${start.toString(16).toUpperCase().padStart(4, '0')}  ${hexPart.padEnd(BYTES_PER_LINE * 3 - 1)}  ${ascii}`);
  }
  return lines.join('\n');
}

export class DetailPane {
  constructor(element) {
    this.element = element;
    element.addEventListener('click', (event) => { if (event.target.closest('.close')) this.hide(); });
    document.addEventListener('keydown', (event) => { if (event.key === 'Escape') this.hide(); });
  }

  // `frame`: { busName, source ('' received), word, marks, len, dlc, data (hex) }.
  show(frame, extraHtml = '') {
    const direction = frame.source === '' ? 'Rx, received from the bus' : `Tx, sent by ${frame.source}`;
    const fields = [['ID', idText(frame.word)], ['Bus', frame.busName], ['Direction', direction],
      ['Type', typeText(frame.word, frame.marks)], ['Length', `${frame.len} bytes, DLC ${frame.dlc}`]];
    this.element.innerHTML = '<button class="close" title="close (Esc)">×</button>' +
      `<dl>${fields.map(([name, value]) => `<dt>${name}</dt><dd>${escapeHtml(value)}</dd>`).join('')}</dl>` +
      `<pre class="dump">${escapeHtml(frame.data === '' ? '(no data)' : dumpText(frame.data))}</pre>${extraHtml}`;
    this.element.hidden = false;
  }

  hide() { this.element.hidden = true; }
}
